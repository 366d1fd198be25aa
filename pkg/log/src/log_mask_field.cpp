#include <algorithm>
#include <cstring>

#include "masked.h"
#include "platform/task_ops.h"
#include "platform/utcb.h"

namespace vklog {
namespace {

constexpr uint32_t work_size = 256;
// Longest field whose Base64 text fits the work buffer.
constexpr uint32_t max_field = work_size / 4 * 3;

// Asks the kernel for the field's transform; the caller's message registers
// 0-4 survive the request, so a message being built stays intact.
void kernel_transform(const char *bytes, uint32_t len, uint8_t *out)
{
    uint32_t *mr = plat::utcb().mr;
    uint32_t saved[5];
    std::memcpy(saved, mr, sizeof saved);
    plat::task_log_transform(bytes, len, out);
    std::memcpy(mr, saved, sizeof saved);
}

}  // namespace

char *log_mask_field(char *out, uint32_t out_size, const char *bytes, uint32_t len)
{
    uint8_t transformed[work_size] = {};
    char text[work_size] = {};
    len = std::min(len, max_field);
    kernel_transform(bytes, len, transformed);
    uint32_t n = static_cast<uint32_t>(base64_encode(transformed, len, text));
    if (out_size < 4)
        return out;
    if (n + 4 >= out_size)
        n = out_size - 4;
    std::memcpy(out, "{#", 2);
    std::memcpy(out + 2, text, n);
    std::memcpy(out + 2 + n, "#}", 2);
    return out;
}

}  // namespace vklog
