// The storage client library: the client half of the storage server's
// protocols, for the loader (a TA's storage gates) and the file library
// (keys, root-of-trust data, the root path and the file calls).
//
// A program has one connection per partition, shared by every caller and
// counted: Sst_Open on a partition that is open already hands out the same
// connection, and the file calls hold it while they have descriptors or
// directory handles open, so key calls and file calls never compete for the
// partition's one pipe.
#pragma once

#include <cstdint>

#include "platform/cap.h"

extern "C" {

// Connects to the directory partition behind the initial capability
// client_name: 0 with *handle and *connection, or a negative failure (-2
// without the capability, -16 while another program holds the partition).
int Sst_Open(const char *client_name, uint32_t *handle, uint32_t *connection);
// A session on the connection: 0 with session[0..2] filled (the caller
// sets session[3] to 0), or -22 for an unknown connection.
int Sst_Open_Current_Cap_Space(uint32_t connection, uint32_t session[4]);
int Sst_Close_Current_Cap_Space(uint32_t connection, uint32_t session[4]);
int Sst_Close(uint32_t handle, uint32_t connection);

// The partition's 32-byte file key, its 48 bytes of root-of-trust data, its
// 96 bytes of keymaster data and its root path (zero-terminated, at most
// len - 1 characters). 0, -22 for a wrong length or connection, else the
// server's refusal (never more than len bytes are written).
int sst_get_huk(uint32_t connection, uint8_t *buf, uint32_t len);
int sst_get_rotinfo(uint32_t connection, uint8_t *buf, uint32_t len);
int sst_get_km4_rotinfo(uint32_t connection, uint8_t *buf, uint32_t len);
int sst_l2_vfs_get_root_path(uint32_t connection, char *buf, uint32_t len);

// Binds the file calls to "sst_client" (or to the name sst_l2_bind gave).
int sst_l2_init_lib(void);
// Binds the file calls to another storage client capability: 0 or -22.
int sst_l2_bind(const char *client_name);

// File calls on the bound partition, paths relative to its directory.
// Results as the normal world's calls give them; -1 with the error word set
// on failure.
int sst_l2_fopen(const char *path, int flags, int mode);
int sst_l2_close(int fd);
int sst_l2_read(int fd, void *buf, uint32_t n);
int sst_l2_write(int fd, const void *buf, uint32_t n);
int sst_l2_lseek(int fd, int offset, int whence);
int sst_l2_tell(int fd);
int sst_l2_size(int fd);
int sst_l2_truncate(int fd, int length);
int sst_l2_getflag(int fd);
int sst_l2_unlink(const char *path);
int sst_l2_rename(const char *from, const char *to);
int sst_l2_copy(const char *from, const char *to);
int sst_l2_mkdir(const char *path, int mode);
int sst_l2_rmdir(const char *path);
// A directory handle, 0 on failure.
uint64_t sst_l2_opendir(const char *path);
// Up to count entries of 280 bytes into entries: their number.
int sst_l2_readdir(uint64_t handle, uint32_t count, void *entries);
int sst_l2_closedir(uint64_t handle);
// The normal world's product-information path into buf (256 bytes).
int sst_l2_get_proinfo_path(char *buf);

// The error word: the errno value of the last failure.
int sst_l2_get_error(void);
void sst_l2_set_error(int error);
void sst_l2_clr_error(void);
}

// The loader's call: a TA's storage gates from the storage server's
// "sst_dyn_creat". uuid points to the TA's TEE UUID in its GlobalPlatform
// layout (u32, u16, u16, 8 bytes). 0 when sst_slot holds the TA's
// "sst_client" gate and, for an rpmb_size that is not 0, rpmb_slot its
// "sst_l1_client" gate; otherwise the service's negative answer, -2000
// minus the IPC error code (a timeout when the service has not answered in
// 10 s), or -2 when the service is not there or answered without the gates.
int alloc_sst_cap(const void *uuid, uint32_t rpmb_size, plat::Cap sst_slot, plat::Cap rpmb_slot);
