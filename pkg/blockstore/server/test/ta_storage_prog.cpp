// A TA's storage on a test device, from its creation to its use:
//   ta_storage <irq> first|again
// As the loader does, it asks "sst_dyn_creat" for the storage of its UUID
// with 4096 bytes of RPMB and names the gates "sst_client" and
// "sst_l1_client"; then, as the TA, it programs the RPMB key of a new
// device through its partition's pipe ("first"), keeps a file in its
// directory partition and a block in its RPMB partition through the storage
// client library, and reads both back, printing each answer.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "blockstore/pipe_protocol.h"
#include "device_client.h"
#include "lib_zel_sst/connection.h"
#include "lib_zel_sst/sst.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "vkbytes/byte_order.h"

namespace {

namespace bs = blockstore;
constexpr char note[] = "kept across reboots";
const uint8_t uuid[16] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 1, 2, 3, 4, 5, 6, 7, 8};

int status_of(const char *client, uint8_t level, uint8_t op, const std::vector<uint8_t> &operands)
{
    zel_sst::Connection *c = nullptr;
    if (const int r = zel_sst::acquire(client, level, &c); r != 0)
        return r;
    zel_sst::Reply reply;
    int r = 0;
    {
        std::lock_guard g(c->lock);
        r = c->request(op, operands, reply);
    }
    zel_sst::release(c);
    return r != 0 ? r : reply.status;
}

void rpmb_block(bool write)
{
    zel_sst::Connection *c = nullptr;
    if (zel_sst::acquire("sst_l1_client", bs::level::rpmb, &c) != 0) {
        std::printf("rpmb open failed\n");
        return;
    }
    std::vector<uint8_t> operands(12), data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 3 + 1);
    vkbytes::store_le32(&operands[4], 512);
    vkbytes::store_le32(&operands[8], bs::crypto_partition_key);
    zel_sst::Reply reply;
    std::lock_guard g(c->lock);
    if (write) {
        std::memcpy(c->buffer(), data.data(), data.size());
        c->request(bs::pipe_op::rpmb_write, operands, reply);
        std::printf("rpmb write %d\n", reply.status);
    }
    std::memset(c->buffer(), 0, data.size());
    c->request(bs::pipe_op::rpmb_read, operands, reply);
    std::printf("rpmb read %d %d\n", reply.status, std::memcmp(c->buffer(), data.data(), data.size()) == 0);
    zel_sst::release(c);
}

}  // namespace

int main()
{
    storage_test::client_main([] {
        const bool first = storage_test::client_arg(0) == "first";
        const plat::Cap dir = plat::cap_alloc(), rpmb = plat::cap_alloc();
        std::printf("alloc %d\n", alloc_sst_cap(uuid, 4096, dir, rpmb));
        plat::env_set_cap("sst_client", dir);
        plat::env_set_cap("sst_l1_client", rpmb);
        if (first)
            std::printf("program %d\n",
                        status_of("sst_client", bs::level::vfs, bs::pipe_op::program_key, {}));
        sst_l2_init_lib();
        if (first) {
            const int fd = sst_l2_fopen("note", O_RDWR | O_CREAT, 0600);
            std::printf("file write %d\n", sst_l2_write(fd, note, sizeof note - 1));
            sst_l2_close(fd);
        }
        char back[64] = {};
        const int fd = sst_l2_fopen("note", O_RDONLY, 0);
        const int n = sst_l2_read(fd, back, sizeof back - 1);
        std::printf("file read %d %s\n", n, back);
        sst_l2_close(fd);
        rpmb_block(first);
    });
}
