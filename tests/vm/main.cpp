// The vm tests share one guest per test process: booted by the first test
// that needs it, shut down after the last, its files kept when a test failed
// or SKELDAVO_VM_KEEP is set.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "vm/guest.h"

namespace {

class SharedGuest : public ::testing::Environment {
 public:
  void TearDown() override {
    vm::Guest::EndShared(!::testing::UnitTest::GetInstance()->Passed() ||
                         std::getenv("SKELDAVO_VM_KEEP") != nullptr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A QEMU that has died must fail the test that writes to it, with what
  // its log says, not end this process at the first write to its sockets:
  // writes give EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SharedGuest);
  return RUN_ALL_TESTS();
}
