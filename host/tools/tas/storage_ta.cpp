// The sample TA that keeps records in secure storage through the file
// library: each record is a file of the TA's own partition under a hidden
// name, its data in both encryption layers.
//
// Commands (names are 1 to name_max bytes, without '/', not "." or ".."):
// 0  store: memory input 0 the name, memory input 1 the data (replaces a
//    record of that name);
// 1  read: memory input 0 the name, memory output 1 the data
//    (TEE_ERROR_SHORT_BUFFER with the size it needs when it is too small;
//    TEE_ERROR_ITEM_NOT_FOUND for no such record);
// 2  rename: memory input 0 the name, memory input 1 the new name;
// 3  list: memory output 0 the names, each followed by a newline.
#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "casket/casket.h"
#include "tee_internal_api.h"
#include "vkvfs/window.h"

namespace {

constexpr size_t name_max = 64;
constexpr uint32_t dirents_per_read = 16;

enum : uint32_t { cmd_store = 0, cmd_read = 1, cmd_rename = 2, cmd_list = 3 };

bool is_input(uint32_t types, unsigned i)
{
    return TEE_PARAM_TYPE_GET(types, i) == TEE_PARAM_TYPE_MEMREF_INPUT;
}

bool is_output(uint32_t types, unsigned i)
{
    return TEE_PARAM_TYPE_GET(types, i) == TEE_PARAM_TYPE_MEMREF_OUTPUT;
}

// The record name of memory input i, or empty when it is not a valid name.
std::string name_of(const TEE_Param &p)
{
    const std::string_view n(static_cast<const char *>(p.memref.buffer), p.memref.size);
    if (n.empty() || n.size() > name_max || n == "." || n == ".." ||
        n.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return {};
    return std::string(n);
}

TEE_Result storage_error()
{
    return fc_error() == ENOENT ? TEE_ERROR_ITEM_NOT_FOUND : TEE_ERROR_GENERIC;
}

TEE_Result store(const std::string &name, const TEE_Param &data)
{
    const int fd = fc_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0)
        return storage_error();
    const int n = static_cast<int>(data.memref.size);
    const bool written = fc_write(fd, static_cast<const uint8_t *>(data.memref.buffer), n) == n;
    const bool closed = fc_close(fd) == 0;
    return written && closed ? TEE_SUCCESS : TEE_ERROR_GENERIC;
}

TEE_Result read(const std::string &name, TEE_Param &out)
{
    const int fd = fc_open(name.c_str(), O_RDONLY);
    if (fd < 0)
        return storage_error();
    TEE_Result r = TEE_SUCCESS;
    const int size = fc_size(fd);
    if (size < 0) {
        r = TEE_ERROR_GENERIC;
    } else if (out.memref.size < static_cast<size_t>(size)) {
        r = TEE_ERROR_SHORT_BUFFER;
    } else if (fc_read(fd, static_cast<uint8_t *>(out.memref.buffer), size) != size && size != 0) {
        r = TEE_ERROR_GENERIC;
    }
    if (r == TEE_SUCCESS || r == TEE_ERROR_SHORT_BUFFER)
        out.memref.size = static_cast<size_t>(size);
    fc_close(fd);
    return r;
}

// The plain name of an enciphered one (hexadecimal digits), or empty.
std::string plain_name(std::string_view hex)
{
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * name_max)
        return {};
    std::vector<uint8_t> cipher(hex.size() / 2), plain(hex.size() / 2);
    for (size_t i = 0; i < cipher.size(); ++i) {
        unsigned byte = 0;
        for (char c : hex.substr(2 * i, 2)) {
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0)
                return {};
            byte = byte << 4 | static_cast<unsigned>(v);
        }
        cipher[i] = static_cast<uint8_t>(byte);
    }
    if (in_sst_decipher_data(cipher.data(), plain.data(), static_cast<int>(cipher.size())) != 0)
        return {};
    return std::string(plain.begin(), plain.end());
}

TEE_Result list(TEE_Param &out)
{
    // The partition's own directory: the prefix alone names it.
    const int64_t dir = f_opendir("/L2/");
    if (dir < 0)
        return TEE_ERROR_GENERIC;
    std::string names;
    std::vector<uint8_t> entries(dirents_per_read * vkvfs::dirent_size);
    int n = 0;
    while ((n = f_readdir(static_cast<uint64_t>(dir), dirents_per_read, entries.data())) > 0) {
        for (int i = 0; i < n; ++i) {
            const char *e = reinterpret_cast<const char *>(entries.data()) + i * vkvfs::dirent_size;
            const std::string name = plain_name(
                {e + vkvfs::dirent_off_name, strnlen(e + vkvfs::dirent_off_name, vkvfs::dirent_name_max)});
            if (!name.empty())
                names += name + "\n";
        }
    }
    f_closedir(static_cast<uint64_t>(dir));
    if (n < 0)
        return TEE_ERROR_GENERIC;
    const size_t room = out.memref.size;
    out.memref.size = names.size();
    if (room < names.size())
        return TEE_ERROR_SHORT_BUFFER;
    std::memcpy(out.memref.buffer, names.data(), names.size());
    return TEE_SUCCESS;
}

}  // namespace

TEE_Result TA_CreateEntryPoint(void)
{
    return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void) {}

TEE_Result TA_OpenSessionEntryPoint(uint32_t, TEE_Param[TEE_NUM_PARAMS], void **sessionContext)
{
    *sessionContext = nullptr;
    return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *) {}

TEE_Result TA_InvokeCommandEntryPoint(void *, uint32_t commandID, uint32_t types,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
    if (commandID == cmd_list)
        return is_output(types, 0) ? list(params[0]) : TEE_ERROR_BAD_PARAMETERS;
    if (!is_input(types, 0))
        return TEE_ERROR_BAD_PARAMETERS;
    const std::string name = name_of(params[0]);
    if (name.empty())
        return TEE_ERROR_BAD_PARAMETERS;
    switch (commandID) {
    case cmd_store:
        return is_input(types, 1) ? store(name, params[1]) : TEE_ERROR_BAD_PARAMETERS;
    case cmd_read:
        return is_output(types, 1) ? read(name, params[1]) : TEE_ERROR_BAD_PARAMETERS;
    case cmd_rename: {
        const std::string to = is_input(types, 1) ? name_of(params[1]) : std::string();
        if (to.empty())
            return TEE_ERROR_BAD_PARAMETERS;
        return fc_rename(name.c_str(), to.c_str()) == 0 ? TEE_SUCCESS : storage_error();
    }
    default:
        return TEE_ERROR_BAD_PARAMETERS;
    }
}
