#include "util/sec_store_file.h"

#include <cstring>
#include <new>
#include <string>

#include "crypto_helpers.h"
#include "platform/runtime_error.h"
#include "util/sd_files.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t head_size = 5;    // type and data length
constexpr uint32_t digest_head = 5;  // algorithm and digest length
constexpr uint32_t digest_area = 64;
// Only the algorithm this store writes is taken from a file: a file cannot
// choose a weaker one.
constexpr uint8_t digest_algorithm = VK_DIGEST_SHA256;
// The data length that leaves the whole image within an int.
constexpr uint32_t data_max = 0x7fffffff - head_size - digest_head - digest_area;
constexpr const char *new_suffix = ".new";

int digest(const uint8_t *image, uint32_t len, uint8_t (&out)[digest_area], uint32_t *out_len)
{
    *out_len = digest_area;
    return vk_digest(digest_algorithm, image, len, out, out_len);
}

}  // namespace

std::unique_ptr<Sec_store_file> Sec_store_file::create(const char *path, bool with_digest)
{
    if (path != nullptr && std::strlen(path) >= path_size) {
        vk_pf_log_err("path too long, at most %d characters.\n\n", static_cast<int>(path_size - 1));
        return nullptr;
    }
    try {
        return std::unique_ptr<Sec_store_file>(new Sec_store_file(path, with_digest));
    } catch (const plat::Runtime_error &e) {
        vk_pf_log_err("L4 Runtime error:\n\n");
        vk_pf_log_msg(VK_LOG_ERROR, "%s\n", e.printed().c_str());
    } catch (...) {
        vk_pf_log_err("Unknown Exception\n\n");
    }
    return nullptr;
}

Sec_store_file::Sec_store_file(const char *path, bool with_digest) : with_digest_(with_digest ? 1 : 0)
{
    if (path != nullptr && *path != '\0') {
        std::memcpy(path_, path, std::strlen(path));
        valid_ = 1;
    }
}

int Sec_store_file::exists() const
{
    return valid_ ? is_sd_file_exist(path_) : 0;
}

int Sec_store_file::write_data(const Store_record &record)
{
    if (!valid_)
        return STORE_FILE_INVALID;
    const uint64_t n = record.data.size();
    if (n > data_max) {
        vk_pf_log_err("Not enough memory.\n");
        return STORE_FILE_NO_MEMORY;
    }
    std::vector<uint8_t> image;
    try {
        image.resize(head_size + n + (with_digest_ ? digest_head + digest_area : 0));
    } catch (const std::bad_alloc &) {
        vk_pf_log_err("Not enough memory.\n");
        return STORE_FILE_NO_MEMORY;
    }
    image[0] = record.type;
    vkbytes::store_le32(&image[1], static_cast<uint32_t>(n));
    if (n != 0)
        std::memcpy(&image[head_size], record.data.data(), n);
    uint32_t size = static_cast<uint32_t>(head_size + n);
    if (with_digest_) {
        uint8_t sum[digest_area];
        uint32_t sum_len = 0;
        const int err = digest(image.data(), size, sum, &sum_len);
        if (err != 0) {
            vk_pf_log_err("Calculate hash failure, err:%d\n\n", err);
            return STORE_FILE_NO_MEMORY;
        }
        image[size] = digest_algorithm;
        vkbytes::store_le32(&image[size + 1], sum_len);
        std::memcpy(&image[size + digest_head], sum, sum_len);
        size += digest_head + sum_len;
    }
    const std::string fresh = std::string(path_) + new_suffix;
    int err = write_sd_file(fresh.c_str(), image.data(), size);
    if (err == 0 && rename_sd_file_cp(fresh.c_str(), path_) != 0)
        err = -1;
    if (err != 0) {
        delete_sd_file(fresh.c_str());
        vk_pf_log_err("Failed to write file , err:%d\n\n", err);
        return STORE_FILE_WRITE_FAILED;
    }
    return STORE_FILE_OK;
}

int Sec_store_file::read_data(Store_record &record) const
{
    record.data.clear();
    record.data.shrink_to_fit();
    if (!valid_)
        return STORE_FILE_INVALID;
    if (!is_sd_file_exist(path_)) {
        vk_pf_log_err("%s does not exist.\n\n", path_);
        return STORE_FILE_MISSING;
    }
    const int size_read = get_sd_file_size(path_);
    if (size_read <= 0)
        return STORE_FILE_DAMAGED;
    const uint32_t size = static_cast<uint32_t>(size_read);
    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[size]);
    if (!file) {
        vk_pf_log_err("Not enough memory.\n");
        return STORE_FILE_NO_MEMORY;
    }
    const int err = read_sd_file(path_, file.get(), size);
    if (err != 0) {
        vk_pf_log_err("Failed to read file , err:%d\n\n", err);
        return STORE_FILE_DAMAGED;
    }
    if (size < head_size)
        return STORE_FILE_DAMAGED;
    // Each length is checked against what is left of the file, so no sum
    // can wrap.
    const uint32_t n = vkbytes::load_le32(&file[1]);
    if (n > size - head_size)
        return STORE_FILE_DAMAGED;
    record.type = file[0];
    try {
        record.data.assign(&file[head_size], &file[head_size] + n);
    } catch (const std::bad_alloc &) {
        vk_pf_log_err("Not enough memory.\n");
        return STORE_FILE_NO_MEMORY;
    }
    if (!with_digest_)
        return STORE_FILE_OK;

    const int result = [&] {
        const uint32_t signed_len = head_size + n;
        const uint32_t rest = size - signed_len;
        if (rest < digest_head)
            return STORE_FILE_DAMAGED;
        const uint8_t algorithm = file[signed_len];
        const uint32_t stored_len = vkbytes::load_le32(&file[signed_len + 1]);
        if (stored_len > rest - digest_head)
            return STORE_FILE_DAMAGED;
        uint8_t sum[digest_area];
        uint32_t sum_len = 0;
        const int e = digest(file.get(), signed_len, sum, &sum_len);
        if (e != 0) {
            vk_pf_log_err("Failed to calculate file hash , err:%d\n\n", e);
            return STORE_FILE_NO_MEMORY;
        }
        if (algorithm != digest_algorithm || stored_len != sum_len ||
            std::memcmp(sum, &file[signed_len + digest_head], sum_len) != 0) {
            vk_pf_log_err("File hash does not match.\n\n");
            return STORE_FILE_DIGEST_MISMATCH;
        }
        return STORE_FILE_OK;
    }();
    if (result != STORE_FILE_OK) {
        record.data.clear();
        record.data.shrink_to_fit();
    }
    return result;
}
