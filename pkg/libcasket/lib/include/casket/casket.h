// The file library: encrypted files in a TA's storage partition.
//
// A file is a 48-byte header, AES-256-ECB under the deployment's header key,
// that holds the file's nonce and the SHA-256 of its name, then the data in
// AES-CTR under the storage client's file key. Callers see logical positions
// and sizes (the header is hidden). The fc_ calls add hidden file names and
// a second AES-CTR layer; the stream, platform-named and POSIX-like families
// reach the same files.
//
// Results are ints: a descriptor or count (>= 0), or -1 (some calls pass the
// storage's own negative result on) with the error word (f_error) set to an
// errno value. Every path may begin with "/L2/", which is removed before the
// path reaches the storage.
#pragma once

#include <stdint.h>

#include "vkcrypto/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Binding and key access -------------------------------------------------

// Binds the library to the storage client capability name ("sst_client" for
// null) and keys both AES-CTR layers with its file key: 0 bound; 1 no valid
// capability of that name (nothing changes); -2 a name of 32 or more
// characters; -4 the key could not be fetched or set; -16 another client is
// bound and files are open.
int f_init_fs(const char *name);
// f_init_fs with no name, its result only logged.
void f_fs_constructor(void);
// 0; the binding stays.
int f_close_fs(void *unused);
int fs_close_private(void *unused);
// 1 when s begins with prefix, else 0.
int start_with(const char *s, const char *prefix);

// The named storage client's 32-byte file key, 48 bytes of root-of-trust data
// or 96 bytes of keymaster data: 0; -22 for a null buffer or a wrong length;
// -1 when the storage refused.
int l2_get_huk_by_name(const char *name, uint8_t *buf, uint32_t len);
int l2_get_huk(uint8_t *buf, uint32_t len);
int l2_get_rotinfo(uint8_t *buf, uint32_t len);
int l2_get_km4_rotinfo(uint8_t *buf, uint32_t len);
// The partition's root path, fetched into the library: 0 or -1.
int fs_init_private(const char *name);

// The name layer's context (keyed with the bound client's file key).
extern psAesCtrContext g_cipherContext;

// ---- Encrypted files ---------------------------------------------------------

// Flags: the access mode, 0x40 create, 0x80 exclusive, 0x200 truncate, 0x400
// append; no other flag reaches the storage. A created file gets mode & 0660.
int f_open_with_mode(const char *path, int flags, int mode);
int f_open(const char *path, int flags);
// 0, or -1 for an unknown descriptor (error 22) or a failed storage close;
// the descriptor is gone either way.
int f_close(int fd);
int f_is_append(int fd);
int f_error(void);
void f_clearerr(void);
void f_set_error(int error);
// Rewrites the header of the file at path (as the storage receives it) with
// the hash of its last component: 0 or -1.
int interior_update_file_header(const char *path);

int f_read(int fd, uint8_t *buf, int n);
int f_write(int fd, const uint8_t *data, int n);
int f_lseek(int fd, int offset, int whence);
int f_move(int fd, int position);
int f_tell(int fd);
int f_size(int fd);
int f_eof(int fd);
int f_truncate(int fd, int length);
int f_cut(int fd);

int f_copy(const char *from, const char *to);
int f_rename(const char *from, const char *to);
int f_unlink(const char *path);
int f_mkdir(const char *path, int mode);
int f_rmdir(const char *path);
// The storage's directory handle (0 when the storage failed), or -1.
int64_t f_opendir(const char *path);
int f_readdir(uint64_t handle, uint32_t count, void *entries);
int f_closedir(uint64_t handle);
int f_get_proinfo_path(char *buf);
// 1 when the file opens read-only, 0 when not, -1 for a null path.
int f_exist(const char *path);
// Not provided: -1.
int f_stat(const char *path, void *buf);

// ---- Hidden names and the second layer ----------------------------------------

int file_cipher_init(const char *name);
// The path with its last component enciphered and written in hexadecimal
// into out (at least 257 bytes, zero-filled by the caller): 0, or -1 when it
// would not fit in 256 characters.
int change_path_to_cipher_path(const char *path, char *out);
int in_sst_cipher_data(const uint8_t *in, uint8_t *out, int len);
int in_sst_decipher_data(const uint8_t *in, uint8_t *out, int len);

int fc_open(const char *path, int flags);
int fc_unlink(const char *path);
int fc_exist(const char *path);
int fc_rename(const char *from, const char *to);
int fc_read(int fd, uint8_t *buf, int n);
int fc_write(int fd, const uint8_t *data, int n);
int fc_truncate(int fd, int length);
int fc_cut(int fd);
int fc_error(void);
int fc_move(int fd, int position);
int fc_lseek(int fd, int offset, int whence);
int fc_tell(int fd);
int fc_close(int fd);
int fc_size(int fd);
int fc_eof(int fd);

// ---- Stream layer ---------------------------------------------------------------

// A holder of one descriptor; null for a bad mode, no memory or a failed open,
// with errno set.
int *f_fopen(const char *path, const char *mode);
int f_fclose(int *holder);
// Bytes, not items.
int f_fread(void *buf, int size, int count, int *holder);
int f_fwrite(const void *buf, int size, int count, int *holder);
int f_fseek(int *holder, int offset, int whence);
int f_ftell(int *holder);
int f_fgetc(int *holder);
char *f_fgets(char *buf, int size, int *holder);
int f_feof(int *holder);
int f_fputs(const char *s, int *holder);
int f_fflush(int *holder);
int f_ferror(int *holder);

// ---- Platform-named families (the f_ calls of the same suffix) ----------------------

int vk_pf_ts_error(void);
int vk_pf_ts_open(const char *path, int flags);
int vk_pf_ts_rename(const char *from, const char *to);
int vk_pf_ts_read(int fd, uint8_t *buf, int n);
int vk_pf_ts_write(int fd, const uint8_t *data, int n);
int vk_pf_ts_lseek(int fd, int offset, int whence);
int vk_pf_ts_tell(int fd);
int vk_pf_ts_close(int fd);
int vk_pf_ts_size(int fd);
int vk_pf_ts_eof(int fd);
int vk_pf_ts_unlink(const char *path);
int vk_pf_ts_truncate(int fd, int length);
int vk_pf_ts_exist(const char *path);
int vk_pf_ts_mkdir(const char *path, int mode);
int vk_pf_ts_rmdir(const char *path);

int vk_pf_ts_cp_error(void);
int vk_pf_ts_cp_open(const char *path, int flags);
int vk_pf_ts_cp_rename(const char *from, const char *to);
int vk_pf_ts_cp_read(int fd, uint8_t *buf, int n);
int vk_pf_ts_cp_write(int fd, const uint8_t *data, int n);
int vk_pf_ts_cp_lseek(int fd, int offset, int whence);
int vk_pf_ts_cp_tell(int fd);
int vk_pf_ts_cp_close(int fd);
int vk_pf_ts_cp_size(int fd);
int vk_pf_ts_cp_eof(int fd);
int vk_pf_ts_cp_unlink(const char *path);
int vk_pf_ts_cp_truncate(int fd, int length);
int vk_pf_ts_cp_exist(const char *path);

// ---- POSIX-like family: errno takes the error word on failure -------------------------

int wrap_open(const char *path, int flags);
int wrap_creat(const char *path, int mode);
int wrap_close(int fd);
int wrap_read(int fd, void *buf, int n);
int wrap_write(int fd, const void *buf, int n);
int wrap_lseek(int fd, int offset, int whence);
int wrap_remove(const char *path);
int wrap_mkdir(const char *path, int mode);
int *wrap_fopen(const char *path, const char *mode);
int wrap_fclose(int *holder);
int wrap_fread(void *buf, int size, int count, int *holder);
int wrap_fwrite(const void *buf, int size, int count, int *holder);
int wrap_fseek(int *holder, int offset, int whence);
int wrap_fgetc(int *holder);
int wrap_ftell(int *holder);
// Not provided: -1 (null for wrap_opendir) with errno 38.
int wrap_access(const char *path, int mode);
void *wrap_opendir(const char *path);
int wrap_closedir(void *dir);

#ifdef __cplusplus
}

// These three keep C++ linkage.
int l2_get_rotinfo_by_name(const char *name, uint8_t *buf, uint32_t len);
int l2_get_km4_rotinfo_by_name(const char *name, uint8_t *buf, uint32_t len);
// Writes count bytes of fill at the current position through both layers:
// the count written, or -1.
int fc_write_ch(int fd, uint8_t fill, uint32_t count);
#endif
