/*
 * Reads DSA parameters from byte strings into big integers, and clears parameters and keys when
 * their objects go out of scope.
 */
#include "core/provider_dsa_domain.h"

#include "core/provider_numbers.h"

namespace vkc::provider {

namespace {

bool read(pstm_t *a, const uint8_t *bytes, uint32_t len)
{
    return given(bytes, len) && import_int(a, bytes, len);
}

}  // namespace

Dsa_domain::~Dsa_domain()
{
    pstm_clear_list(&params.p, &params.q, &params.g);
}

bool Dsa_domain::load(const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len, const uint8_t *G,
                      uint32_t G_len)
{
    // Stops at the first value that fails; the destructor clears those already read.
    return read(&params.p, P, P_len) && read(&params.q, Q, Q_len) && read(&params.g, G, G_len);
}

uint32_t Dsa_domain::q_len() const
{
    return static_cast<uint32_t>(pstm_unsigned_bin_size(&params.q));
}

Dsa_key::~Dsa_key()
{
    pstm_clear_list(&key.x, &key.y);
}

}  // namespace vkc::provider
