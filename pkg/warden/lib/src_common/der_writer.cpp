// The security manager's DER writers are the crypto library's.
#include "encoding.h"
#include "vkcrypto/asn1.h"

int der_write_length(uint8_t **pos, const uint8_t *start, uint32_t length)
{
    return putAsnLength(pos, start, length);
}

int der_write_integer(uint8_t **pos, const uint8_t *start, const pstm_t *value)
{
    // A null value is answered here with -9, the code also used for short room, so the library's
    // writer is called with a non-null pointer.
    return value != nullptr ? putAsnBigInt(nullptr, pos, start, value) : -9;
}

int der_write_sequence_header(uint8_t **pos, const uint8_t *start, uint32_t length)
{
    return putAsnSequenceHdr(pos, start, length);
}
