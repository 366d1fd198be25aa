// Files, directories and device nodes of the normal world, reached through
// the shared file-service window. Functions return the command's result
// (>= 0) or -1 with the error number in ZEVO_VFS_errno, unless noted.
#pragma once

#include <cstdint>

extern "C" {

// Device-control argument: data length and data.
struct vfs_ioctl_arg {
    uint32_t len;
    void *data;
};

// Request 80's argument: the 16-byte identity the device answers with.
struct vfs_identity {
    uint8_t bytes[16];
};

int ZEVO_VFS_open(const char *path, int flags, int mode);
// Reads up to len bytes; fewer at the end of the file.
int ZEVO_VFS_read(int fd, void *buf, int len);
int ZEVO_VFS_write(int fd, const void *buf, int len);
// arg is a vfs_ioctl_arg, except for request 80, where it is a vfs_identity
// that receives the device's answer. Requests 7 and 8 store the device's
// value in arg->len; 117 sends arg->len and stores the answer there; any
// other request sends arg->len bytes of arg->data and copies as many back.
int ZEVO_VFS_ioctl(int fd, int request, void *arg);
int ZEVO_VFS_close(int fd);
int ZEVO_VFS_ftruncate(int fd, int length);
int ZEVO_VFS_unlink(const char *path);
int ZEVO_VFS_lseek(int fd, int offset, int whence);
int ZEVO_VFS_rename(const char *from, const char *to);
int ZEVO_VFS_copy(const char *from, const char *to);
int ZEVO_VFS_mkdir(const char *path, int mode);
int ZEVO_VFS_rmdir(const char *path);
// A directory handle, or 0 on failure.
uint64_t ZEVO_VFS_opendir(const char *path);
// Up to count entries of 280 bytes into entries; -2 when the normal world
// answered more than fits.
int ZEVO_VFS_readdir(uint64_t handle, uint32_t count, void *entries);
int ZEVO_VFS_closedir(uint64_t handle);
// The product-information node's path into the 256-byte buf (at most 255
// characters and a zero); returns the full length the normal world reported.
int ZEVO_VFS_pronode(char *buf);
int ZEVO_VFS_setprop(const char *name, const char *value);

int ZEVO_VFS_tell(int fd);
// The file's size; the offset stays where it was.
int ZEVO_VFS_size(int fd);
// Last error of the descriptor (0 for an unknown one), and of the process.
int ZEVO_VFS_ferror(int fd);
int ZEVO_VFS_errno(void);
// Open flags of the descriptor, 0 for an unknown one.
int ZEVO_VFS_get_flags(int fd);
}
