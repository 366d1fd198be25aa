/*
 * Decrypts stored files and makes hashes by running the openssl program on scratch files, so the
 * results do not rest on the library's own cryptography. decrypt_outside() hashes the label into
 * the header key, splits the decrypted header into its fields, and hands the nonce found there to
 * ctr_outside() as the start of the counter block. Data travels in files, while keys and counter
 * blocks go on the command line as hex() text.
 */
#include "outside_view.h"

#include <cstdio>

#include "openssl_tool.h"
#include "vkbytes/byte_order.h"

namespace casket_test {
namespace {

// Magic 4, version 4, nonce 8 and name hash 32 bytes. That makes three whole AES blocks, which ECB
// without padding needs.
constexpr size_t header_size = 48;

Bytes to_bytes(const std::vector<unsigned char> &v)
{
    return Bytes(v.begin(), v.end());
}

}  // namespace

std::string hex(const Bytes &bytes)
{
    std::string s;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

Bytes sha256_outside(const Bytes &bytes)
{
    vktest::ScratchDir dir;
    vktest::write_file(dir.file("in"), {bytes.begin(), bytes.end()});
    vktest::run("openssl dgst -sha256 -binary -out " + dir.file("out") + " " + dir.file("in"));
    return to_bytes(vktest::read_file(dir.file("out")));
}

Bytes ctr_outside(const Bytes &bytes, const Key32 &key, const Bytes &iv)
{
    vktest::ScratchDir dir;
    vktest::write_file(dir.file("in"), {bytes.begin(), bytes.end()});
    vktest::run("openssl enc -aes-256-ctr -nopad -K " + hex(Bytes(key.begin(), key.end())) + " -iv " +
                hex(iv) + " -in " + dir.file("in") + " -out " + dir.file("out"));
    return to_bytes(vktest::read_file(dir.file("out")));
}

Outside_view decrypt_outside(const Bytes &file, const Bytes &label, const Key32 &data_key)
{
    Outside_view v;
    if (file.size() < header_size) {
        // Marks the test as failed but lets it run on, with a view whose fields are zero or empty.
        ADD_FAILURE() << "a file of " << file.size() << " bytes has no header";
        return v;
    }
    vktest::ScratchDir dir;
    vktest::write_file(dir.file("header"), {file.begin(), file.begin() + header_size});
    const Bytes header_key = sha256_outside(label);
    vktest::run("openssl enc -d -aes-256-ecb -nopad -K " + hex(header_key) + " -in " + dir.file("header") +
                " -out " + dir.file("plain"));
    const Bytes h = to_bytes(vktest::read_file(dir.file("plain")));
    if (h.size() != header_size) {
        ADD_FAILURE() << "openssl gave " << h.size() << " header bytes";
        return v;
    }
    v.magic = vkbytes::load_le32(&h[0]);
    v.version = vkbytes::load_le32(&h[4]);
    v.nonce.assign(h.begin() + 8, h.begin() + 16);
    v.name_hash.assign(h.begin() + 16, h.end());
    Bytes iv = v.nonce;
    // Appends 8 zero bytes to the 8 of the nonce: the block counter at position 0.
    iv.resize(16, 0);
    const Bytes data(file.begin() + header_size, file.end());
    v.data = data.empty() ? Bytes{} : ctr_outside(data, data_key, iv);
    return v;
}

}  // namespace casket_test
