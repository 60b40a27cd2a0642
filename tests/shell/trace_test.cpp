// The trace on the fake PC: every frame with its meaning, every poll with
// what came back and when, and the end; and the word at the end about a
// radio that never answered.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake/fake_pc.h"

namespace {

using fake::Bytes;
using namespace fake::keys;

// The radio answers the squelch open and the S-meter with 100 (S 5.4).
Bytes Answer(const Bytes& frame) {
  if (frame == Bytes{0, 0, 0, 0, 0xE7}) return {0x80};
  if (frame == Bytes{0, 0, 0, 0, 0xF7}) return {100};
  return {};
}

std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.find(part) == std::string::npos) kept.push_back(line);
  }
  return kept;
}

TEST(Trace, EveryFrameWithItsMeaningEveryAnswerWithItsTimeThenTheEnd) {
  fake::FakePc pc;
  pc.StartTrace();
  pc.Respond(Answer, 30);
  pc.PressKeys(kF10 + kF2, 0).Type("146.52", 1700).PressKeys(kEnter + kF5 + kF5 + kEsc, 1700);
  EXPECT_EQ(fake::RunProgram(pc), 0);

  const std::vector<std::string> commands =
      Without(Without(pc.TraceLines(), "Read squelch"), "Read S-meter");
  const std::vector<std::string> expected = {
      "800 ms  00 00 00 00 00  CAT on",
      "1700 ms  14 65 20 00 01  Set frequency 146.52000 MHz",
      "2500 ms  00 00 00 00 08  PTT on",
      "3300 ms  00 00 00 00 88  PTT off",
      "4100 ms  00 00 00 00 80  CAT off",
      "4140 ms  end: Esc",
  };
  EXPECT_EQ(commands, expected);

  // Each pass: the request, and 400 ms later what came back and what the
  // screen made of it.
  const std::vector<std::string>& lines = pc.TraceLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "0 ms  00 00 00 00 E7  Read squelch");
  EXPECT_EQ(lines[1], "400 ms  Read squelch answered 80h (+30 ms): OPEN");
  EXPECT_EQ(lines[2], "400 ms  00 00 00 00 F7  Read S-meter");
  EXPECT_EQ(lines[3], "800 ms  Read S-meter answered 64h (+30 ms): S 5.4");
  size_t requests = 0;
  size_t answers = 0;
  for (const std::string& line : lines) {
    requests += line.ends_with("  Read squelch") || line.ends_with("  Read S-meter");
    answers += line.find(" answered ") != std::string::npos;
  }
  EXPECT_EQ(requests, answers);
  EXPECT_EQ(requests, 10u);  // five passes
}

// The signal is named as the PC names it; one the PC has no name for, by
// its number.
TEST(Trace, TheEndOfASignalNamesTheSignal) {
  const std::pair<platform::EndOfRun, std::string> kCases[] = {
      {{platform::EndReason::kSignal, 15, "SIGTERM"}, "end: SIGTERM"},
      {{platform::EndReason::kSignal, 40, ""}, "end: signal 40"},
  };
  for (const auto& [end, line] : kCases) {
    fake::FakePc pc;
    pc.StartTrace();
    pc.AskToEnd(end);
    EXPECT_EQ(fake::RunProgram(pc), 0);
    ASSERT_FALSE(pc.TraceLines().empty());
    EXPECT_EQ(pc.TraceLines().back(), "0 ms  " + line);
  }
}

TEST(Trace, ASlowRadiosAnswerIsTakenByTheNextPoll) {
  fake::FakePc pc;
  pc.StartTrace();
  pc.Respond(Answer, 500);
  pc.EndInputAt(2400);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  const std::vector<std::string>& lines = pc.TraceLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], "400 ms  Read squelch: no answer: CLOSED");
  // The squelch's answer comes 100 ms after the S-meter's request, which
  // reads it as the signal.
  EXPECT_EQ(lines[3], "800 ms  Read S-meter answered 80h (+100 ms): S 8.3");
  EXPECT_EQ(lines[5], "1200 ms  Read squelch answered 64h (+100 ms): CLOSED");
}

TEST(Trace, AByteAlreadyWaitingBeforeTheRequestIsNegative) {
  fake::FakePc pc;
  pc.StartTrace();
  // F3 opens the mode entry after the first pass; A is refused with the
  // 200 ms tone, during which a byte arrives; the next pass's squelch poll,
  // sent after Esc, takes it.
  pc.PressKeys(kF3 + "A" + kEsc, 0);
  pc.Receive({0x55}, 900);
  pc.EndInputAt(1400);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.TraceLines().at(5), "1400 ms  Read squelch answered 55h (-100 ms): CLOSED");
}

TEST(Trace, NothingIsTracedWithoutATrace) {
  fake::FakePc pc;
  pc.Respond(Answer);
  pc.PressKeys(kF10 + kEsc, 0);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_TRUE(pc.TraceLines().empty());
}

// --- The word at the end about a silent radio ---------------------------------

struct SilentCase {
  const char* name;
  bool answers;
  std::string keys;
  std::vector<std::string> notes;
  std::string others = "";  // who else holds the port, as the PC says it
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentRadioTest : public testing::TestWithParam<SilentCase> {};

TEST_P(SilentRadioTest, OneLineWhenNoPollWasEverAnswered) {
  const SilentCase& c = GetParam();
  fake::FakePc pc;
  if (c.answers) pc.Respond(Answer);
  pc.SetOthersOnThePort(c.others);
  pc.PressKeys(c.keys, 2400);  // after three passes
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.NotesAfterScreen(), c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SilentRadioTest,
    testing::Values(
        SilentCase{"SilentThenEsc", false, kEsc,
                   {"skeldavo: the radio on /dev/ttyS0 answered none of 6 polls: is it on, "
                    "with its CAT interface on? check the cable, the port and the line speed "
                    "(4800 baud)"}},
        // Another program on the port comes first: it may have taken the answers.
        SilentCase{"SilentWithAnotherProgramOnThePort", false, kEsc,
                   {"skeldavo: the radio on /dev/ttyS0 answered none of 6 polls: /dev/ttyS0 is "
                    "open in process 4711 (cat) too: it may be taking the radio's answers; else "
                    "is it on, with its CAT interface on? check the cable, the port and the line "
                    "speed (4800 baud)"},
                   "/dev/ttyS0 is open in process 4711 (cat) too: it may be taking the radio's "
                   "answers"},
        SilentCase{"AnsweringThenEsc", true, kEsc, {}},
        // Ctrl-C's message stays the last thing on the screen.
        SilentCase{"SilentThenCtrlC", false, kCtrlC, {}}),
    [](const testing::TestParamInfo<SilentCase>& param) { return param.param.name; });

}  // namespace
