// The device's RAM: one sparse memory file over a physical range, with the
// secure ranges the normal world's mapping service refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "board/device_config.h"
#include "outside/phys_memory.h"

namespace board {

class Nw_ram final : public outside::Phys_memory {
public:
    // Null when the memory file cannot be made.
    static std::unique_ptr<Nw_ram> create(const Phys_range &ram, std::vector<Phys_range> secure);
    ~Nw_ram() override;
    Nw_ram(const Nw_ram &) = delete;
    Nw_ram &operator=(const Nw_ram &) = delete;

    std::optional<outside::Phys_window> window(uint64_t pa, uint64_t size, bool non_secure) const override;

    // Copies between RAM at physical address pa and the buffer; false (and
    // nothing copied) when the range is not all RAM.
    bool read(uint64_t pa, std::span<uint8_t> out) const;
    bool write(uint64_t pa, std::span<const uint8_t> in);

    const Phys_range &range() const { return ram_; }
    // Whether any byte of the range is secure.
    bool is_secure(uint64_t pa, uint64_t size) const;

private:
    Nw_ram(int fd, const Phys_range &ram, std::vector<Phys_range> secure);
    int fd_;
    Phys_range ram_;
    std::vector<Phys_range> secure_;
};

}  // namespace board
