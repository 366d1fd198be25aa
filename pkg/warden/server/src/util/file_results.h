// Result codes of the security manager's file helpers.
#pragma once

enum : int {
    FILE_OK = 0,
    FILE_BAD_ARGUMENT = 1,  // a required argument is null, empty or zero
    FILE_OPEN_FAILED = 3,
    FILE_IOCTL_FAILED = 4,
    FILE_DELETE_FAILED = 5,
    FILE_MKDIR_FAILED = 6,
    FILE_SHORT_READ = 7,
    FILE_SHORT_WRITE = 8,
    FILE_FAILED = -1,  // size, memory or mapping
};

// Size helpers: a null or empty path, and a file that cannot be opened.
inline constexpr int FILE_SIZE_BAD_PATH = -1;
inline constexpr int FILE_SIZE_NO_FILE = -2;
