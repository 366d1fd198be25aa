// The deployment setting behind the file-header key: a label of exactly 7
// bytes that every file of a device is written under. The device hands it to
// the library as a file of its read-only set; the library has no label of
// its own and never logs it.
#pragma once

#include <cstddef>

namespace casket {

inline constexpr const char *header_label_file = "file_header.label";
inline constexpr size_t header_label_size = 7;

// The files of the read-only set the library reads. The library is loaded in
// every TA task, and these are all a TA task reads of that set: a TA's "rom"
// answers these names and no others.
inline constexpr const char *read_only_files[] = {header_label_file};

}  // namespace casket
