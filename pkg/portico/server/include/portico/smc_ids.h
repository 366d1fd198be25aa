// Secure-monitor function ids: the gate's, the crypto library's entropy
// source's and the storage server's. The device's monitor answers them.
#pragma once

#include <cstdint>

namespace portico {

namespace smc_id {
inline constexpr uint32_t boot_page = 0xb2000008;
inline constexpr uint32_t queue_irq = 0x33000100;
inline constexpr uint32_t queue_memory = 0x33000008;
inline constexpr uint32_t tick = 0x33000000;
inline constexpr uint32_t queues_ready = 0xb2000007;
inline constexpr uint32_t notify = 0x33000002;
inline constexpr uint32_t boot_failed = 0x3300000a;
inline constexpr uint32_t features = 0xb2000010;
inline constexpr uint32_t log_level = 0x10;
inline constexpr uint32_t request_a = 0xb2000004;
inline constexpr uint32_t request_b = 0xb2000003;
inline constexpr uint32_t irq_as_fiq = 0xb200000d;
inline constexpr uint32_t irq_as_irq = 0xb200000e;
inline constexpr uint32_t trigger_sgi = 0xb2000012;
inline constexpr uint32_t ppi_as_fiq = 0xb2000013;
inline constexpr uint32_t ppi_as_irq = 0xb2000014;
inline constexpr uint32_t random_word = 0xb2000032;  // the word in MR4
inline constexpr uint32_t root_of_trust = 0x82000020;
inline constexpr uint32_t rpmb_mode = 0xb200000f;
}  // namespace smc_id

}  // namespace portico
