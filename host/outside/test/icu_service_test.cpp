/*
 * Tests binding interrupt objects to numbers at the interrupt service and raising them. A client
 * binds through the served gate, the device side calls raise on the service object directly, and
 * the test waits on the interrupt to see whether it was delivered.
 */
#include "outside/icu_service.h"

#include <gtest/gtest.h>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/irq.h"
#include "served.h"

namespace {

using namespace outside;

plat::Cap make_irq()
{
    plat::Cap irq = plat::cap_alloc();
    EXPECT_EQ(plat::factory_create_irq(plat::env().factory(), irq).label(), 0);
    return irq;
}

int bind(outside_test::Served &icu, uint32_t number, plat::Cap irq, uint32_t op = 0)
{
    auto ios = outside_test::words({op, number});
    // Without a valid capability the message carries just its two words, which is how the refusal
    // of a missing interrupt is tested.
    if (irq.is_valid())
        ios.put_cap(irq, plat::rights::all);
    return icu.call(ios).label();
}

TEST(Icu_service, ABoundInterruptIsRaised)
{
    Icu_service icu;
    outside_test::Served served(icu, 1);
    plat::Cap irq = make_irq();
    EXPECT_FALSE(icu.raise(77));
    ASSERT_EQ(bind(served, 77, irq), 0);
    EXPECT_TRUE(icu.raise(77));
    EXPECT_EQ(plat::irq_wait(irq, plat::Timeout::ms(5000)), 0);
    EXPECT_FALSE(icu.raise(78));

    // A second bind of the number replaces the first.
    plat::Cap other = make_irq();
    ASSERT_EQ(bind(served, 77, other), 0);
    EXPECT_TRUE(icu.raise(77));
    EXPECT_EQ(plat::irq_wait(other, plat::Timeout::ms(5000)), 0);
    // The replaced interrupt must stay silent. This wait is expected to run out, so it is kept
    // short.
    EXPECT_NE(plat::irq_wait(irq, plat::Timeout::ms(50)), 0);
    plat::cap_release(irq);
    plat::cap_release(other);
}

TEST(Icu_service, Refusals)
{
    Icu_service icu;
    outside_test::Served served(icu, 1);
    plat::Cap irq = make_irq();
    EXPECT_EQ(bind(served, 77, plat::invalid_cap), -22);
    EXPECT_EQ(bind(served, Icu_service::max_irq + 1, irq), -22);
    EXPECT_EQ(bind(served, 77, irq, 1), -38);
    // None of the refused requests may have left a binding behind.
    EXPECT_FALSE(icu.raise(77));
    plat::cap_release(irq);
}

}  // namespace
