// Test helpers: capture of standard output, the output of a fresh process
// for the once-per-process threshold, and a kernel whose field transform is known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/kernel.h"

namespace log_test {

// Standard output written while fn ran.
std::string capture(const std::function<void()> &fn);

// Standard output of program run as a fresh process (a forked copy of this
// one would inherit what it has read once already).
std::string output_of(const char *program);

// Sets the kernel's log-control word.
void set_log_word(uint32_t word);
inline uint32_t threshold_word(uint32_t threshold)
{
    return threshold << 2;
}
inline constexpr uint32_t masked_bit = 1u << 29;

// Transforms each byte by XOR with key (0: the bytes as they are).
class Xor_kernel : public plat::Kernel_services {
public:
    explicit Xor_kernel(uint8_t key) : key_(key) {}
    plat::Kernel_reply smc(const Smc_in &, Smc_out &) override { return {}; }
    plat::Kernel_reply log_transform(std::span<const uint8_t> in, std::span<uint8_t> out) override;

private:
    uint8_t key_;
};

}  // namespace log_test
