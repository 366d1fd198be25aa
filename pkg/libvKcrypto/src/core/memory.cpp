#include "vkcrypto/core.h"

#include <cstring>

int memset_s(void *dest, size_t destsz, int ch, size_t count)
{
    const size_t n = count < destsz ? count : destsz;
    if (dest != nullptr && n != 0) {
        std::memset(dest, ch, n);
        // The barrier makes the stores observable, so clearing a buffer that is
        // about to die is not removed as a dead store.
        asm volatile("" : : "r"(dest) : "memory");
    }
    return 0;
}

int psConstTimeDiff(const unsigned char *a, const unsigned char *b, unsigned len)
{
    unsigned char diff = 0;
    for (unsigned i = len; i > 0; --i)
        diff |= static_cast<unsigned char>(a[i - 1] ^ b[i - 1]);
    return diff;
}

// Not inlined and not a tail call: each level keeps a frame of its own below the caller's.
[[gnu::noinline]] void psClearStack(unsigned len)
{
    unsigned char frame[32];
    memset_s(frame, sizeof frame, 0, sizeof frame);
    if (len > sizeof frame)
        psClearStack(len - static_cast<unsigned>(sizeof frame));
    asm volatile("" : : "r"(frame) : "memory");
}
