// The kernel-published words: the log-control word, the platform word and the
// microsecond clock. A task reads them from the page its start environment
// names; a task without one reads a local page that tests may write.
#pragma once

#include <cstdint>

#include "platform/cap.h"

namespace plat {

uint32_t kernel_log_word();
uint32_t kernel_platform_word();
// Bit of the platform word that marks an unfused (development) device.
inline constexpr uint32_t platform_word_unfused = 0x4000;
uint64_t kernel_clock_us();

// A writable page of kernel-published words, kept in a dataspace so that it
// can be handed to tasks (Start_env::kernel_page, which passes it read-only).
class Kernel_page {
public:
    Kernel_page();
    ~Kernel_page();
    Kernel_page(const Kernel_page &) = delete;
    Kernel_page &operator=(const Kernel_page &) = delete;

    Cap ds() const { return ds_; }
    const uint32_t *words() const { return words_; }
    void set_log_word(uint32_t v);
    void set_platform_word(uint32_t v);

private:
    Cap ds_;
    uint32_t *words_ = nullptr;
};

// The page this task reads when its start environment names none.
Kernel_page &local_kernel_page();

}  // namespace plat
