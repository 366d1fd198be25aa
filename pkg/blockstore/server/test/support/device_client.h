// The frame of a client program on a test device (device_run.h): binds the
// interrupt that its first argument names, reports that it runs, waits for
// the interrupt, runs its work, prints "done" and then sleeps for ever.
#pragma once

#include <functional>
#include <string>

namespace storage_test {

// The program's argument i after the interrupt number ("" when missing).
const std::string &client_arg(size_t i);

[[noreturn]] void client_main(const std::function<void()> &work);

}  // namespace storage_test
