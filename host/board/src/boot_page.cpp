#include "board/boot_page.h"

#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vkbytes/byte_order.h"

namespace board {
namespace {

constexpr uint32_t magic = 0x434d4254;
constexpr size_t secrets_size = 32 + 16 + 32;

namespace off {
constexpr size_t param_magic = 0x100;
constexpr size_t device_data = 0x1cc;
constexpr size_t boot_flags = 0x1ec;
constexpr size_t chip_hw_code = 0x1f4;
constexpr size_t key_magic = 0x300;
constexpr size_t rpmb_key = 0x308;
constexpr size_t root_key = 0x328;
constexpr size_t field_b = 0x338;
constexpr size_t field_b_len = 0x358;
constexpr size_t root_key_len = 0x35c;
constexpr size_t psn_len = 0x360;
constexpr size_t psn = 0x364;
}  // namespace off

// Moves all n bytes through io (a read, write or getrandom of at most the
// given count), again after a signal; false on an error or an early end.
template <class Io, class Byte>
bool transfer_all(Io io, Byte *p, size_t n)
{
    while (n) {
        ssize_t r = io(p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool read_all(int fd, uint8_t *p, size_t n)
{
    return transfer_all([fd](uint8_t *at, size_t len) { return ::read(fd, at, len); }, p, n);
}

bool write_all(int fd, const uint8_t *p, size_t n)
{
    return transfer_all([fd](const uint8_t *at, size_t len) { return ::write(fd, at, len); }, p, n);
}

bool random_bytes(uint8_t *p, size_t n)
{
    return transfer_all([](uint8_t *at, size_t len) { return ::getrandom(at, len, 0); }, p, n);
}

Boot_secrets unpack(const uint8_t *b)
{
    Boot_secrets s;
    std::copy_n(b, 32, s.rpmb_key.begin());
    std::copy_n(b + 32, 16, s.root_key.begin());
    std::copy_n(b + 48, 32, s.field_b.begin());
    return s;
}

}  // namespace

std::optional<Boot_secrets> load_boot_secrets(const std::filesystem::path &file, std::string &error)
{
    uint8_t b[secrets_size];
    std::optional<Boot_secrets> s;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        if (read_all(fd, b, sizeof b))
            s = unpack(b);
        ::close(fd);
    } else if (errno == ENOENT && random_bytes(b, sizeof b)) {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            if (write_all(fd, b, sizeof b) && ::fsync(fd) == 0)
                s = unpack(b);
            ::close(fd);
        }
    }
    ::explicit_bzero(b, sizeof b);
    if (!s)
        error = "cannot read or make the boot secrets " + file.string();
    return s;
}

std::array<uint8_t, boot_page_size> make_boot_page(const Device_config &c, const Boot_secrets &s)
{
    std::array<uint8_t, boot_page_size> p{};
    vkbytes::store_le32(&p[off::param_magic], magic);
    std::copy(c.device_data.begin(), c.device_data.end(), &p[off::device_data]);
    vkbytes::store_le64(&p[off::boot_flags], c.boot_flags);
    vkbytes::store_le32(&p[off::chip_hw_code], c.chip_hw_code);
    vkbytes::store_le32(&p[off::key_magic], magic);
    std::copy(s.rpmb_key.begin(), s.rpmb_key.end(), &p[off::rpmb_key]);
    std::copy(s.root_key.begin(), s.root_key.end(), &p[off::root_key]);
    std::copy(s.field_b.begin(), s.field_b.end(), &p[off::field_b]);
    vkbytes::store_le32(&p[off::field_b_len], static_cast<uint32_t>(s.field_b.size()));
    vkbytes::store_le32(&p[off::root_key_len], static_cast<uint32_t>(s.root_key.size()));
    vkbytes::store_le32(&p[off::psn_len], static_cast<uint32_t>(c.psn.size()));
    std::copy(c.psn.begin(), c.psn.end(), &p[off::psn]);
    return p;
}

}  // namespace board
