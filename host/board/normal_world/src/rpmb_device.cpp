/*
 * Answers RPMB requests in place: each frame handler takes what it needs from the caller's frames,
 * zeroes them and builds the answer in the same buffer. control takes the lock and checks power
 * and size first, and the private methods rely on that. A refusal by the protocol travels as a
 * result code in the answer while the call returns 0; a negative return means there is no answer
 * frame. Write and read answers pass through seal, which adds the MAC and any injected fault; the
 * answer to key programming does not.
 */
#include "normal_world/rpmb_device.h"

#include <mbedtls/md.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "blockstore/rpmb_frame.h"
#include "rpmb_store.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace nw {
namespace {

namespace rpmb = blockstore::rpmb;
using Fault = Rpmb_device::Fault;

// At this value writes are refused, so the counter never wraps back to 0.
constexpr uint32_t counter_max = 0xFFFFFFFF;

// Frame fields are big-endian, unlike the little-endian words control returns for the counter and
// the largest write.
uint16_t field16(std::span<const uint8_t> frame, size_t off)
{
    return vkbytes::load_be16(&frame[off]);
}

void set16(std::span<uint8_t> frame, size_t off, uint16_t v)
{
    vkbytes::store_be16(&frame[off], v);
}

std::span<uint8_t> frame_at(std::span<uint8_t> frames, size_t i)
{
    return frames.subspan(i * rpmb::frame_size, rpmb::frame_size);
}

// HMAC-SHA256 over bytes 228..511 of every frame.
std::array<uint8_t, 32> frames_mac(const Rpmb_store::Key &key, std::span<const uint8_t> frames)
{
    std::array<uint8_t, 32> mac{};
    mbedtls_md_context_t ctx;
    mbedtls_md_init(&ctx);
    if (mbedtls_md_setup(&ctx, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1) == 0 &&
        mbedtls_md_hmac_starts(&ctx, key.data(), key.size()) == 0) {
        // One running HMAC takes in the frames in order, so a single MAC covers them all.
        for (size_t at = 0; at < frames.size(); at += rpmb::frame_size)
            mbedtls_md_hmac_update(&ctx, &frames[at + rpmb::off_mac_input], rpmb::mac_input_size);
        mbedtls_md_hmac_finish(&ctx, mac.data());
    }
    mbedtls_md_free(&ctx);
    return mac;
}

// Refusing empty data guarantees at least one frame, which write, read and seal need to find the
// first and last one.
bool frames_fit(std::span<const uint8_t> data)
{
    return !data.empty() && data.size() % rpmb::frame_size == 0;
}

}  // namespace

std::unique_ptr<Rpmb_device> Rpmb_device::open(const std::filesystem::path &file, uint32_t blocks,
                                               uint32_t max_write_blocks, std::string &error)
{
    // The address field has 16 bits, so 65536 blocks, 0 to 65535, are the most it can name.
    if (blocks == 0 || blocks > 0x10000 || max_write_blocks == 0) {
        error = "an RPMB needs 1 to 65536 blocks and a reliable write of at least one";
        return nullptr;
    }
    auto store = Rpmb_store::open(file, blocks, error);
    if (!store)
        return nullptr;
    // The constructor is private, which make_unique could not call.
    return std::unique_ptr<Rpmb_device>(new Rpmb_device(std::move(store), max_write_blocks));
}

Rpmb_device::Rpmb_device(std::unique_ptr<Rpmb_store> store, uint32_t max_write_blocks)
    : store_(std::move(store)), max_write_blocks_(max_write_blocks)
{}

Rpmb_device::~Rpmb_device() = default;

int Rpmb_device::control(uint32_t request, std::span<uint8_t> data)
{
    std::lock_guard g(lock_);
    // Nothing sets dead_ back to false, so the object stays without power for the rest of its
    // life.
    if (dead_)
        return -EIO;
    switch (request) {
    case rpmb::ioctl::counter:
        if (!store_->programmed() || data.size() < 4)
            return -EIO;
        vkbytes::store_le32(data.data(), store_->counter());
        return 0;
    case rpmb::ioctl::max_write:
        if (data.size() < 4)
            return -EINVAL;
        vkbytes::store_le32(data.data(), max_write_blocks_);
        return 0;
    case rpmb::ioctl::program_key:
        return data.size() == rpmb::frame_size ? program_key(data) : -EINVAL;
    case rpmb::ioctl::write:
        return frames_fit(data) ? write(data) : -EINVAL;
    case rpmb::ioctl::read:
        return frames_fit(data) ? read(data) : -EINVAL;
    default:
        return -ENOTTY;
    }
}

int Rpmb_device::program_key(std::span<uint8_t> frame)
{
    uint16_t result = rpmb::result_ok;
    // A second key is refused and the first one stays in force.
    if (field16(frame, rpmb::off_type) != rpmb::type_program_key || store_->programmed()) {
        result = rpmb::result_general_failure;
    } else {
        Rpmb_store::Key key;
        std::copy_n(&frame[rpmb::off_key_mac], key.size(), key.begin());
        if (!store_->program(key))
            result = rpmb::result_write_failure;
    }
    // The key must be copied out before this, which also removes it from the caller's buffer.
    std::fill(frame.begin(), frame.end(), 0);
    set16(frame, rpmb::off_result, result);
    set16(frame, rpmb::off_type, rpmb::response_type(rpmb::type_program_key));
    return 0;
}

// Checks in the standard's order: key, expiry, MAC, counter, address.
int Rpmb_device::write(std::span<uint8_t> frames)
{
    const size_t n = frames.size() / rpmb::frame_size;
    const std::span<const uint8_t> first = frame_at(frames, 0);
    // Address and counter are copied now because first looks into the buffer that is zeroed before
    // the answer is built.
    const uint16_t address = field16(first, rpmb::off_address);
    const uint32_t counter = vkbytes::load_be32(&first[rpmb::off_write_counter]);
    // Taken before the checks, so a write that is refused uses up a skip or a count too.
    const std::optional<Fault> fault = next_fault();

    // The block count in the first frame must equal the number of frames sent, and each frame must
    // have the write type.
    bool well_formed = field16(first, rpmb::off_block_count) == n && n <= max_write_blocks_;
    for (size_t i = 0; i < n; ++i)
        well_formed = well_formed && field16(frame_at(frames, i), rpmb::off_type) == rpmb::type_write;
    // The MAC of a request with several frames is in its last frame.
    const std::span<const uint8_t> last = frame_at(frames, n - 1);

    // The first failing check decides the code. The address check adds in a wider type than 16
    // bits: address 65535 with 2 blocks gives 65537, which is refused even on a device of 65536
    // blocks.
    uint16_t result = rpmb::result_ok;
    if (!store_->programmed())
        result = rpmb::result_key_not_programmed;
    else if (store_->counter() == counter_max)
        result = rpmb::result_write_failure;
    else if (!well_formed)
        result = rpmb::result_general_failure;
    else if (const auto mac = frames_mac(store_->key(), frames);
             !std::equal(mac.begin(), mac.end(), &last[rpmb::off_key_mac]))
        result = rpmb::result_auth_failure;
    else if (counter != store_->counter())
        result = rpmb::result_counter_failure;
    else if (uint32_t{address} + n > store_->blocks())
        result = rpmb::result_address_failure;
    // An injected code replaces what the checks found. Unless it is result_ok, the store is not
    // touched and the counter stays.
    if (fault && fault->kind == Fault::Kind::result)
        result = fault->result;

    if (result == rpmb::result_ok) {
        // A reliable write: every block and the counter, or nothing at all.
        if (power_budget_ && n > *power_budget_) {
            // With a budget of 3, a write of 4 blocks ends here before anything is stored.
            dead_ = true;
            return -EIO;
        }
        // Gathers the data parts of the frames into one run of blocks, so the store gets them in a
        // single call.
        std::vector<uint8_t> data(n * rpmb::block_size);
        for (size_t i = 0; i < n; ++i)
            std::copy_n(&frames[i * rpmb::frame_size + rpmb::off_data], rpmb::block_size,
                        &data[i * rpmb::block_size]);
        // The counter rises by one for each write, not for each block: a write of 4 blocks at
        // counter 7 leaves it at 8.
        if (store_->write(address, data, counter + 1))
            block_writes_ += n;
        else
            result = rpmb::result_write_failure;
        // The check above keeps this from going below zero. A budget of 4 and a write of 4 leave
        // 0: the blocks are stored, but the caller sees only -EIO and cannot tell that they were.
        if (power_budget_ && (*power_budget_ -= n) == 0) {
            dead_ = true;
            return -EIO;
        }
    }

    std::fill(frames.begin(), frames.end(), 0);
    // The answer is one frame however many were sent; the others stay zero.
    std::span<uint8_t> answer = frame_at(frames, 0);
    // Read after the write, so a successful one reports the raised counter.
    vkbytes::store_be32(&answer[rpmb::off_write_counter], store_->counter());
    set16(answer, rpmb::off_address, address);
    // The expired mark is added to the result: the write that raises the counter from 0xFFFFFFFE
    // to 0xFFFFFFFF succeeds and already carries it.
    set16(answer, rpmb::off_result,
          static_cast<uint16_t>(result |
                                (store_->counter() == counter_max ? rpmb::result_counter_expired : 0)));
    set16(answer, rpmb::off_type, rpmb::response_type(rpmb::type_write));
    seal(answer, fault);
    return 0;
}

int Rpmb_device::read(std::span<uint8_t> frames)
{
    // The buffer's size sets how many blocks are read; the request's own block count is not looked
    // at.
    const size_t n = frames.size() / rpmb::frame_size;
    const std::span<const uint8_t> request = frame_at(frames, 0);
    const uint16_t address = field16(request, rpmb::off_address);
    // The nonce has to survive the zeroing of the frames, as it is echoed in each of them.
    std::array<uint8_t, rpmb::nonce_size> nonce;
    std::copy_n(&request[rpmb::off_nonce], nonce.size(), nonce.begin());
    const std::optional<Fault> fault = next_fault();

    uint16_t result = rpmb::result_ok;
    if (!store_->programmed())
        result = rpmb::result_key_not_programmed;
    else if (field16(request, rpmb::off_type) != rpmb::type_read)
        result = rpmb::result_general_failure;
    else if (uint32_t{address} + n > store_->blocks())
        result = rpmb::result_address_failure;
    if (fault && fault->kind == Fault::Kind::result)
        result = fault->result;

    std::vector<uint8_t> data(n * rpmb::block_size);
    // The store is read only after the checks pass, and its failure becomes a result code like
    // theirs.
    if (result == rpmb::result_ok && !store_->read(address, data))
        result = rpmb::result_read_failure;
    std::fill(frames.begin(), frames.end(), 0);
    for (size_t i = 0; i < n; ++i) {
        std::span<uint8_t> f = frame_at(frames, i);
        // On a failure the data stays zero, but nonce, address, count and result are still filled
        // in.
        if (result == rpmb::result_ok)
            std::copy_n(&data[i * rpmb::block_size], rpmb::block_size, &f[rpmb::off_data]);
        std::copy(nonce.begin(), nonce.end(), &f[rpmb::off_nonce]);
        set16(f, rpmb::off_address, address);
        set16(f, rpmb::off_block_count, static_cast<uint16_t>(n));
        set16(f, rpmb::off_result, result);
        set16(f, rpmb::off_type, rpmb::response_type(rpmb::type_read));
    }
    seal(frames, fault);
    return 0;
}

// MACs the answer with the device's key (none without one), then applies
// the fault of this answer.
void Rpmb_device::seal(std::span<uint8_t> frames, const std::optional<Fault> &fault) const
{
    std::span<uint8_t> last = frame_at(frames, frames.size() / rpmb::frame_size - 1);
    // Counter and nonce are altered before the MAC is made, so the MAC matches the altered answer
    // and only the field itself is wrong. In a read answer the counter field is 0 and becomes 1.
    if (fault && fault->kind == Fault::Kind::bad_counter) {
        std::span<uint8_t> first = frame_at(frames, 0);
        vkbytes::store_be32(&first[rpmb::off_write_counter],
                            vkbytes::load_be32(&first[rpmb::off_write_counter]) + 1);
    }
    if (fault && fault->kind == Fault::Kind::bad_nonce)
        for (size_t at = 0; at < frames.size(); at += rpmb::frame_size)
            frames[at + rpmb::off_nonce] ^= 0x01;
    if (store_->programmed()) {
        const auto mac = frames_mac(store_->key(), frames);
        std::copy(mac.begin(), mac.end(), &last[rpmb::off_key_mac]);
    }
    // Flipped after the MAC is stored, so this is the one fault that breaks the MAC.
    if (fault && fault->kind == Fault::Kind::bad_mac)
        last[rpmb::off_key_mac] ^= 0x80;
}

// Only the front fault counts down; the next one starts when it is used up. With skip 1 and count
// 2, the first answer passes, the second and third get the fault, and then it is dropped.
std::optional<Fault> Rpmb_device::next_fault()
{
    if (faults_.empty())
        return std::nullopt;
    Fault &f = faults_.front();
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    // Copied because f refers into the queue and is gone after pop_front.
    const Fault now = f;
    if (--f.count == 0)
        faults_.pop_front();
    return now;
}

void Rpmb_device::cut_power_after(unsigned block_writes)
{
    std::lock_guard g(lock_);
    power_budget_ = block_writes;
    // A budget of 0 cuts the power at once. A later call sets a new budget but does not bring a
    // dead device back.
    dead_ = dead_ || block_writes == 0;
}

void Rpmb_device::add_fault(const Fault &fault)
{
    std::lock_guard g(lock_);
    // A count of 0 must stay out of the queue: next_fault decrements before it compares, so 0
    // would wrap to a huge count.
    if (fault.count > 0)
        faults_.push_back(fault);
}

void Rpmb_device::clear_faults()
{
    std::lock_guard g(lock_);
    faults_.clear();
}

bool Rpmb_device::powered() const
{
    std::lock_guard g(lock_);
    return !dead_;
}

bool Rpmb_device::key_programmed() const
{
    std::lock_guard g(lock_);
    return store_->programmed();
}

uint32_t Rpmb_device::write_counter() const
{
    std::lock_guard g(lock_);
    return store_->counter();
}

uint32_t Rpmb_device::block_count() const
{
    return store_->blocks();
}

// Works without power too, since dead_ is not checked. An address past the end gives a block of
// zeros.
std::array<uint8_t, 256> Rpmb_device::block(uint32_t address) const
{
    std::lock_guard g(lock_);
    std::array<uint8_t, 256> b{};
    if (address < store_->blocks())
        store_->read(address, b);
    return b;
}

uint64_t Rpmb_device::block_writes() const
{
    std::lock_guard g(lock_);
    return block_writes_;
}

}  // namespace nw
