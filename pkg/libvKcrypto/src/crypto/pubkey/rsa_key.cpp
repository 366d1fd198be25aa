/*
 * Clears the integers of an RSA key and, for psRsaReleaseKey, also frees its record, which must
 * therefore come from the heap.
 */
#include "crypto/pubkey/rsa_key.h"

#include <cstdlib>

void rsaClearKey(psRsaKey_t *key)
{
    pstm_clear_list(&key->N, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qP);
}

void psRsaReleaseKey(psRsaKey_t *key)
{
    if (key == nullptr)
        return;
    rsaClearKey(key);
    std::free(key);
}
