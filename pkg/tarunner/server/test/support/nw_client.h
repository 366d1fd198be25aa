// The normal world's side of client requests in the tests: request blocks
// and the data of memory references written into the shared pool, as the
// normal world's driver writes them, and the results read back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "loader_rig.h"
#include "tee_internal_api.h"

namespace loader_test {

struct Msg_param {
    uint64_t attr = 0, a = 0, b = 0, c = 0;
};

// Types of the message format.
namespace msg_type {
inline constexpr uint64_t value_input = 1, value_output = 2, value_inout = 3;
inline constexpr uint64_t tmem_input = 9, tmem_output = 10, tmem_inout = 11;
inline constexpr uint64_t meta = 0x100;
}  // namespace msg_type

Msg_param value(uint64_t type, uint64_t a = 0, uint64_t b = 0);
Msg_param memref(uint64_t type, uint64_t pa, uint64_t size);
// The two meta parameters of an open: the TA's UUID, the login and the client's UUID.
std::vector<Msg_param> open_params(const TEE_UUID &ta, uint32_t login = TEE_LOGIN_PUBLIC,
                                   const TEE_UUID &client = {});

// Where the tests put blocks and data in the pool.
inline constexpr uint64_t block_pa = pool_base + 0x1000;
inline constexpr uint64_t data_pa = pool_base + 0x100000;

struct Block_result {
    uint32_t ret, origin, session;
    std::vector<Msg_param> params;
    bool untouched;  // the block is byte for byte what was written
};

// Writes a block {cmd, func, session, params} at pa, hands it on (deliver
// gets pa and the block's size) and reads it back.
Block_result run_block(uint32_t cmd, uint32_t func, uint32_t session, const std::vector<Msg_param> &params,
                       const std::function<void(uint64_t pa, uint32_t size)> &deliver,
                       uint64_t pa = block_pa);

// Bytes of the pool.
void write_pool(uint64_t pa, std::span<const uint8_t> bytes);
std::vector<uint8_t> read_pool(uint64_t pa, size_t n);

}  // namespace loader_test
