/*
 * Client of the "TZ_key" service, which hands out and derives keys. Key bytes do not travel in
 * message words but through a buffer that the service provides and this code maps for one call.
 * with_buffer creates the Buffer and runs the given step on it; the destructor then wipes, unmaps
 * and releases it, also when the step failed. Requests share the message registers, so each one
 * fills them right before its call.
 */
#include "outside/libkey.h"

#include <string.h>

#include <cstring>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/ipc.h"
#include "platform/region.h"

namespace {

constexpr const char *service_name = "TZ_key";
constexpr uint32_t buffer_size = 4096;

enum Opcode : uint32_t { op_init = 1, op_new_buffer = 2, op_get_key = 3, op_release = 4, op_derive = 5 };

// A key buffer of the service, mapped here for one call.
class Buffer {
public:
    // Each step leaves its failure in error_ and stops. The destructor therefore has to cope with
    // a half-made buffer; bytes_ and owned_ tell it which steps to undo.
    explicit Buffer(plat::Cap service) : service_(service)
    {
        ds_ = plat::cap_alloc();
        if (!ds_.is_valid()) {
            error_ = -12;
            return;
        }
        plat::utcb().mr[0] = op_new_buffer;
        plat::set_rcv_cap(ds_);
        const plat::Msgtag t = plat::call(service_, plat::Msgtag(0, 1));
        error_ = plat::ipc_result(t);
        // The reply must bring a handle word and exactly one dataspace; otherwise neither is used.
        if (error_ == 0 && (t.words() < 1 || t.items() != 1))
            error_ = plat::err::invalid;
        if (error_ != 0)
            return;
        // Read at once, since a later IPC would overwrite the register.
        handle_ = plat::utcb().mr[0];
        // From here on the service holds a buffer for this client, so op_release must be sent even
        // if the mapping below fails.
        owned_ = true;
        void *va = nullptr;
        error_ = plat::rm_attach(&va, buffer_size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds_);
        bytes_ = static_cast<uint8_t *>(va);
    }
    ~Buffer()
    {
        // Wiped while still mapped. explicit_bzero is used because the compiler may drop a plain
        // memset whose result is never read.
        if (bytes_) {
            ::explicit_bzero(bytes_, buffer_size);
            plat::rm_detach(bytes_);
        }
        if (owned_) {
            plat::utcb().mr[0] = op_release;
            plat::utcb().mr[1] = handle_;
            plat::call(service_, plat::Msgtag(0, 2));
        }
        plat::cap_free(ds_);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    int error() const { return error_; }
    uint8_t *bytes() { return bytes_; }
    // One request {opcode, handle, word}: the reply's first word, or the failure.
    int ask(uint32_t opcode, uint32_t word, uint32_t &answer)
    {
        uint32_t *mr = plat::utcb().mr;
        mr[0] = opcode;
        mr[1] = handle_;
        mr[2] = word;
        const plat::Msgtag t = plat::call(service_, plat::Msgtag(0, 3));
        if (const int r = plat::ipc_result(t); r != 0)
            return r;
        // A success without a word gives no length, so it is reported as a failure.
        if (t.words() < 1)
            return plat::err::not_found;
        answer = mr[0];
        return 0;
    }

private:
    plat::Cap service_;
    plat::Cap ds_ = plat::invalid_cap;
    uint32_t handle_ = 0;
    bool owned_ = false;
    uint8_t *bytes_ = nullptr;
    int error_ = 0;
};

// Runs use on a key buffer of the service for one call: use's result, or
// the failure to reach the service or to get the buffer.
template <class Use>
int with_buffer(Use use)
{
    const plat::Cap service = plat::env().get_cap(service_name);
    if (!service.is_valid())
        return plat::err::not_found;
    Buffer b(service);
    // The buffer is gone once this returns, so use must copy out what it needs and keep no pointer
    // into it.
    return b.error() != 0 ? b.error() : use(b);
}

}  // namespace

extern "C" int vk_seckey_init(uint64_t pa, uint32_t size)
{
    const plat::Cap service = plat::env().get_cap(service_name);
    if (!service.is_valid())
        return plat::err::not_found;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = op_init;
    mr[1] = static_cast<uint32_t>(pa);
    mr[2] = static_cast<uint32_t>(pa >> 32);
    mr[3] = size;
    return plat::ipc_result(plat::call(service, plat::Msgtag(0, 4)));
}

extern "C" int sst_get_key(uint32_t key_id, uint8_t *key, uint32_t len)
{
    return with_buffer([&](Buffer &b) {
        uint32_t got = 0;
        if (const int r = b.ask(op_get_key, key_id, got); r != 0)
            return r;
        // The length must be exactly the one asked for: a 32-byte key with len 16 fails instead of
        // being cut short. The second test keeps the copy inside the mapping.
        if (got != len || got > buffer_size)
            return plat::err::invalid;
        std::memcpy(key, b.bytes(), len);
        return 0;
    });
}

extern "C" int sst_derive_key(const uint8_t *name, uint32_t name_len, uint8_t *key, uint32_t *key_len)
{
    // Checked before the service is contacted, because the name is copied into the 4096-byte
    // buffer; a name of exactly 4096 bytes still fits.
    if (name_len == 0 || name_len > buffer_size)
        return plat::err::invalid;
    return with_buffer([&](Buffer &b) {
        // The buffer serves both directions: the name goes in, and the derived key is read from
        // the same place after the call.
        std::memcpy(b.bytes(), name, name_len);
        uint32_t got = 0;
        if (const int r = b.ask(op_derive, name_len, got); r != 0)
            return r;
        // On entry *key_len is the room in key, and it changes only on success. With room for 32
        // bytes and a key of 48, nothing is copied.
        if (got > *key_len || got > buffer_size)
            return plat::err::invalid;
        std::memcpy(key, b.bytes(), got);
        *key_len = got;
        return 0;
    });
}
