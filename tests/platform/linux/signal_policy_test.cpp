// The signals' names that the trace's last line gives.
#include "platform/linux/signal_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(SignalName, TheClassicSignalsByNameTheRealTimeOnesWithout) {
  EXPECT_EQ(platform::SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(platform::SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(platform::SignalName(SIGUSR1), "SIGUSR1");
  EXPECT_EQ(platform::SignalName(SIGRTMIN + 1), "");
}

}  // namespace
