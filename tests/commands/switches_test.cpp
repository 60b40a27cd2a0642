// The on/off switches, and what is switched off when the program ends.
#include <gtest/gtest.h>

#include "commands/script_case.h"
#include "platform/pc/last_words.h"

namespace commands_test {
namespace {

struct SwitchCase {
  const char* name;
  std::string key;  // the key sequence that works the switch
  int column, row;
  const char* start_text;
  const char* on_text;
  const char* on_cell;  // the whole cell after the on text
  const char* off_text;
  uint8_t on_opcode, off_opcode;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTest, TwiceIsOnInYellowThenOffInBlue) {
  const SwitchCase& c = GetParam();
  fake::FakePc pc;
  pc.PressKeys(c.key + c.key);
  fake::RunProgram(pc);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{Op(c.on_opcode), Op(c.off_opcode), kCatOff}));
  const auto& screens = pc.ScreensAtSquelchPolls();  // after start-up, each use
  ASSERT_GE(screens.size(), 3u);
  ExpectCells(screens[0], {{c.column, c.row, c.start_text, platform::kBlue}});
  ExpectCells(screens[1],
              {{c.column, c.row, c.on_text, platform::kYellow}, {c.column, c.row, c.on_cell}});
  ExpectCells(screens[2], {{c.column, c.row, c.off_text, platform::kBlue}});
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    testing::Values(SwitchCase{"Ptt", kF5, 10, 6, " RX ", " TX ", " TX ", " RX ", 0x08, 0x88},
                    // " ON " leaves the fifth column of " OFF " blank.
                    SwitchCase{"Aqs", kF8, 27, 6, " OFF ", " ON ", " ON  ", " OFF ", 0x0B, 0x8B},
                    SwitchCase{"Cat", kF10, 3, 6, " OFF ", " ON ", " ON  ", " OFF ", 0x00, 0x80},
                    SwitchCase{"FullDuplex", kF9 + kF10, 43, 10, "OFF ", " ON ", " ON ", " OFF",
                               0x0E, 0x8E}),
    [](const testing::TestParamInfo<SwitchCase>& param) { return param.param.name; });

// Every way out: only a keyed transmitter is switched off, PTT off first.
struct EndCase {
  const char* name;
  std::string keys;
  std::vector<Bytes> frames;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndTest : public testing::TestWithParam<EndCase> {};

TEST_P(EndTest, FramesAtTheEnd) {
  fake::FakePc pc;
  pc.PressKeys(GetParam().keys);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, EndTest,
    testing::Values(
        EndCase{"KeyedThenEsc", kF5 + kEsc, {Op(0x08), Op(0x88), kCatOff}},
        EndCase{"KeyedThenCtrlC", kF5 + kCtrlC, {Op(0x08), Op(0x88)}},
        EndCase{"KeyedThenEndOfInput", kF5, {Op(0x08), Op(0x88), kCatOff}},
        EndCase{"KeyedThenCtrlCInAnEntry", kF5 + kF2 + "14" + kCtrlC, {Op(0x08), Op(0x88)}},
        EndCase{"KeyedThenCtrlCInAMenu", kF5 + kF9 + kCtrlC, {Op(0x08), Op(0x88)}},
        EndCase{"KeyedThenEndOfInputInTheShiftEntry", kF5 + kF4, {Op(0x08), Op(0x88), kCatOff}},
        EndCase{"UnkeyedThenEsc", kF5 + kF5 + kEsc, {Op(0x08), Op(0x88), kCatOff}},
        EndCase{"NeverKeyed", kEsc, {kCatOff}},
        EndCase{"OthersStayOn",
                kF8 + kF9 + kF10 + kF7 + kF4 + kF10 + kEsc,
                {Op(0x0B), Op(0x0E), Op(0x4A), Op(0x00), kCatOff}},
        EndCase{"OthersStayOnAtCtrlC",
                kF8 + kF9 + kF10 + kF10 + kCtrlC,
                {Op(0x0B), Op(0x0E), Op(0x00)}}),
    [](const testing::TestParamInfo<EndCase>& param) { return param.param.name; });

// Ctrl-C with the transmitter keyed: the PTT cell shows RX as F5 writes it,
// the entry that was open stays as it was, and the message takes row 25.
TEST(AbortKeyed, PttCellShowsRxBesideTheMessage) {
  fake::FakePc pc;
  pc.PressKeys(kF5 + kF2 + "14" + kCtrlC);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{Op(0x08), Op(0x88)}));
  ExpectCells(pc.Screen(), {{10, 6, " RX ", platform::kBlue},
                            {3, 10, "14       "},
                            {1, 25, "Program terminated by user.", platform::kLightGrey}});
  for (int column = 10; column < 14; ++column) {
    EXPECT_EQ(pc.Screen().At(column, 6).background, platform::kLightGrey) << column;
  }
}

// What a fault handler would write to the radio, at the times asked: the
// frame the system has named, as the last words' store composes it.
class LastWordsProbe {
 public:
  ~LastWordsProbe() { platform::last_words::SetWords(nullptr, 0, nullptr, 0); }
  void At(fake::FakePc& pc, long ms) {
    pc.AtWait(ms, [this](platform::PcEvents&) {
      uint8_t buffer[platform::last_words::kLongestWords];
      const size_t count = platform::last_words::Compose(buffer);
      written_.push_back(Bytes(buffer, buffer + count));
    });
  }
  const std::vector<Bytes>& Written() const { return written_; }

 private:
  std::vector<Bytes> written_;
};

// PTT off is named from the first F5 until the second has sent PTT off.
TEST(LastWords, PttOffIsNamedWhileTheTransmitterMayBeKeyed) {
  fake::FakePc pc;
  LastWordsProbe probe;
  pc.PressKeys(kF5, 0);
  pc.PressKeys(kF5, 2000);
  pc.EndInputAt(4000);
  probe.At(pc, 500);   // before the first F5 is taken
  probe.At(pc, 1500);  // keyed
  probe.At(pc, 3500);  // unkeyed
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(probe.Written(), (std::vector<Bytes>{{}, Op(0x88), {}}));
}

}  // namespace
}  // namespace commands_test
