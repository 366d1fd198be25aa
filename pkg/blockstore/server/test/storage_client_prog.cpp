// A client of the storage server on a device, started by the start script:
//   storage_client <partition> <irq> [provision]
// reports that it runs, waits for the interrupt (the normal world has booted
// by then), with "provision" programs the RPMB key into the device as a
// first owner does, then opens the partition, writes a block through its
// pipe, reads it back and closes it, printing each answer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blockstore/rpmb_frame.h"
#include "outside/icu_client.h"
#include "outside/libkey.h"
#include "outside/reeagent.h"
#include "partition_client.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/irq.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/vfs.h"

namespace {

namespace rpmb = blockstore::rpmb;

const std::string &arg(size_t i)
{
    static const std::string none;
    return i < plat::env().args().size() ? plat::env().args()[i] : none;
}

plat::Cap bind_irq(uint32_t number)
{
    int answer = 0;
    const plat::Cap irq = outside::icu_bind_new_irq(number, &answer);
    std::printf("irq bound %d\n", answer);
    return irq;
}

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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const plat::Cap irq = bind_irq(static_cast<uint32_t>(std::strtoul(arg(1).c_str(), nullptr, 0)));
    std::printf("report %d\n", send_msg_2_reeagent(1, 0));
    plat::irq_wait(irq);
    if (arg(2) == "provision")
        provision();
    storage_test::Partition_client c(plat::env().get_cap(arg(0)));
    std::printf("open %d\n", c.open().label);
    std::printf("map %d\n", c.map_buffer(0x80) != nullptr);
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 5 + 1);
    std::vector<uint8_t> back;
    const bool write_first = arg(2) != "read";
    if (write_first)
        std::printf("write %d\n", c.write(0, data));
    const int r = c.read(0, 512, back);
    std::printf("read %d %d\n", r, back == data);
    std::printf("close %d\n", c.close().label);
    std::fflush(stdout);
    for (;;)
        plat::sleep(plat::Timeout::never());
}
