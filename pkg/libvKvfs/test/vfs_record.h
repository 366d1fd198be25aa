// Records the writer tasks append: a letter, a record number and the letter
// again up to the record size, so that a mixed record stands out.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vfs_test {

inline constexpr size_t record_size = 96 * 1024;

inline std::vector<char> make_record(char letter, int number)
{
    std::vector<char> r(record_size, letter);
    char head[16];
    std::snprintf(head, sizeof head, "%c%06d", letter, number % 1000000);
    std::copy(head, head + 7, r.begin());
    return r;
}

}  // namespace vfs_test
