// The file library on the storage server in one test process: the storage
// rig (the device's monitor, the key service, the normal world's file agent),
// a storage server with the directory partitions "sst_client", "other_ta"
// and the keymaster's "sst_l2_km", and the tests' own header-key label in the "rom" file set. The
// library is bound to "sst_client".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_key_service.h"
#include "server_fixture.h"

namespace casket_test {

using Bytes = std::vector<uint8_t>;

// The tests' header-key label.
inline constexpr std::array<uint8_t, 7> test_label = {0x4c, 0x61, 0x62, 0x65, 0x6c, 0x2d, 0x37};

class Casket_rig {
public:
    // bind false leaves the library as it is (unbound in a fresh process).
    explicit Casket_rig(bool with_label = true, bool bind = true);
    ~Casket_rig();
    Casket_rig(const Casket_rig &) = delete;
    Casket_rig &operator=(const Casket_rig &) = delete;

    // The partition's directory in the normal world.
    std::filesystem::path dir(const std::string &partition = "sst_client") const;
    // What the normal world holds of a file of the partition.
    Bytes stored(const std::string &name, const std::string &partition = "sst_client") const;
    void store(const std::string &name, const Bytes &bytes,
               const std::string &partition = "sst_client") const;
    // The names in the partition's directory (sorted).
    std::vector<std::string> listing(const std::string &partition = "sst_client") const;
    // The partition's file key, as the key service derives it.
    static storage_test::Key32 file_key(const std::string &partition = "sst_client");
    // Sets the label the device gives (any length).
    void set_label(const Bytes &label);

    storage_test::Server_fixture &server() { return *server_; }

private:
    std::unique_ptr<storage_test::Server_fixture> server_;
};

// Whole-file helpers through the library: the data of a file (all of it),
// and a new file with that data.
Bytes read_all(const char *path);
bool write_new(const char *path, const Bytes &data);
Bytes pattern(size_t n, uint8_t seed = 1);

}  // namespace casket_test
