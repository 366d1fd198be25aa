/*
 * Moves RSA keys between DER, the crypto library's big integers and plain byte strings.
 * parse_rsa_der_pubkey finds the key bits, lets the library read them and exports N and e as
 * malloc'ed copies; rsa_key_from_bytes goes the other way. The exported buffers belong to the
 * caller, who releases them with rsa_key_bytes_free.
 */
#include <cstdlib>
#include <cstring>

#include "crypto_helpers.h"
#include "der_header.h"
#include "vkcrypto/asn1.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t der_sequence = 0x30;

// A big integer as a new buffer of its own size; -2 for zero or no memory.
int export_number(const pstm_t &n, rsa_key_byte_string &out)
{
    const int32_t size = pstm_unsigned_bin_size(&n);
    if (size <= 0)
        return -2;
    auto *bytes = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (bytes == nullptr)
        return -2;
    if (pstm_to_unsigned_bin(nullptr, &n, bytes) != 0) {
        std::free(bytes);
        return -2;
    }
    // out is set only on success, so a failed export leaves nothing in it to free.
    out = {bytes, static_cast<uint32_t>(size)};
    return 0;
}

// The BIT STRING that follows the algorithm identifier inside the outer
// SEQUENCE, as the crypto library's RSA reader wants it.
int locate_key_bits(const uint8_t *der, uint32_t len, const uint8_t **bits, uint32_t *bits_len)
{
    Der_header outer{};
    if (read_der_header(der, len, &outer) != 0 || outer.tag != der_sequence)
        return -1;
    const uint8_t *content = der + outer.header_size;
    Der_header algorithm{};
    if (read_der_header(content, outer.content_size, &algorithm) != 0 || algorithm.tag != der_sequence)
        return -2;
    // The inner header was read within outer.content_size, so skipped cannot exceed it and the
    // subtraction below does not wrap. A 2-byte header with 13 bytes of content skips 15.
    const uint32_t skipped = algorithm.header_size + algorithm.content_size;
    *bits = content + skipped;
    *bits_len = outer.content_size - skipped;
    return 0;
}

int read_number(pstm_t &n, const uint8_t *bytes, uint32_t len)
{
    int32_t err = pstm_init_for_read_unsigned_bin(nullptr, &n, len);
    if (err == 0 && (err = pstm_read_unsigned_bin(&n, bytes, len)) != 0)
        pstm_clear(&n);
    return err;
}

}  // namespace

int rsa_public_key_bytes(const psRsaKey_t &rsa, rsa_key_bytes *key)
{
    int err = export_number(rsa.N, key->N);
    if (err == 0)
        err = export_number(rsa.e, key->e);
    // The free covers all eight components, not just N and e, so key has to arrive zeroed, as
    // parse_rsa_der_pubkey makes it.
    if (err != 0)
        rsa_key_bytes_free(key);
    return err;
}

int parse_rsa_der_pubkey(const uint8_t *der, uint32_t len, rsa_key_bytes *key)
{
    if (der == nullptr || len == 0 || key == nullptr)
        return -1;
    std::memset(key, 0, sizeof *key);
    const uint8_t *bits = nullptr;
    uint32_t bits_len = 0;
    int err = locate_key_bits(der, len, &bits, &bits_len);
    // Zeroed because the two clears at the end also run when locate_key_bits failed and the reader
    // was never called.
    psRsaKey_t rsa{};
    if (err == 0)
        err = getAsnRsaPubKey(nullptr, &bits, bits_len, &rsa);
    if (err != 0) {
        vk_pf_log_err("parse rsa pubkey failed,err:%d\n\n", err);
        rsa_key_bytes_free(key);
    } else {
        err = rsa_public_key_bytes(rsa, key);
    }
    pstm_clear(&rsa.N);
    pstm_clear(&rsa.e);
    return err;
}

int rsa_key_from_bytes(psRsaKey_t *key, const uint8_t *N, uint32_t N_len, const uint8_t *e, uint32_t e_len,
                       const uint8_t *d, uint32_t d_len)
{
    if (key == nullptr)
        return -1;
    // A zero length means the component is absent and stays zeroed; a null pointer with a length
    // is refused with a code of its own for N, e and d.
    if (N_len != 0 && N == nullptr)
        return -1;
    if (e_len != 0 && e == nullptr)
        return -2;
    if (d_len != 0 && d == nullptr)
        return -3;
    std::memset(key, 0, sizeof *key);
    int err = 0;
    if (N_len != 0)
        err = read_number(key->N, N, N_len);
    if (err == 0 && e_len != 0)
        err = read_number(key->e, e, e_len);
    if (err == 0 && d_len != 0)
        err = read_number(key->d, d, d_len);
    if (err != 0) {
        pstm_clear_list(&key->N, &key->e, &key->d);
        return err;
    }
    // The length as passed in, with any leading zero bytes of N counted.
    key->size = N_len;
    return 0;
}
