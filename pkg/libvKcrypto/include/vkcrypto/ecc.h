// Elliptic curves of the crypto library: the nine named prime curves, EC keys
// and points, X9.63 point import and export, the EC key parsers, ECDH, ECDSA
// and key-pair generation.
//
// Every public point that comes from outside is validated before use: affine
// (z = 1), both coordinates below p, on the curve. Private scalars lie in
// [1, n - 1]. ECDSA nonces are derived from the key, the hash and fresh random
// bytes (hedged deterministic nonces), so a weak generator cannot reveal a key.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"
#include "vkcrypto/pstm.h"

struct psPubKey_t;

// One named curve. The parameters are upper-case hexadecimal text.
struct psEccCurve_t {
    int32_t size;         // bytes of the field and of the order
    int32_t curveId;      // TLS named-curve number (55 for BP-224)
    int32_t OIDsum;       // sum of the content bytes of the curve's OID
    int32_t isOptimized;  // 1 when A = p - 3
    const char *name;
    const char *prime;
    const char *A;
    const char *B;
    const char *order;
    const char *Gx;
    const char *Gy;
};

// A point in Jacobian projective coordinates; affine points have z = 1.
struct psEccPoint {
    void *pool;
    pstm_t x;
    pstm_t y;
    pstm_t z;
};

inline constexpr int32_t PS_ECC_PUBLIC = 1;
inline constexpr int32_t PS_ECC_PRIVATE = 2;

struct psEccKey_t {
    void *pool;                 // carried, not used for allocation
    int32_t type;               // PS_ECC_PUBLIC, PS_ECC_PRIVATE, 0 when unset
    const psEccCurve_t *curve;  // entry of the curve table
    psEccPoint pubkey;
    pstm_t k;  // private scalar
};

// Curve flags of the id lists.
inline constexpr uint32_t ECC_FLAG_192 = 0x01;
inline constexpr uint32_t ECC_FLAG_224 = 0x02;
inline constexpr uint32_t ECC_FLAG_256 = 0x04;
inline constexpr uint32_t ECC_FLAG_384 = 0x08;
inline constexpr uint32_t ECC_FLAG_521 = 0x10;
inline constexpr uint32_t ECC_FLAG_BP224 = 0x100000;
inline constexpr uint32_t ECC_FLAG_BP256 = 0x200000;
inline constexpr uint32_t ECC_FLAG_BP384 = 0x400000;
inline constexpr uint32_t ECC_FLAG_BP512 = 0x800000;

// ---- Curve table --------------------------------------------------------

// The table: nine curves, ended by an entry of size 0.
extern const psEccCurve_t eccCurves[];

// 0 and the entry, or -1 and NULL when none matches.
int32_t psEccGetCurveByName(const char *name, const psEccCurve_t **curve);
int32_t psEccGetCurveById(int32_t id, const psEccCurve_t **curve);
int32_t psEccGetCurveByOid(int32_t oidSum, const psEccCurve_t **curve);
// Sizes 28, 32 and 48 find the ECC curve before the BP curve.
int32_t psEccGetCurveBySize(int32_t size, const psEccCurve_t **curve);

// Every curve's id as two big-endian bytes in table order, as many pairs as
// fit in *len bytes; *len receives the bytes written.
void psEccCurveIdList(unsigned char *out, uint32_t *len);
// The same for the curves whose flags are set, in the order ECC-521, ECC-384,
// ECC-256, ECC-224, ECC-192, BP-512, BP-384, BP-256, BP-224.
void psEccCurveIdListByFlags(unsigned char *out, uint32_t *len, uint32_t flags);
// All nine flags: 0xF0001F.
uint32_t psEccAllCurveFlags(void);

// ---- Points and keys ----------------------------------------------------

// A new point whose x, y and z have `digits` digits (0: the default size), or NULL.
psEccPoint *psEccPointNew(void *pool, int32_t digits);
// Clears and frees the point; NULL accepted.
void psEccPointFree(psEccPoint *point);

// Reads len hexadecimal digits into a (a leading '-' gives a negative value);
// the first character that is not a digit ends the number. 0, -6 for a length
// of 0 (nothing read), -8.
int32_t psEccReadHexInt(void *pool, pstm_t *a, const char *hex, int32_t len);

// An X9.63 uncompressed point (0x04 || x || y, len = 2 * size + 1) of the curve
// into the key's public point (z = 1, type public). 0; -6 bad length; -10 no
// curve or a first byte other than 0x04; -9 a coordinate not below p or the
// point not on the curve; -8.
int32_t psEccImportPoint(void *pool, const unsigned char *in, uint32_t len, psEccKey_t *key,
                         const psEccCurve_t *curve);
// 0x04 || x || y, each coordinate left-padded to the curve size. *len is set to
// 2 * size + 1; -9 when it was smaller, -6 without a curve or an affine point.
int32_t psEccExportPoint(void *pool, const psEccKey_t *key, unsigned char *out, uint32_t *len);

// A subject key: the curve OID (cursor on its tag), then the BIT STRING of the
// point. Sets the key's curve and point and advances the cursor past the BIT
// STRING. 0, or -1 on any error or an unknown curve.
int32_t psEccParseSubjectKey(void *pool, const unsigned char **cursor, uint32_t len, psEccKey_t *key);

// An ECPrivateKey (SEC 1) into a new public-key wrapper of type ECC. A key
// without its public point gets Q = k * G. 0; -1 format error; -8 no memory.
// psEccParsePrivKey needs the curve parameter [0]; the WithCurve form uses the
// given curve when [0] is absent.
int32_t psEccParsePrivKey(void *pool, const unsigned char *der, uint32_t len, psPubKey_t **key);
int32_t psEccParsePrivKeyWithCurve(void *pool, const unsigned char *der, uint32_t len, psPubKey_t **key,
                                   const psEccCurve_t *curve);

// Clears the key's integers, frees it and sets *key to NULL (a NULL *key is accepted).
void psEccFreeKey(psEccKey_t **key);

// A new private key with its public point on the curve. 0; -10 without a
// curve; -7 when the random generator fails; -8 no memory.
int32_t psEccMakeKeyEx(void *pool, psEccKey_t **key, const psEccCurve_t *curve, void *userData);

// ---- ECDH and ECDSA -----------------------------------------------------

// ECDH (SEC 1): the x coordinate of k * Q, left-padded to the byte size of p.
// 0; -6 priv not a valid private key or pub on another curve; -9 *outLen below
// the size (it then receives the size) or pub not a valid point; -8.
int32_t psEccGenSharedSecret(void *pool, const psEccKey_t *priv, const psEccKey_t *pub, unsigned char *out,
                             uint32_t *outLen);

// ECDSA signature as DER SEQUENCE { r, s }; r and s always have exactly the
// curve size in bytes. withLength 1 puts the DER length in front as two
// big-endian bytes. *sigLen = the bytes written. 0; -6 not a valid private key;
// -7 random failure or no signature within 100 attempts; -1 sigMax too small; -8.
int32_t psEccSignHash(void *pool, const unsigned char *hash, uint32_t hashLen, unsigned char *sig,
                      uint32_t sigMax, const psEccKey_t *key, uint32_t *sigLen, int32_t withLength);
int32_t psEccSignHashEx(void *pool, const unsigned char *hash, uint32_t hashLen, unsigned char *sig,
                        uint32_t sigMax, const psEccKey_t *key, uint32_t *sigLen, int32_t withLength);

// ECDSA verification of a DER signature. *status is 1 for a valid signature and
// -1 otherwise. 0 when the computation ran; -31 for a signature that is not
// DER or whose r or s is zero or not below the order; -9 for a public point
// that is not valid; -8.
int32_t psEccVerifyHash(void *pool, const psEccKey_t *key, const unsigned char *sig, uint32_t sigLen,
                        const unsigned char *hash, uint32_t hashLen, int32_t *status);
