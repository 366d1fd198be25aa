// DH keys and parameters: import, export and release.
#include <cstdlib>

#include "padded_int.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dh.h"

using namespace pubkey_detail;

// Replaces the public value of key. The old key->pub is released first, so the record must be
// zeroed or initialised before the call. When the read fails, size and type keep their earlier
// values.
int32_t psDhImportPubKey(void *pool, const unsigned char *in, uint32_t len, psDhKey_t *key)
{
    if (key == nullptr || (in == nullptr && len > 0))
        return PS_ARG_FAIL;
    pstm_clear(&key->pub);
    int32_t rc = read_new_int(pool, in, len, &key->pub);
    if (rc != PS_SUCCESS)
        return rc;
    // The size is the input length with leading zeros counted, so a 256-byte value that starts
    // with a zero byte is exported again as 256 bytes.
    key->size = static_cast<int32_t>(len);
    key->type = PS_DH_PUBLIC;
    return PS_SUCCESS;
}

int32_t psDhExportPubKey(void *, const psDhKey_t *key, unsigned char **out)
{
    if (key == nullptr || out == nullptr || *out == nullptr || key->size < 0)
        return PS_ARG_FAIL;
    // The caller's buffer must hold key->size bytes.
    return write_padded_int(&key->pub, *out, static_cast<uint32_t>(key->size));
}

namespace {

// A new buffer with the magnitude of a; NULL when memory runs out.
unsigned char *export_new(const pstm_t *a, uint32_t *len)
{
    *len = static_cast<uint32_t>(pstm_unsigned_bin_size(a));
    // malloc(0) may return NULL, which would pass for a lack of memory, so a zero length still
    // asks for one byte.
    auto *buf = static_cast<unsigned char *>(std::malloc(*len > 0 ? *len : 1));
    if (buf != nullptr && pstm_to_unsigned_bin(nullptr, a, buf) != PS_SUCCESS) {
        std::free(buf);
        buf = nullptr;
    }
    return buf;
}

}  // namespace

int32_t psDhExportParameters(void *, const psDhParams_t *params, uint32_t *pLen, unsigned char **pOut,
                             uint32_t *gLen, unsigned char **gOut)
{
    if (params == nullptr || pLen == nullptr || pOut == nullptr || gLen == nullptr || gOut == nullptr)
        return PS_ARG_FAIL;
    *pOut = export_new(&params->p, pLen);
    *gOut = *pOut != nullptr ? export_new(&params->g, gLen) : nullptr;
    // This one test covers both exports: a failed p leaves *gOut NULL too, and free(NULL) does
    // nothing.
    if (*gOut == nullptr) {
        std::free(*pOut);
        *pOut = nullptr;
        psError("Memory allocation error in psDhExportParameters\n");
        return PS_MEM_FAIL;
    }
    return PS_SUCCESS;
}

void psDhClearKey(psDhKey_t *key)
{
    if (key == nullptr)
        return;
    if (key->type == PS_DH_PRIVATE)
        pstm_clear(&key->priv);
    pstm_clear(&key->pub);
}
