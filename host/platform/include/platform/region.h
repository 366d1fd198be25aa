// The task's region manager: dataspaces attached into the address space and
// reserved areas.
#pragma once

#include <cstdint>

#include "platform/cap.h"

namespace plat {

namespace rm_flags {
inline constexpr unsigned ro = 0;
inline constexpr unsigned rw = 1;
// Choose a free address (page aligned); otherwise *addr is used, and must be
// free or lie inside a reserved area.
inline constexpr unsigned search_addr = 2;
}  // namespace rm_flags

// Attaches size bytes of ds from offset (page aligned) at *addr.
// 0, -22 (range outside the dataspace, bad address), -13 (rw on a read-only
// dataspace), -12 (address space).
int rm_attach(void **addr, uint64_t size, unsigned flags, Cap ds, uint64_t offset = 0);

// Detaches the region that starts at addr. 0 or -2 when there is none.
int rm_detach(void *addr);

// Reserves size bytes aligned to 2^align_order (at least a page) at a chosen
// address; attaches at fixed addresses inside it are allowed. 0 or -12/-22.
int rm_reserve_area(void **addr, uint64_t size, unsigned align_order);

// Frees the area that starts at addr with everything attached inside it.
int rm_free_area(void *addr);

}  // namespace plat
