// The security manager's secure-data files: encrypted files of its storage
// partition through the file library, with the result codes of the other
// file helpers. A bad argument is refused before any call: with
// FILE_BAD_ARGUMENT by the directory, read, write and delete helpers, with -1
// by the size and rename helpers, with 0 by is_sd_file_exist.
#pragma once

#include <cstdint>

#include "util/file_results.h"

// 0 when the directory exists or was made (mode 0700), else the file
// library's failure.
int create_sd_dir(const char *path);
int delete_sd_dir(const char *path);
// The file library's result.
int rename_sd_file(const char *from, const char *to);
int rename_sd_file_cp(const char *from, const char *to);
// 1 when the file exists, else 0.
int is_sd_file_exist(const char *path);
// The file's size; FILE_SIZE_NO_FILE when it cannot be opened.
int get_sd_file_size(const char *path);
// Reads len bytes from the start of the file.
int read_sd_file(const char *path, void *buffer, uint32_t len);
// Writes len bytes as the file's whole content (created when missing).
int write_sd_file(const char *path, const void *data, uint32_t len);
// 0 when the file is gone (or was never there); FILE_DELETE_FAILED.
int delete_sd_file(const char *path);
