// Object identifiers the key and certificate readers act on. Each is known
// by its OID sum (the sum of its content octets), but a sum is only ever
// taken from an OID whose content matched the known bytes in full, so an
// unrelated OID with the same sum is never mistaken for it.
#pragma once

#include <cstdint>

inline constexpr int32_t OID_UNKNOWN = -1;

inline constexpr int32_t OID_RSA_KEY = 645;
inline constexpr int32_t OID_EC_KEY = 518;
inline constexpr int32_t OID_SHA1_RSA_SIG = 649;
inline constexpr int32_t OID_SHA256_RSA_SIG = 655;
inline constexpr int32_t OID_SHA384_RSA_SIG = 656;
inline constexpr int32_t OID_SHA512_RSA_SIG = 657;
inline constexpr int32_t OID_SHA1_ECDSA_SIG = 520;
inline constexpr int32_t OID_SHA256_ECDSA_SIG = 524;
inline constexpr int32_t OID_SHA384_ECDSA_SIG = 525;
inline constexpr int32_t OID_SHA512_ECDSA_SIG = 526;
inline constexpr int32_t OID_PBES2 = 661;
inline constexpr int32_t OID_PBKDF2 = 660;
inline constexpr int32_t OID_DES_EDE3_CBC = 652;
inline constexpr int32_t OID_EKU_SERVER_AUTH = 71;
inline constexpr int32_t OID_EKU_CLIENT_AUTH = 72;
inline constexpr int32_t OID_EKU_CODE_SIGNING = 73;
inline constexpr int32_t OID_EKU_EMAIL_PROTECTION = 74;
inline constexpr int32_t OID_EKU_TIME_STAMPING = 78;
inline constexpr int32_t OID_EKU_OCSP_SIGNING = 79;

// The sum of the known OID whose content is exactly oid, else OID_UNKNOWN.
int32_t oidKnownSum(const unsigned char *oid, uint32_t oidLen);
// The content bytes of the known OID with this sum; false when none.
bool oidKnownBytes(int32_t sum, const unsigned char **oid, uint32_t *oidLen);

// An OBJECT IDENTIFIER element (tag 6) before end: its content; the cursor
// moves past it. -31 otherwise.
int32_t readOid(const unsigned char **pp, const unsigned char *end, const unsigned char **oid,
                uint32_t *oidLen);

// AlgorithmIdentifier SEQUENCE { OID, parameters } before end. *oidSum is
// the known sum or OID_UNKNOWN. A NULL parameter is stepped over; *paramLen
// counts the parameter bytes left, on which the cursor stands. -31 otherwise.
int32_t readAlgorithmIdentifier(const unsigned char **pp, const unsigned char *end, int32_t *oidSum,
                                uint32_t *paramLen);
