// Block-cipher modes of the crypto library: ECB, CBC, CTR, CBC with ciphertext
// stealing, CCM, GCM, XTS, and the AES-CTR calls used for stored data.
//
// Every mode takes the block cipher as a block function and an opaque key
// schedule (the one-block functions of vkcrypto/symmetric.h).
#pragma once

#include <cstdint>

#include "vkcrypto/symmetric.h"

// One block of 16 bytes (AES, SM4) or 8 bytes (DES, 3DES); in may equal out.
using psBlockFunction = void (*)(const uint8_t *in, uint8_t *out, const void *key);
// CBC over len bytes with the chaining value ivec (updated); encrypt 0 decrypts.
using psCbcFunction = void (*)(const uint8_t *in, uint8_t *out, uint32_t len, const void *key,
                               uint8_t ivec[16], int encrypt);
// XORs blocks x 16 bytes with the keystream of counter, counter + 1, ... counting
// in the last 32 bits only; the caller's counter is not changed.
using psCtrStreamFunction = void (*)(const uint8_t *in, uint8_t *out, uint32_t blocks, const void *key,
                                     const uint8_t counter[16]);
// CTR over whole blocks (as above, counter left unchanged) and the CBC-MAC over
// the plain text of those blocks, updating mac. Encryption and decryption each
// pass the stream function of their direction.
using psCcmStreamFunction = void (*)(const uint8_t *in, uint8_t *out, uint32_t blocks, const void *key,
                                     uint8_t counter[16], uint8_t mac[16]);

// ---- ECB and CBC (whole blocks; a shorter rest of len is not touched) -------

void psEcbEncrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block);
void psEcbDecrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block);
void psEcbEncrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block);
void psEcbDecrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block);
// ivec keeps the last cipher block, so consecutive calls continue one chain;
// in and out may be the same buffer.
void psCbcEncrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[8],
                    psBlockFunction block);
void psCbcDecrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[8],
                    psBlockFunction block);
void psCbcEncrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                     psBlockFunction block);
void psCbcDecrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                     psBlockFunction block);

// ---- CTR ----------------------------------------------------------------------

// Any length; counter (128-bit big-endian), keystream block and *position (0 to
// 15, keystream bytes already used) carry over between calls. -1 when a
// pointer is missing or *position is above 15 (nothing processed), else 0.
int psCtrCrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t counter[16],
               uint8_t keystream[16], uint32_t *position, psBlockFunction block);
int psCtrCryptBulk(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t counter[16],
                   uint8_t keystream[16], uint32_t *position, psCtrStreamFunction stream);

// ---- CBC with ciphertext stealing ---------------------------------------------
// Each returns len, or 0 when len is too short (nothing written): CS3 needs 17
// bytes, CS1 16. CS3 always swaps the last two cipher blocks; CS1 on a multiple
// of 16 is plain CBC. ivec carries the chaining value.

uint32_t psCtsEncryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                           psBlockFunction block);
uint32_t psCtsEncrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                      psCbcFunction cbc);
uint32_t psCtsDecryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                           psBlockFunction block);
uint32_t psCtsDecrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                      psCbcFunction cbc);
uint32_t psCtsNistEncryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key,
                               uint8_t ivec[16], psBlockFunction block);
uint32_t psCtsNistEncrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                          psCbcFunction cbc);
uint32_t psCtsNistDecryptBlock(const uint8_t *in, uint8_t *out, uint32_t len, const void *key,
                               uint8_t ivec[16], psBlockFunction block);
uint32_t psCtsNistDecrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                          psCbcFunction cbc);

// ---- CCM (SP 800-38C) -----------------------------------------------------------

struct psCcmContext {
    // Byte 0 the flags byte while idle (Adata, (M-2)/2, L-1), bytes 1..15-L the
    // nonce, the last L bytes the message length, later the counter.
    uint8_t counter[16];
    uint8_t mac[16];  // running CBC-MAC, finally the tag
    uint64_t blocks;  // block-cipher calls, limited to 2^61
    psBlockFunction block;
    const void *key;
    uint8_t saved_flags;  // flags byte while a streamed message runs
    uint8_t started;      // 1 while a streamed message runs
    uint32_t msg_len;     // payload length announced by psCcmSetIv
    uint64_t processed;   // payload bytes of the streamed message so far
};

// Tag length M must be 4, 6, ..., 16 and length-field size L 2 to 8; -1 otherwise
// (the context is then unusable), else 0.
int psCcmInit(psCcmContext *ctx, uint32_t M, uint32_t L, const void *key, psBlockFunction block);
// nonce_len must be 15 - L and msg_len below 2^(8L); -1 otherwise (nothing changed).
int psCcmSetIv(psCcmContext *ctx, const uint8_t *nonce, uint32_t nonce_len, uint32_t msg_len);
// The whole AAD in one call, before any text (nothing for len 0). -1 for a
// second AAD or AAD after the text began, else 0.
int psCcmAad(psCcmContext *ctx, const uint8_t *aad, uint32_t len);
// One-shot: 0; -1 if len differs from the announced length; -2 past 2^61
// blocks. The tag is left in the MAC block.
int psCcmEncrypt(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psCcmDecrypt(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psCcmEncryptBulk(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCcmStreamFunction stream);
int psCcmDecryptBulk(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCcmStreamFunction stream);
// Copies the M-byte tag when len >= M and returns M; else copies nothing and returns 0.
uint32_t psCcmTag(psCcmContext *ctx, uint8_t *tag, uint32_t len);
// Streaming: any number of updates of whole 16-byte blocks, then exactly one
// final with the rest (in, out and len may all be absent), which completes the
// tag. -1 when an update is not whole blocks, the text would pass the announced
// length, or the final total differs from it (the tag is then not valid);
// -2 past 2^61 blocks; else 0.
int psCcmEncryptUpdate(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psCcmDecryptUpdate(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psCcmEncryptFinal(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psCcmDecryptFinal(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);

// ---- GCM (SP 800-38D) -----------------------------------------------------------

struct psGcmContext {
    uint8_t Yi[16];          // counter block
    uint8_t EKi[16];         // current keystream block
    uint8_t EK0[16];         // encrypted pre-counter block
    uint64_t aad_len;        // bytes
    uint64_t text_len;       // bytes
    uint8_t Xi[16];          // GHASH accumulator
    uint8_t H[16];           // hash subkey
    uint64_t Htable[16][2];  // i * H for the 4-bit values i, high and low halves
    uint32_t mres;           // bytes of the current text block already used
    uint32_t ares;           // bytes of the current AAD block already used
    psBlockFunction block;
    const void *key;
};

void psGcmInit(psGcmContext *ctx, const void *key, psBlockFunction block);
// -1 for an empty or missing IV (nothing changed), else 0.
int psGcmSetIv(psGcmContext *ctx, const uint8_t *iv, uint32_t len);
// -2 once text has been processed; -1 if the AAD total would pass 2^61 bytes; 0.
int psGcmAad(psGcmContext *ctx, const uint8_t *aad, uint32_t len);
// -1 if the text total would pass 2^36 - 32 bytes; 0. Any number of calls of any length.
int psGcmEncrypt(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psGcmDecrypt(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
int psGcmEncryptBulk(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCtrStreamFunction stream);
int psGcmDecryptBulk(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCtrStreamFunction stream);
// True for the tag lengths SP 800-38D allows: 16, 15, 14, 13, 12, 8 and 4 bytes.
bool psGcmTagLengthAllowed(uint32_t len);
// Completes the tag in Xi and compares its first len bytes with tag in constant
// time: 0 when equal; -1 when they differ, the tag is missing or len is not allowed.
int psGcmFinish(psGcmContext *ctx, const uint8_t *tag, uint32_t len);
// Completes the tag and copies min(len, 16) bytes of it.
void psGcmTag(psGcmContext *ctx, uint8_t *tag, uint32_t len);

// ---- XTS (IEEE 1619) ------------------------------------------------------------

struct psXtsKeyPair {
    const void *data_key;
    const void *tweak_key;
    psBlockFunction data_block;   // encryption or decryption, by direction
    psBlockFunction tweak_block;  // always encryption
};

// One data unit: -1 if len is below 16, else 0.
int psXtsCrypt(const psXtsKeyPair *keys, const uint8_t iv[16], const uint8_t *in, uint8_t *out, uint32_t len,
               int encrypt);

struct psXtsState {
    const void *data_key;
    const void *tweak_key;
    psBlockFunction data_block;  // set by the caller before each call
    psBlockFunction tweak_block;
    uint8_t tweak[16];  // tweak of the next unit
    uint8_t scratch[16];
};

void psXtsInit(psXtsState *state, const uint8_t iv[16], const void *data_key, const void *tweak_key,
               psBlockFunction tweak_block);
// -1 if len is not a multiple of 16 or no data block function is set, else 0.
int psXtsUpdate(psXtsState *state, const uint8_t *in, uint8_t *out, uint32_t len);
// -1 if len is below 16 or no data block function is set, else 0; a partial
// last unit is handled by ciphertext stealing.
int psXtsFinal(psXtsState *state, const uint8_t *in, uint8_t *out, uint32_t len, int encrypt);

// ---- AES-CTR calls --------------------------------------------------------------

// Keyed once, then reused for any number of (set parameters, encrypt) pairs by
// one thread at a time. Callers hold it by value as an opaque record.
struct psAesCtrContext {
    psMaskedAesContext aes;  // keyed for encryption
    uint8_t counter[16];
    uint8_t keystream[16];
    uint32_t position;
};

// key_len 16, 24 or 32; 0, or a negative code (the context is then not usable).
int psAesInitCTR(psAesCtrContext *ctx, const uint8_t *key, uint32_t key_len, const uint8_t iv[16]);
// The next byte uses byte [offset] of the keystream block of counter; -1 for an
// offset above 15 or a context whose keying failed (nothing changed), else 0.
int psAesSetParamsCTR(psAesCtrContext *ctx, uint32_t offset, const uint8_t counter[16]);
// XORs len bytes with the keystream from the current point on; in and out may
// be the same buffer. Encryption and decryption are the same call. Returns 0;
// -1 for a context whose keying failed.
int psAesEncryptCTR(psAesCtrContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len);
