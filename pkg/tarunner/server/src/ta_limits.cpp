/*
 * Derives a TA's factory limits from its manifest and keeps one memory quota for all TAs, in an
 * atomic so that it can be changed while other threads read it.
 */
#include "ta_limits.h"

#include <atomic>

#include "portico/smc_ids.h"

namespace VraLoader {
namespace {

// 64 << 20 is 67,108,864 bytes, or 64 MiB.
constexpr uint64_t default_quota = 64u << 20;

std::atomic<uint64_t> quota{default_quota};

}  // namespace

plat::Factory_limits ta_factory_limits(const ta_manifest &m)
{
    plat::Factory_limits l{plat::factory_makes::gate | plat::factory_makes::smc,
                           {portico::smc_id::random_word}};
    if (m.ta_type == ta_type_driver)
        l.makes |= plat::factory_makes::irq;
    return l;
}

uint64_t ta_memory_quota()
{
    return quota.load();
}

void set_ta_memory_quota(uint64_t bytes)
{
    quota.store(bytes);
}

}  // namespace VraLoader
