// A frame cut part way, at each of its bytes 1 to 4, by a write that fails
// with EIO (as when a USB serial adapter drops off the bus mid-frame: a shim
// preloaded into the program does it), while PTT is keyed; the line back
// under a new node, relayed byte for byte to skeldavo-sim. The simulator
// drops a part frame after a pause of 100 ms, and its line never carried
// the cut frame's first bytes: it holds nothing, so 00h that completed the
// cut frame by count would begin a frame of their own and push PTT off out
// of place. It acts on PTT off, and on nothing keyed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/harness.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"
#include "testkit/launch.h"

namespace e2e {
namespace {

// How many lines of the simulator's log end in the frame named `name`.
size_t Logged(const std::string& log, const std::string& name) {
  size_t count = 0;
  for (const std::string& line : Lines(ReadWholeFile(log))) {
    count += line.ends_with("  " + name) ? 1 : 0;
  }
  return count;
}

// skeldavo-sim serving a pseudo-terminal of the test's, its log in `log`.
class Simulator {
 public:
  explicit Simulator(const std::string& log) {
    std::string why;
    line_ = testkit::OpenPseudoTerminal(&why);
    if (!line_) {
      ADD_FAILURE() << why;
      return;
    }
    testkit::Program program;
    program.argv = {SKELDAVO_SIM_BINARY, "--device", line_->path, "--log", log};
    program.environment = testkit::CleanEnvironment();
    program.on_terminal = false;
    started_ = StartOrFail(program);
  }
  ~Simulator() {
    if (started_.pid > 0) {
      kill(started_.pid, SIGTERM);
      testkit::Reap(started_.pid, true);
    }
    for (int fd : {started_.output_fd, started_.error_fd}) {
      if (fd >= 0) close(fd);
    }
    if (line_) {
      close(line_->master);
      close(line_->slave);
    }
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The master side of its line, for the relay.
  int Line() const { return line_ ? line_->master : -1; }

 private:
  std::optional<testkit::PseudoTerminal> line_;
  testkit::Started started_;
};

class CutFrameTest : public ::testing::TestWithParam<int> {};

TEST_P(CutFrameTest, TheRadioBehindTheNewNodeActsOnPttOff) {
  const int cut_after = GetParam();
  const TempDir folder("skeldavo-cut");
  const std::string arm = folder.File("cut");
  const std::string log = folder.File("sim.log");
  const std::string trace = folder.File("trace");
  Launch launch;
  launch.arguments = {"--trace", trace};
  launch.port_link = folder.File("radio");
  // Into the program, not into the emulator that runs it in a build for
  // another machine.
  if (testkit::Emulator().empty()) {
    launch.environment["LD_PRELOAD"] = SKELDAVO_CUT_WRITE;
  } else {
    launch.environment["QEMU_SET_ENV"] = std::string("LD_PRELOAD=") + SKELDAVO_CUT_WRITE;
  }
  launch.environment["SKELDAVO_CUT_LINE"] = std::string(kRadioLine);
  launch.environment["SKELDAVO_CUT_FILE"] = arm;
  if (kSanitized) {
    // The shim comes before the sanitizer's runtime in the program.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.environment["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  }
  Session s(launch);
  AnswerAsAQuietRadio(s);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsUp(s) && CountFrames(s, kOpReadSquelch) >= 1; },
                          "the first pass", kLimit));
  s.Press(Key::kF5);
  ASSERT_TRUE(s.WaitUntil([&] { return Shows(s, 10, 6, " TX ", kYellow); }, "TX", kLimit));
  ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOn));

  // The next frame gets `cut_after` bytes onto the line, then the adapter
  // is gone.
  const std::string armed = folder.File("cut.new", std::to_string(cut_after));
  ASSERT_EQ(std::rename(armed.c_str(), arm.c_str()), 0);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  // The write failed. A pseudo-terminal hands on each byte written a moment
  // later, and what still waits then goes with the flush of a line that has
  // gone: of the cut frame's first bytes, some or none may have come.
  EXPECT_TRUE(s.WaitUntil(
      [&] {
        return ReadWholeFile(trace).find(" has gone (writing to it failed: ") != std::string::npos;
      },
      "the trace to say the line has gone", kLimit));
  EXPECT_LE(s.RadioBytes().size() % 5, static_cast<size_t>(cut_after));

  Simulator sim(log);
  ASSERT_TRUE(s.WaitUntil(
      [&] { return ReadWholeFile(log).find("skeldavo-sim serving") != std::string::npos; },
      "the simulator serving its line", kLimit));
  s.NewRadioLine();
  s.RelayRadio(sim.Line());
  EXPECT_TRUE(s.WaitUntil(
      [&] { return Logged(log, "PTT off") >= 1 && Shows(s, 10, 6, " RX ", kBlue) && ShowsUp(s); },
      "the simulator to act on PTT off, and RX", kLimit))
      << ReadWholeFile(log);
  // Its frames found again, CAT off for the cell's OFF.
  EXPECT_TRUE(s.WaitUntil([&] { return Logged(log, "CAT off") == 1; }, "CAT off", kLimit))
      << ReadWholeFile(log);
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  EXPECT_TRUE(s.WaitUntil([&] { return Logged(log, "CAT off") == 2; }, "the end's CAT off", kLimit))
      << ReadWholeFile(log);
  EXPECT_EQ(Logged(log, "PTT on"), 0u) << ReadWholeFile(log);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

INSTANTIATE_TEST_SUITE_P(AtByte, CutFrameTest, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& at) {
                           return std::to_string(at.param);
                         });

}  // namespace
}  // namespace e2e
