/*
 * Serves key requests over IPC from a thread of this process. A client first asks for a buffer and
 * receives a handle and a memory capability; its later requests name the handle, and names and
 * keys travel through that shared memory instead of the message. The functions for tests work on
 * the same service object, so what they set shows in the next request.
 */
#include "fake_key_service.h"

#include <mbedtls/md.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "server_thread.h"

namespace storage_test {
namespace {

constexpr uint32_t buffer_size = 4096;
enum Opcode : uint32_t { op_new_buffer = 2, op_get_key = 3, op_release = 4, op_derive = 5 };
constexpr uint32_t rpmb_key_id = 1;

Key32 key_of(const std::string &name)
{
    static const char secret[] = "storage test derivation secret";
    Key32 k{};
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), reinterpret_cast<const uint8_t *>(secret),
                    sizeof secret - 1, reinterpret_cast<const uint8_t *>(name.data()), name.size(), k.data());
    return k;
}

class Key_service final : public plat::Server_object {
public:
    // Each request has three words: the operation, a buffer handle and an argument, which is the
    // key id for op_get_key and the name's length for op_derive.
    int dispatch(uintptr_t, plat::Msg_stream &ios) override
    {
        const uint32_t op = ios.get_u32(), handle = ios.get_u32(), word = ios.get_u32();
        if (op == op_derive)
            ++derives;
        // Comes before the operation is looked at, so a forced failure also refuses new buffers
        // and releases.
        if (const int f = failure; f != 0)
            return f;
        std::lock_guard g(lock);
        // Handled before the lookup, because this request has no handle to name yet.
        if (op == op_new_buffer)
            return new_buffer(ios);
        auto b = buffers.find(handle);
        if (b == buffers.end())
            return -22;
        switch (op) {
        case op_get_key:
            if (word != rpmb_key_id)
                return -2;
            return answer(ios, b->second.bytes, rpmb_key);
        case op_derive: {
            // The length comes from the client and must stay within the mapped buffer: 4096 is
            // accepted, 0 and 4097 are not.
            if (word == 0 || word > buffer_size)
                return -22;
            // Copied out first, since the answer overwrites the start of the same buffer.
            const std::string name(reinterpret_cast<const char *>(b->second.bytes), word);
            return answer(ios, b->second.bytes, one ? *one : key_of(name));
        }
        case op_release:
            // The entry goes last, because b still supplies the address and the capability.
            plat::rm_detach(b->second.bytes);
            plat::cap_release(b->second.ds);
            buffers.erase(b);
            return 0;
        default:
            return -38;
        }
    }

    std::mutex lock;  // guards everything below
    Key32 rpmb_key = [] {
        Key32 k;
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = static_cast<uint8_t>(0xA0 + i);
        return k;
    }();
    std::optional<Key32> one;
    // Atomic because dispatch and the functions for tests use it without the lock.
    std::atomic<int> failure{0};
    std::atomic<unsigned> derives{0};

private:
    struct Buffer {
        plat::Cap ds;
        uint8_t *bytes;
    };
    int new_buffer(plat::Msg_stream &ios)
    {
        const plat::Cap ds = plat::cap_alloc();
        void *addr = nullptr;
        if (plat::mem_alloc(buffer_size, ds) != 0 ||
            plat::rm_attach(&addr, buffer_size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds) != 0) {
            // Reached before a handle is used up, so a failed request leaves the table and next as
            // they were.
            plat::cap_release(ds);
            return -12;
        }
        // The service keeps its own mapping and capability until op_release. Handles count up from
        // 1 and are not reused after a release.
        buffers[next] = {ds, static_cast<uint8_t *>(addr)};
        ios.put_u32(next++);
        ios.put_cap(ds, plat::rights::rw);
        return 0;
    }
    static int answer(plat::Msg_stream &ios, uint8_t *bytes, const Key32 &key)
    {
        // The key goes to the start of the buffer; the message carries only its length, 32.
        std::memcpy(bytes, key.data(), key.size());
        ios.put_u32(static_cast<uint32_t>(key.size()));
        return 0;
    }

    std::map<uint32_t, Buffer> buffers;
    uint32_t next = 1;
};

Key_service &service()
{
    // Serves until the process ends.
    static auto *s = [] {
        // Neither the service nor its thread object is deleted, so the thread cannot lose the
        // state it serves.
        auto *k = new Key_service;
        new svc_fakes::Server_thread("TZ_key", k);
        return k;
    }();
    return *s;
}

}  // namespace

void serve_fake_key_service()
{
    service();
}

Key32 fake_rpmb_key()
{
    std::lock_guard g(service().lock);
    return service().rpmb_key;
}

Key32 fake_derived_key(const std::string &name)
{
    // The same choice as op_derive makes, so both sides agree on the key.
    std::lock_guard g(service().lock);
    return service().one ? *service().one : key_of(name);
}

void set_one_derived_key(const Key32 *key)
{
    std::lock_guard g(service().lock);
    service().one = key ? std::optional<Key32>(*key) : std::nullopt;
}

void fail_key_calls(int label)
{
    service().failure = label;
}

unsigned derive_calls()
{
    return service().derives;
}

}  // namespace storage_test
