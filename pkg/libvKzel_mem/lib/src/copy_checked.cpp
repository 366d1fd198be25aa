/*
 * Copies byte by byte, then reads both buffers again to compare; volatile keeps the compiler from
 * dropping or merging those second reads.
 */
#include <cstdlib>

#include "vklog/log.h"
#include "vkmem/mm.h"

extern "C" void mm_copy_checked(void *dst, const void *src, uint32_t n)
{
    auto *d = static_cast<volatile uint8_t *>(dst);
    auto *s = static_cast<const volatile uint8_t *>(src);
    for (uint32_t i = 0; i < n; ++i)
        d[i] = s[i];
    for (uint32_t i = 0; i < n; ++i) {
        if (d[i] != s[i]) {
            vk_pf_log_err("source changed while it was copied\n");
            std::abort();
        }
    }
}
