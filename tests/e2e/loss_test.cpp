// After any loss of the radio's line the transmitter is off, end to end: the
// line stalled until LOST and drained, or gone and back under a new node,
// or stalled across a stop by job control; a lost line takes no command;
// Ctrl-C goes before the keys typed ahead of it; and SIGQUIT with the line
// lost says that the radio may still be transmitting. The radio answers its
// polls and keeps whatever part of a frame a loss cut.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testkit/radio_words.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// The times the program promises, stretched where everything is slower.
constexpr Clock::duration kOnePass = kStretch * 900ms;
// The stop's wait for the line, and what it takes besides.
constexpr Clock::duration kStopWithin = kStretch * 2s + kOnePass;
constexpr Clock::duration kCtrlCEndsWithin = kStretch * 2s;

using testkit::kPttNote;
const std::string kPttOn = Frame(kOpPttOn);
const std::string kPttOff = Frame(kOpPttOff);

// What the radio carried out from frame `from` on, CAT on and the polls
// aside, in the form of Hex().
Frames CommandsFrom(const Session& s, size_t from) { return CarriedOut(s.RadioFrames(), from); }

class LossTest : public ::testing::Test {
 protected:
  // The program on the port by-id/radio, a link to the radio line, after
  // its first pass.
  Session& Start() {
    Launch launch;
    launch.port_link = folder_.File("radio");
    session_ = std::make_unique<Session>(launch);
    Session& s = *session_;
    AnswerAsAQuietRadio(s);
    EXPECT_TRUE(s.WaitUntil([&] { return ShowsUp(s) && CountFrames(s, kOpReadSquelch) >= 1; },
                            "the first pass", kLimit));
    return s;
  }

  // CAT on and PTT on, both read by the radio, and the program shown so.
  void KeyTheRadio() {
    Session& s = *session_;
    s.Press(Key::kF10);
    ASSERT_TRUE(s.WaitUntil([&] { return CountFrames(s, kOpCatOn) == 1; }, "CAT on", kLimit));
    s.Press(Key::kF5);
    ASSERT_TRUE(s.WaitUntil(
        [&] { return CountFrames(s, kOpPttOn) == 1 && Shows(s, 10, 6, " TX ", kYellow); },
        "PTT on, and TX", kLimit));
    ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOn));
  }

  // The line stops taking bytes between two frames, its queue held full,
  // until the program calls it lost.
  void StallTheLine() {
    Session& s = *session_;
    ASSERT_TRUE(StopReadingBetweenFrames(s));
    s.KeepRadioQueueFull();
    ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  }

  TempDir folder_{"skeldavo-loss"};
  std::unique_ptr<Session> session_;  // ended before its folder goes
};

// --- Back from a loss, unkeyed -------------------------------------------------

TEST_F(LossTest, StalledUntilLostThenDrainedPttOffIsTheFirstCommandAndTheCellReadsRx) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  StallTheLine();
  if (HasFatalFailure()) return;
  const size_t before = s.RadioFrames().size();
  s.ResumeReadingRadio();
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        return ShowsUp(s) && Shows(s, 10, 6, " RX ", kBlue) && CountFrames(s, kOpPttOff) >= 1 &&
               CountFrames(s, kOpReadSquelch) >= 2 + before / 2;
      },
      "back, PTT off and RX", kLimit));
  // What the far end held from before the stall may come first; the first
  // command the radio reads once the line is back is PTT off, and nothing
  // keys it.
  const Frames commands = CommandsFrom(s, before);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), Hex(kPttOff)) << ::testing::PrintToString(commands);
  EXPECT_EQ(CountFrames(s, kOpPttOn), 1u);
  EXPECT_FALSE(s.Radio().Keyed());
  // The search for the radio's frames is over (the CAT cell shows ON: no
  // CAT off follows it), and found them: the end says nothing.
  ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOff));
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

TEST_F(LossTest, GoneAndBackUnderANewNodePttOffIsTheFirstCommandRead) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  s.CloseRadio();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  EXPECT_TRUE(Shows(s, 10, 6, " TX ", kYellow)) << "the radio may be transmitting";
  s.NewRadioLine();
  ASSERT_TRUE(s.WaitUntil(
      [&] { return ShowsUp(s) && Shows(s, 10, 6, " RX ", kBlue) && s.RadioFrames().size() >= 3; },
      "back, and RX", kLimit));
  const Frames commands = CommandsFrom(s, 0);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), Hex(kPttOff)) << ::testing::PrintToString(commands);
  EXPECT_EQ(CountFrames(s, kOpPttOn), 0u);
  EXPECT_FALSE(s.Radio().Keyed());
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
}

// --- F5 to unkey as the line is held -------------------------------------------------

// The line held just before PTT off leaves: it cannot go, the stall finds it
// cut, and for the whole loss the PTT cell and the window title keep TX, as
// the radio may be transmitting; back, PTT off is the first command read.
// The main loop takes a key after a pass's Read S-meter and its wait: the
// line is held just after one, and F5 pressed at once, so that PTT off is
// the first frame that the line refuses.
TEST_F(LossTest, UnkeyedAsTheLineIsHeldTxStaysWhileLostAndPttOffGoesFirstWhenBack) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  const size_t smeters = CountFrames(s, kOpReadSMeter);
  ASSERT_TRUE(s.WaitUntil(
      [&] { return CountFrames(s, kOpReadSMeter) > smeters && s.RadioBytes().size() % 5 == 0; },
      "a Read S-meter", kLimit));
  s.StopReadingRadio();
  s.KeepRadioQueueFull();
  s.Press(Key::kF5);
  const size_t before = s.RadioFrames().size();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  auto keeps_tx = [&] {
    return Shows(s, 10, 6, " TX ", kYellow) && TitleSays(s, "TX") && TitleSays(s, "LOST");
  };
  EXPECT_TRUE(s.WaitUntil(keeps_tx, "TX in the cell, TX and LOST in the title", kLimit))
      << ::testing::PrintToString(TitleWords(s));
  // Through more than a pass of the lost line.
  const Clock::time_point until = Clock::now() + kOnePass;
  bool kept = true;
  s.WaitUntil(
      [&] {
        kept = kept && keeps_tx();
        return Clock::now() >= until;
      },
      "a pass while lost", kLimit);
  EXPECT_TRUE(kept) << "TX went while the line was lost";

  s.ResumeReadingRadio();
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        return ShowsUp(s) && Shows(s, 10, 6, " RX ", kBlue) && !CommandsFrom(s, before).empty();
      },
      "back, RX, and a command read", kLimit));
  EXPECT_EQ(CommandsFrom(s, before).front(), Hex(kPttOff))
      << ::testing::PrintToString(CommandsFrom(s, before));
  EXPECT_FALSE(s.Radio().Keyed());
  EXPECT_TRUE(s.WaitUntil([&] { return !TitleSays(s, "TX") && !TitleSays(s, "LOST"); },
                          "the title without TX and LOST", kLimit))
      << ::testing::PrintToString(TitleWords(s));
  ASSERT_TRUE(WaitForFrameShownRead(s, kOpPttOff));
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

// --- No command while the line is lost --------------------------------------------

TEST_F(LossTest, WhileLostF10AndF5RingAndChangeNothingAndAnEntrysEnterLeavesTheFrequency) {
  Session& s = Start();
  s.CloseRadio();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  ExpectRefusedWithABell(s, {Key::kF10, Key::kF5});
  EXPECT_TRUE(Shows(s, 3, 6, " OFF ", kBlue));
  EXPECT_TRUE(Shows(s, 10, 6, " RX ", kBlue));
  const int bells = s.Terminal().Bells();
  s.Press(Key::kF2);
  s.SendKeys("146.52");
  s.Press(Key::kEnter);
  EXPECT_TRUE(s.WaitUntil([&] { return s.Terminal().Bells() > bells; }, "the bell", kLimit));
  EXPECT_TRUE(s.WaitUntil([&] { return s.RowText(10, 3, 9) == "145.00000" && !s.CursorVisible(); },
                          "145.00000 again", kLimit));

  s.NewRadioLine();
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  EXPECT_EQ(CommandsFrom(s, 0), Frames{Hex(kCatOff)}) << "a refused command went out";
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
}

// --- Ctrl-C before the keys typed ahead ------------------------------------------

TEST_F(LossTest, CtrlCAfterTwentyF6EndsAtOnceWithPttOff) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += KeyBytes(Key::kF6);
  s.SendKeys(keys + KeyBytes(Key::kCtrlC));
  const Clock::time_point typed = Clock::now();
  EXPECT_TRUE(s.WaitUntil([&] { return !s.Running(); }, "the end", kLimit));
  EXPECT_LT(Clock::now() - typed, kCtrlCEndsWithin);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  EXPECT_EQ(CountFrames(s, kOpPttOff), 1u);
  EXPECT_EQ(CommandsFrom(s, 0).back(), Hex(kPttOff));
}

// --- SIGQUIT with the line lost -----------------------------------------------------

TEST_F(LossTest, SigquitWithTheLineLostDiesOfItAndSaysTheRadioMayTransmit) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  s.CloseRadio();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));
  s.Signal(SIGQUIT);
  EXPECT_EQ(s.WaitForExit(kLimit), 128 + SIGQUIT);
  const termios settings = s.TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.StderrBesidesSilentRadio(), kPttNote + "\n");
}

// --- A line held just before the end -----------------------------------------------

// The radio's line is held full by flow control just before Esc, before any
// stall is called: the end's PTT off cannot leave, and standard error says
// so. (A pseudo-terminal refuses what it cannot pass on, so the program
// calls the stall; a serial port would take PTT off into its queue and
// keep it there past the drain limit, which the unit tests hold.)
TEST_F(LossTest, HeldByFlowControlJustBeforeEscTheEndSaysTheRadioMayTransmit) {
  Session& s = Start();
  KeyTheRadio();
  if (HasFatalFailure()) return;
  s.StopReadingRadio();
  s.KeepRadioQueueFull();
  const Clock::time_point held = Clock::now();
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  // The stall's 2 s of refused writes, the pass that reads Esc, and slack.
  EXPECT_LT(Clock::now() - held, kStretch * 3s + kOnePass);
  EXPECT_EQ(s.StderrBesidesSilentRadio(), kPttNote + "\n") << "raw: " << s.Stderr();
  EXPECT_EQ(CountFrames(s, kOpPttOff), 0u);
}

// --- A stop with the line stalled ---------------------------------------------------

// The program under an interactive shell on the test's terminal, its port
// the session's radio line.
class LossJobControlTest : public LossTest {
 protected:
  void SetUp() override {
    Launch launch;
    launch.interactive_shell = true;
    session_ = std::make_unique<Session>(launch);
    Session& s = *session_;
    AnswerAsAQuietRadio(s);
    ASSERT_TRUE(s.WaitForPrompt(0, kLimit));
    s.TypeLine(CommandLine({kProgramPath}));
    program_ = s.FindJob(kLimit);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(s.WaitUntil([&] { return ShowsUp(s) && CountFrames(s, kOpReadSquelch) >= 1; },
                            "the first pass", kLimit));
  }

  pid_t program_ = -1;
};

TEST_F(LossJobControlTest, StalledAndKeyedTheStopSaysSoAndFgUnkeys) {
  Session& s = *session_;
  KeyTheRadio();
  if (HasFatalFailure()) return;
  StallTheLine();
  if (HasFatalFailure()) return;
  const size_t mark = s.TerminalBytes().size();
  const Clock::time_point asked = Clock::now();
  kill(program_, SIGTSTP);
  ASSERT_TRUE(s.WaitUntil([&] { return Session::ProcessState(program_) == 'T'; }, "the stop",
                          kLimit));
  EXPECT_LT(Clock::now() - asked, kStopWithin);
  // Written before the stop; the test's terminal may read it a moment later.
  EXPECT_TRUE(s.WaitUntil(
      [&] { return s.TerminalBytes().find(kPttNote, mark) != std::string::npos; },
      "the PTT line on standard error", kLimit));
  ASSERT_TRUE(s.WaitForPrompt(mark, kLimit));

  const size_t before = s.RadioFrames().size();
  s.ResumeReadingRadio();  // while the program is stopped
  s.TypeLine("fg");
  ASSERT_TRUE(s.WaitUntil(
      [&] { return Session::ProcessState(program_) != 'T' && CountFrames(s, kOpPttOff) >= 1; },
      "PTT off after fg", kLimit));
  const Frames commands = CommandsFrom(s, before);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), Hex(kPttOff)) << ::testing::PrintToString(commands);
  EXPECT_FALSE(s.Radio().Keyed());
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 10, 6, " RX ", kBlue); }, "RX", kLimit));
  s.Press(Key::kEsc);
  EXPECT_TRUE(s.WaitUntil([&] { return Session::ProcessState(program_) == '-'; },
                          "the program to end", kLimit));
}

// --- A far end that stops reading ---------------------------------------------------

// A pseudo-terminal (a network serial bridge shows its port as one) takes
// every byte whether or not its far end reads them, and its queue cannot
// show what has left it: after PTT on the far end stops reading, and the
// radio, which answered until then, answers nothing more. Esc and Ctrl-Z
// write PTT off and polls, wait up to 2 s for an answer, and say before they
// end or stop that the radio may still transmit; pressed at once, or once
// the COMM PORT cell shows NO ANSWER.
struct StopsReadingCase {
  const char* name;
  const char* keys;
  bool stops;            // Ctrl-Z: the program stops, and the shell prompts
  bool after_no_answer;  // pressed once NO ANSWER shows
};

void PrintTo(const StopsReadingCase& c, std::ostream* out) { *out << c.name; }

class FarEndStopsReadingTest : public LossJobControlTest,
                               public ::testing::WithParamInterface<StopsReadingCase> {};

TEST_P(FarEndStopsReadingTest, TheEndOrTheStopSaysTheRadioMayTransmit) {
  const StopsReadingCase& c = GetParam();
  Session& s = *session_;
  s.Press(Key::kF5);
  ASSERT_TRUE(s.WaitUntil(
      [&] { return CountFrames(s, kOpPttOn) == 1 && Shows(s, 10, 6, " TX ", kYellow); },
      "PTT on read, and TX", kLimit));
  s.StopReadingRadio();
  if (c.after_no_answer) {
    ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(14, 67, 11) == " NO ANSWER "; }, "NO ANSWER",
                            kLimit));
  }
  const size_t mark = s.TerminalBytes().size();
  const Clock::time_point pressed = Clock::now();
  s.SendKeys(c.keys);
  const char gone = c.stops ? 'T' : '-';
  ASSERT_TRUE(s.WaitUntil([&] { return Session::ProcessState(program_) == gone; },
                          c.stops ? "the stop" : "the end", kLimit));
  EXPECT_LT(Clock::now() - pressed, kStopWithin);
  EXPECT_TRUE(s.WaitUntil(
      [&] { return s.TerminalBytes().find(kPttNote, mark) != std::string::npos; },
      "the PTT line on standard error", kLimit));
  EXPECT_TRUE(s.WaitForPrompt(mark, kLimit));
  // The radio never read PTT off: the line holds it, unread.
  EXPECT_TRUE(s.Radio().Keyed());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FarEndStopsReadingTest,
    ::testing::Values(StopsReadingCase{"EscAtOnce", "\x1b", false, false},
                      StopsReadingCase{"EscAfterNoAnswer", "\x1b", false, true},
                      StopsReadingCase{"CtrlZAtOnce", "\x1a", true, false},
                      StopsReadingCase{"CtrlZAfterNoAnswer", "\x1a", true, true}),
    [](const ::testing::TestParamInfo<StopsReadingCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
