/*
 * Allocates and frees the public key wrapper together with its separately allocated body. Both
 * come zeroed from calloc, and freeing relies on that: an integer that was never filled has a null
 * dp and is skipped.
 */
#include "vkcrypto/pubkey.h"

#include <cstdlib>

#include "vkcrypto/core.h"

psPubKey_t *psNewPubKey(void *pool)
{
    auto *wrapper = static_cast<psPubKey_t *>(std::calloc(1, sizeof(psPubKey_t)));
    if (wrapper != nullptr) {
        wrapper->key = static_cast<psPubKeyBody_t *>(std::calloc(1, sizeof(psPubKeyBody_t)));
        if (wrapper->key == nullptr) {
            std::free(wrapper);
            wrapper = nullptr;
        }
    }
    if (wrapper == nullptr) {
        psError("Memory allocation error in psNewPubKey\n");
        return nullptr;
    }
    // The pool is only recorded; the two allocations above do not come from it.
    wrapper->pool = pool;
    return wrapper;
}

namespace {

void clear_if_allocated(pstm_t *a)
{
    if (a->dp != nullptr)
        pstm_clear(a);
}

}  // namespace

void psFreePubKey(psPubKey_t *key)
{
    if (key == nullptr)
        return;
    if (key->key != nullptr) {
        if (key->type == PS_RSA) {
            // Ends in std::free on the address of the rsa member, so that member must stay at the
            // very start of the body.
            psRsaReleaseKey(&key->key->rsa);  // frees the body as well
        } else {
            if (key->type == PS_ECC) {
                psEccKey_t &ecc = key->key->ecc;
                clear_if_allocated(&ecc.pubkey.x);
                clear_if_allocated(&ecc.pubkey.y);
                clear_if_allocated(&ecc.pubkey.z);
                clear_if_allocated(&ecc.k);
            }
            std::free(key->key);
        }
    }
    std::free(key);
}
