// The table of open encrypted files: one record per storage descriptor with
// the file's nonce. Lookups copy the record out under the table's lock, so a
// close on another thread never leaves a caller with a freed record.
#pragma once

#include <cstddef>
#include <optional>

#include "file_header.h"

struct encrypt_file_object {
    int fd;
    casket::Nonce nonce;
};

namespace casket::open_files {

// false when the descriptor is in the table already.
bool add(const encrypt_file_object &record);
std::optional<encrypt_file_object> find(int fd);
// Finds the record and removes it.
std::optional<encrypt_file_object> take(int fd);
// Whether an open file has this nonce (the same file, opened again).
bool nonce_in_use(const Nonce &nonce);
size_t count();

}  // namespace casket::open_files
