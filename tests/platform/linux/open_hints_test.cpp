// The hints of a port that cannot be opened, each true for its case: who
// may use the device by its owner, group and mode, and what
// /dev/serial/by-id/ holds when it is not there.
#include "platform/linux/open_hints.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

constexpr uid_t kUser = 1000;
constexpr gid_t kUsersGroup = 1000;
constexpr gid_t kDialout = 20;
// Mode 0660 lets the owner root and the group dialout read and write, and gives others nothing, so
// for kUser the group decides.
const NodeAccess kDialoutNode{0, kDialout, 0660, "root", "dialout"};

// In each user, the first group list holds the groups the user belongs to and the second those of
// the running login. With dialout in the first alone the hint is to log in again; with it in
// neither, usermod; with it in both there is no hint. Mode 0640 denies the group writing, so even
// a member is told that only root may use the node. A group with an empty name is shown by its
// number, as 4321 is.
TEST(PermissionHint, FromTheNodesOwnerGroupAndMode) {
  const struct {
    const char* name;
    NodeAccess node;
    UserAccess user;
    std::string hint;
  } cases[] = {
      {"NotInTheGroup", kDialoutNode, {kUser, {kUsersGroup}, {kUsersGroup}},
       "; it is for the group dialout (root:dialout, mode 0660), which you are not in: sudo "
       "usermod -aG dialout $USER, then log in again"},
      {"InTheGroupButNotInThisLogin", kDialoutNode, {kUser, {kUsersGroup, kDialout}, {kUsersGroup}},
       "; you are in the group dialout (root:dialout, mode 0660), but this login started before "
       "you were: log in again (id -nG shows the groups it has)"},
      {"AnotherGroupNamedAsItIs", {0, 18, 0660, "root", "uucp"}, {kUser, {kUsersGroup}, {kUsersGroup}},
       "; it is for the group uucp (root:uucp, mode 0660), which you are not in: sudo usermod "
       "-aG uucp $USER, then log in again"},
      {"InTheGroupAndThisLogin", kDialoutNode, {kUser, {kDialout}, {kDialout}}, ""},
      {"RootsAlone", {0, 0, 0600, "root", "root"}, {kUser, {kUsersGroup, kDialout}, {kDialout}},
       "; only root may use it (root:root, mode 0600): a udev rule can give it a group, such as "
       "dialout, with MODE=\"0660\""},
      {"GroupWithoutWrite", {0, kDialout, 0640, "root", "dialout"}, {kUser, {kDialout}, {kDialout}},
       "; only root may use it (root:dialout, mode 0640): a udev rule can give it a group, such "
       "as dialout, with MODE=\"0660\""},
      {"AnotherUsers", {1001, 1001, 0600, "ann", "ann"}, {kUser, {kUsersGroup}, {kUsersGroup}},
       "; only ann may use it (ann:ann, mode 0600)"},
      {"YoursWithoutRights", {kUser, 5, 0000, "me", "tty"}, {kUser, {kUsersGroup}, {kUsersGroup}},
       "; it is yours (me:tty, mode 0000), but its mode lets you neither read nor write it: chmod "
       "u+rw it"},
      {"UnnamedGroup", {0, 4321, 0660, "root", ""}, {kUser, {kUsersGroup}, {kUsersGroup}},
       "; it is for the group 4321 (root:4321, mode 0660), which you are not in: sudo usermod "
       "-aG 4321 $USER, then log in again"},
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionHint(c.node, c.user), c.hint) << c.name;
}

// A fresh temporary directory takes the place of /dev in each test, so the devices of the machine
// running it cannot change the hints.
class NoSuchDevice : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/skeldavo-dev-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dev_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dev_); }

  // The node is a plain file. The link's target is relative to the link's own directory: from
  // serial/by-id, ../../ttyUSB1 leads back to ttyUSB1 directly under dev_. Existing directories
  // are no error, so a test can call this repeatedly.
  void Adapter(const std::string& name, const std::string& node) {
    std::filesystem::create_directories(dev_ + "/serial/by-id");
    std::ofstream(dev_ + "/" + node).put('\n');
    std::filesystem::create_symlink("../../" + node, dev_ + "/serial/by-id/" + name);
  }

  std::string dev_;
};

TEST_F(NoSuchDevice, SaysThatNoAdapterIsPluggedIn) {
  EXPECT_EQ(NoSuchDeviceHint("/dev/ttyUSB0", dev_),
            "; " + dev_ + "/serial/by-id/ names no USB serial adapter: none is plugged in");
}

// The adapters are made in the opposite order to the one expected: the hint lists them by link
// name, "usb-1" before "usb-F", although their nodes then run ttyUSB2, ttyUSB1.
TEST_F(NoSuchDevice, NamesTheAdaptersByIdAndTheirNodes) {
  Adapter("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1");
  Adapter("usb-1a86_USB_Serial-if00-port0", "ttyUSB2");
  EXPECT_EQ(NoSuchDeviceHint("/dev/ttyUSB0", dev_),
            "; " + dev_ + "/serial/by-id/ has usb-1a86_USB_Serial-if00-port0 (ttyUSB2), " +
                "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (ttyUSB1)");
}

TEST_F(NoSuchDevice, ANameWithoutDevThatIsThereIsAskedAbout) {
  Adapter("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  EXPECT_EQ(NoSuchDeviceHint("ttyUSB0", dev_),
            "; did you mean " + dev_ + "/ttyUSB0?; " + dev_ +
                "/serial/by-id/ has usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (ttyUSB0)");
  // No ttyUSB7 exists under dev_, so the hint must not suggest it.
  EXPECT_EQ(NoSuchDeviceHint("ttyUSB7", dev_).find("did you mean"), std::string::npos);
}

}  // namespace
}  // namespace platform
