// The key server's surroundings in one process: "memory_client" holding the
// boot page, the "rom" file set with the build's log certificate, a
// "TZ_vfs" whose doorbell runs the normal world's file agent, a kernel that
// records the log key handed to it and gives random words, and the gates of
// the three client classes and "TZ_devinf".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "memory_service.h"
#include "outside/rom_namespace.h"
#include "platform/kernel.h"
#include "server_thread.h"
#include "test_device.h"

namespace key_test {

inline constexpr uint64_t boot_page_pa = 0x4e000000;
inline constexpr uint32_t page_order = 12;

// Boot page fields a test sets.
struct Boot_fields {
    uint32_t param_magic = 0x434d4254;
    uint32_t key_magic = 0x434d4254;
    uint32_t key_word = 0x11223344;
    std::array<uint8_t, 32> rpmb_key{};
    std::array<uint8_t, 16> root_key{};
    uint32_t root_key_len = 16;
    std::array<uint8_t, 32> field_b{};
    uint32_t field_b_len = 32;
    std::vector<uint8_t> psn;
    uint64_t boot_flags = 0;
    uint32_t chip_hw_code = 0x1234;
    std::array<uint8_t, 32> device_data{};
};

// Fixed fields: every byte a function of its offset.
Boot_fields fixed_fields();
std::array<uint8_t, 4096> make_page(const Boot_fields &f);

class Test_kernel final : public plat::Kernel_services {
public:
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override;
    plat::Kernel_reply set_log_key(std::span<const uint8_t> key) override;
    std::vector<std::vector<uint8_t>> log_keys();

private:
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> log_keys_;
};

class Key_device {
public:
    // The process's device; the key services run on it.
    static Key_device &instance();

    // Writes a boot page of these fields into the memory the key server maps.
    void write_page(const Boot_fields &f, uint64_t pa = boot_page_pa);
    const std::filesystem::path &sandbox() const { return files_.sandbox(); }
    Test_kernel &kernel() { return kernel_; }
    plat::Cap gate(const char *name) const;

private:
    Key_device();

    Test_kernel kernel_;
    svc_fakes::Test_device files_;
    svc_fakes::Memory_service memory_{"memory_client"};
    std::filesystem::path rom_dir_;
    outside::Rom_namespace rom_;
    svc_fakes::Server_thread rom_server_;
};

// Calls gate with the words; the reply's words land in reply.
plat::Msgtag call_words(plat::Cap gate, std::initializer_list<uint32_t> words,
                        std::vector<uint32_t> *reply = nullptr);

// Key buffer request (opcode 2): the handle; the buffer's dataspace is
// dropped. label receives the reply label.
uint32_t new_buffer(plat::Cap gate, int *label = nullptr);

// Independent SHA-256 of bytes.
std::array<uint8_t, 32> sha256(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> bytes_of(const char *text);
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);

}  // namespace key_test
