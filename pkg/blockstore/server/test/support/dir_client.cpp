/*
 * Carries out directory commands through a record in the pipe's shared buffer: run fills the
 * record, sends one request and reads the outcome from the same place, and the file calls wrap
 * run. A successful open has to come first, since run and data go through the pointer it sets.
 */
#include "dir_client.h"

#include <cstring>

#include "blockstore/pipe_protocol.h"
#include "vkbytes/byte_order.h"

namespace storage_test {
namespace {
namespace rec = blockstore::dir_record;
}

bool Dir_client::open()
{
    if (pipe_.open().label != 0)
        return false;
    buffer_ = pipe_.map_buffer(blockstore::level::vfs);
    return buffer_ != nullptr;
}

Dir_client::Outcome Dir_client::run(uint32_t command, uint32_t arg0, uint32_t arg1, uint32_t arg2,
                                    const std::string &data)
{
    vkbytes::store_le32(buffer_ + rec::off_command, command);
    vkbytes::store_le32(buffer_ + rec::off_result, untouched);
    vkbytes::store_le32(buffer_ + rec::off_errno, untouched);
    vkbytes::store_le32(buffer_ + rec::off_arg0, arg0);
    vkbytes::store_le32(buffer_ + rec::off_arg1, arg1);
    vkbytes::store_le32(buffer_ + rec::off_arg2, arg2);
    // The bound keeps long data from running past the record's data area.
    std::memcpy(buffer_ + rec::off_data, data.data(), std::min<size_t>(data.size(), rec::data_size));
    Outcome o;
    // The request names only the operation and level, so the record has to be complete by now.
    const auto a = pipe_.request(0, blockstore::pipe_op::directory, blockstore::level::vfs);
    // The status in the reply counts only when the call itself succeeded; otherwise the label is
    // reported.
    o.status = a.label != 0 ? a.label : pipe_.status();
    o.result = static_cast<int32_t>(vkbytes::load_le32(buffer_ + rec::off_result));
    o.error = static_cast<int32_t>(vkbytes::load_le32(buffer_ + rec::off_errno));
    return o;
}

std::vector<uint8_t> Dir_client::data(size_t n) const
{
    return {buffer_ + rec::off_data, buffer_ + rec::off_data + n};
}

uint64_t Dir_client::handle_at_24() const
{
    // Reads eight bytes, 24 to 31, which end where the data area begins.
    return vkbytes::load_le64(buffer_ + rec::off_arg2);
}

int32_t Dir_client::open_file(const std::string &name, uint32_t flags, uint32_t mode)
{
    // The name's length travels in the third word, as no terminator is copied.
    return run('A', flags, mode, static_cast<uint32_t>(name.size()), name).result;
}

int32_t Dir_client::write(int32_t fd, const std::string &bytes)
{
    return run('C', static_cast<uint32_t>(fd), static_cast<uint32_t>(bytes.size()), 0, bytes).result;
}

std::string Dir_client::read(int32_t fd, uint32_t n)
{
    const Outcome o = run('B', static_cast<uint32_t>(fd), n);
    if (o.result < 0)
        return "<error>";
    // A result that is not negative is the number of bytes read.
    const auto d = data(static_cast<size_t>(o.result));
    return {d.begin(), d.end()};
}

int32_t Dir_client::close(int32_t fd)
{
    return run('D', static_cast<uint32_t>(fd)).result;
}

}  // namespace storage_test
