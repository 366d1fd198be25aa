/*
 * Keeps the key, its flag, the write counter and the blocks in one host file, with the header
 * fields also cached in memory. open makes or checks the file and fills the cache; program and
 * write change the cache and then rewrite the whole header, while block data goes straight to and
 * from the file. Addresses and lengths are not checked here, so callers must stay within blocks().
 */
#include "rpmb_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace nw {
namespace {

constexpr char magic[8] = {'V', 'K', 'R', 'P', 'M', 'B', '0', '1'};
constexpr size_t header_size = 64;
constexpr size_t off_blocks = 8;
constexpr size_t off_programmed = 12;
constexpr size_t off_counter = 16;
// The key fills bytes 20 to 51; bytes 52 to 63 of the header are written as zeros.
constexpr size_t off_key = 20;

// Moves all len bytes at offset at with io (pread or pwrite), going on after
// interruptions and short transfers.
template <class Io, class Byte>
bool transfer_all(int fd, Byte *data, size_t len, off_t at, Io io)
{
    while (len > 0) {
        const ssize_t n = io(fd, data, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        // A transfer of zero bytes also fails, since a read at the end of the file would otherwise
        // loop for ever.
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool pwrite_all(int fd, const uint8_t *data, size_t len, off_t at)
{
    return transfer_all(fd, data, len, at, ::pwrite);
}

bool pread_all(int fd, uint8_t *data, size_t len, off_t at)
{
    return transfer_all(fd, data, len, at, ::pread);
}

off_t block_offset(uint32_t address)
{
    // Address 3 gives 64 + 3 * 256 = 832. Widening before the multiplication matters from address
    // 2^24 on, where a 32-bit product would wrap.
    return static_cast<off_t>(header_size + uint64_t{address} * Rpmb_store::block_size);
}

}  // namespace

std::unique_ptr<Rpmb_store> Rpmb_store::open(const std::filesystem::path &file, uint32_t blocks,
                                             std::string &error)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // From here the store owns fd, so each later return of nullptr closes it through the
    // destructor.
    std::unique_ptr<Rpmb_store> s(new Rpmb_store(fd, blocks));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot read " + file.string();
        return nullptr;
    }
    // An empty file that already existed is also treated as new. ftruncate extends it with zeros
    // to the end of the last block, 64 + 64 * 256 = 16448 bytes for 64 blocks.
    if (st.st_size == 0) {
        // A new device: erased blocks, no key, counter 0.
        if (::ftruncate(fd, block_offset(blocks)) != 0 || !s->store_header()) {
            error = "cannot make " + file.string();
            return nullptr;
        }
        return s;
    }
    if (!s->load_header(error)) {
        error = file.string() + ": " + error;
        return nullptr;
    }
    return s;
}

Rpmb_store::~Rpmb_store()
{
    ::close(fd_);
}

bool Rpmb_store::load_header(std::string &error)
{
    std::array<uint8_t, header_size> h{};
    if (!pread_all(fd_, h.data(), h.size(), 0) || std::memcmp(h.data(), magic, sizeof magic) != 0) {
        error = "not an RPMB state file";
        return false;
    }
    if (vkbytes::load_le32(&h[off_blocks]) != blocks_) {
        error = "an RPMB of " + std::to_string(vkbytes::load_le32(&h[off_blocks])) + " blocks, not " +
                std::to_string(blocks_);
        return false;
    }
    programmed_ = vkbytes::load_le32(&h[off_programmed]) != 0;
    counter_ = vkbytes::load_le32(&h[off_counter]);
    std::copy_n(&h[off_key], key_.size(), key_.begin());
    return true;
}

bool Rpmb_store::store_header()
{
    std::array<uint8_t, header_size> h{};
    std::memcpy(h.data(), magic, sizeof magic);
    vkbytes::store_le32(&h[off_blocks], blocks_);
    vkbytes::store_le32(&h[off_programmed], programmed_ ? 1 : 0);
    vkbytes::store_le32(&h[off_counter], counter_);
    std::copy(key_.begin(), key_.end(), &h[off_key]);
    return pwrite_all(fd_, h.data(), h.size(), 0);
}

bool Rpmb_store::program(const Key &key)
{
    key_ = key;
    programmed_ = true;
    return store_header();
}

// The data goes out before the counter, so when the data fails, the counter keeps its old value in
// memory and in the file.
bool Rpmb_store::write(uint32_t address, std::span<const uint8_t> data, uint32_t counter)
{
    if (!pwrite_all(fd_, data.data(), data.size(), block_offset(address)))
        return false;
    counter_ = counter;
    return store_header();
}

bool Rpmb_store::read(uint32_t address, std::span<uint8_t> data) const
{
    return pread_all(fd_, data.data(), data.size(), block_offset(address));
}

}  // namespace nw
