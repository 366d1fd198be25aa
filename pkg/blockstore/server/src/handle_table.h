// The descriptors and directory handles a pipe's client opened through
// directory commands. The client sees only its own numbers: a descriptor is
// an index of this table, a directory handle an index plus one (0 means
// failure). Each maps to the file-system client's own descriptor or handle;
// a number the client did not get from this table reaches nothing. Closing
// the pipe closes all of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace blockstore {

class Handle_table {
public:
    static constexpr uint32_t file_max = 64;
    static constexpr uint32_t dir_max = 16;

    // The client's number for a new descriptor or handle; none when full.
    std::optional<int32_t> add_file(int real_fd);
    std::optional<uint64_t> add_dir(uint64_t real_handle);
    // The real descriptor or handle behind a client's number.
    std::optional<int> file(int32_t client_fd) const;
    std::optional<uint64_t> dir(uint64_t client_handle) const;
    void remove_file(int32_t client_fd);
    void remove_dir(uint64_t client_handle);
    // Closes every descriptor and handle in the normal world and empties
    // the table.
    void close_all();
    uint32_t open_count() const;

private:
    std::array<std::optional<int>, file_max> files_{};
    std::array<std::optional<uint64_t>, dir_max> dirs_{};
};

}  // namespace blockstore
