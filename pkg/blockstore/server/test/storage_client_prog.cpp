// A client of an RPMB partition on a test device:
//   storage_client <irq> <partition> [provision|read]
// with "provision" programs the RPMB key into the device as a first owner
// does, then opens the partition, writes a block through its pipe (not with
// "read"), reads it back and closes it, printing each answer.
#include <cstdio>
#include <vector>

#include "blockstore/rpmb_frame.h"
#include "device_client.h"
#include "outside/libkey.h"
#include "partition_client.h"
#include "platform/env.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/vfs.h"

namespace {

namespace rpmb = blockstore::rpmb;
using storage_test::client_arg;

void provision()
{
    std::vector<uint8_t> frame(rpmb::frame_size);
    const int got = sst_get_key(1, &frame[rpmb::off_key_mac], rpmb::key_mac_size);
    vkbytes::store_be16(&frame[rpmb::off_type], rpmb::type_program_key);
    const int fd = ZEVO_VFS_open(rpmb::device_node, 2, 0);
    vfs_ioctl_arg a{static_cast<uint32_t>(frame.size()), frame.data()};
    const int r = ZEVO_VFS_ioctl(fd, rpmb::ioctl::program_key, &a);
    ZEVO_VFS_close(fd);
    std::printf("provision %d %d %d\n", got, r, vkbytes::load_be16(&frame[rpmb::off_result]));
}

}  // namespace

int main()
{
    storage_test::client_main([] {
        if (client_arg(1) == "provision")
            provision();
        storage_test::Partition_client c(plat::env().get_cap(client_arg(0)));
        std::printf("open %d\n", c.open().label);
        std::printf("map %d\n", c.map_buffer(0x80) != nullptr);
        std::vector<uint8_t> data(512);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 5 + 1);
        std::vector<uint8_t> back;
        if (client_arg(1) != "read")
            std::printf("write %d\n", c.write(0, data));
        const int r = c.read(0, 512, back);
        std::printf("read %d %d\n", r, back == data);
        std::printf("close %d\n", c.close().label);
    });
}
