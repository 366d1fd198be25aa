#include "tz_seckey_server.h"

#include <string.h>

#include <array>
#include <cstring>

#include "key_errors.h"
#include "log_key_file.h"
#include "platform/ipc.h"

namespace kernite {
namespace {

constexpr int no_memory = -12;
constexpr int invalid_argument = -22;

}  // namespace

Key_owner TZ_seckey_server::caller() const
{
    return {cls_, plat::sender_pid()};
}

int TZ_seckey_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.tag().words() == 0)
        return refused;
    const uint32_t opcode = ios.get_u32();
    if (!allows_op(cls_, opcode))
        return refused;
    if (opcode == key_op::init)
        return init(ios);
    if (opcode == key_op::write_log_key)
        return write_log_key_file(table_);
    if (!table_.ready())
        return refused;
    switch (opcode) {
    case key_op::new_buffer:
        return new_buffer(ios);
    case key_op::get_key:
        return get_key(ios);
    case key_op::release_buffer:
        return release_buffer(ios);
    case key_op::derive:
        return derive(ios);
    default:
        return refused;
    }
}

int TZ_seckey_server::init(plat::Msg_stream &ios)
{
    const uint64_t pa = ios.get_u64();
    const uint32_t size = ios.get_u32();
    if (const int r = init_key_table(table_, pa, size); r != 0)
        return r;
    ios.put_u32(0);
    return 0;
}

int TZ_seckey_server::new_buffer(plat::Msg_stream &ios)
{
    const auto handle = buffers_.create(caller());
    if (!handle)
        return no_memory;
    ios.put_u32(*handle);
    ios.put_cap(buffers_.find(*handle, caller())->ds, plat::rights::rw);
    return 0;
}

int TZ_seckey_server::get_key(plat::Msg_stream &ios)
{
    const uint32_t handle = ios.get_u32();
    const uint32_t id = ios.get_u32();
    Key_buffer *b = buffers_.find(handle, caller());
    if (b == nullptr)
        return refused;
    if (!allows_key(cls_, id))
        return 0;
    std::array<uint8_t, max_key_size> key;
    const uint32_t len = copy_key(table_, id, key.data());
    if (len != 0) {
        std::memcpy(b->va, key.data(), len);
        ios.put_u32(len);
    }
    ::explicit_bzero(key.data(), key.size());
    return 0;
}

int TZ_seckey_server::release_buffer(plat::Msg_stream &ios)
{
    return buffers_.release(ios.get_u32(), caller());
}

int TZ_seckey_server::derive(plat::Msg_stream &ios)
{
    const uint32_t handle = ios.get_u32();
    const uint32_t n = ios.get_u32();
    Key_buffer *b = buffers_.find(handle, caller());
    if (b == nullptr)
        return refused;
    if (n == 0 || n > b->size)
        return invalid_argument;
    // The client shares the buffer: the name is taken out of it once.
    std::array<uint8_t, key_buffer_size> name;
    std::memcpy(name.data(), b->va, n);
    Key32 key;
    derive_named_key(table_, name.data(), n, key);
    std::memcpy(b->va, key.data(), key.size());
    ::explicit_bzero(key.data(), key.size());
    ::explicit_bzero(name.data(), n);
    ios.put_u32(derived_key_size);
    return 0;
}

}  // namespace kernite
