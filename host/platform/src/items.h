// Capability items: from the sender's table into a datagram, and from a
// datagram into the receiver's windows.
#pragma once

#include <vector>

#include "platform/utcb.h"
#include "wire.h"

namespace plat::detail {

// One capability as an item record (the invalid capability for an empty
// slot or an object that stays in its task).
void encode_item(uint32_t word0, Cap cap, Wire_item_out &it, std::vector<Shared_fd> &keep);
// The same for an object held with the rights `held`.
void encode_object(uint32_t word0, const std::shared_ptr<Kobject> &obj, uint32_t held, Wire_item_out &it,
                   std::vector<Shared_fd> &keep);
// The object an item record carries, or null.
std::shared_ptr<Kobject> adopt_item(Wire_item_in &it);

// Fills out.items from the item words that follow the data words in mr. keep
// holds the descriptors until the datagram is sent.
void encode_items(Msgtag tag, const uint32_t *mr, Wire_out &out, std::vector<Shared_fd> &keep);

// 0 if every item of in has a window in br that it fits, else the IPC error.
unsigned check_items(const Wire_in &in, const Rcv_window *br);

// Copies a checked message into mr (words, then per item {word0, window
// slot}; the rest 0) and installs its items in the windows. 0 or the error.
unsigned deliver(Wire_in &in, const Rcv_window *br, uint32_t *mr);

}  // namespace plat::detail
