// The on/off switches, and what is switched off when the program ends.
#include <gtest/gtest.h>

#include "commands/script_case.h"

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

}  // namespace
}  // namespace commands_test
