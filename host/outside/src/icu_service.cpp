/*
 * Keeps one interrupt capability per number: a bind request stores the one it carries, and raise
 * triggers it. Both take lock_, since they share the map. The object owns the stored capabilities
 * and frees them on replacement and on destruction.
 */
#include "outside/icu_service.h"

#include "platform/cap_alloc.h"
#include "platform/error_codes.h"
#include "platform/irq.h"

namespace outside {
namespace {
constexpr uint32_t op_bind = 0;
}  // namespace

Icu_service::~Icu_service()
{
    for (auto &[n, cap] : irqs_)
        plat::cap_free(cap);
}

int Icu_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    // Items this request does not keep go back to the allocator.
    plat::Cap irq = ios.items() ? ios.item_cap(0) : plat::invalid_cap;
    for (unsigned i = 1; i < ios.items(); ++i)
        plat::cap_free(ios.item_cap(i));
    int r = 0;
    uint32_t op = ios.get_u32();
    uint32_t number = ios.get_u32();
    if (ios.label() != 0)
        r = plat::err::wrong_protocol;
    else if (op != op_bind)
        r = plat::err::unsupported;
    else if (number > max_irq || !irq.is_valid())
        r = plat::err::invalid;
    // The map has not taken the capability over yet, so a refusal must free it here.
    if (r != 0) {
        plat::cap_free(irq);
        return r;
    }
    std::lock_guard g(lock_);
    // If number 5 is already bound, emplace changes nothing and fresh is false; the old capability
    // is then freed and the new one takes its place.
    auto [it, fresh] = irqs_.emplace(number, irq);
    if (!fresh) {
        plat::cap_free(it->second);
        it->second = irq;
    }
    return 0;
}

bool Icu_service::raise(uint32_t number)
{
    std::lock_guard g(lock_);
    auto it = irqs_.find(number);
    // False for a number nobody bound as well as for a trigger that fails.
    return it != irqs_.end() && plat::irq_trigger(it->second) == 0;
}

}  // namespace outside
