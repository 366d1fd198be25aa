// Result codes of the crypto library. Success is 0 (or a non-negative count);
// every failure is one of these negative values.
#pragma once

#include <cstdint>

inline constexpr int32_t PS_SUCCESS = 0;
inline constexpr int32_t PS_FAILURE = -1;
inline constexpr int32_t PS_ARG_FAIL = -6;           // bad argument or corrupted context
inline constexpr int32_t PS_PLATFORM_FAIL = -7;      // random source or other platform failure
inline constexpr int32_t PS_MEM_FAIL = -8;           // memory exhausted
inline constexpr int32_t PS_LIMIT_FAIL = -9;         // value or buffer outside its limits
inline constexpr int32_t PS_UNSUPPORTED_FAIL = -10;  // algorithm, size or format not supported
inline constexpr int32_t PS_KEY_LENGTH_FAIL = -21;   // cipher key of a wrong length
inline constexpr int32_t PS_PARSE_FAIL = -31;        // malformed encoding or refused content

// Certificate authentication results (also kept in a certificate's authStatus).
inline constexpr int32_t PS_CERT_AUTH_FAIL_BC = -32;         // issuer has no CA right
inline constexpr int32_t PS_CERT_AUTH_FAIL_DN = -33;         // issuer name differs
inline constexpr int32_t PS_CERT_AUTH_FAIL_SIG = -34;        // signature does not verify
inline constexpr int32_t PS_CERT_AUTH_FAIL_EXTENSION = -37;  // dates or key usage refuse it
inline constexpr int32_t PS_CERT_AUTH_FAIL_PATH_LEN = -38;   // chain too long
inline constexpr int32_t PS_CERT_AUTH_FAIL_AUTHKEY = -39;    // key identifiers do not match
