// A record kept in a secure-data file: a type byte and a block of data,
// optionally followed by the SHA-256 digest of both, which a read checks.
// The digest takes no key: it finds damage, it proves nothing about who
// wrote the file.
//
//   u8 type, u32 n (little-endian), n data bytes,
//   with digest: u8 algorithm (4, SHA-256), u32 d (32), d digest bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Results of write_data and read_data.
enum : int {
    STORE_FILE_OK = 0,
    STORE_FILE_INVALID = 1,  // an invalid store
    STORE_FILE_MISSING = 3,
    STORE_FILE_DAMAGED = 4,  // empty, unreadable or short
    STORE_FILE_WRITE_FAILED = 5,
    STORE_FILE_DIGEST_MISMATCH = 6,
    STORE_FILE_NO_MEMORY = 2000,  // or a digest failure
};

struct Store_record {
    uint8_t type = 0;
    std::vector<uint8_t> data;  // its size is the record's data length
};

class Sec_store_file {
public:
    static constexpr size_t path_size = 256;

    // A store for path (an empty one is invalid); none for a path that does
    // not fit or when the store cannot be made.
    static std::unique_ptr<Sec_store_file> create(const char *path, bool with_digest);

    // 1 when a valid store's file exists, else 0.
    int exists() const;
    // Replaces the file's content with the record: the new file is written
    // beside it and renamed into place, so the path holds the old record or
    // the new one.
    int write_data(const Store_record &record);
    // The record of the file; on a failure the record's data is empty.
    int read_data(Store_record &record) const;

private:
    Sec_store_file(const char *path, bool with_digest);

    char path_[path_size] = {};
    uint8_t valid_ = 0;
    uint8_t with_digest_ = 0;
};
