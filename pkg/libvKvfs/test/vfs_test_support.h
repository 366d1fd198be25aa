// The one device every file-system client test of this process talks to: the
// client maps the window once for the life of the process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_device.h"
#include "vkvfs/window.h"

namespace vfs_test {

inline svc_fakes::Test_device &device()
{
    // It serves until the process ends; only its sandbox is removed then.
    static svc_fakes::Test_device *d = [] {
        auto *dev = new svc_fakes::Test_device;
        dev->gate().give_window(vkvfs::window_min);
        static const std::filesystem::path sandbox = dev->sandbox();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sandbox, ignored);
        });
        return dev;
    }();
    return *d;
}

// The host path of a normal-world path.
inline std::string host_path(const std::string &nw_path)
{
    return (device().sandbox() / nw_path.substr(1)).string();
}

inline std::string read_host_file(const std::string &nw_path)
{
    std::ifstream in(host_path(nw_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_host_file(const std::string &nw_path, const std::string &data)
{
    std::ofstream(host_path(nw_path), std::ios::binary) << data;
}

// Open flags in the normal world's numbering.
inline constexpr int nw_rdonly = 0;
inline constexpr int nw_wronly = 01;
inline constexpr int nw_rdwr = 02;
inline constexpr int nw_creat = 0100;
inline constexpr int nw_trunc = 01000;
inline constexpr int nw_append = 02000;

}  // namespace vfs_test
