// Files of the read-only "rom/" set, through stdio.
#include <cstdio>

#include "util/dataspace_helpers.h"
#include "util/file_helpers.h"
#include "util/string_helpers.h"
#include "vklog/log.h"

namespace {

// Closes the stream when the scope ends.
class Rom_file {
public:
    explicit Rom_file(const char *path) : f_(std::fopen(path, "r")) {}
    ~Rom_file()
    {
        if (f_ != nullptr)
            std::fclose(f_);
    }
    Rom_file(const Rom_file &) = delete;
    Rom_file &operator=(const Rom_file &) = delete;
    std::FILE *get() const { return f_; }

    // The size by seeking to the end, then back to the start; negative on failure.
    long size() const
    {
        if (std::fseek(f_, 0, SEEK_END) != 0)
            return -1;
        const long n = std::ftell(f_);
        return std::fseek(f_, 0, SEEK_SET) == 0 ? n : -1;
    }

private:
    std::FILE *f_;
};

}  // namespace

int get_rom_file_size(const char *path)
{
    if (str_is_empty(path))
        return FILE_SIZE_BAD_PATH;
    Rom_file file(path);
    if (file.get() == nullptr) {
        vk_pf_log_err("open file failed, path: '%s'\n\n", path);
        return FILE_SIZE_NO_FILE;
    }
    const long size = file.size();
    return size > INT32_MAX ? FILE_FAILED : static_cast<int>(size);
}

int read_rom_file(const char *path, void *buffer, uint32_t len)
{
    if (str_is_empty(path) || buffer == nullptr || len == 0)
        return FILE_BAD_ARGUMENT;
    Rom_file file(path);
    if (file.get() == nullptr) {
        vk_pf_log_err("open file failed, path: '%s'\n\n", path);
        return FILE_OPEN_FAILED;
    }
    const size_t count = std::fread(buffer, 1, len, file.get());
    if (count != len) {
        vk_pf_log_err("read file failed, ret: %d\n\n", static_cast<int>(count));
        return FILE_SHORT_READ;
    }
    return FILE_OK;
}

int read_rom_file_ds(const char *path, plat::Cap *out)
{
    if (str_is_empty(path) || out == nullptr)
        return FILE_BAD_ARGUMENT;
    *out = plat::invalid_cap;
    Rom_file file(path);
    if (file.get() == nullptr) {
        vk_pf_log_err("open file failed, path: '%s'\n\n", path);
        return FILE_OPEN_FAILED;
    }
    const long size = file.size();
    if (size < 0) {
        vk_pf_log_err("get file size failed , err:%d\n\n", static_cast<int>(size));
        return FILE_FAILED;
    }
    long count = 0;
    const int err = fill_new_dataspace(
        size,
        [&](void *addr) {
            return static_cast<long>(std::fread(addr, 1, static_cast<size_t>(size), file.get()));
        },
        out, &count);
    if (err == -2)
        vk_pf_log_err("read file failed, ret: %d\n\n", static_cast<int>(count));
    return err == 0 ? FILE_OK : FILE_FAILED;
}
