// Steps and state shared by the file-system client's commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>

// Debug lines before and after each command.
#define VFS_TRACE_START(name) vk_pf_log_msg(VK_LOG_DEBUG, "__ZEVO_" name " start !!\n")
#define VFS_TRACE_END(name, result) vk_pf_log_msg(VK_LOG_DEBUG, "__ZEVO_" name " finished(%d) !!\n", result)

namespace vkvfs {

// Process-local records, each access under their own mutex.
void set_errno(int error);
void clear_errno();
int last_errno();
// A record per open descriptor; without memory the descriptor has none.
void add_descriptor(int fd, int flags, int mode);
void drop_descriptor(int fd);
void set_descriptor_error(int fd, int error);
int descriptor_error(int fd);
int descriptor_flags(int fd);

// Serialises this process's commands before the system-wide semaphore.
std::mutex &command_mutex();

// The system-wide "TZ_vfs" semaphore, created on first use.
bool require_vfs_lock();
void release_vfs_lock();

// The window: mapped on first use, its base or null; callers hold the
// command mutex.
bool map_vfs_share_memory();
uint8_t *window_base();
// Rings the gate; 0 when the normal world ran the command, else -1.
int call_vfs_server();

// One command's hold on the window: the process's command mutex, the
// "TZ_vfs" semaphore and (with need_window) the mapped window. A failure sets
// the error number; the destructor releases what was taken.
class Session {
public:
    explicit Session(bool need_window = true);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ready() const { return ready_; }
    uint8_t *payload() const;
    // Writes the header and rings the gate. The result word, read once, or
    // nothing when the doorbell failed (error number set).
    std::optional<int32_t> run(uint32_t command, uint32_t length, uint32_t arg1 = 0, uint32_t arg2 = 0,
                               uint32_t arg3 = 0);
    // One read of a window word.
    uint32_t word(uint32_t offset) const;

private:
    std::unique_lock<std::mutex> process_lock_;
    bool locked_ = false;
    bool ready_ = false;
};

// A result word: negative sets the error number (and the descriptor's, for
// fd >= 0) and gives -1; otherwise the result itself.
int command_result(int32_t result, int fd = -1);

// Copies the strings with their zeros to the payload. Their total length, or
// -1 with the error number set when one is null or they do not fit.
int put_strings(Session &session, std::initializer_list<const char *> strings);

// Runs a command whose payload is the given strings. Its result as in
// command_result, or -1.
int path_command(uint32_t command, std::initializer_list<const char *> strings, uint32_t arg1 = 0,
                 uint32_t arg2 = 0);

}  // namespace vkvfs
