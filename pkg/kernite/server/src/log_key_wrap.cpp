#include "log_key_wrap.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "platform/rom_file.h"
#include "vkcrypto/pubkey.h"
#include "vkcrypto/x509.h"
#include "vklog/log.h"

namespace kernite {
namespace {

constexpr const char *log_certificate = "log.crt";  // in the read-only file set "rom/"
constexpr int32_t parse_flags = 1;

struct Cert_release {
    void operator()(psX509Cert_t *c) const { psX509FreeCert(c); }
};
struct Key_release {
    void operator()(psRsaKey_t *k) const { psRsaReleaseKey(k); }
};
using Cert_ptr = std::unique_ptr<psX509Cert_t, Cert_release>;
using Key_ptr = std::unique_ptr<psRsaKey_t, Key_release>;

bool read_integer(pstm_t *a, const std::vector<uint8_t> &bytes)
{
    const int32_t r = pstm_init_for_read_unsigned_bin(nullptr, a, static_cast<uint32_t>(bytes.size()));
    if (r == 0 && pstm_read_unsigned_bin(a, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0)
        return true;
    log_err("call pstm_init_for_read_unsigned_bin failed! error:%d\n", r);
    return false;
}

std::vector<uint8_t> integer_bytes(const pstm_t &a)
{
    std::vector<uint8_t> out(static_cast<size_t>(pstm_unsigned_bin_size(&a)));
    if (out.empty() || pstm_to_unsigned_bin(nullptr, &a, out.data()) != 0)
        out.clear();
    return out;
}

// A public key record with the certificate's modulus and exponent.
Key_ptr malloc_public_key(const std::vector<uint8_t> &modulus, const std::vector<uint8_t> &exponent)
{
    Key_ptr key(static_cast<psRsaKey_t *>(calloc(1, sizeof(psRsaKey_t))));
    if (!key) {
        log_err("malloc psRsaKey_t failed!\n");
        return nullptr;
    }
    key->size = static_cast<uint32_t>(modulus.size());
    if (!read_integer(&key->N, modulus) || !read_integer(&key->e, exponent))
        return nullptr;
    return key;
}

// The certificate's RSA public key, if it has a 2048-bit one.
Key_ptr certificate_key(const std::vector<uint8_t> &der)
{
    psX509Cert_t *parsed = nullptr;
    const int32_t r =
        psX509ParseCert(nullptr, der.data(), static_cast<uint32_t>(der.size()), &parsed, parse_flags);
    Cert_ptr cert(parsed);
    if (r < 0 || !cert) {
        log_err("parse cert failed\n");
        return nullptr;
    }
    const psPubKey_t &pub = cert->publicKey;
    if (pub.type != PS_RSA || pub.key == nullptr || pub.key->rsa.size != modulus_size) {
        log_err("get rsa nlen failed\n");
        return nullptr;
    }
    const std::vector<uint8_t> modulus = integer_bytes(pub.key->rsa.N);
    const std::vector<uint8_t> exponent = integer_bytes(pub.key->rsa.e);
    if (modulus.size() != modulus_size || exponent.empty()) {
        log_err("get rsa nlen failed\n");
        return nullptr;
    }
    Key_ptr key = malloc_public_key(modulus, exponent);
    if (!key)
        log_err("get rsa pub failed\n");
    return key;
}

}  // namespace

void encrypt_key_with_public_key(Seckey_table &t)
{
    const auto der = plat::rom_read_file(log_certificate);
    if (!der || der->empty()) {
        log_err("read cert failed\n");
        return;
    }
    const Key_ptr key = certificate_key(*der);
    if (!key)
        return;
    std::array<uint8_t, log_key_blob_size> blob{};
    if (psRsaPublicEncrypt(nullptr, key.get(), t.log_key.data(), t.log_key.size(), blob.data(), blob.size(),
                           nullptr) != static_cast<int32_t>(blob.size())) {
        log_err("rsa enc failed\n");
        return;
    }
    t.log_key_blob = blob;
    t.log_key_wrapped = true;
    vk_pf_log_msg(VK_LOG_INFO, "rsa enc success\n");
}

}  // namespace kernite
