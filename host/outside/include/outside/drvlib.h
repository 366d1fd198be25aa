// The driver library: initialises and calls the device's drivers. On this
// platform the drivers sit behind the service "TZ_drv" of the start
// environment:
//   {1, driver id, pa low, pa high, size} -> label 0, or negative
//   {2, driver id}                        -> label 0, or negative
// A device without it has no drivers.
#pragma once

#include <cstdint>

extern "C" {

// 0, or negative: -2 no such driver (or no driver service), the driver's
// refusal, or -2000 minus the IPC error code.
int vk_pf_drv_init(uint32_t drv_id, uint64_t pa, uint32_t size);
int vk_pf_drv_call(uint32_t drv_id);
}
