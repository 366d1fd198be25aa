// bench_device, on the booted default device, in one run:
//   boot_ms       booting the device up to the end of its core-TEE phase
//                 (its normal world's driver then serves clients)
//   nw_invoke_us  an invoke from the normal world's TEE client library
//                 through the rings, the gate, the loader and the TA and back
//   invoke_us     the same invoke handed to the loader's handler gate
//                 directly, as the gate hands it on
// The invoke carries a value in-out, a value input and a 4 KiB temporary
// memory reference in-out to the echo TA.
#include <chrono>
#include <cstdio>
#include <vector>

#include "device_rig/booted_device.h"
#include "platform/cap_alloc.h"
#include "platform/kernel_page.h"
#include "platform/msg_stream.h"
#include "tarunner/loader_gate_protocol.h"
#include "vkbench/rounds.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace device_rig;
using Clock = std::chrono::steady_clock;

constexpr int boots = 5;
constexpr int invokes = 2000;
constexpr uint32_t data_size = 4096;

// The request block of the invoke in the OP-TEE message format: a 32-byte
// header, then 32-byte parameters {attribute, a, b, c}.
namespace block {
constexpr uint32_t header = 32, param = 32;
constexpr uint32_t off_cmd = 0, off_func = 4, off_session = 8, off_ret = 20, off_num_params = 28;
constexpr uint32_t cmd_invoke = 1;
constexpr uint64_t value_input = 1, value_inout = 3, tmem_inout = 11;
}  // namespace block

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

template <class F>
vkbench::Sample timed_us(bool &failed, F f)
{
    return [&failed, f] {
        const auto start = Clock::now();
        failed |= !f();
        return ms_since(start) * 1000;
    };
}

// Invokes on the loader's handler gate directly, with the request block and
// its data in the pool's last pages, which the bench's one client context
// (the pool's first region) leaves free.
class Direct_invoke {
public:
    Direct_invoke(board::Board &b, plat::Cap loader, uint32_t session)
        : ram_(b.ram()), loader_(loader), session_(session),
          block_pa_(b.config().shm_pool.base + b.config().shm_pool.size - 2 * data_size),
          data_pa_(block_pa_ + data_size), data_(data_size, 0x5A)
    {}
    bool operator()()
    {
        std::vector<uint8_t> blk(block::header + 3 * block::param);
        vkbytes::store_le32(&blk[block::off_cmd], block::cmd_invoke);
        vkbytes::store_le32(&blk[block::off_func], sample_cmd::echo);
        vkbytes::store_le32(&blk[block::off_session], session_);
        vkbytes::store_le32(&blk[block::off_num_params], 3);
        const uint64_t params[3][3] = {
            {block::value_inout, 1, 2}, {block::value_input, 3, 4}, {block::tmem_inout, data_pa_, data_size}};
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t w = 0; w < 3; ++w)
                vkbytes::store_le64(&blk[block::header + i * block::param + 8 * w], params[i][w]);
        if (!ram_.write(data_pa_, data_) || !ram_.write(block_pa_, blk) || !hand_on(blk.size()))
            return false;
        uint8_t ret[4];
        return ram_.read(block_pa_ + block::off_ret, ret) && vkbytes::load_le32(ret) == 0;
    }

private:
    bool hand_on(size_t size)
    {
        const plat::Cap handler = plat::cap_alloc();
        plat::Msg_stream ios;
        ios.put_u32(tarunner::gate_protocol::get_handler);
        plat::set_rcv_cap(handler);
        bool ok = !ios.call(loader_, 0).has_error() && ios.item_cap(0).is_valid();
        if (ok) {
            plat::Msg_stream req;
            req.put_u32(tarunner::gate_protocol::handle_request);
            req.put_u64(block_pa_);
            req.put_u32(static_cast<uint32_t>(size));
            ok = !req.call(handler, 0).has_error();
        }
        plat::cap_free(handler);
        return ok;
    }

    board::Nw_ram &ram_;
    const plat::Cap loader_;
    const uint32_t session_;
    const uint64_t block_pa_, data_pa_;
    const std::vector<uint8_t> data_;
};

}  // namespace

int main()
{
    Booted_device device;
    plat::Cap loader = plat::invalid_cap;
    Boot_options options;
    options.prepare = [&loader](board::Board &b) {
        b.set_log_word(3u << 2);  // no debug lines
        plat::cap_free(loader);
        loader = b.copy_gate("loader");
    };
    std::vector<double> boot_ms;
    for (int i = 0; i < boots && device.ready(); ++i) {
        if (!device.shutdown())
            break;
        const auto start = Clock::now();
        if (!device.boot(options))
            break;
        boot_ms.push_back(ms_since(start));
    }
    if (boot_ms.size() != boots || !loader.is_valid()) {
        std::fprintf(stderr, "bench_device: the device did not boot\n");
        return 1;
    }

    Client_context client(device.dir());
    TEEC_Session session{};
    uint32_t origin = 0;
    if (client.result != TEEC_SUCCESS ||
        TEEC_OpenSession(&client.context, &session, &echo_ta, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin) !=
            TEEC_SUCCESS) {
        std::fprintf(stderr, "bench_device: no session on the echo TA\n");
        return 1;
    }
    std::vector<uint8_t> data(data_size, 0x5A);
    auto nw_invoke = [&] {
        TEEC_Operation op{};
        op.paramTypes =
            TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE);
        op.params[0].value = {1, 2};
        op.params[1].value = {3, 4};
        op.params[2].tmpref = {data.data(), data.size()};
        return TEEC_InvokeCommand(&session, sample_cmd::echo, &op, &origin) == TEEC_SUCCESS;
    };
    Direct_invoke direct(device.board(), loader, session.imp.session_id);
    bool failed = false;
    // Both figures in alternating rounds, so that both see the same machine
    // at the same moment.
    const auto us = vkbench::alternating_medians(
        {timed_us(failed, nw_invoke), timed_us(failed, [&direct] { return direct(); })}, invokes);
    TEEC_CloseSession(&session);
    plat::cap_free(loader);
    if (failed) {
        std::fprintf(stderr, "bench_device: an invoke failed\n");
        return 1;
    }
    std::printf("boot_ms %.1f\n", vkbench::median(boot_ms));
    std::printf("nw_invoke_us %.2f\n", us[0]);
    std::printf("invoke_us %.2f\n", us[1]);
    return 0;
}
