/*
 * Turns a File_header into its 48 encrypted bytes and back. Writing takes encode_header and then
 * interior_encrypt; reading takes interior_decrypt and then decode_header. Both directions run
 * through header_cipher, which has header_key hash the device's label anew on each call and wipes
 * the key afterwards, so no header key is kept between calls. Hashing, cipher and nonces all come
 * from the crypto provider.
 */
#include "file_header.h"

#include <string.h>

#include <cstring>

#include "casket/header_label.h"
#include "platform/rom_file.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/provider.h"
#include "vklog/log.h"

namespace casket {
namespace {

constexpr uint32_t direction_decrypt = 0, direction_encrypt = 1;

// Closes the provider handle when the scope ends.
class Provider {
public:
    Provider(uint32_t cls, uint32_t alg) : result_(vk_pf_cp_open(&h_, cls, alg)) {}
    ~Provider() { vk_pf_cp_close(h_); }
    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;
    vk_pf_cp_ctx *get() const { return h_; }
    int result() const { return result_; }

private:
    // Must stay declared before result_: members are initialised in declaration order, so the
    // other way round this nullptr would overwrite the handle that vk_pf_cp_open has just stored.
    vk_pf_cp_ctx *h_ = nullptr;
    int result_;
};

int sha256(const void *data, uint32_t len, Name_hash &out)
{
    Provider md(VK_PF_CP_CLASS_DIGEST, VK_PF_CP_SHA256);
    if (md.result() != 0)
        return md.result();
    uint32_t out_len = out.size();
    int r = vk_pf_cp_md_start(md.get());
    if (r == 0)
        r = vk_pf_cp_md_update(md.get(), data, len);
    if (r == 0)
        r = vk_pf_cp_md_finish(md.get(), out.data(), &out_len);
    return r;
}

// The header key: SHA-256 of the device's label, which must be exactly
// header_label_size bytes.
int header_key(Name_hash &key)
{
    auto label = plat::rom_read_file(header_label_file);
    int r = -1;
    if (!label || label->size() != header_label_size)
        log_err("the device gives no file header label of %zu bytes\n", header_label_size);
    else
        r = sha256(label->data(), header_label_size, key);
    // A label refused for its size is wiped as well.
    if (label && !label->empty())
        ::explicit_bzero(label->data(), label->size());
    return r;
}

int header_cipher(Header_bytes &b, uint32_t direction)
{
    Name_hash key{};
    int r = header_key(key);
    if (r == 0) {
        Provider ecb(VK_PF_CP_CLASS_CIPHER, VK_PF_CP_AES_ECB);
        r = ecb.result();
        uint32_t out_len = b.size();
        if (r == 0)
            r = vk_pf_cp_sc_start(ecb.get(), key.data(), key.size(), nullptr, 0, direction);
        // Works in place on 48 bytes, exactly three AES blocks, so no padding is needed.
        if (r == 0)
            r = vk_pf_cp_sc_update(ecb.get(), b.data(), b.size(), b.data(), &out_len);
    }
    ::explicit_bzero(key.data(), key.size());
    return r;
}

}  // namespace

// The fields take 4 + 4 + 8 + 32 = 48 bytes, which fills the header without a gap.
Header_bytes encode_header(const File_header &h)
{
    Header_bytes b{};
    vkbytes::store_le32(&b[0], h.magic);
    vkbytes::store_le32(&b[4], h.version);
    std::memcpy(&b[8], h.nonce.data(), h.nonce.size());
    std::memcpy(&b[16], h.name_hash.data(), h.name_hash.size());
    return b;
}

// Accepts any bytes: ECB decryption under a wrong key reports no error, so the caller must test
// format_ok before relying on the fields.
File_header decode_header(const Header_bytes &b)
{
    File_header h;
    h.magic = vkbytes::load_le32(&b[0]);
    h.version = vkbytes::load_le32(&b[4]);
    std::memcpy(h.nonce.data(), &b[8], h.nonce.size());
    std::memcpy(h.name_hash.data(), &b[16], h.name_hash.size());
    return h;
}

int interior_sha256(std::string_view name, Name_hash &out)
{
    return sha256(name.data(), static_cast<uint32_t>(name.size()), out);
}

int interior_encrypt(Header_bytes &b)
{
    return header_cipher(b, direction_encrypt);
}

int interior_decrypt(Header_bytes &b)
{
    return header_cipher(b, direction_decrypt);
}

// Passes a null context, so no Provider is opened here. Use out only when the result is 0.
int draw_nonce(Nonce &out)
{
    return vk_pf_cp_rd_random(nullptr, out.data(), out.size());
}

}  // namespace casket
