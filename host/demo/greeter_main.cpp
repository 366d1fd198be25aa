// A small server task for the demo: serves "greeter".
#include <cctype>
#include <cstdio>

#include "greeter_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/region.h"
#include "platform/server.h"

namespace {

using namespace plat;

class Greeter : public Server_object {
 public:
  int dispatch(uintptr_t, Msg_stream& ios) override {
    if (ios.label() != demo::label) return -39;
    if (ios.get_u32() != demo::op_shout) return -38;
    uint32_t len = ios.get_u32();
    Cap ds = ios.item_cap(0);
    uint64_t size = ds_size(ds);
    void* addr = nullptr;
    // The caller's length is checked against the dataspace's own size before mapping: a length of
    // 27 on a size of 26 gives -22, and so does zero. The mapping covers the whole dataspace, not
    // just len bytes.
    int r = (len == 0 || len > size) ? -22 : rm_attach(&addr, size, rm_flags::rw | rm_flags::search_addr, ds);
    if (r == 0) {
      auto* text = static_cast<char*>(addr);
      // toupper is undefined for negative values other than EOF, hence the unsigned char cast.
      for (uint32_t i = 0; i < len; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      std::printf("greeter: shouted %u bytes\n", len);
      rm_detach(addr);
      ios.put_u32(len);
    }
    // Also reached when the length was refused or the mapping failed, so the received capability
    // is released whatever r is.
    cap_release(ds);
    return r;
  }
};

}  // namespace

int main() {
  std::printf("greeter: started as \"%s\"\n", env().args().empty() ? "" : env().args()[0].c_str());
  Greeter greeter;
  Registry registry;
  // One window matches the single dataspace capability a request carries.
  registry.set_rcv_windows(1);
  if (!registry.register_obj(&greeter, "greeter").is_valid()) {
    std::printf("greeter: no \"greeter\" capability\n");
    return 1;
  }
  registry.loop();
}
