// The radio's line in real life, end to end: the port named by a symbolic
// link to a pseudo-terminal, as /dev/serial/by-id names a USB adapter. The
// line is taken away (the radio's end closed) and comes back under a new
// node (the link pointed at a new pseudo-terminal); it stalls (its queue
// kept full and never read) and is read again; and the program's own
// terminal is refused as the port. The radio answers its polls, and keeps
// whatever part of a frame a loss cut: the program must find its frames
// again.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testkit/radio_words.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"
#include "testkit/process_stats.h"

namespace e2e {
namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

// The times the program promises, stretched where everything is slower.
constexpr Clock::duration kOnePass = kStretch * 900ms;  // an idle pass is a little over 0.8 s
constexpr Clock::duration kBackWithin = kStretch * 2s;
constexpr Clock::duration kStallShownWithin = kStretch * 3s;
constexpr Clock::duration kEndWithin = kStretch * 3s;

// The lines on standard error, as the program ends them.
const std::string kPttNote = testkit::kPttNote + "\n";
const std::string kCatNote = testkit::kCatNote + "\n";

// The COMM PORT cell as ShowsLost and ShowsUp read it, in its colours too.
bool ShowsLostInRed(const Session& s) { return ShowsLost(s) && Shows(s, 70, 14, "LOST", kRed); }
bool ShowsUpInBlue(const Session& s) { return ShowsUp(s) && s.Cell(72, 14).foreground == kBlue; }

class LineTest : public ::testing::Test {
 protected:
  // The program on the port by-id/radio, a link to the radio line, after
  // its first pass.
  Session& Start(bool stderr_on_terminal = false) {
    Launch launch;
    launch.port_link = folder_.File("radio");
    launch.stderr_on_terminal = stderr_on_terminal;
    session_ = std::make_unique<Session>(launch);
    Session& s = *session_;
    AnswerAsAQuietRadio(s);
    EXPECT_TRUE(s.WaitUntil(
        [&] {
          return ShowsUpInBlue(s) && s.RowText(10, 54, 2) == "S " &&
                 CountFrames(s, kOpReadSquelch) >= 1;
        },
        "the first pass", kLimit));
    return s;
  }

  // The radio's end closed, and LOST on the screen.
  void TakeTheLineAway() {
    session_->CloseRadio();
    const Clock::time_point taken = Clock::now();
    ASSERT_TRUE(session_->WaitUntil([&] { return ShowsLostInRed(*session_); }, "LOST", kLimit));
    EXPECT_LT(Clock::now() - taken, kOnePass) << "LOST took longer than a pass";
  }

  // A new pseudo-terminal under the link: polls on it, and the cell as drawn.
  void BringTheLineBack() {
    const Clock::time_point back = Clock::now();
    session_->NewRadioLine();
    ASSERT_TRUE(session_->WaitUntil(
        [&] { return ShowsUpInBlue(*session_) && CountFrames(*session_, kOpReadSquelch) >= 1; },
        "the polls on the new line", kLimit));
    EXPECT_LT(Clock::now() - back, kBackWithin) << "the line took long to come back";
  }

  void PressAndWait(Key key, int column, int row, const std::string& text, int colour) {
    Session& s = *session_;
    s.Press(key);
    EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, column, row, text, colour); },
                            "\"" + text + "\" at " + std::to_string(column) + "," +
                                std::to_string(row),
                            kLimit));
  }

  // Presses Esc (or Esc twice) and waits for the end; returns how long it took.
  Clock::duration EndWith(const std::string& keys, int* status) {
    Session& s = *session_;
    const Clock::time_point pressed = Clock::now();
    s.SendKeys(keys);
    s.WaitUntil([&] { return !s.Running(); }, "the program to end", kLimit);
    const Clock::duration took = Clock::now() - pressed;
    *status = s.WaitForExit(kLimit);
    return took;
  }

  TempDir folder_{"skeldavo-line"};
  std::unique_ptr<Session> session_;  // ended before its folder goes
};

// --- Gone, and back under a new node -------------------------------------------

TEST_F(LineTest, GoneLineShowsLostTakesNoCommandAndComesBackUnderANewNode) {
  Session& s = Start();
  TakeTheLineAway();
  // The keys are refused with a bell while nothing can be sent: the program
  // stays responsive, and the cells stay as they were.
  ExpectRefusedWithABell(s, {Key::kF10, Key::kF5});
  EXPECT_TRUE(Shows(s, 3, 6, " OFF ", kBlue));
  EXPECT_TRUE(Shows(s, 10, 6, " RX ", kBlue));
  EXPECT_TRUE(ShowsLostInRed(s));

  BringTheLineBack();
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  // Until then only what a radio reads as CAT on or a poll, wherever its
  // frames start; then CAT off, as the cell shows.
  EXPECT_EQ(CarriedOut(s.RadioFrames()), Frames{Hex(kCatOff)})
      << "frames dropped while the line was lost went out";

  int status = -1;
  EndWith(KeyBytes(Key::kEsc), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(
      s.WaitUntil([&] { return CountFrames(s, kOpCatOff) == 2; }, "CAT off", kStretch * 5s));
  EXPECT_EQ(s.RadioFrames().back(), kCatOff) << "the end's CAT off read whole, and last";
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

TEST_F(LineTest, KeyedWhenLostPttOffIsTheFirstCommandReadOnTheNewLine) {
  Session& s = Start();
  PressAndWait(Key::kF5, 10, 6, " TX ", kYellow);
  ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOn));
  TakeTheLineAway();
  // Refused while lost: the radio may be transmitting, and the cell says so.
  ExpectRefusedWithABell(s, {Key::kF5});
  EXPECT_TRUE(Shows(s, 10, 6, " TX ", kYellow));

  BringTheLineBack();
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 10, 6, " RX ", kBlue); }, "RX", kLimit));
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  EXPECT_EQ(CarriedOut(s.RadioFrames()), (Frames{Hex(Frame(kOpPttOff)), Hex(kCatOff)}));
  EXPECT_FALSE(s.Radio().Keyed());
  int status = -1;
  EndWith(KeyBytes(Key::kEsc), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

TEST_F(LineTest, LostWhileAnEntryIsOpenTheTypingGoesOn) {
  Session& s = Start();
  s.Press(Key::kF2);
  s.SendKeys("14");
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(10, 3, 9) == "14       "; }, "the entry", kLimit));
  TakeTheLineAway();
  // The cursor is where the typing goes on, in the entry.
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorPosition(), std::make_pair(5, 10));
  s.SendKeys("6.52");
  // Enter while the line is lost is refused: the value from before the
  // entry is back.
  s.Press(Key::kEnter);
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 3, 10, "145.00000", kBlue); }, "145.00000",
                          kLimit));
  EXPECT_TRUE(ShowsLostInRed(s));

  // Nothing of the refused entry goes out later.
  BringTheLineBack();
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  EXPECT_EQ(CarriedOut(s.RadioFrames()), Frames{Hex(kCatOff)});
  for (const std::string& frame : s.RadioFrames()) {
    EXPECT_NE(static_cast<uint8_t>(frame[4]), kOpSetFrequency);
  }
}

// --- Ending while the line is lost ---------------------------------------------

struct EscCase {
  const char* name;
  int escs;
  // From the first Esc to the end; the main loop takes a key at the end of
  // its pass, up to one pass after it is pressed.
  Clock::duration at_least;
  Clock::duration at_most;
};

void PrintTo(const EscCase& c, std::ostream* out) { *out << c.name; }

class LineEscTest : public LineTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(LineEscTest, EscWhileLostWithPttKeyedEndsAndSaysTheRadioMayTransmit) {
  const EscCase& c = GetParam();
  Session& s = Start();
  PressAndWait(Key::kF5, 10, 6, " TX ", kYellow);
  ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOn));
  TakeTheLineAway();

  std::string keys;
  for (int i = 0; i < c.escs; ++i) keys += KeyBytes(Key::kEsc);
  int status = -1;
  const Clock::duration took = EndWith(keys, &status);
  EXPECT_EQ(status, 0);
  EXPECT_GE(took, c.at_least);
  EXPECT_LE(took, c.at_most);
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  RecordProperty("ms_from_esc_to_the_end", static_cast<int>(took_ms));
  EXPECT_EQ(s.StderrBesidesSilentRadio(), kPttNote);
  const termios settings = s.TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
}

INSTANTIATE_TEST_SUITE_P(
    Escs, LineEscTest,
    ::testing::Values(
        // Waits 2 s for the line, so that PTT off could go out.
        EscCase{"OneWaitsForTheLine", 1, 1900ms, kEndWithin + kOnePass},
        EscCase{"SecondEndsAtOnce", 2, 0ms, kOnePass + kStretch * 300ms}),
    [](const ::testing::TestParamInfo<EscCase>& c) { return std::string(c.param.name); });

// On the terminal, the line after the screen starts on a line of its own:
// after Ctrl-C's message on the bottom row, a line end comes first.
TEST_F(LineTest, TheWordAfterCtrlCsMessageStartsOnALineOfItsOwn) {
  Session& s = Start(/*stderr_on_terminal=*/true);
  PressAndWait(Key::kF5, 10, 6, " TX ", kYellow);
  TakeTheLineAway();
  int status = -1;
  EndWith(KeyBytes(Key::kCtrlC), &status);
  EXPECT_EQ(status, 0);
  int message_row = 0;
  for (int row = 1; row <= 25; ++row) {
    if (s.RowText(row, 1, 27) == "Program terminated by user.") message_row = row;
  }
  ASSERT_GT(message_row, 0) << s.ScreenDump();
  ASSERT_LT(message_row, 25) << s.ScreenDump();
  EXPECT_EQ(s.RowText(message_row, 28), std::string(53, ' ')) << s.ScreenDump();
  EXPECT_EQ(s.RowText(message_row + 1, 1, 40), "skeldavo: the line to the radio was lost")
      << s.ScreenDump();
}

// --- Stalled --------------------------------------------------------------------

TEST_F(LineTest, StalledLineShowsLostAndEscEndsSayingCatOffWasMissed) {
  Session& s = Start();
  PressAndWait(Key::kF10, 3, 6, " ON ", kYellow);
  ASSERT_TRUE(s.WaitUntil([&] { return CountFrames(s, kOpCatOn) == 1; }, "CAT on", kLimit));
  ASSERT_TRUE(StopReadingBetweenFrames(s));
  s.KeepRadioQueueFull();
  const Clock::time_point full = Clock::now();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLostInRed(s); }, "LOST", kLimit));
  EXPECT_LT(Clock::now() - full, kStallShownWithin);

  int status = -1;
  const Clock::duration took = EndWith(KeyBytes(Key::kEsc), &status);
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, kEndWithin);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), kCatNote) << "raw: " << s.Stderr();
}

TEST_F(LineTest, StalledLineReadAgainIsBackAndNothingQueuedBeforeArrives) {
  Session& s = Start();
  ASSERT_TRUE(StopReadingBetweenFrames(s));
  const size_t read_before = s.RadioFrames().size();
  // The first 4 KB that wait on a pseudo-terminal are in its reader's own
  // line discipline, which no flush from the program's side reaches: the
  // test's filler takes that place. AQS on then waits behind it.
  s.QueueFiller(8192);
  PressAndWait(Key::kF8, 27, 6, " ON ", kYellow);
  s.KeepRadioQueueFull();
  const Clock::time_point full = Clock::now();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLostInRed(s); }, "LOST", kLimit));
  EXPECT_LT(Clock::now() - full, kStallShownWithin);

  const Clock::time_point drained = Clock::now();
  s.ResumeReadingRadio();
  ASSERT_TRUE(s.WaitUntil(
      [&] { return ShowsUpInBlue(s) && s.RadioFrames().size() >= read_before + 2; }, "back",
      kLimit));
  EXPECT_LT(Clock::now() - drained, kBackWithin);
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  EXPECT_EQ(CarriedOut(s.RadioFrames(), read_before), Frames{Hex(kCatOff)})
      << "what waited before the stall went out";
  EXPECT_EQ(CountFrames(s, kOpAqsOn), 0u);

  int status = -1;
  EndWith(KeyBytes(Key::kEsc), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(
      s.WaitUntil([&] { return CountFrames(s, kOpCatOff) == 2; }, "CAT off", kStretch * 5s));
  EXPECT_EQ(s.RadioFrames().back(), kCatOff) << "the end's CAT off read whole, and last";
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

// --- What it costs ----------------------------------------------------------------

TEST_F(LineTest, LostLineCostsNoMoreCpuThanIdle) {
#ifdef SKELDAVO_TEST_EMULATED
  GTEST_SKIP() << "under the emulator the CPU time counts the emulator's own work on each try "
                  "of the line, which the build for this machine does not do";
#endif
  Session& s = Start();
  auto cpu_over_five_seconds = [&] {
    const double before = testkit::CpuSeconds(s.Pid());
    const Clock::time_point until = Clock::now() + 5s;
    s.WaitUntil([&] { return Clock::now() >= until; }, "five seconds", kStretch * 10s);
    return (testkit::CpuSeconds(s.Pid()) - before) * 1e3;  // ms
  };
  const double idle_ms = cpu_over_five_seconds();
  // Gone for good: the link names nothing, and the program tries it once a
  // second.
  TakeTheLineAway();
  const double lost_ms = cpu_over_five_seconds();
  ASSERT_GE(idle_ms, 0);
  ASSERT_GE(lost_ms, 0);
  RecordProperty("cpu_us_over_5s_idle", static_cast<int>(idle_ms * 1000));
  RecordProperty("cpu_us_over_5s_lost", static_cast<int>(lost_ms * 1000));
  std::printf("CPU over 5 s: idle %.3f ms, line lost %.3f ms\n", idle_ms, lost_ms);
  // The millisecond of slack is stretched as the time margins are: under the
  // sanitizers every wake-up costs several times what it does in the build
  // that is shipped.
  EXPECT_LE(lost_ms, idle_ms * 1.25 + 1.0 * kStretch);
  EXPECT_TRUE(ShowsLostInRed(s));
}

// --- The program's own terminal -----------------------------------------------------

class LineOwnTerminalTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LineOwnTerminalTest, IsRefusedBeforeAnythingIsDrawnOrSent) {
  Launch launch;
  launch.port = GetParam();
  Session s(launch);
  EXPECT_EQ(s.WaitForExit(kLimit), 1);
  EXPECT_EQ(s.Stderr(), std::string("skeldavo: cannot use ") + GetParam() +
                            " for the radio: it is this program's own terminal\n");
  EXPECT_EQ(s.TerminalBytes(), "") << "something was drawn";
  EXPECT_EQ(s.RadioBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Ports, LineOwnTerminalTest,
                         ::testing::Values("/dev/tty", "/proc/self/fd/0", "/proc/self/fd/1"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.index == 0 ? "DevTty"
                                              : p.index == 1 ? "StandardInput"
                                                             : "StandardOutput");
                         });

}  // namespace
}  // namespace e2e
