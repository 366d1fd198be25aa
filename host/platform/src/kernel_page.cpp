/*
 * Publishes two status words in a memory page and reads them back. A Kernel_page writes them with
 * release stores, and the readers use acquire loads. Which page is read is settled once, on the
 * first read: the start environment's if it can be mapped, else this process's own.
 */
#include "platform/kernel_page.h"

#include <time.h>

#include <atomic>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "start_env.h"

namespace plat {
namespace {

constexpr uint64_t page_size = 4096;
constexpr unsigned log_word_index = 0;
constexpr unsigned platform_word_index = 1;

// The words this task reads: its start environment's page, else the local one.
const uint32_t *published_words()
{
    static const uint32_t *words = [] {
        Cap page = detail::start_env().kernel_page;
        void *addr = nullptr;
        // Two words need 8 bytes; a dataspace smaller than a page is mapped at its own size.
        if (page.is_valid() && ds_size(page) >= 8 &&
            rm_attach(&addr, page_size < ds_size(page) ? page_size : ds_size(page),
                      rm_flags::ro | rm_flags::search_addr, page) == 0)
            return static_cast<const uint32_t *>(addr);
        // If the local page has no memory either, both words read as 0.
        static const uint32_t none[2] = {};
        const uint32_t *local = local_kernel_page().words();
        return local ? local : none;
    }();
    return words;
}

uint32_t read_word(unsigned i)
{
    return __atomic_load_n(published_words() + i, __ATOMIC_ACQUIRE);
}

}  // namespace

uint32_t kernel_log_word()
{
    return read_word(log_word_index);
}
uint32_t kernel_platform_word()
{
    return read_word(platform_word_index);
}

uint64_t kernel_clock_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 3 s and 5000999 ns give 3005000 us; the rest below a microsecond is cut off.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

Kernel_page::Kernel_page() : ds_(cap_alloc())
{
    void *addr = nullptr;
    // words_ is set only when both steps succeed; the setters and the destructor test it before
    // touching the page.
    if (mem_alloc(page_size, ds_) == 0 &&
        rm_attach(&addr, page_size, rm_flags::rw | rm_flags::search_addr, ds_) == 0)
        words_ = static_cast<uint32_t *>(addr);
}

Kernel_page::~Kernel_page()
{
    if (words_)
        rm_detach(words_);
    cap_release(ds_);
}

void Kernel_page::set_log_word(uint32_t v)
{
    if (words_)
        std::atomic_ref<uint32_t>(words_[log_word_index]).store(v, std::memory_order_release);
}

void Kernel_page::set_platform_word(uint32_t v)
{
    if (words_)
        std::atomic_ref<uint32_t>(words_[platform_word_index]).store(v, std::memory_order_release);
}

Kernel_page &local_kernel_page()
{
    static auto *page = new Kernel_page;  // outlives every thread
    return *page;
}

}  // namespace plat
