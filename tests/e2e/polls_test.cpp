// The receiver status polls: their rhythm on the line, what the cells and the
// S-meter bar show for no answer and for an answer, and the extra reading of
// F6.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

const std::string kBar = "═";

class PollsE2e : public OperatorSession {};

// With no radio answering, every pass asks for the squelch and then, after
// its pause, for the S-meter, and shows a closed squelch and a zero reading.
TEST_F(PollsE2e, EveryPassAsksForSquelchThenSMeterAndShowsNoAnswerAsClosedAndZero) {
  Start();
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;
  S().AnswerRadio([&](const std::string& frame) {
    arrivals.emplace_back(frame, Clock::now());
    return std::string();
  });
  ASSERT_TRUE(S().WaitUntil([&] { return arrivals.size() >= 7; }, "three passes and a half"));

  for (size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_EQ(Hex(arrivals[i].first), Hex(i % 2 == 0 ? kReadSquelch : kReadSMeter))
        << "frame " << i;
  }
  // Generous bounds: this checks the order of the pauses, not their length.
  for (size_t i = 0; i + 2 < arrivals.size(); i += 2) {
    const auto to_smeter =
        std::chrono::duration_cast<milliseconds>(arrivals[i + 1].second - arrivals[i].second);
    const auto to_next_pass =
        std::chrono::duration_cast<milliseconds>(arrivals[i + 2].second - arrivals[i].second);
    EXPECT_GE(to_smeter.count(), 300) << "pass " << i / 2;
    EXPECT_LE(to_smeter.count(), 700) << "pass " << i / 2;
    EXPECT_GE(to_next_pass.count(), 650) << "pass " << i / 2;
    EXPECT_LE(to_next_pass.count(), 1300) << "pass " << i / 2;
  }

  EXPECT_TRUE(Shows(S(), 56, 6, "CLOSED", kBlue));
  EXPECT_TRUE(Shows(S(), 54, 10, "S  0.0  ", kBlue));
  EXPECT_TRUE(Blank(S(), 16, 2, 77)) << S().ScreenDump();
}

// Squelch open (80h) and S-meter byte 100 (64h) in every pass; F6's own
// reading is answered with 145, and shows in blue until the next pass
// writes the idle reading in the squelch's yellow again.
TEST_F(PollsE2e, AnswersShowInTheSquelchColourAndF6ReadsOnceMoreInBlue) {
  Start();
  AnswerPolls(0x80, [](const std::string& previous) -> uint8_t {
    return previous == kReadSMeter ? 145 : 100;  // two S-meter requests in a row: F6's
  });
  auto shows_idle_reading = [&] {
    return Shows(S(), 56, 6, "OPEN  ", kYellow) && Shows(S(), 54, 10, "S  5.4  ", kYellow) &&
           Shows(S(), 2, 16, Repeat(kBar, 31), kYellow) && Blank(S(), 16, 33, 77);
  };
  ASSERT_TRUE(S().WaitUntil(shows_idle_reading, "the open squelch and S 5.4 in yellow"));

  const size_t mark = FrameCount();
  S().Press(Key::kF6);
  // Reading 10.088: "S9+" and 10.9 in four columns, a bar of 58.
  ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(10, 54, 7) == "S9+10.9"; },
                            "F6's reading"));
  EXPECT_TRUE(Shows(S(), 54, 10, "S9+10.9", kBlue));
  EXPECT_TRUE(Shows(S(), 2, 16, Repeat(kBar, 58), kBlue));
  EXPECT_TRUE(Blank(S(), 16, 60, 77));
  EXPECT_TRUE(Shows(S(), 56, 6, "OPEN  ", kYellow));

  // The next pass: the shorter bar leaves no stale character behind.
  ASSERT_TRUE(S().WaitUntil(shows_idle_reading, "the idle reading again"));
  const std::vector<std::string> frames = S().RadioFrames();
  int extra_readings = 0;
  // From the last frame before the mark: F6's reading may follow at once the
  // pass's own S-meter request that came before it.
  for (size_t i = mark > 0 ? mark - 1 : 0; i + 1 < frames.size(); ++i) {
    if (frames[i] == kReadSMeter && frames[i + 1] == kReadSMeter) ++extra_readings;
  }
  EXPECT_EQ(extra_readings, 1) << "one Read S-meter after the pass's own";
  EXPECT_EQ(CommandsSince(0), Frames{}) << "F6 sends only the reading";
}

// A radio that never answers: NO ANSWER in the COMM PORT cell after three
// passes, the rest of the screen as a quiet band shows it. An entry still
// works meanwhile and leaves the cell alone; the first answered poll puts
// the frame's "1" back.
TEST_F(PollsE2e, ASilentRadioShowsNoAnswerUntilItAnswersAgain) {
  const auto started = Clock::now();
  Start();
  ASSERT_TRUE(WaitForFirstPass());
  const Snapshot before = Take(S());
  const auto no_answer = [&] {
    return S().RowText(14, 67, 11) == " NO ANSWER " && Shows(S(), 67, 14, " NO ANSWER ", kRed);
  };
  ASSERT_TRUE(S().WaitUntil(no_answer, "NO ANSWER in red", kStretch * 10s));
  EXPECT_LT(Clock::now() - started, kStretch * 4s) << "NO ANSWER took too long";
  const Snapshot after = Take(S());
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool changing = std::any_of(std::begin(kChanging), std::end(kChanging),
                                        [&](const Span& span) { return span.Holds(column, row); });
      if (changing || Span{67, 14, 11}.Holds(column, row)) continue;
      EXPECT_EQ(after[row - 1][column - 1], before[row - 1][column - 1]) << column << "," << row;
    }
  }

  const size_t mark = FrameCount();
  S().Press(Key::kF2);
  ASSERT_TRUE(S().WaitUntil([&] { return S().CursorPosition() == std::pair{3, 10}; },
                            "the frequency entry"));
  S().SendKeys("146.52\r");
  ASSERT_TRUE(S().WaitUntil([&] { return CommandsSince(mark).size() == 1; }, "the frequency"));
  EXPECT_EQ(CommandsSince(mark), Frames{"14 65 20 00 01"});
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_TRUE(no_answer()) << "only an answered poll changes the cell";

  AnswerPolls(0x00, [](const std::string&) -> uint8_t { return 0; });
  const size_t answering = FrameCount();
  ASSERT_TRUE(S().WaitUntil(
      [&] { return S().RowText(14, 67, 11) == "     1     " && S().Cell(72, 14).foreground == kBlue; },
      "the frame's 1 again"));
  EXPECT_LE(FrameCount() - answering, 4u) << "back within two passes";
}

}  // namespace
}  // namespace e2e
