// DER reader and writer of the crypto library.
//
// Readers step a cursor (pointer to the next unread byte) through a buffer of
// `len` bytes and advance it only on success. They return 0 (or ASN_UNKNOWN_LEN
// from readAsnLength), -31 when the data is not what was expected, -9 when a
// length runs past the data or uses a form that is not read, -8 out of memory.
//
// Writers build DER backwards: `pos` points one past the next byte to write and
// moves toward `start`, never below it. They return the bytes written, or -9
// without writing when the room is short.
#pragma once

#include <cstdint>

#include "vkcrypto/pstm.h"

struct psRsaKey_t;

constexpr unsigned char ASN_BOOLEAN = 0x01;
constexpr unsigned char ASN_INTEGER = 0x02;
constexpr unsigned char ASN_BIT_STRING = 0x03;
constexpr unsigned char ASN_OCTET_STRING = 0x04;
constexpr unsigned char ASN_NULL = 0x05;
constexpr unsigned char ASN_OID = 0x06;
constexpr unsigned char ASN_SEQUENCE = 0x30;
constexpr unsigned char ASN_SET = 0x31;

// readAsnLength's result for the indefinite form (0x80).
constexpr int32_t ASN_UNKNOWN_LEN = 0x00FFFFFF;
// Longest INTEGER content readAsnBigInt accepts: 8192 bits and a sign byte.
constexpr uint32_t ASN_MAX_BIGINT_BYTES = 1025;

// Readers.
int32_t readAsnLength(const unsigned char **pp, uint32_t size, uint32_t *valLen);
int32_t readAsnBigInt(void *pool, const unsigned char **pp, uint32_t len, pstm_t *big);
int32_t readAsnSequence(const unsigned char **pp, uint32_t len, uint32_t *seqLen);
int32_t readAsnSequenceLoose(const unsigned char **pp, uint32_t len, uint32_t *seqLen);
int32_t readAsnSet(const unsigned char **pp, uint32_t len, uint32_t *setLen);
int32_t readAsnSmallInt(const unsigned char **pp, uint32_t len, int32_t *val);
// oidSum: the sum of the OID's content octets. With checkForParams, paramLen is
// what follows the OID within len (a NULL is skipped and not counted).
int32_t readAsnOidSum(const unsigned char **pp, uint32_t len, int32_t *oidSum, int32_t checkForParams,
                      uint32_t *paramLen);
int32_t readAsnAlgorithmId(const unsigned char **pp, uint32_t len, int32_t *oidSum, uint32_t *paramLen);
int32_t readAsnAlgorithmIdLoose(const unsigned char **pp, uint32_t len, int32_t *oidSum, uint32_t *paramLen);
// A constructed OCTET STRING of indefinite length (cursor on its length byte):
// the chunks joined into one new buffer (free() it).
int32_t readAsnOctetStringChunks(void *pool, const unsigned char **pp, uint32_t size, unsigned char **out,
                                 uint32_t *outLen);
// The BIT STRING of an RSA SubjectPublicKeyInfo (cursor on its tag) into the
// key's N, e and size.
int32_t getAsnRsaPubKey(void *pool, const unsigned char **pp, uint32_t len, psRsaKey_t *key);

// Writers.
int32_t putAsnBytes(unsigned char **pos, const unsigned char *start, const unsigned char *data, uint32_t len);
int32_t putAsnLength(unsigned char **pos, const unsigned char *start, uint32_t len);
int32_t putAsnByte(unsigned char **pos, const unsigned char *start, unsigned char byte);
int32_t putAsnBigInt(void *pool, unsigned char **pos, const unsigned char *start, const pstm_t *big);
int32_t putAsnSequenceHdr(unsigned char **pos, const unsigned char *start, uint32_t len);
int32_t putAsnNull(unsigned char **pos, const unsigned char *start);
int32_t putAsnOid(unsigned char **pos, const unsigned char *start, const unsigned char *oid, uint32_t len);
// paramLen 0 writes a NULL; otherwise the paramLen parameter bytes stand in front of pos.
int32_t putAsnAlgorithmId(unsigned char **pos, const unsigned char *start, const unsigned char *oid,
                          uint32_t oidLen, uint32_t paramLen);
int32_t putAsnBoolean(unsigned char **pos, const unsigned char *start, int flag);
int32_t putAsnSmallInt(unsigned char **pos, const unsigned char *start, int32_t value);
int32_t putAsnBitString(unsigned char **pos, const unsigned char *start, const unsigned char *data,
                        uint32_t bitLen);
int32_t putAsnOctetString(unsigned char **pos, const unsigned char *start, const unsigned char *data,
                          uint32_t len);
