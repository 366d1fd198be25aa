// CBC with ciphertext stealing (SP 800-38A addendum) in the CS3 order (the last
// two cipher blocks swapped) and the CS1 order (the partial block before the
// last), over a block function or a CBC callback.
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

#include <cstring>

namespace {

constexpr uint32_t kBlock = 16;

enum class Order { cs3, cs1 };

// CBC through the caller's callback, or through the 16-byte CBC mode over the
// block function of the direction.
struct Engine {
    const void *key;
    psBlockFunction block;
    psCbcFunction cbc;

    void run(const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *ivec, int encrypt) const
    {
        if (cbc != nullptr)
            cbc(in, out, len, key, ivec, encrypt);
        else if (encrypt)
            psCbcEncrypt128(in, out, len, key, ivec, block);
        else
            psCbcDecrypt128(in, out, len, key, ivec, block);
    }
};

// Bytes of the last, stolen-from block: CS3 takes a whole block when len is a
// multiple of 16, CS1 then has none.
uint32_t residue(Order order, uint32_t len)
{
    const uint32_t r = len % kBlock;
    return (r == 0 && order == Order::cs3) ? kBlock : r;
}

uint32_t shortest(Order order)
{
    return order == Order::cs3 ? kBlock + 1 : kBlock;
}

uint32_t encrypt(const Engine &e, Order order, const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *ivec)
{
    if (len < shortest(order))
        return 0;
    const uint32_t r = residue(order, len);
    const uint32_t head = len - r;
    uint8_t last[kBlock] = {};
    std::memcpy(last, in + head, r);
    e.run(in, out, head, ivec, 1);
    if (r != 0) {
        if (order == Order::cs3) {
            // C(n-1) cut to r bytes goes to the end, C(n) into its place.
            std::memmove(out + head, out + head - kBlock, r);
            e.run(last, out + head - kBlock, kBlock, ivec, 1);
        } else {
            // C(n) overwrites the tail of C(n-1), which keeps its first r bytes.
            e.run(last, out + len - kBlock, kBlock, ivec, 1);
        }
    }
    memset_s(last, sizeof last, 0, sizeof last);
    return len;
}

uint32_t decrypt(const Engine &e, Order order, const uint8_t *in, uint8_t *out, uint32_t len, uint8_t *ivec)
{
    if (len < shortest(order))
        return 0;
    const uint32_t r = residue(order, len);
    if (r == 0) {
        e.run(in, out, len, ivec, 0);
        return len;
    }
    const uint32_t head = len - kBlock - r;
    // pair = C(n-1) rebuilt, then C(n); the cipher text layout differs by order.
    uint8_t pair[2 * kBlock];
    const uint8_t *cn = order == Order::cs3 ? in + head : in + head + r;
    const uint8_t *stolen = order == Order::cs3 ? in + head + kBlock : in + head;
    std::memcpy(pair, stolen, r);
    std::memcpy(pair + kBlock, cn, kBlock);
    e.run(in, out, head, ivec, 0);

    // D = raw decryption of C(n): C(n-1) XOR the zero-padded last plain block,
    // so its bytes after r are the bytes of C(n-1) that were stolen.
    uint8_t zero_iv[kBlock] = {};
    uint8_t d[kBlock];
    e.run(pair + kBlock, d, kBlock, zero_iv, 0);
    std::memcpy(pair + r, d + r, kBlock - r);

    uint8_t plain[2 * kBlock];
    e.run(pair, plain, 2 * kBlock, ivec, 0);
    std::memcpy(out + head, plain, kBlock + r);
    memset_s(d, sizeof d, 0, sizeof d);
    memset_s(plain, sizeof plain, 0, sizeof plain);
    return len;
}

}  // namespace

uint32_t psCtsEncryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                           psBlockFunction block)
{
    return encrypt(Engine{key, block, nullptr}, Order::cs3, in, out, len, ivec);
}

uint32_t psCtsEncrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                      psCbcFunction cbc)
{
    return encrypt(Engine{key, nullptr, cbc}, Order::cs3, in, out, len, ivec);
}

uint32_t psCtsDecryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                           psBlockFunction block)
{
    return decrypt(Engine{key, block, nullptr}, Order::cs3, in, out, len, ivec);
}

uint32_t psCtsDecrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                      psCbcFunction cbc)
{
    return decrypt(Engine{key, nullptr, cbc}, Order::cs3, in, out, len, ivec);
}

uint32_t psCtsNistEncryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key,
                               uint8_t ivec[16], psBlockFunction block)
{
    return encrypt(Engine{key, block, nullptr}, Order::cs1, in, out, len, ivec);
}

uint32_t psCtsNistEncrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                          psCbcFunction cbc)
{
    return encrypt(Engine{key, nullptr, cbc}, Order::cs1, in, out, len, ivec);
}

uint32_t psCtsNistDecryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key,
                               uint8_t ivec[16], psBlockFunction block)
{
    return decrypt(Engine{key, block, nullptr}, Order::cs1, in, out, len, ivec);
}

uint32_t psCtsNistDecrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                          psCbcFunction cbc)
{
    return decrypt(Engine{key, nullptr, cbc}, Order::cs1, in, out, len, ivec);
}
