// Boots what exists so far: starts the greeter task with a start environment,
// calls it with a dataspace, then stops it and hears its exit.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "greeter_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/region.h"
#include "platform/server.h"
#include "platform/task.h"

namespace {

using namespace plat;

// Hears the greeter's exit on its parent gate.
class Parent : public Server_object {
 public:
  std::promise<int> exit_status;
  int dispatch(uintptr_t, Msg_stream& ios) override {
    // The status is the third word, after two zero words. The reads consume the stream from left
    // to right and stop at the first mismatch, so their order is part of the check.
    if (ios.label() != parent_protocol || ios.get_u32() != 0 || ios.get_u32() != 0) return 0;
    exit_status.set_value(static_cast<int>(ios.get_u32()));
    return no_reply;
  }
};

std::string greeter_path() {
  char self[4096];
  // readlink writes no terminator, so the string is built from the returned count; on failure the
  // current directory is used.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./");
  return dir.substr(0, dir.rfind('/') + 1) + "vk_demo_greeter";
}

}  // namespace

int main() {
  Parent parent;
  std::promise<Cap> parent_gate;
  std::thread([&] {
    Registry reg;
    // Main waits for this value before it spawns the task, so the exit gate is registered by the
    // time the child can use it.
    parent_gate.set_value(reg.register_obj(&parent));
    reg.loop();
  }).detach();

  Cap greeter = cap_alloc(), task = cap_alloc(), text = cap_alloc();
  factory_create_gate(env().factory(), greeter);
  Start_env start;
  start.caps.push_back({"greeter", greeter, rights::all | rights::server});
  start.std_cap(Env_cap::parent) = parent_gate.get_future().get();
  start.args = {"greeter"};
  int r = task_spawn(task, greeter_path(), start);
  std::printf("demo: started the greeter task: %d\n", r);
  if (r != 0) return 1;

  const char message[] = "hello from the normal world";
  // Allocates 28 bytes, terminator included, while the request below names 27: the greeter leaves
  // the terminator alone and the mapping still prints as a C string.
  mem_alloc(sizeof message, text);
  void* addr = nullptr;
  rm_attach(&addr, sizeof message, rm_flags::rw | rm_flags::search_addr, text);
  std::memcpy(addr, message, sizeof message);

  Msg_stream ios;
  ios.put_u32(demo::op_shout);
  ios.put_u32(static_cast<uint32_t>(std::strlen(message)));
  ios.put_cap(text, rights::rw);
  Msgtag t = ios.call(greeter, demo::label);
  int answer = t.has_error() ? ipc_failure(ipc_error(t)) : t.label();
  std::printf("demo: greeter answered %d, length %u: \"%s\"\n", answer, ios.get_u32(), static_cast<char*>(addr));
  rm_detach(addr);

  task_kill(task);
  // Blocks until the parent's thread has dispatched the exit message, so the kill has to come
  // first.
  std::printf("demo: greeter exited, status %d\n", parent.exit_status.get_future().get());
  return answer == 0 ? 0 : 1;
}
