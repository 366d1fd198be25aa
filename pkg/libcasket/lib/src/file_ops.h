// Steps the file calls share: the open flags and modes the storage may see,
// descriptor lookups, positions below the logical view, header reads and
// writes, and the making of new files.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "file_header.h"
#include "open_files.h"

namespace casket {

namespace flag {
inline constexpr int read_only = 0;
inline constexpr int write_only = 1;
inline constexpr int read_write = 2;
inline constexpr int access_mask = 3;
inline constexpr int create = 0x40;
inline constexpr int exclusive = 0x80;
inline constexpr int truncate = 0x200;
inline constexpr int append = 0x400;
// No other flag reaches the storage.
inline constexpr int allowed = access_mask | create | exclusive | truncate | append;
}  // namespace flag

inline constexpr int default_file_mode = 0660;
// Created files and directories get at most these permissions.
inline constexpr int file_mode_mask = 0660;
inline constexpr int dir_mode_mask = 0700;

// Data is encrypted and written in chunks of this size.
inline constexpr uint32_t data_chunk = 32768;

// A storage descriptor of path: the descriptor, or the storage's negative
// result. A number the table holds already is refused (error 5) and left as
// it is, since closing it would close the file that holds it.
int storage_open(const char *path, int flags, int mode);

// The record of fd; an unknown descriptor logs " failed ! invalid parameter >
// fd=" under function and sets error.
std::optional<encrypt_file_object> known_fd(int fd, const char *function, int error);

// Logical position and size of a storage descriptor: -1 when the storage
// fails or places it inside the header (error 9).
int interior_f_tell(int fd);
int interior_f_size(int fd);
// The new logical position, or -1: whence other than 0, 1 or 2 (error 22), a
// target below 0 (error 29) or beyond what an int holds (error 22).
int interior_f_lseek(int fd, int offset, int whence);
// Writes count encrypted zeros at the current position: the count written
// (less on a short write), or -1.
int interior_f_write(int fd, const Nonce &nonce, int count);

// The header of fd, read from its current position (the start): 0, or -1
// with error 9 when it is short, does not decrypt or is not an encrypted
// file's.
int read_header(int fd, File_header &out);
// Writes h at the start of fd: 0 or -1.
int write_header(int fd, const File_header &h);
// Rewrites the name hash of the file at path (as the storage gets it) for
// name: 0 or -1.
int rewrite_name_hash(const char *path, std::string_view name);

// A new file at path with a fresh nonce and the hash of name, opened
// read-write at logical position 0 (not in the table): its descriptor with
// *nonce, or a negative result; nothing is left behind on failure.
int make_file(const char *path, std::string_view name, int mode, Nonce *nonce);
// The open of f_open_with_mode on a path as the storage gets it.
int open_storage_path(const char *name, int flags, int mode);

// Held by the calls that give a file its place (create, copy, rename), so
// that one of them at a time decides what lies at a name.
std::recursive_mutex &names_lock();

}  // namespace casket
