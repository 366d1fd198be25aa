/*
 * Brings up a storage server over emptied partition directories and lets tests reach the files
 * both through the library and straight from the host's file system. The constructor programs the
 * RPMB key before it starts the server, then puts the label in place and binds the library; the
 * destructor closes the library's files before it stops the server. dir() turns a partition into
 * its host directory, and stored(), store() and listing() use it to go round the library.
 * read_all() and write_new() take the other way, through f_open.
 */
#include "casket_rig.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "casket/casket.h"
#include "casket/header_label.h"
#include "handle_table.h"
#include "open_files.h"
#include "storage_rig.h"

namespace casket_test {
namespace fs = std::filesystem;

namespace {

const char *const partitions = "sst_client vfs 1 0 0 rw\n"
                               "other_ta   vfs 1 0 0 rw\n"
                               "sst_l2_km  vfs 1 0 0 rw\n";
const char *const directories[] = {"sst_client", "other_ta", "sst_l2_km"};

}  // namespace

Casket_rig::Casket_rig(bool with_label, bool bind)
{
    auto &rig = storage_test::Storage_rig::instance();
    storage_test::program_rpmb_key(rig.new_rpmb(0x400, 16));
    // Emptied before the server starts, so it does not find files that an earlier rig left in the
    // same sandbox.
    for (const char *p : directories)
        fs::remove_all(dir(p));
    server_ = std::make_unique<storage_test::Server_fixture>(partitions);
    if (with_label)
        set_label(Bytes(test_label.begin(), test_label.end()));
    f_clearerr();
    if (bind)
        f_init_fs("sst_client");
}

Casket_rig::~Casket_rig()
{
    // A test that failed half-way leaves its files open; the storage client
    // library holds the partition while they are.
    for (int fd = 0; fd < static_cast<int>(blockstore::Handle_table::file_max); ++fd)
        if (casket::open_files::find(fd))
            f_close(fd);
    server_.reset();
    for (const char *p : directories)
        fs::remove_all(dir(p));
}

fs::path Casket_rig::dir(const std::string &partition) const
{
    return storage_test::Storage_rig::instance().sandbox() / "data/vendor/wyx" / partition;
}

Bytes Casket_rig::stored(const std::string &name, const std::string &partition) const
{
    // A file that cannot be opened gives empty Bytes, just like a file of length 0.
    std::ifstream in(dir(partition) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Casket_rig::store(const std::string &name, const Bytes &bytes, const std::string &partition) const
{
    fs::create_directories(dir(partition));
    std::ofstream(dir(partition) / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Casket_rig::listing(const std::string &partition) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With ec passed in, a directory that does not exist yet gives an empty loop instead of an
    // exception.
    for (const auto &e : fs::directory_iterator(dir(partition), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

storage_test::Key32 Casket_rig::file_key(const std::string &partition)
{
    return storage_test::fake_derived_key(partition);
}

void Casket_rig::set_label(const Bytes &label)
{
    server_->put_rom_file(casket::header_label_file, label);
}

Bytes read_all(const char *path)
{
    Bytes data;
    const int fd = f_open(path, O_RDONLY);
    if (fd < 0)
        return data;
    data.resize(static_cast<size_t>(std::max(f_size(fd), 0)));
    // A short read cuts the result to the bytes that came, and a failed one leaves it empty.
    const int n = f_read(fd, data.data(), static_cast<int>(data.size()));
    data.resize(static_cast<size_t>(std::max(n, 0)));
    f_close(fd);
    return data;
}

bool write_new(const char *path, const Bytes &data)
{
    const int fd = f_open(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    const bool ok = f_write(fd, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    // f_close stands first in the condition so that the file is closed after a short write too.
    return f_close(fd) == 0 && ok;
}

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // The i >> 8 term makes neighbouring 256-byte blocks differ: with seed 1, b[0] is 1, while
    // b[256] is 33536 + 1 + 1, which is 2 modulo 256.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 8));
    return b;
}

}  // namespace casket_test
