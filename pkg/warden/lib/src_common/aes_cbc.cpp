// AES-CBC with PKCS#7 padding through the crypto provider, one 16-byte piece
// per update.
#include <cstdlib>
#include <cstring>

#include "crypto_helpers.h"
#include "vkcrypto/core.h"
#include "vkcrypto/provider.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t aes_block = 16;
constexpr uint32_t direction_decrypt = 0;
constexpr uint32_t direction_encrypt = 1;

// Runs every whole block of in through the started handle into out, then ends
// the operation; *out_len counts what the provider wrote.
int crypt_blocks(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len,
                 int *provider_err)
{
    // len must be a multiple of 16, because each pass reads a full block. aes_encrypt gets there
    // by padding and aes_decrypt by refusing other lengths.
    for (uint32_t done = 0; done < len; done += aes_block) {
        // The provider takes the room from this variable and returns the count written in it, so
        // it is set anew for each block.
        uint32_t piece = aes_block;
        if ((*provider_err = vk_pf_cp_sc_update(handle, in + done, aes_block, out + done, &piece)) != 0)
            return -1;
        *out_len += piece;
    }
    uint32_t tail = 0;
    // No data is left at this point; the call only ends the operation. The two failure codes let
    // the callers log which stage failed.
    return (*provider_err = vk_pf_cp_sc_finish(handle, nullptr, 0, nullptr, &tail)) != 0 ? -2 : 0;
}

// The length of the PKCS#7 padding at the end of plain, or 0 when it is not
// valid: its last byte n must be 1 to 16 and the last n bytes all equal n.
uint32_t pkcs7_padding(const uint8_t *plain, uint32_t len, bool *too_long)
{
    // Reads the last byte, so len must not be 0. too_long separates a value above 16 from the
    // other invalid paddings for the caller's log line.
    const uint8_t n = plain[len - 1];
    *too_long = n > aes_block;
    if (n == 0 || n > aes_block)
        return 0;
    // A block ending in 03 03 03 gives 3; one ending in 02 03 03 gives 0, because the third byte
    // from the end differs.
    for (uint32_t i = len - n; i < len; ++i)
        if (plain[i] != n)
            return 0;
    return n;
}

// An AES-CBC handle for algorithm 1: 0; -3 another algorithm; -5 the
// provider refused (its code in *err). The lines name the caller.
int open_cbc(const char *function, uint32_t alg, vk_pf_cp_ctx **handle, int *err)
{
    if (alg != VK_AES_CBC) {
        vk_pf_log_err_at(function, "AES algorithm is not supported, the current algorithm is %d.\n\n",
                         static_cast<int>(alg));
        return -3;
    }
    if ((*err = vk_pf_cp_open(handle, VK_PF_CP_CLASS_CIPHER, VK_PF_CP_AES_CBC)) != 0) {
        vk_pf_log_err_at(function, "Connection crypto service failed, err: %d.\n\n", *err);
        return -5;
    }
    return 0;
}

// Plaintext does not stay behind in freed memory.
void wipe_and_free(uint8_t *buf, uint32_t len)
{
    // buf is null when an earlier step failed before the allocation. memset_s is used because a
    // plain memset just before free may be optimised away.
    if (buf != nullptr)
        memset_s(buf, len, 0, len);
    std::free(buf);
}

}  // namespace

int aes_encrypt(uint32_t alg, uint32_t padding, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                uint32_t iv_len, const uint8_t *in, uint32_t in_len, uint8_t **out, uint32_t *out_len)
{
    // The padded length must be representable.
    if (key == nullptr || key_len == 0 || iv == nullptr || iv_len == 0 || in == nullptr || in_len == 0 ||
        in_len > UINT32_MAX - aes_block || out == nullptr || out_len == nullptr) {
        vk_pf_log_err("check parameters failed.\n\n");
        return -1;
    }
    *out = nullptr;
    *out_len = 0;
    vk_pf_cp_ctx *handle = nullptr;
    int err = 0;
    // Nothing but the open attempt has happened yet, so this may return directly. From here on
    // every path has to reach the cleanup at the end.
    if (const int refused = open_cbc(__func__, alg, &handle, &err); refused != 0)
        return refused;
    int result = 0;
    uint8_t *cipher = nullptr;
    uint8_t *work = nullptr;
    // Between 1 and 16, never 0: 20 bytes get 12 more and become 32, while 32 bytes get a whole
    // extra block and become 48. Without that block the reader could not tell padding from data.
    const uint32_t fill = aes_block - in_len % aes_block;
    const uint32_t total = in_len + fill;
    // Each branch only sets result. The buffers start as null, so the shared cleanup works however
    // far the chain got.
    if ((err = vk_pf_cp_sc_start(handle, key, key_len, iv, iv_len, direction_encrypt)) != 0) {
        vk_pf_log_err("Initialize aes key failed, err = %d.\n\n", err);
        result = -2;
    } else if ((cipher = static_cast<uint8_t *>(std::malloc(total))) == nullptr ||
               (work = static_cast<uint8_t *>(std::malloc(total))) == nullptr) {
        vk_pf_log_err("not enough memory.\n\n");
        result = -99;
    } else if (padding != VK_PAD_PKCS7) {
        vk_pf_log_err("Unsupported padding %d\n\n", static_cast<int>(padding));
        result = -4;
    } else {
        std::memcpy(work, in, in_len);
        // Every padding byte holds the padding length, which is what pkcs7_padding checks on the
        // way back.
        std::memset(work + in_len, static_cast<int>(fill), fill);
        const int failed = crypt_blocks(handle, work, total, cipher, out_len, &err);
        if (failed == -1)
            vk_pf_log_err("Encrypted data failed, err: %d.\n\n", err);
        else if (failed == -2)
            vk_pf_log_err("The end of the encrypted data failed, err: %d.\n\n", err);
        result = failed != 0 ? -6 : 0;
    }
    // On success the buffer passes to the caller, who frees it. On failure *out stays null and the
    // length, which may already count some blocks, goes back to 0.
    if (result == 0) {
        *out = cipher;
    } else {
        std::free(cipher);
        *out_len = 0;
    }
    // work held the padded plaintext, so it is wiped on success as well; the ciphertext needs no
    // wiping.
    wipe_and_free(work, total);
    vk_pf_cp_close(handle);
    return result;
}

// Mirrors aes_encrypt, but the input must already be whole blocks, and the padding is judged after
// decryption, since it is only readable then.
int aes_decrypt(uint32_t alg, uint32_t padding, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                uint32_t iv_len, const uint8_t *in, uint32_t in_len, uint8_t **out, uint32_t *out_len)
{
    if (key == nullptr || key_len == 0 || iv == nullptr || iv_len == 0 || in == nullptr || in_len == 0 ||
        in_len % aes_block != 0 || out == nullptr || out_len == nullptr)
        return -1;
    *out = nullptr;
    *out_len = 0;
    vk_pf_cp_ctx *handle = nullptr;
    int err = 0;
    if (const int refused = open_cbc(__func__, alg, &handle, &err); refused != 0)
        return refused == -5 ? err : refused;  // a failed open answers the provider's code
    int result = 0;
    uint8_t *plain = nullptr;
    uint8_t *work = nullptr;
    if ((err = vk_pf_cp_sc_start(handle, key, key_len, iv, iv_len, direction_decrypt)) != 0) {
        vk_pf_log_err("Initialize aes key failed, err: %d.\n\n", err);
        result = err;
    } else if ((plain = static_cast<uint8_t *>(std::malloc(in_len))) == nullptr ||
               (work = static_cast<uint8_t *>(std::malloc(in_len))) == nullptr) {
        vk_pf_log_err("not enough memory.\n\n");
        result = -99;
    } else {
        std::memcpy(work, in, in_len);
        const int failed = crypt_blocks(handle, work, in_len, plain, out_len, &err);
        if (failed == -1)
            vk_pf_log_err("The decrypted data failed, err: %d.\n\n", err);
        else if (failed == -2)
            vk_pf_log_err("The end of the decrypted data failed, err: %d.\n\n", err);
        result = failed != 0 ? -7 : 0;
    }
    // An unsupported padding is noticed only after the data was decrypted, so the plaintext
    // already exists and is wiped below.
    if (result == 0 && padding != VK_PAD_PKCS7) {
        vk_pf_log_err("Unsupported padding %d\n", static_cast<int>(padding));
        result = -4;
    } else if (result == 0) {
        bool too_long = false;
        // For 32 decrypted bytes ending in twelve bytes of 0x0c, n is 12 and the length becomes
        // 20. A single block of sixteen 0x10 bytes leaves length 0, which still counts as success
        // with a buffer to free.
        const uint32_t n = pkcs7_padding(plain, *out_len, &too_long);
        // Both padding errors return the same -7 as a failed cipher; only the log lines differ.
        if (too_long) {
            vk_pf_log_err("AES padding exception.\n");
            result = -7;
        } else if (n == 0) {
            vk_pf_log_err("AES padding does not match.\n");
            result = -7;
        } else {
            *out_len -= n;
        }
    }
    if (result == 0) {
        *out = plain;
    } else {
        // Wipes the full allocation, not just *out_len bytes, as a failure may come after part of
        // the plaintext was written.
        wipe_and_free(plain, in_len);
        *out_len = 0;
    }
    // Here work holds only a copy of the ciphertext, so a plain free is enough.
    std::free(work);
    vk_pf_cp_close(handle);
    return result;
}
