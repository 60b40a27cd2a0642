// The terminal given back on a real pseudo-terminal, the test holding the
// master as the terminal would: every path (the end and a stop, which share
// one routine; the last resort of the fault handlers and exit(); a hang-up)
// leaves the same settings and ends with the same bytes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/emergency_restore.h"
#include "platform/linux/terminal_output.h"
#include "platform/linux/terminal_session.h"

namespace {

using platform::TerminalSession;
using Clock = TerminalSession::Clock;

const std::string kRestore = "\x1b[0m\x1b[?25h";
const std::string kScreen = "\x1b[1;1H\x1b[44mscreen";
const std::string kLastScreen = "\x1b[25;1H\x1b[33mlast";

// What the terminal has been sent, all of it that is there now.
std::string ReadAll(int master) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) != 1) return bytes;
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

enum class Path { kEnd, kLastResort, kHangUp, kNothingDrawn };

struct RestoreCase {
  const char* name;
  Path path;
  std::string expected;  // after the screen drawn, if any
};

// A terminal taken raw by the session, as the program takes it.
class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    const termios raw = platform::RawMode(found_);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    session_ = std::make_unique<TerminalSession>(
        slave_, found_, std::make_unique<platform::TerminalOutput>(slave_));
  }
  void TearDown() override {
    platform::DisarmEmergencyRestore();
    session_.reset();
    close(slave_);
    close(master_);
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  std::unique_ptr<TerminalSession> session_;
};

class TerminalRestore : public TerminalOnPty, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(TerminalRestore, LeavesTheSettingsFoundAndEndsWithTheSameBytes) {
  const RestoreCase& c = GetParam();
  if (c.path != Path::kNothingDrawn) session_->Draw(kScreen);
  switch (c.path) {
    case Path::kEnd:
    case Path::kNothingDrawn:
      session_->GiveBack(kLastScreen, Clock::now() + std::chrono::seconds(1));
      break;
    case Path::kLastResort:
      platform::RestoreTerminalNow();
      break;
    case Path::kHangUp:
      session_->HangUp();
      session_->GiveBack(kLastScreen, Clock::now() + std::chrono::seconds(1));
      break;
  }
  // Nothing gives the terminal back twice: the last resort is disarmed by
  // the ordinary paths and by itself. (After it, the process is dying.)
  platform::RestoreTerminalNow();
  if (c.path != Path::kLastResort) session_->GiveBack(kLastScreen, Clock::now() + std::chrono::seconds(1));

  EXPECT_EQ(ReadAll(master_), (c.path == Path::kNothingDrawn ? "" : kScreen) + c.expected);
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, found_.c_lflag);
  EXPECT_EQ(now.c_iflag, found_.c_iflag);
  EXPECT_EQ(now.c_oflag, found_.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], found_.c_cc[VMIN]);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TerminalRestore,
    ::testing::Values(RestoreCase{"TheEndOrAStop", Path::kEnd, kLastScreen + kRestore},
                      RestoreCase{"TheLastResort", Path::kLastResort, kRestore},
                      RestoreCase{"AHangUpWithTheTerminalStillThere", Path::kHangUp, kRestore},
                      // A run refused at start: the terminal as it was, untouched.
                      RestoreCase{"NothingDrawn", Path::kNothingDrawn, ""}),
    [](const ::testing::TestParamInfo<RestoreCase>& c) { return std::string(c.param.name); });

// A stop gives the terminal back and a continue takes it again: the last
// resort is armed again with it, and gives back the same.
TEST_F(TerminalOnPty, TakenAgainAfterAStopTheLastResortGivesTheSameBack) {
  session_->Draw(kScreen);
  session_->GiveBack(kLastScreen, Clock::now() + std::chrono::seconds(1));
  session_->Take();
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  platform::RestoreTerminalNow();
  EXPECT_EQ(ReadAll(master_), kScreen + kLastScreen + kRestore + kRestore);
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, found_.c_lflag);
}

// A terminal that hung up but takes nothing (nobody reads it) does not hold
// the end: the reset is offered once, without waiting for the deadline.
TEST_F(TerminalOnPty, AHangUpDoesNotWaitForATerminalThatTakesNothing) {
  const std::string full(1 << 20, 'x');
  session_->Draw(full);
  session_->HangUp();
  const Clock::time_point asked = Clock::now();
  session_->GiveBack(kLastScreen, asked + std::chrono::seconds(60));
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(30));
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, found_.c_lflag);
}

}  // namespace
