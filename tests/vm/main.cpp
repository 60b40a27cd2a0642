// The vm tests share one guest per test process: booted by the first test
// that needs it, shut down after the last, its files kept when a test failed.
#include <gtest/gtest.h>

#include "vm/guest.h"

namespace {

class SharedGuest : public ::testing::Environment {
 public:
  void TearDown() override {
    vm::Guest::EndShared(!::testing::UnitTest::GetInstance()->Passed());
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SharedGuest);
  return RUN_ALL_TESTS();
}
