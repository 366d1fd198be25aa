/*
 * Runs the directory commands over the shared window, one Session per call. Opening yields a
 * 64-bit handle that the normal world chose; reading and closing send it back as two 32-bit words.
 * Replies are taken from the window while the Session still holds it, because the next command
 * would overwrite them.
 */
#include <cerrno>
#include <cstring>

#include "vfs_internal.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

// Largest error number a failed open reports in the handle's low word.
constexpr int32_t max_error_number = 4095;

uint32_t low(uint64_t handle)
{
    return static_cast<uint32_t>(handle);
}

uint32_t high(uint64_t handle)
{
    return static_cast<uint32_t>(handle >> 32);
}

}  // namespace

extern "C" uint64_t ZEVO_VFS_opendir(const char *path)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "ZEVO_VFS_opendir method start. %s\n", path ? path : "<null>");
    VFS_TRACE_START("opendir");
    uint64_t handle = 0;
    vkvfs::Session session;
    const int used = session.ready() ? vkvfs::put_strings(session, {path}) : -1;
    // Without a ready session or a fitting path no command is sent, and the handle stays 0.
    const auto result =
        used < 0 ? std::nullopt
                 : session.run(vkvfs::cmd_opendir, vkvfs::length_plain + static_cast<uint32_t>(used));
    if (result) {
        // A negated error number in the low word is a failure, not a handle.
        const int32_t word0 = *result;
        // A result of -2 sets error number 2 and returns 0. One of -4096 lies outside the error
        // range and becomes the handle's low word 0xFFFFF000, so a handle may have its low word's
        // top bit set.
        if (word0 < 0 && word0 >= -max_error_number)
            vkvfs::set_errno(-word0);
        else
            handle = uint64_t{static_cast<uint32_t>(word0)} | uint64_t{session.word(vkvfs::off_length)} << 32;
    }
    VFS_TRACE_END("opendir", static_cast<int>(handle));
    return handle;
}

extern "C" int ZEVO_VFS_readdir(uint64_t handle, uint32_t count, void *entries)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "ZEVO_VFS_readdir method start.\n");
    VFS_TRACE_START("readdir");
    int r = -1;
    vkvfs::Session session;
    if (session.ready()) {
        const auto result =
            session.run(vkvfs::cmd_readdir, vkvfs::length_dir, low(handle), high(handle), count);
        // The result is the number of entries. No descriptor is passed, so a failure sets only the
        // process's error number.
        r = result ? vkvfs::command_result(*result) : -1;
        if (r >= 0) {
            // Multiplied in 64 bits so that a huge count cannot wrap past the checks below. 1828
            // entries take 511840 bytes and fit the 512000-byte payload; 1829 would take 512120
            // and give -2, with entries left unwritten.
            const uint64_t bytes = uint64_t{static_cast<uint32_t>(r)} * vkvfs::dirent_size;
            // Never more entries than asked for, nor more than the payload holds.
            if (static_cast<uint32_t>(r) > count || bytes > vkvfs::payload_max)
                r = -2;
            else if (bytes != 0)
                std::memcpy(entries, session.payload(), static_cast<size_t>(bytes));
        }
    }
    VFS_TRACE_END("readdir", r);
    return r;
}

extern "C" int ZEVO_VFS_closedir(uint64_t handle)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "ZEVO_VFS_closedir method start.\n");
    VFS_TRACE_START("closedir");
    int r = -1;
    vkvfs::Session session;
    if (session.ready()) {
        const auto result = session.run(vkvfs::cmd_closedir, vkvfs::length_dir, low(handle), high(handle));
        r = result ? vkvfs::command_result(*result) : -1;
    }
    VFS_TRACE_END("closedir", r);
    return r;
}
