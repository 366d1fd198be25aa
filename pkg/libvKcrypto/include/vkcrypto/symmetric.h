// Block ciphers of the crypto library: masked AES, SM4, DES and 3DES, and the
// small 3DES-CBC interface of the encrypted private-key reader.
//
// The one-block functions named ps<Cipher>Block<Encrypt|Decrypt> share the
// shape (in, out, key schedule) that the cipher modes take as their block
// function (vkcrypto/modes.h).
#pragma once

#include <cstdint>

// ---- Masked AES -------------------------------------------------------------

inline constexpr uint32_t PS_AES_BLOCK_SIZE = 16;
inline constexpr int32_t PS_AES_KEY_SIZE_FAIL = -0x20;    // key size not 128, 192 or 256 bits
inline constexpr int32_t PS_AES_SETUP_OFFSET = -0x20000;  // added to codes of psMaskedAesSetupKey
inline constexpr uint32_t PS_AES_MASK_SIZE = 300;
inline constexpr int PS_AES_ENCRYPT = 1;  // mode of psMaskedAesCryptBlock

// Round keys are used from the start of buf, so the record may be copied freely.
struct psMaskedAesContext {
    int32_t nr;                      // 10, 12 or 14; 0 in a fresh context
    uint32_t buf[68];                // 4 * (nr + 1) round key words, little-endian loads
    uint8_t mask[PS_AES_MASK_SIZE];  // all zero in a fresh context (plain S-box lookups)
};

// Personalisation of the short-lived generators that draw AES masks and the
// provider's per-operation generators: 25 printable characters.
inline constexpr char psMaskRngPersonalization[] = "vKcrypto mask generator 1";
static_assert(sizeof psMaskRngPersonalization == 26);

void psMaskedAesInit(psMaskedAesContext *ctx);
// Overwrites the whole context with zero bytes; NULL is accepted.
void psMaskedAesFree(psMaskedAesContext *ctx);
// Fills the mask from a generator seeded afresh through the secure monitor's
// random words: 0 or the generator's negative code (-0x34 when the monitor
// cannot deliver).
int psMaskedAesRefreshMask(psMaskedAesContext *ctx);
// 0, or PS_AES_KEY_SIZE_FAIL when key_bits is not 128, 192 or 256 (context unchanged).
int psMaskedAesSetKeyEnc(psMaskedAesContext *ctx, const uint8_t *key, uint32_t key_bits);
int psMaskedAesSetKeyDec(psMaskedAesContext *ctx, const uint8_t *key, uint32_t key_bits);
void psMaskedAesEncryptBlock(const psMaskedAesContext *ctx, const uint8_t in[16], uint8_t out[16]);
void psMaskedAesDecryptBlock(const psMaskedAesContext *ctx, const uint8_t in[16], uint8_t out[16]);
// Mode PS_AES_ENCRYPT encrypts, any other value decrypts. Returns 0.
int psMaskedAesCryptBlock(const psMaskedAesContext *ctx, int mode, const uint8_t in[16], uint8_t out[16]);
// Keying as the provider does it: init, fresh mask, then the encryption schedule
// when direction is 1 and the decryption schedule otherwise. key_len is in bytes.
// A failure r of the mask or the key set-up is returned as r + PS_AES_SETUP_OFFSET
// (-0x20034 when the monitor cannot seed the mask, -0x20020 for a bad key length).
int psMaskedAesSetupKey(psMaskedAesContext *ctx, uint32_t direction, const uint8_t *key, uint32_t key_len);
// Block-function shape of the AES (key is a psMaskedAesContext keyed for the direction).
void psMaskedAesBlockEncrypt(const uint8_t *in, uint8_t *out, const void *key);
void psMaskedAesBlockDecrypt(const uint8_t *in, uint8_t *out, const void *key);

// ---- SM4 --------------------------------------------------------------------

inline constexpr uint32_t PS_SM4_BLOCK_SIZE = 16;
inline constexpr uint32_t PS_SM4_ROUND_KEYS = 32;

// -6 if key or rk is NULL, -21 if key_len is not 16, else 0.
int psSm4KeyExpand(const uint8_t *key, uint32_t key_len, uint32_t rk[PS_SM4_ROUND_KEYS]);
// rk: the 32 round keys of psSm4KeyExpand. Nothing happens when a pointer is NULL.
void psSm4BlockEncrypt(const uint8_t *in, uint8_t *out, const void *rk);
void psSm4BlockDecrypt(const uint8_t *in, uint8_t *out, const void *rk);

// ---- DES and 3DES -----------------------------------------------------------

inline constexpr uint32_t PS_DES_BLOCK_SIZE = 8;

// Six schedules of 16 rounds x 2 pre-shifted words: three for the encryption
// path, then three for the decryption path. Single DES fills the first of each.
struct psDesSchedules {
    uint32_t sk[6][32];
};

// -6 if key or area is NULL, -21 if key_len is not 8; else 0.
int psDesKeyExpand(const uint8_t *key, uint32_t key_len, psDesSchedules *area);
// -6 if key or area is NULL, -21 if key_len is neither 24 nor 16 (K3 = K1); else 0.
int psDes3KeyExpand(const uint8_t *key, uint32_t key_len, psDesSchedules *area);
// area: a psDesSchedules filled by the matching key expansion.
void psDesBlockEncrypt(const uint8_t *in, uint8_t *out, const void *area);
void psDesBlockDecrypt(const uint8_t *in, uint8_t *out, const void *area);
void psDes3BlockEncrypt(const uint8_t *in, uint8_t *out, const void *area);
void psDes3BlockDecrypt(const uint8_t *in, uint8_t *out, const void *area);

struct psDes3CbcContext {
    uint32_t block_len;  // 8 after init
    uint8_t iv[8];       // chaining value, updated by every call
    psDesSchedules sched;
};

// -6 if a pointer is NULL or key_len is not 24; the key expansion's code; else 0.
int psDes3CbcInit(psDes3CbcContext *ctx, const uint8_t iv[8], const uint8_t *key, uint32_t key_len);
// len bytes (a multiple of 8, at most INT32_MAX); returns len, -6 for bad
// arguments, -9 for a corrupt block length. in and out may be the same buffer.
int psDes3CbcEncrypt(psDes3CbcContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psDes3CbcDecrypt(psDes3CbcContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
