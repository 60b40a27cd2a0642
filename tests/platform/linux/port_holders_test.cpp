// Who else holds the serial device: processes found by the device's number
// (whatever path they opened it by), the far end of the same
// pseudo-terminal left out.
#include "platform/linux/port_holders.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform {
namespace {

class PortHoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    path_ = ttyname(slave_);
    struct stat node {};
    ASSERT_EQ(fstat(slave_, &node), 0);
    device_ = node.st_rdev;
  }
  void TearDown() override {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // A process named `name` that holds what `keep_master` and `open_slave`
  // say: the slave as this process holds it, or opened anew by `path`.
  pid_t Holder(const char* name, bool keep_master, bool keep_slave, const std::string& path = "") {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_NAME, name);
      if (!keep_master) close(master_);
      if (!keep_slave) close(slave_);
      if (!path.empty() && open(path.c_str(), O_RDWR | O_NOCTTY) < 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    children_.push_back(child);
    return child;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  dev_t device_ = 0;
  std::vector<pid_t> children_;
};

TEST_F(PortHoldersTest, NamesTheOthersOnTheDeviceButNotItsFarEnd) {
  EXPECT_TRUE(PortHolders(device_).empty()) << "this process holds both ends: it is not named";
  Holder("far-end", true, true);  // a test's radio: the master, and the slave held too
  Holder("master-only", true, false);
  Holder("elsewhere", false, false);
  const pid_t reader = Holder("reader", false, true);
  const std::string link = "/tmp/skeldavo-holders-" + std::to_string(getpid());
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  const pid_t by_link = Holder("by-link", false, false, link);
  unlink(link.c_str());

  EXPECT_EQ(PortHolders(device_), (std::vector<PortHolder>{{reader, "reader"}, {by_link, "by-link"}}));
  EXPECT_EQ(PortHoldersOf(path_), PortHolders(device_));
  EXPECT_EQ(HoldersNote("/dev/ttyUSB0", PortHolders(device_)),
            "/dev/ttyUSB0 is open in processes " + std::to_string(reader) + " (reader) and " +
                std::to_string(by_link) + " (by-link) too: it may be taking the radio's answers");
}

TEST(HoldersNote, OneTwoOrMore) {
  EXPECT_EQ(HoldersNote("/dev/ttyS0", {}), "");
  EXPECT_EQ(HoldersNote("/dev/ttyS0", {{4711, "cat"}}),
            "/dev/ttyS0 is open in process 4711 (cat) too: it may be taking the radio's answers");
  EXPECT_EQ(HoldersNote("/dev/ttyS0", {{1, "a"}, {2, "b"}, {3, "c\x1b"}}),
            "/dev/ttyS0 is open in processes 1 (a), 2 (b) and 3 (c\\e) too: it may be taking the "
            "radio's answers");
}

}  // namespace
}  // namespace platform
