/*
 * Checks how the squelch and S-meter polls turn whatever bytes the radio sends into text, colour
 * and a bar. Most tests call the polls directly on a fake PC with the receive interrupt installed,
 * feeding bytes as answers to a request or ahead of it. The polls share the serial ring and the
 * text colour, so their order matters: the S-meter shows the colour the squelch left, and a byte
 * that comes too late for one poll is read by the next. The last test runs the whole program
 * instead.
 */
#include "commands/polling.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/script_case.h"
#include "serial/com1.h"

namespace commands_test {
namespace {

struct PollCase {
  const char* name;
  Bytes squelch_reply;
  Bytes smeter_reply;
  const char* squelch;
  const char* smeter;
  int bar;  // characters of the bar
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

// The round brackets matter: with braces the vector would hold the two values count and byte.
// Repeated(0x00, 254, {0x80}) makes 255 bytes with 80h in the last place.
Bytes Repeated(uint8_t byte, size_t count, Bytes tail = {}) {
  Bytes bytes(count, byte);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The polls called as an idle pass calls them, the serial link installed.
class PollTest : public testing::Test {
 protected:
  void SetUp() override {
    // Installed before a test feeds any bytes, and released in TearDown, which GoogleTest also
    // runs after a failed check.
    serial::InstallReceiveInterrupt();
    // Row 16 as the frame has it, with something in every column.
    pc_.Screen().GotoXY(1, 16);
    // The x in columns 1 and 78 must survive a poll, while any x left between them marks a column
    // that the bar failed to write.
    pc_.Screen().Write(std::string(78, 'x'));
  }
  void TearDown() override { serial::ReleaseReceiveInterrupt(); }

  // Row 16 from column 1 to 78 after a bar of `length`.
  static std::string BarRow(int length) {
    // The length must be from 0 to 76; beyond that the subtraction goes negative and the cast
    // makes it a huge count.
    return "x" + std::string(static_cast<size_t>(length), '\xCD') +
           std::string(static_cast<size_t>(76 - length), ' ') + "x";
  }

  fake::FakePc pc_;
};

class ReplyTest : public PollTest, public testing::WithParamInterface<PollCase> {};

TEST_P(ReplyTest, SquelchSMeterAndBar) {
  const PollCase& c = GetParam();
  pc_.Respond([&](const Bytes& frame) {
    return frame[4] == 0xE7 ? c.squelch_reply : frame[4] == 0xF7 ? c.smeter_reply : Bytes{};
  });
  commands::PollSquelch();
  // A poll takes 400 ms whether or not an answer comes, so the second one ends at 800.
  EXPECT_EQ(pc_.NowMs(), 400);
  commands::PollSMeter();
  EXPECT_EQ(pc_.NowMs(), 800);

  EXPECT_EQ(pc_.SentFrames(), (std::vector<Bytes>{Op(0xE7), Op(0xF7)}));
  EXPECT_EQ(pc_.Row(6, 56, 6), c.squelch);
  EXPECT_EQ(pc_.Row(10, 54, static_cast<int>(std::string(c.smeter).size())), c.smeter);
  EXPECT_EQ(pc_.Row(16, 1, 78), BarRow(c.bar));
  // The S-meter writes in the colour the squelch left.
  const uint8_t colour = std::string(c.squelch) == "OPEN  " ? platform::kYellow : platform::kBlue;
  for (int column = 56; column < 62; ++column)
    EXPECT_EQ(pc_.Screen().At(column, 6).foreground, colour);
  // Stops at column 60 because the shortest text, such as S9+60.0, is seven characters wide.
  for (int column = 54; column < 61; ++column)
    EXPECT_EQ(pc_.Screen().At(column, 10).foreground, colour);
  for (int column = 2; column < 78; ++column)
    EXPECT_EQ(pc_.Screen().At(column, 16).foreground, colour);
  EXPECT_FALSE(serial::ByteReady()) << "every byte is taken";
}

// Squelch is open if 80h stands anywhere among the bytes kept, while the S-meter uses the first
// byte alone: 01 80 opens the one and reads 0.0 on the other. Up to 144 the readings fit (byte -
// 48) / 9.6, so 100 gives 52 / 9.6 = 5.4, and bytes of 48 or less show 0.0. From 145 the text
// changes to the S9+ form, and 173 already gives the same 60.0 and full bar as 255.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    testing::Values(
        PollCase{"None", {}, {}, "CLOSED", "S  0.0  ", 0},
        PollCase{"Only80h", {0x80}, {0x80}, "OPEN  ", "S  8.3  ", 48},
        PollCase{"80hSecond", {0x01, 0x80}, {0x01, 0x80}, "OPEN  ", "S  0.0  ", 0},
        PollCase{"TopBitButNot80h", {0x81, 0xFF}, {0x81, 0xFF}, "CLOSED", "S  8.4  ", 49},
        PollCase{"OnlyFFh", {0xFF}, {0xFF}, "CLOSED", "S9+60.0", 76},
        PollCase{"Byte48", {}, {48, 200}, "CLOSED", "S  0.0  ", 0},
        PollCase{"Byte100", {0x80}, {100}, "OPEN  ", "S  5.4  ", 31},
        PollCase{"Byte144", {}, {144}, "CLOSED", "S 10.0  ", 58},
        PollCase{"Byte145", {}, {145}, "CLOSED", "S9+10.9", 58},
        PollCase{"Byte154", {}, {154}, "CLOSED", "S9+20.5", 64},
        PollCase{"Byte173", {}, {173}, "CLOSED", "S9+60.0", 76},
        PollCase{"Byte255", {0x80}, {255}, "OPEN  ", "S9+60.0", 76},
        // Past 255 bytes the reply drops what it takes: an 80h there is lost.
        PollCase{"LongerThan255", Repeated(0x00, 255, {0x80}), Repeated(150, 300), "CLOSED",
                 "S9+16.1", 62},
        PollCase{"80hAtTheLastPlace", Repeated(0x00, 254, {0x80}), {}, "OPEN  ", "S  0.0  ", 0}),
    [](const testing::TestParamInfo<PollCase>& param) { return param.param.name; });

TEST_F(PollTest, BytesWaitingBeforeTheRequestAreTheReply) {
  // The two bytes give different results, 200 the full bar and 10 none, so the reading shows that
  // the older one was used.
  pc_.Receive({200, 10});
  commands::PollSMeter();
  EXPECT_EQ(pc_.Row(10, 54, 7), "S9+60.0");
  EXPECT_EQ(pc_.Row(16, 1, 78), BarRow(76));
}

// A full ring drops what arrives, so a flood cannot make it read as empty.
TEST_F(PollTest, AFloodKeepsTheOldestBytes) {
  Bytes flood = Repeated(48, 600);
  // One distinct byte at the front: had the flood pushed it out, the oldest would be a 48 and the
  // reading 0.0.
  flood[0] = 255;
  pc_.Receive(flood);
  commands::PollSMeter();
  EXPECT_EQ(pc_.Row(10, 54, 7), "S9+60.0") << "the first byte is still the oldest";
  EXPECT_FALSE(serial::ByteReady());
}

TEST_F(PollTest, ALateAnswerIsTheNextPollsReply) {
  // Answers come 450 ms after their request, 50 ms past the pause. The squelch asks at 0 and its
  // 80h lands at 450, within the S-meter's wait from 400 to 800; the S-meter's 48 lands at 850,
  // within the second squelch poll. 80h is 128, and 80 / 9.6 gives the 8.3.
  pc_.Respond([](const Bytes& frame) { return frame[4] == 0xE7 ? Bytes{0x80} : Bytes{48}; }, 450);
  commands::PollSquelch();
  commands::PollSMeter();
  EXPECT_EQ(pc_.Row(6, 56, 6), "CLOSED") << "the pause is not stretched";
  EXPECT_EQ(pc_.Row(10, 54, 8), "S  8.3  ") << "the squelch's 80h read as the signal";
  commands::PollSquelch();
  EXPECT_EQ(pc_.Row(6, 56, 6), "CLOSED") << "the S-meter's 48 came next";
}

TEST_F(PollTest, AShorterBarBlanksEveryColumnOfTheLongerOne) {
  pc_.Receive({255});
  commands::PollSMeter();
  // An assertion that stops the test, since the second reading proves nothing unless the long bar
  // was there first.
  ASSERT_EQ(pc_.Row(16, 1, 78), BarRow(76));
  pc_.Receive({100});
  commands::PollSMeter();
  EXPECT_EQ(pc_.Row(16, 1, 78), BarRow(31));
}

// In the program: the idle pass shows the S-meter in the squelch's colour,
// F6 takes one more reading, in blue.
TEST(SMeterKey, F6ReadsOnceMoreInBlue) {
  fake::FakePc pc;
  pc.Respond([](const Bytes& frame) { return frame[4] == 0xE7 ? Bytes{0x80} : Bytes{100}; });
  pc.PressKeys(kF6);
  fake::RunProgram(pc);
  // The third frame is the extra reading made by F6; the pairs around it are the passes before and
  // after the key.
  EXPECT_EQ(pc.SentFrames(),
            (std::vector<Bytes>{Op(0xE7), Op(0xF7), Op(0xF7), Op(0xE7), Op(0xF7), kCatOff}));
  // Kept at the second squelch poll, when F6 has drawn its reading and the new pass has not yet
  // changed the colour.
  const platform::ScreenModel& after_f6 = pc.ScreensAtSquelchPolls().at(1);
  const platform::ScreenModel& idle = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(after_f6.RowText(10, 54, 8), "S  5.4  ");
  for (int column = 54; column < 62; ++column) {
    EXPECT_EQ(after_f6.At(column, 10).foreground, platform::kBlue);
    EXPECT_EQ(idle.At(column, 10).foreground, platform::kYellow);
  }
  // A reading of 100 gives 31 bar characters, columns 2 to 32.
  for (int column = 2; column < 33; ++column) {
    EXPECT_EQ(after_f6.At(column, 16).foreground, platform::kBlue);
    EXPECT_EQ(idle.At(column, 16).foreground, platform::kYellow);
  }
}

}  // namespace
}  // namespace commands_test
