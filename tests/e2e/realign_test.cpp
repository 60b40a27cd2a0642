// The line back under a new node while PTT was keyed, to a radio that holds
// part of a frame that the loss cut, whatever the program had written: PTT
// off is the first command it reads; a radio that answers is found again,
// and from then on reads every frame whole; one that answers nothing is
// sent nothing it could misread, and the end says it may not have read CAT
// off.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "e2e/harness.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"
#include "testkit/radio_words.h"
#include "testkit/strict_radio.h"

namespace e2e {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// From the moment the program shows the line back, PTT off is read within
// this, whatever the radio held.
constexpr Clock::duration kPttOffWithin = kStretch * 1s;

const std::string kSet146520(testkit::kSet146520Frame.begin(), testkit::kSet146520Frame.end());

// A radio whose polls answer with `squelch` (S-meter 100).
void AnswerWithSquelch(Session& s, uint8_t squelch) {
  s.AnswerRadio([squelch](const std::string& frame) {
    if (frame == kReadSquelch) return std::string(1, static_cast<char>(squelch));
    if (frame == kReadSMeter) return std::string(1, '\x64');
    return std::string();
  });
}

struct RadioCase {
  const char* name;
  testkit::RadioModel model;
  // How many bytes of a cut frame the radio holds when the line comes back
  // (the first of a frequency's frame, 14 65 20 00): read just before the
  // program's first byte on the new line, so that a radio that drops a part
  // frame after a pause has had none.
  size_t held;
  // How long after a poll's last byte the radio answers it.
  Clock::duration answer_delay = Clock::duration::zero();
};

void PrintTo(const RadioCase& c, std::ostream* out) { *out << c.name; }

class BackToAHoldingRadio : public ::testing::TestWithParam<RadioCase> {
 protected:
  TempDir folder_{"skeldavo-realign"};
  std::unique_ptr<Session> session_;  // ended before its folder goes
};

TEST_P(BackToAHoldingRadio, PttOffIsReadFirstAndThenEveryFrameWhole) {
  const RadioCase& c = GetParam();
  Launch launch;
  launch.port_link = folder_.File("radio");
  launch.radio = c.model;
  session_ = std::make_unique<Session>(launch);
  Session& s = *session_;
  s.SetAnswerDelay(c.answer_delay);
  AnswerWithSquelch(s, 0x00);
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsUp(s) && CountFrames(s, kOpReadSquelch) >= 1; },
                          "the first pass", kLimit));
  s.Press(Key::kF5);
  ASSERT_TRUE(s.WaitUntil([&] { return CountFrames(s, kOpPttOn) == 1; }, "PTT on read", kLimit));
  s.CloseRadio();
  ASSERT_TRUE(s.WaitUntil([&] { return ShowsLost(s); }, "LOST", kLimit));

  // Back, the radio answering otherwise, so that what the cells show then
  // comes from the new line.
  s.NewRadioLine(
      testkit::RadioBytes(testkit::kSet146520Frame.begin(), testkit::kSet146520Frame.begin() +
                                                                static_cast<long>(c.held)));
  AnswerWithSquelch(s, 0x80);
  std::optional<Clock::time_point> up_at;
  std::optional<Clock::time_point> ptt_off_at;
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        const Clock::time_point now = Clock::now();
        if (!up_at && ShowsUp(s)) up_at = now;
        if (!ptt_off_at && !CarriedOut(s.RadioFrames()).empty()) ptt_off_at = now;
        return up_at && ptt_off_at;
      },
      "the line back, and a command read", kLimit));
  // Before it, only what a radio reads as CAT on or a poll, wherever its
  // frames start.
  EXPECT_EQ(CarriedOut(s.RadioFrames()).front(), Hex(Frame(kOpPttOff)))
      << "the radio holding " << c.held << " bytes read: "
      << ::testing::PrintToString(CarriedOut(s.RadioFrames()));
  EXPECT_FALSE(s.Radio().Keyed());
  EXPECT_LT(*ptt_off_at - std::min(*up_at, *ptt_off_at), kPttOffWithin);
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 10, 6, " RX ", kBlue); }, "RX", kLimit));

  if (!c.model.Answers()) {
    // Never found: a frequency, whose bytes could be misread as commands,
    // is refused as while the line is lost, and the end says that CAT off
    // may not have been read.
    const int bells = s.Terminal().Bells();
    s.Press(Key::kF2);
    s.SendKeys("146.52");
    s.Press(Key::kEnter);
    EXPECT_TRUE(s.WaitUntil([&] { return s.Terminal().Bells() > bells; }, "the bell", kLimit));
    EXPECT_TRUE(s.WaitUntil(
        [&] { return s.RowText(10, 3, 9) == "145.00000" && !s.CursorVisible(); },
        "145.00000 again", kLimit));
    s.Press(Key::kEsc);
    EXPECT_EQ(s.WaitForExit(kLimit), 0);
    EXPECT_FALSE(s.Radio().Keyed());
    for (const std::string& command : CarriedOut(s.RadioFrames())) {
      EXPECT_TRUE(command == Hex(Frame(kOpPttOff)) || command == Hex(kCatOff)) << command;
    }
    EXPECT_EQ(s.StderrBesidesSilentRadio(), testkit::kCatUnalignedNote + "\n");
    return;
  }

  // Found again: CAT off for the CAT cell's OFF, the polls read whole and
  // answered (the squelch shown open), a typed frequency read as that
  // frequency, and the end's CAT off read whole.
  ASSERT_TRUE(WaitForFramesFoundAgain(s));
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 56, 6, "OPEN  ", kYellow); },
                          "the squelch open, as the new line's answers say", kLimit));
  s.Press(Key::kF2);
  s.SendKeys("146.52");
  s.Press(Key::kEnter);
  EXPECT_TRUE(s.WaitUntil([&] { return Shows(s, 3, 10, "146.52000", kBlue); }, "146.52000",
                          kLimit));
  s.Press(Key::kEsc);
  EXPECT_EQ(s.WaitForExit(kLimit), 0);
  EXPECT_EQ(CarriedOut(s.RadioFrames()),
            (Frames{Hex(Frame(kOpPttOff)), Hex(kCatOff), Hex(kSet146520),
                    Hex(kCatOff)}));
  EXPECT_EQ(s.RadioFrames().back(), kCatOff) << "the end's CAT off read whole, and last";
  EXPECT_FALSE(s.Radio().Keyed());
  EXPECT_EQ(s.StderrBesidesSilentRadio(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Radios, BackToAHoldingRadio,
    ::testing::Values(
        RadioCase{"KeepsPartFrameHolding1", testkit::RadioModel::KeepsPartFrame(), 1},
        RadioCase{"KeepsPartFrameHolding4", testkit::RadioModel::KeepsPartFrame(), 4},
        // Late, well within the 400 ms a radio has.
        RadioCase{"KeepsPartFrameHolding2AnswersAfter250ms", testkit::RadioModel::KeepsPartFrame(),
                  2, 250ms},
        RadioCase{"DropsPartFrameAfter50msHolding2",
                  testkit::RadioModel::DropsPartFrameAfter(50ms), 2},
        RadioCase{"AnswersNothingHolding3", testkit::RadioModel::AnswersNothing(), 3}),
    [](const ::testing::TestParamInfo<RadioCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
