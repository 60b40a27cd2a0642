// The main loop on the fake PC: the idle pass, the dispatch of one key, the
// F1 and Del messages, and the ways the program ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "testkit/radio_words.h"
#include "platform/pc/screen_model.h"
#include "serial/com1.h"

namespace {

using fake::Bytes;
using namespace fake::keys;

const Bytes& kReadSquelch = testkit::kReadSquelchFrame;
const Bytes& kReadSMeter = testkit::kReadSMeterFrame;
const Bytes& kCatOff = testkit::kCatOffFrame;

// `passes` idle passes' requests, then what follows.
std::vector<Bytes> Polls(int passes, std::vector<Bytes> then = {}) {
  std::vector<Bytes> frames;
  for (int i = 0; i < passes; ++i) {
    frames.push_back(kReadSquelch);
    frames.push_back(kReadSMeter);
  }
  frames.insert(frames.end(), then.begin(), then.end());
  return frames;
}

void ExpectColours(const platform::ScreenModel& screen, int column, int row, int width,
                   uint8_t foreground, uint8_t background) {
  for (int c = column; c < column + width; ++c) {
    EXPECT_EQ(screen.At(c, row).foreground, foreground) << c << "," << row;
    EXPECT_EQ(screen.At(c, row).background, background) << c << "," << row;
  }
}

// A request as the radio saw it, and what the screen showed then.
struct Request {
  uint8_t opcode;
  long at_ms;
  std::string local_time;
  std::string squelch;
  friend bool operator==(const Request&, const Request&) = default;
};

void PrintTo(const Request& r, std::ostream* os) {
  *os << std::hex << int(r.opcode) << std::dec << " at " << r.at_ms << " clock '" << r.local_time
      << "' squelch '" << r.squelch << "'";
}

TEST(MainLoop, OnePassIsClockSquelchPauseSMeterPauseThenTheKeyTest) {
  fake::FakePc pc;
  pc.SetLocalTime(10, 0, 0, 600);
  std::vector<Request> requests;
  pc.Respond([&](const Bytes& frame) {
    requests.push_back({frame[4], pc.NowMs(), pc.Row(10, 67, 8), pc.Row(6, 56, 6)});
    return frame[4] == 0xE7 ? Bytes{0x80} : Bytes{};
  });
  pc.Press(210, 0).Press(210, 1000);  // Ins, during start-up and a second later

  EXPECT_EQ(fake::RunProgram(pc), 0);

  ASSERT_EQ(pc.KeyReads().size(), 4u);
  // The first key waits for the end of the first pass; the second for the
  // end of the pass in which it came.
  EXPECT_EQ(pc.KeyReads()[0].at_ms, 800);
  EXPECT_EQ(pc.KeyReads()[2].at_ms, 1600);
  // Each pass writes the clock before its squelch request (10:00:01 at
  // 1600 ms, still 01 at 2000 ms) and the squelch before the S-meter's.
  const std::vector<Request> expected = {
      {0xE7, 0, "10:00:00", "      "},    {0xF7, 400, "10:00:00", "OPEN  "},
      {0xE7, 800, "10:00:00", "OPEN  "},  {0xF7, 1200, "10:00:00", "OPEN  "},
      {0xE7, 1600, "10:00:01", "OPEN  "}, {0xF7, 2000, "10:00:01", "OPEN  "},
      {0x80, 2400, "        ", "      "},  // the shutdown's CAT off, after the clear
  };
  EXPECT_EQ(requests, expected);
}

TEST(MainLoop, NothingButThePollsBeforeTheFirstKey) {
  fake::FakePc pc;
  std::vector<Bytes> before_key;
  pc.WhenKeyRead([&](uint8_t) { before_key = pc.SentFrames(); });
  pc.Press(210, 3000);
  fake::RunProgram(pc);
  EXPECT_EQ(before_key, Polls(4));
}

TEST(MainLoop, UnboundKeysDoNothing) {
  fake::FakePc pc;
  pc.SetLocalTime(8, 0, 0, 600);
  // A radio that answers, with the squelch closed and no signal: a silent
  // one would change the COMM PORT cell.
  pc.Respond([](const Bytes&) { return Bytes{0}; });
  pc.PressKeys(kIns + kLeft + kRight + kUp + kDown + kHome + kEnd + "axS+-" + kEnter + kBackspace);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.SentFrames(), Polls(15, {kCatOff}));
  for (const fake::KeyRead& read : pc.KeyReads()) EXPECT_EQ(read.cursor_shape, 0x2000);
  // The screen is the one the first pass left, but for the clocks.
  const platform::ScreenModel& first = pc.ScreensAtSquelchPolls().at(1);
  const platform::ScreenModel& last = *pc.ScreenAtEndOfInput();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if ((row == 6 || row == 10) && column >= 67 && column <= 74) continue;
      EXPECT_EQ(last.At(column, row), first.At(column, row)) << column << "," << row;
    }
  }
}

TEST(MainLoop, HelpIsDismissedByAnyKeyEscIncluded) {
  fake::FakePc pc;
  std::string shown;
  pc.WhenKeyRead([&](uint8_t code) {
    if (code != 27) return;
    shown = pc.Row(18, 20, 20);
    ExpectColours(pc.Screen(), 20, 18, 20, platform::kRed, platform::kLightGrey);
  });
  pc.PressKeys(kF1 + kEsc);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(shown, "I Dont Know Either !");
  const platform::ScreenModel& after = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(after.RowText(18, 20, 20), std::string(20, ' '));
  ExpectColours(after, 20, 18, 20, platform::kBlue, platform::kLightGrey);
  EXPECT_EQ(pc.SentFrames(), Polls(2, {kCatOff})) << "the program went on";
}

TEST(MainLoop, CtrlCAtTheHelpAborts) {
  fake::FakePc pc;
  pc.PressKeys(kF1 + kCtrlC);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  const std::string message = "Program terminated by user.";
  EXPECT_EQ(pc.Row(25), message + std::string(80 - message.size(), ' '));
  ExpectColours(pc.Screen(), 1, 25, 80, platform::kLightGrey, platform::kBlack);
  EXPECT_EQ(pc.Row(18, 20, 20), "I Dont Know Either !") << "the rest of the screen stays";
  EXPECT_EQ(pc.SentFrames(), Polls(1)) << "no CAT off";
  EXPECT_EQ(pc.Screen().CursorShape(), 0x2000) << "the cursor shape is not restored";
  EXPECT_FALSE(serial::ReceiveInterruptInstalled());
  EXPECT_FALSE(pc.ScreenAtEndOfInput().has_value());
}

TEST(MainLoop, SplitIsDismissedByARawKeyCtrlCIncluded) {
  fake::FakePc pc;
  std::string shown;
  pc.WhenKeyRead([&](uint8_t code) {
    if (code == 3) shown = pc.Row(18, 15, 29);
  });
  pc.PressKeys(kDel + kCtrlC);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(shown, "What's say we split..........");
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(18, 15, 50), std::string(50, ' '));
  EXPECT_EQ(pc.SentFrames(), Polls(2, {kCatOff})) << "the program went on";
}

TEST(MainLoop, AnExtendedKeyAfterDelIsDispatchedAsItsScanCode) {
  fake::FakePc pc;
  pc.PressKeys(kDel + kF2);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  // Del, then the 0 of F2 dismissing the message, then 60 after a pass.
  ASSERT_EQ(pc.KeyReads().size(), 4u);
  EXPECT_EQ(pc.KeyReads()[2].code, 0);
  EXPECT_EQ(pc.KeyReads()[2].at_ms, 800);
  EXPECT_EQ(pc.KeyReads()[3].code, 60);
  EXPECT_EQ(pc.KeyReads()[3].at_ms, 1600);
  // 60 is bound to nothing: no frequency entry opened.
  EXPECT_EQ(pc.SentFrames(), Polls(3, {kCatOff}));
  for (const fake::KeyRead& read : pc.KeyReads()) EXPECT_EQ(read.cursor_shape, 0x2000);
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(18, 15, 50), std::string(50, ' '));
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(10, 3, 9), "145.00000");
}

TEST(MainLoop, EscLeavesABlankScreenAndTheCursorAsItWas) {
  fake::FakePc pc;
  pc.PressKeys(kEsc + kF5);  // nothing after Esc is read
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.SentFrames(), Polls(1, {kCatOff}));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(pc.Screen().At(column, row),
                (platform::Cell{' ', platform::kWhite, platform::kBlack}))
          << column << "," << row;
    }
  }
  EXPECT_EQ(pc.Screen().CursorShape(), platform::kStartCursorShape);
  EXPECT_FALSE(serial::ReceiveInterruptInstalled());
  EXPECT_FALSE(pc.ScreenAtEndOfInput().has_value()) << "Esc ended it, not the end of input";
}

}  // namespace
