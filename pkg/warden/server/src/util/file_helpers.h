// The security manager's file helpers: normal-world files through the
// file-system client, "rom/" files through stdio, each read whole into a new
// dataspace when asked. A bad argument is refused with FILE_BAD_ARGUMENT (the
// size helpers: FILE_SIZE_BAD_PATH; is_vfs_file_exist: 0) before any request;
// every descriptor and stream opened is closed on every path.
#pragma once

#include <cstdint>

#include "platform/cap.h"
#include "util/file_results.h"
#include "vkvfs/vfs.h"

// Largest normal-world file read into a dataspace (a TA image): the size is
// the normal world's word, so it is bounded before memory is taken for it.
inline constexpr uint32_t vfs_file_ds_max = 8u << 20;

// Writes len bytes as the file's whole content (created 0660 if missing).
int write_vfs_file(const char *path, const void *data, uint32_t len);
// Reads len bytes from the start of the file.
int read_vfs_file(const char *path, void *buffer, uint32_t len);
int delete_vfs_file(const char *path);
// 1 when the file opens read-only, else 0.
int is_vfs_file_exist(const char *path);
int get_vfs_file_size(const char *path);
// 0 when the directory exists or was made (mode 0777).
int create_vfs_dir(const char *path);
// The whole file (1 to vfs_file_ds_max bytes) into a new dataspace in *out,
// which the caller then owns. 0; FILE_OPEN_FAILED; FILE_FAILED.
int read_vfs_file_ds(const char *path, plat::Cap *out);
// A device-control request on the node opened read-write: the request's own
// non-negative result, or FILE_IOCTL_FAILED.
int vfs_ioctl(const char *path, int request, vfs_ioctl_arg *argument);

int get_rom_file_size(const char *path);
int read_rom_file(const char *path, void *buffer, uint32_t len);
int read_rom_file_ds(const char *path, plat::Cap *out);
