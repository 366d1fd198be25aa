// Interrupt objects.
#include <gtest/gtest.h>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/irq.h"

namespace {

using namespace plat;

TEST(Irq, TriggersSinceTheLastWakeUpCollapse) {
  Cap irq = cap_alloc();
  ASSERT_EQ(factory_create_irq(env().factory(), irq).label(), 0);
  EXPECT_EQ(irq_trigger(irq), 0);
  EXPECT_EQ(irq_trigger(irq), 0);
  EXPECT_EQ(irq_wait(irq, Timeout::ms(100)), 0);
  EXPECT_EQ(irq_wait(irq, Timeout::ms(10)), ipc_failure(ipc_err::rcv_timeout));
  cap_release(irq);
  EXPECT_EQ(irq_trigger(irq), -22);
}

}  // namespace
