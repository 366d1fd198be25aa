// PKCS#3 DHParameter SEQUENCE { INTEGER p, INTEGER g }.
#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pkcs.h"

#include <cstdlib>

namespace {

// 128 bytes is a 1024-bit prime.
constexpr int32_t min_prime_bytes = 128;

// May return with p already filled in params, so the caller releases the record on failure too.
int32_t readDhParams(void *pool, const unsigned char *buf, uint32_t size, psDhParams_t *params)
{
    const unsigned char *p = buf;
    uint32_t seqLen = 0;
    // The SEQUENCE has to span the buffer exactly; a buffer with bytes after it is refused.
    if (readAsnSequence(&p, size, &seqLen) != PS_SUCCESS || p + seqLen != buf + size)
        return PS_PARSE_FAIL;
    const unsigned char *end = p + seqLen;
    int32_t rc = readAsnBigInt(pool, &p, static_cast<uint32_t>(end - p), &params->p);
    if (rc == PS_SUCCESS && pstm_unsigned_bin_size(&params->p) < min_prime_bytes)
        rc = PS_PARSE_FAIL;
    if (rc == PS_SUCCESS)
        rc = readAsnBigInt(pool, &p, static_cast<uint32_t>(end - p), &params->g);
    // Anything after g is refused, including the optional privateValueLength that PKCS#3 allows.
    if (rc == PS_SUCCESS && p != end)
        rc = PS_PARSE_FAIL;
    // Only running out of memory keeps its own code; any other failure is reported as a parse
    // failure.
    return rc == PS_MEM_FAIL ? rc : (rc == PS_SUCCESS ? rc : PS_PARSE_FAIL);
}

}  // namespace

int32_t pkcs3ParseDhParamBin(void *pool, const unsigned char *buf, uint32_t size, psDhParams_t **params)
{
    if (params == nullptr)
        return PS_ARG_FAIL;
    *params = nullptr;
    if (buf == nullptr)
        return PS_PARSE_FAIL;
    // Zeroed memory lets pkcs3FreeDhParams clear p and g even when reading stopped before either
    // was set.
    auto *record = static_cast<psDhParams_t *>(std::calloc(1, sizeof(psDhParams_t)));
    if (record == nullptr) {
        psError("Memory allocation error in pkcs3ParseDhParamBin\n");
        return PS_MEM_FAIL;
    }
    record->pool = pool;
    const int32_t rc = readDhParams(pool, buf, size, record);
    if (rc != PS_SUCCESS) {
        pkcs3FreeDhParams(record);
        return rc;
    }
    // The length of the prime in bytes, at least min_prime_bytes here.
    record->size = static_cast<uint32_t>(pstm_unsigned_bin_size(&record->p));
    *params = record;
    return PS_SUCCESS;
}

void pkcs3FreeDhParams(psDhParams_t *params)
{
    if (params == nullptr)
        return;
    // Cleared whatever the size says, so a record freed part-way leaks nothing.
    pstm_clear(&params->p);
    pstm_clear(&params->g);
    std::free(params);
}
