// The crypto provider: handle-based access to the crypto library. A caller
// opens a handle for an operation class and an algorithm id, drives it with
// the calls of that class and closes it. Every call returns a signed result;
// the provider never logs.
//
// Classes 1 to 4 keep their operation in the handle: start, any number of
// updates, finish (class 4: all AAD before the first text); a finished handle
// may be started again. Class 7 needs no start. Classes 5 and 6 take all key
// material as big-endian byte strings and keep nothing between calls. An
// argument written `*x_len` holds the buffer size on entry and the written
// length on return; a refused call leaves it unchanged. Arguments named
// reserved are passed as 0 and have no effect.
//
// A handle is used by one thread at a time; handles are independent.
#pragma once

#include <cstdint>

// Result codes.
inline constexpr int VK_PF_CP_OK = 0;
inline constexpr int VK_PF_CP_BAD_HANDLE = -1;  // NULL handle, other class, not started, unknown id
inline constexpr int VK_PF_CP_REFUSED = -2;     // arguments, buffers, keys, a wrong tag, any failure
inline constexpr int VK_PF_CP_RSA_FAIL = -3;    // an RSA operation failed or a signature is invalid
inline constexpr int VK_PF_CP_RSA_BAD_ID = -5;  // vk_pf_cp_ac_rsadec_crt: id outside 0x5000-0x5006
inline constexpr int VK_PF_CP_RSA_SHORT = -9;   // vk_pf_cp_ac_rsadec_crt: output below the modulus

// Operation classes.
inline constexpr uint32_t VK_PF_CP_CLASS_DIGEST = 1;
inline constexpr uint32_t VK_PF_CP_CLASS_CIPHER = 2;
inline constexpr uint32_t VK_PF_CP_CLASS_MAC = 3;
inline constexpr uint32_t VK_PF_CP_CLASS_AEAD = 4;
inline constexpr uint32_t VK_PF_CP_CLASS_PUBKEY = 5;
inline constexpr uint32_t VK_PF_CP_CLASS_KEYGEN = 6;
inline constexpr uint32_t VK_PF_CP_CLASS_RANDOM = 7;

// Class 1: digests.
inline constexpr uint32_t VK_PF_CP_MD5 = 0x1000;
inline constexpr uint32_t VK_PF_CP_SHA1 = 0x1001;
inline constexpr uint32_t VK_PF_CP_SHA224 = 0x1002;
inline constexpr uint32_t VK_PF_CP_SHA256 = 0x1003;
inline constexpr uint32_t VK_PF_CP_SHA384 = 0x1004;
inline constexpr uint32_t VK_PF_CP_SHA512 = 0x1005;
inline constexpr uint32_t VK_PF_CP_SM3 = 0x1006;

// Class 2: block ciphers.
inline constexpr uint32_t VK_PF_CP_AES_ECB = 0x2000;
inline constexpr uint32_t VK_PF_CP_AES_CBC = 0x2001;
inline constexpr uint32_t VK_PF_CP_AES_CTR = 0x2002;
inline constexpr uint32_t VK_PF_CP_AES_CTS = 0x2003;  // whole blocks in update, CS3 in finish
inline constexpr uint32_t VK_PF_CP_AES_XTS = 0x2004;
inline constexpr uint32_t VK_PF_CP_DES_ECB = 0x2005;
inline constexpr uint32_t VK_PF_CP_DES_CBC = 0x2006;
inline constexpr uint32_t VK_PF_CP_DES3_ECB = 0x2007;
inline constexpr uint32_t VK_PF_CP_DES3_CBC = 0x2008;
inline constexpr uint32_t VK_PF_CP_SM4_ECB = 0x2009;
inline constexpr uint32_t VK_PF_CP_SM4_CBC = 0x200A;

// Class 3: MACs.
inline constexpr uint32_t VK_PF_CP_HMAC_MD5 = 0x3000;
inline constexpr uint32_t VK_PF_CP_HMAC_SHA1 = 0x3001;
inline constexpr uint32_t VK_PF_CP_HMAC_SHA224 = 0x3002;
inline constexpr uint32_t VK_PF_CP_HMAC_SHA256 = 0x3003;
inline constexpr uint32_t VK_PF_CP_HMAC_SHA384 = 0x3004;
inline constexpr uint32_t VK_PF_CP_HMAC_SHA512 = 0x3005;
inline constexpr uint32_t VK_PF_CP_HMAC_SM3 = 0x3006;
inline constexpr uint32_t VK_PF_CP_CMAC_AES = 0x3007;
inline constexpr uint32_t VK_PF_CP_CMAC_DES = 0x3008;
inline constexpr uint32_t VK_PF_CP_CMAC_DES3 = 0x3009;
inline constexpr uint32_t VK_PF_CP_CBC_MAC_AES = 0x300A;
inline constexpr uint32_t VK_PF_CP_CBC_MAC_DES = 0x300B;
inline constexpr uint32_t VK_PF_CP_CBC_MAC_DES3 = 0x300C;

// Class 4: authenticated encryption.
inline constexpr uint32_t VK_PF_CP_AES_GCM = 0x4000;
inline constexpr uint32_t VK_PF_CP_AES_CCM = 0x4001;

// Class 5: public-key operations.
inline constexpr uint32_t VK_PF_CP_RSA_RAW = 0x5000;
inline constexpr uint32_t VK_PF_CP_RSAES_PKCS1_V15 = 0x5001;
inline constexpr uint32_t VK_PF_CP_RSAES_OAEP_SHA1 = 0x5002;
inline constexpr uint32_t VK_PF_CP_RSAES_OAEP_SHA224 = 0x5003;
inline constexpr uint32_t VK_PF_CP_RSAES_OAEP_SHA256 = 0x5004;
inline constexpr uint32_t VK_PF_CP_RSAES_OAEP_SHA384 = 0x5005;
inline constexpr uint32_t VK_PF_CP_RSAES_OAEP_SHA512 = 0x5006;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_MD5 = 0x5007;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_SHA1 = 0x5008;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_SHA224 = 0x5009;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_SHA256 = 0x500A;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_SHA384 = 0x500B;
inline constexpr uint32_t VK_PF_CP_RSASSA_PKCS1_V15_SHA512 = 0x500C;
inline constexpr uint32_t VK_PF_CP_RSASSA_PSS_SHA1 = 0x500D;
inline constexpr uint32_t VK_PF_CP_RSASSA_PSS_SHA224 = 0x500E;
inline constexpr uint32_t VK_PF_CP_RSASSA_PSS_SHA256 = 0x500F;
inline constexpr uint32_t VK_PF_CP_RSASSA_PSS_SHA384 = 0x5010;
inline constexpr uint32_t VK_PF_CP_RSASSA_PSS_SHA512 = 0x5011;
inline constexpr uint32_t VK_PF_CP_ECDSA_ECC192 = 0x5012;  // then ECC-224, -256, -384, -521,
inline constexpr uint32_t VK_PF_CP_ECDSA_BP512 = 0x501A;   // BP-224, -256, -384, -512
inline constexpr uint32_t VK_PF_CP_ECDH_ECC192 = 0x501C;   // then ECC-224, -256, -384
inline constexpr uint32_t VK_PF_CP_ECDH_ECC384 = 0x501F;
inline constexpr uint32_t VK_PF_CP_ECDH_ECC521 = 0x5100;
inline constexpr uint32_t VK_PF_CP_ECDH_BP224 = 0x5101;  // then BP-256, -384, -512
inline constexpr uint32_t VK_PF_CP_ECDH_BP512 = 0x5104;
inline constexpr uint32_t VK_PF_CP_DSA = 0x5105;
inline constexpr uint32_t VK_PF_CP_DH = 0x5106;

// Class 6: key generation.
inline constexpr uint32_t VK_PF_CP_KG_RSA = 0x6000;
inline constexpr uint32_t VK_PF_CP_KG_RSA_ALT = 0x6001;  // the same operation
inline constexpr uint32_t VK_PF_CP_KG_ECC192 = 0x6003;   // the nine curves in the ECDSA order
inline constexpr uint32_t VK_PF_CP_KG_BP512 = 0x600B;
inline constexpr uint32_t VK_PF_CP_KG_DSA = 0x600D;
inline constexpr uint32_t VK_PF_CP_KG_DH = 0x600E;

// Class 7: the library's random generator.
inline constexpr uint32_t VK_PF_CP_RANDOM = 0x7004;

// The object behind a handle; callers only hold the pointer.
struct vk_pf_cp_ctx;

// ---- Handles ------------------------------------------------------------------

// 0 with a new zero-filled handle; -1 for an unknown class or id (nothing
// allocated); -2 when memory runs out.
int vk_pf_cp_open(vk_pf_cp_ctx **handle, uint32_t cls, uint32_t alg);
// Wipes every key, state and buffer of the handle and frees it, in any state.
// NULL is accepted. Returns 0.
int vk_pf_cp_close(vk_pf_cp_ctx *handle);

// ---- Class 1: digests -----------------------------------------------------------

// Starts a new digest at any time.
int vk_pf_cp_md_start(vk_pf_cp_ctx *handle);
// -1 without a started digest; -2 for NULL data.
int vk_pf_cp_md_update(vk_pf_cp_ctx *handle, const void *data, uint32_t len);
// -2 when *digest_len is below the digest size. The digest ends; a new start is needed.
int vk_pf_cp_md_finish(vk_pf_cp_ctx *handle, uint8_t *digest, uint32_t *digest_len);

// ---- Class 2: block ciphers -------------------------------------------------------

// direction 1 encrypts, 0 decrypts (other values -2). Every mode except ECB
// needs an IV of the block size (-2 otherwise); XTS takes its data key and
// tweak key as one key of two halves. Key errors return the cipher's own code:
// -131104 for an AES key not of 16, 24 or 32 bytes (XTS: an odd length or
// halves not of these sizes), -0x20000 plus the generator's code when the AES
// mask cannot be drawn, -21 for a DES, 3DES or SM4 key of a wrong length, -6
// for a missing key.
int vk_pf_cp_sc_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                      uint32_t iv_len, uint32_t direction);
// The same; for AES-CTR a *ctr_offset of 1 to 15 starts inside the first
// keystream block (above 15: -2).
int vk_pf_cp_sc_start_ctr(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                          uint32_t iv_len, uint32_t direction, const uint32_t *ctr_offset);
// len: a non-zero multiple of the block size (16; DES and 3DES 8) in every
// mode. in and out may be the same buffer for ECB, CBC and CTR.
int vk_pf_cp_sc_update(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out,
                       uint32_t *out_len);
// The last data: ECB and CBC whole blocks; CTR any length; CTS above 16
// bytes, the last two cipher blocks always swapped (CS3) — so the last 17 or
// more bytes of a CTS message must come here, as a finish without data ends
// the message as plain CBC; XTS at least 16 bytes, a partial last unit by
// ciphertext stealing. Without data (len 0 or in NULL) the operation ends
// (XTS: -2). A refused finish leaves the operation started.
int vk_pf_cp_sc_finish(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out,
                       uint32_t *out_len);

// ---- Class 3: MACs ------------------------------------------------------------------

// HMAC takes any key (NULL with length 0 for the empty key) and ignores the
// IV. CMAC ignores the IV. CBC-MAC starts from the IV when one of the block
// size is given, from zero without one (another IV length: -2).
int vk_pf_cp_mac_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                       uint32_t iv_len);
// -2 for NULL data.
int vk_pf_cp_mac_update(vk_pf_cp_ctx *handle, const uint8_t *data, uint32_t len);
// vk_pf_cp_mac_finish_pad with padding 0.
int vk_pf_cp_mac_finish(vk_pf_cp_ctx *handle, uint8_t *mac, uint32_t *mac_len);
// padding only matters for CBC-MAC: 0 needs a whole number of blocks, 1 pads
// with bytes of the padding length (a whole block for a whole message); other
// values -2. -2 when *mac_len is below the MAC size.
int vk_pf_cp_mac_finish_pad(vk_pf_cp_ctx *handle, uint8_t *mac, uint32_t *mac_len, uint32_t padding);

// ---- Class 4: authenticated encryption -----------------------------------------------

// direction non-zero encrypts, 0 decrypts. GCM: a nonce of at least one byte,
// tag_len 4, 8, 12, 13, 14, 15 or 16; aad_len and payload_len ignored. CCM: a
// nonce of 7 to 13 bytes, tag_len 4, 6, ..., 16, and the totals aad_len and
// payload_len of the whole message (payload_len below 2^(8 * (15 - nonce_len))).
int vk_pf_cp_ae_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *nonce,
                      uint32_t nonce_len, uint32_t direction, uint32_t tag_len, uint32_t aad_len,
                      uint32_t payload_len);
// All AAD comes before the first text. CCM: more AAD than announced ends the
// AAD (every later AAD call -2).
int vk_pf_cp_ae_update_aad(vk_pf_cp_ctx *handle, const uint8_t *aad, uint32_t len);
// Whole 16-byte blocks; CCM: only after the announced AAD is complete.
int vk_pf_cp_ae_update(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out,
                       uint32_t *out_len);
// The rest of the text (any length, may be absent). Encrypting: with tag and
// tag_len the tag is written (*tag_len at least the tag length). Decrypting:
// tag and *tag_len equal to the tag length are required and the tag is
// checked; a wrong tag (-2) or a CCM text total that differs from payload_len
// (-2) ends the operation. Refused arguments leave it started.
int vk_pf_cp_ae_finish(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len,
                       uint8_t *tag, uint32_t *tag_len);

// ---- Class 7: random bytes -------------------------------------------------------------

// len bytes from the library's global generator; handle may be NULL. -2 when
// the generator fails (nothing is substituted).
int vk_pf_cp_rd_random(vk_pf_cp_ctx *handle, uint8_t *buf, uint32_t len);

// ---- Class 5: RSA ---------------------------------------------------------------------------
// N must have no leading zero byte (N_len is the modulus length). Every call
// returns -2 when the key or its generator cannot be set up, -3 when the
// operation fails. Raw RSA (0x5000) and PKCS#1 v1.5 encryption (0x5001) are
// legacy forms, offered as such.

// 0x5000 to 0x5006: raw (in_len at most N_len, left-padded), PKCS#1 v1.5 or
// OAEP encryption with an empty label; *out_len = N_len.
int vk_pf_cp_ac_rsaenc(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                       uint32_t E_len, const uint8_t *reserved, uint32_t reserved_len, const uint8_t *in,
                       uint32_t in_len, uint8_t *out, uint32_t *out_len);
// 0x5001 to 0x5006: decoding of a block made with the private key.
int vk_pf_cp_ac_rsadec_pub(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                           uint32_t E_len, const uint8_t *reserved, uint32_t reserved_len, const uint8_t *in,
                           uint32_t in_len, uint8_t *out, uint32_t *out_len);
// 0x5000 to 0x5006 with the private exponent (the key is completed from N, E, D).
int vk_pf_cp_ac_rsadec(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                       uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *reserved,
                       uint32_t reserved_len, const uint8_t *in, uint32_t in_len, uint8_t *out,
                       uint32_t *out_len);
// The same from a CRT key: -9 for an output below N_len, -3 for in_len other
// than N_len or any failure of the decryption, -5 for another id.
int vk_pf_cp_ac_rsadec_crt(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                           uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                           const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ, uint32_t DQ_len,
                           const uint8_t *QP, uint32_t QP_len, const uint8_t *reserved, uint32_t reserved_len,
                           const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len);
// 0x5007 to 0x5011: PKCS#1 v1.5 or PSS signature of a hash of exactly the id's
// digest size; *sig_len = N_len.
int vk_pf_cp_ac_rsasign(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                        uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *hash,
                        uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
int vk_pf_cp_ac_rsasign_crt(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                            uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                            uint32_t Q_len, const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ,
                            uint32_t DQ_len, const uint8_t *QP, uint32_t QP_len, const uint8_t *hash,
                            uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
// 0 when the signature (of exactly N_len bytes) is valid for the hash.
int vk_pf_cp_ac_rsavfy(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                       uint32_t E_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                       uint32_t sig_len);
// Second entry points of the three calls above.
int vk_pf_cp_ac_rsasign2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                         uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *hash,
                         uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
int vk_pf_cp_ac_rsasign_crt2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                             uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                             uint32_t Q_len, const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ,
                             uint32_t DQ_len, const uint8_t *QP, uint32_t QP_len, const uint8_t *hash,
                             uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
int vk_pf_cp_ac_rsavfy2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                        uint32_t E_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                        uint32_t sig_len);

// ---- Class 5: ECDSA, ECDH, DSA, DH --------------------------------------------------------
// Every failure, and a signature that does not verify, returns -2. Public
// points are checked to lie on the handle's curve.

// ECDSA (0x5012 to 0x501A) with the private scalar d: a DER SEQUENCE { r, s }.
int vk_pf_cp_ac_ecdsasign(vk_pf_cp_ctx *handle, const uint8_t *d, uint32_t d_len, const uint8_t *reserved1,
                          uint32_t reserved2, const uint8_t *reserved3, uint32_t reserved4,
                          const uint8_t *hash, uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
int vk_pf_cp_ac_ecdsavfy(vk_pf_cp_ctx *handle, const uint8_t *Qx, uint32_t Qx_len, const uint8_t *Qy,
                         uint32_t Qy_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                         uint32_t sig_len);
// ECDH (0x501C to 0x501F, 0x5100 to 0x5104): the x coordinate of d times the
// peer's point, left-padded to the field size. (Qx, Qy), the own point, must
// lie on the curve.
int vk_pf_cp_ac_ecdh(vk_pf_cp_ctx *handle, const uint8_t *d, uint32_t d_len, const uint8_t *Qx,
                     uint32_t Qx_len, const uint8_t *Qy, uint32_t Qy_len, const uint8_t *peer_x,
                     uint32_t peer_x_len, const uint8_t *peer_y, uint32_t peer_y_len, uint8_t *secret,
                     uint32_t *secret_len);
// DSA (0x5105): r || s, each of the byte length of Q.
int vk_pf_cp_ac_dsasign(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                        uint32_t Q_len, const uint8_t *G, uint32_t G_len, const uint8_t *X, uint32_t X_len,
                        const uint8_t *hash, uint32_t hash_len, uint8_t *sig, uint32_t *sig_len);
int vk_pf_cp_ac_dsavfy(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                       uint32_t Q_len, const uint8_t *G, uint32_t G_len, const uint8_t *Y, uint32_t Y_len,
                       const uint8_t *hash, uint32_t hash_len, const uint8_t *sig, uint32_t sig_len);
// Diffie-Hellman (any class-5 id): peer_y^x mod P, big-endian without leading
// zeros. The peer value must lie in [2, P - 2].
int vk_pf_cp_ac_dh(vk_pf_cp_ctx *handle, const uint8_t *x, uint32_t x_len, const uint8_t *peer_y,
                   uint32_t peer_y_len, const uint8_t *P, uint32_t P_len, uint8_t *secret,
                   uint32_t *secret_len);

// ---- Class 6: key generation ------------------------------------------------------------------
// Every failure returns -2; numbers exported before a failure stay written.
// Numbers are big-endian without leading zeros unless noted.

// RSA (0x6000, 0x6001): exported in the order N, E, P, Q, DP, DQ, QP, D.
int vk_pf_cp_kg_rsa(vk_pf_cp_ctx *handle, uint32_t bits, uint32_t exponent, uint8_t *E, uint32_t *E_len,
                    uint8_t *N, uint32_t *N_len, uint8_t *D, uint32_t *D_len, uint8_t *P, uint32_t *P_len,
                    uint8_t *Q, uint32_t *Q_len, uint8_t *DP, uint32_t *DP_len, uint8_t *DQ, uint32_t *DQ_len,
                    uint8_t *QP, uint32_t *QP_len);
// ECC (0x6003 to 0x600B): each output pair may be left out by passing NULL for it.
int vk_pf_cp_kg_ecc(vk_pf_cp_ctx *handle, uint8_t *Qx, uint32_t *Qx_len, uint8_t *Qy, uint32_t *Qy_len,
                    uint8_t *d, uint32_t *d_len);
// DSA (0x600D) for the given domain parameters: Y, then X.
int vk_pf_cp_kg_dsa(vk_pf_cp_ctx *handle, const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                    const uint8_t *G, uint32_t G_len, uint8_t *Y, uint32_t *Y_len, uint8_t *X,
                    uint32_t *X_len);
// DH (0x600E): a private value of x_len bytes (or of exactly *x_bits bits when
// x_bits is given and non-zero; it receives the bit length made); Q is
// optional. Y is written at the byte length of P, then X.
int vk_pf_cp_kg_dh(vk_pf_cp_ctx *handle, uint32_t x_len, uint32_t *x_bits, const uint8_t *P, uint32_t P_len,
                   const uint8_t *Q, uint32_t Q_len, const uint8_t *G, uint32_t G_len, uint8_t *Y,
                   uint32_t *Y_len, uint8_t *X, uint32_t *X_len);

// ---- Reserved entry points: take nothing and return -1 -------------------------------------------

int vk_pf_cp_ac_reserved1(void);
int vk_pf_cp_ac_reserved2(void);
int vk_pf_cp_ac_reserved3(void);
int vk_pf_cp_ac_reserved4(void);
int vk_pf_cp_kg_reserved1(void);
