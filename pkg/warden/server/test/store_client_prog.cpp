// The security manager's secure store on a test device, over the RPMB
// client library, the storage server and the normal world's RPMB device:
//   store_client <irq> first|again|program
// "first" programs the key of the new device through the security
// manager's partition, then the store starts, a TA's anti-rollback counter
// is raised ("first") and read back; each answer is printed. "program" only
// programs the key, for a device whose security manager is to find it.
#include <cstdio>

#include "blockstore/pipe_protocol.h"
#include "device_client.h"
#include "lib_zel_sst/connection.h"
#include "store/store_state.h"
#include "store/ta_info_store.h"

namespace {

namespace bs = blockstore;
const Tee_uuid ta{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

int program_key()
{
    zel_sst::Connection *c = nullptr;
    if (const int r = zel_sst::acquire("sst_l1_secmgr", bs::level::rpmb, &c); r != 0)
        return r;
    zel_sst::Reply reply;
    int r = 0;
    {
        std::lock_guard g(c->lock);
        r = c->request(bs::pipe_op::program_key, {}, reply);
    }
    zel_sst::release(c);
    return r != 0 ? r : reply.status;
}

}  // namespace

int main()
{
    storage_test::client_main([] {
        const bool first = storage_test::client_arg(0) == "first";
        if (first || storage_test::client_arg(0) == "program")
            std::printf("program %d\n", program_key());
        if (storage_test::client_arg(0) == "program")
            return;
        Store_state store;
        std::printf("init %d\n", store.init_store());
        if (first) {
            std::printf("raise %d\n", write_ta_counter(store, ta, 7));
            std::printf("lower %d\n", write_ta_counter(store, ta, 3));
        }
        int32_t counter = -100;
        const int r = read_ta_counter(store, ta, &counter);
        std::printf("counter %d %d\n", r, counter);
    });
}
