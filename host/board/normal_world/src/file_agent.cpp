/*
 * Takes a command from the window, dispatches it and stores the result over the command word.
 * execute holds the lock for the whole command, so run and the handlers it calls use the
 * descriptors, devices and properties without locking themselves. The handlers work directly on
 * the payload part of the window, while their argument words come from a private copy.
 */
#include "normal_world/file_agent.h"

#include <algorithm>
#include <cerrno>

#include "commands.h"
#include "descriptor_table.h"
#include "sandbox.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace nw {
namespace {

// Properties the secure side may set; more are refused.
constexpr size_t max_properties = 256;

}  // namespace

// The header words copied out of the window, so the dispatch and the width of the reply rest on
// the same command value.
struct File_agent::Request {
    uint32_t command;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg3;
};

File_agent::File_agent(const std::string &sandbox_dir, std::string product_node)
    : sandbox_(std::make_unique<Sandbox>(sandbox_dir)), descriptors_(std::make_unique<Descriptor_table>()),
      product_node_(std::move(product_node))
{}

// Defined here because the header only declares Sandbox and Descriptor_table, and unique_ptr needs
// the complete types to delete them.
File_agent::~File_agent() = default;

void File_agent::add_device(const std::string &path, Device_node *node)
{
    std::lock_guard lock(lock_);
    // Only the pointer is kept, so node must outlive its use by the agent. A second call for the
    // same path replaces the first node.
    devices_[path] = node;
}

std::optional<std::string> File_agent::property(const std::string &name) const
{
    std::lock_guard lock(lock_);
    auto it = properties_.find(name);
    if (it == properties_.end())
        return std::nullopt;
    return it->second;
}

void File_agent::execute(std::span<uint8_t> window)
{
    // Without a complete header nothing is run and no reply is written.
    if (window.size() < vkvfs::off_arg3 + 4)
        return;
    std::lock_guard lock(lock_);
    // The secure side may rewrite the window at any time: the header is read
    // once, and only the payload bytes that really exist are used.
    const Request request{
        vkbytes::load_le32(&window[vkvfs::off_command]), vkbytes::load_le32(&window[vkvfs::off_arg1]),
        vkbytes::load_le32(&window[vkvfs::off_arg2]), vkbytes::load_le32(&window[vkvfs::off_arg3])};
    // run subtracts payload_offset from the window size, which would wrap around for a shorter
    // window.
    const int32_t result = window.size() < vkvfs::payload_offset ? -EINVAL : run(request, window);
    // This reply is 64 bits wide and sign-extended: -2 is stored as 0xFFFFFFFFFFFFFFFE. The other
    // commands change only 32 bits.
    if (request.command == vkvfs::cmd_opendir)
        vkbytes::store_le64(&window[vkvfs::off_command], static_cast<uint64_t>(int64_t{result}));
    else
        vkbytes::store_le32(&window[vkvfs::off_command], static_cast<uint32_t>(result));
}

int32_t File_agent::run(const Request &r, std::span<uint8_t> window)
{
    // The payload ends at the window's end or at payload_max, whichever comes first.
    const size_t room = std::min<size_t>(window.size() - vkvfs::payload_offset, vkvfs::payload_max);
    const Command_context c{*sandbox_, *descriptors_, devices_, window.subspan(vkvfs::payload_offset, room),
                            r.arg1,    r.arg2,        r.arg3};
    switch (r.command) {
    case vkvfs::cmd_open:
        return open_file(c);
    case vkvfs::cmd_read:
        return read_file(c);
    case vkvfs::cmd_write:
        return write_file(c);
    case vkvfs::cmd_ioctl:
        return control_device(c);
    case vkvfs::cmd_close:
        return close_file(c);
    case vkvfs::cmd_ftruncate:
        return truncate_file(c);
    case vkvfs::cmd_unlink:
        return unlink_path(c);
    case vkvfs::cmd_lseek:
        return seek_file(c);
    case vkvfs::cmd_rename:
        return rename_path(c);
    case vkvfs::cmd_copy:
        return copy_path(c);
    case vkvfs::cmd_mkdir:
        return make_directory(c);
    case vkvfs::cmd_rmdir:
        return remove_directory(c);
    case vkvfs::cmd_opendir:
        return open_directory(c);
    case vkvfs::cmd_readdir:
        return read_directory(c);
    case vkvfs::cmd_closedir:
        return close_directory(c);
    case vkvfs::cmd_pronode: {
        // A longer answer is cut to the payload. No zero is added, so the returned count tells the
        // length.
        const size_t n = std::min(product_node_.size(), c.payload.size());
        std::copy_n(product_node_.begin(), n, c.payload.begin());
        return static_cast<int32_t>(n);
    }
    case vkvfs::cmd_setprop: {
        // Name and value lie back to back; the first call moves offset to the start of the value.
        size_t offset = 0;
        auto name = payload_string(c.payload, &offset);
        auto value = payload_string(c.payload, &offset);
        if (!name || !value)
            return -ENAMETOOLONG;
        // A full table still lets an existing property change; only new names are refused.
        if (properties_.size() >= max_properties && properties_.count(*name) == 0)
            return -ENOSPC;
        properties_[*name] = std::move(*value);
        return 0;
    }
    default:
        return -ENOSYS;
    }
}

}  // namespace nw
