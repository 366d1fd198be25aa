// Enciphered names: the last component of a path through the name layer
// from the all-zero counter block, written as lower-case hexadecimal. The
// same name always gives the same enciphered name. No name, plain or
// enciphered, is ever logged; only lengths are.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "casket/casket.h"
#include "ctr_layers.h"
#include "storage_path.h"
#include "vklog/log.h"

namespace {

// The longest path taken, and the longest enciphered path written (out
// holds it and a terminating zero).
constexpr size_t path_max = 257;
constexpr size_t cipher_path_max = 256;

int name_pad(const uint8_t *in, uint8_t *out, int len)
{
    return casket::name_layer().crypt(casket::Counter_block{}, 0, in, out, static_cast<uint32_t>(len));
}

}  // namespace

extern "C" {

int change_path_to_cipher_path(const char *path, char *out)
{
    if (path == nullptr || out == nullptr)
        return -1;
    log_msg(2, VK_LOG_DEBUG, "change_path_to_cipher_path start \n");
    const size_t len = ::strnlen(path, path_max + 1);
    const std::string_view whole(path, len);
    const std::string_view dir = casket::directory_part(whole), name = casket::last_component(whole);
    log_msg(2, VK_LOG_DEBUG, "change_path_to_cipher_path +| >>> path of %zu bytes\n", len);
    if (len > path_max || dir.size() + 2 * name.size() > cipher_path_max) {
        log_err("the length of buff is very small.\n");
        return -1;
    }
    log_msg(2, VK_LOG_DEBUG, "change_path_to_cipher_path +| >>> file name of %zu bytes\n", name.size());
    uint8_t cipher[path_max];
    if (name_pad(reinterpret_cast<const uint8_t *>(name.data()), cipher, static_cast<int>(name.size())) !=
        0) {
        log_err("the name cipher is not keyed.\n");
        return -1;
    }
    if (!dir.empty())
        std::memcpy(out, dir.data(), dir.size());
    for (size_t i = 0; i < name.size(); ++i)
        std::snprintf(out + dir.size() + 2 * i, 3, "%02x", cipher[i]);
    out[dir.size() + 2 * name.size()] = '\0';
    log_msg(2, VK_LOG_DEBUG, "change_path_to_cipher_path +| >>> cipher path of %zu bytes\n",
            dir.size() + 2 * name.size());
    return 0;
}

int in_sst_cipher_data(const uint8_t *in, uint8_t *out, int len)
{
    if (len <= 0) {
        log_err("the length of len %d is very small.\n", len);
        return -1;
    }
    if (in == nullptr || out == nullptr) {
        log_err("the data %p and cipher_data %p are error.\n", static_cast<const void *>(in),
                static_cast<void *>(out));
        return -1;
    }
    return name_pad(in, out, len);
}

int in_sst_decipher_data(const uint8_t *in, uint8_t *out, int len)
{
    return in_sst_cipher_data(in, out, len);
}
}
