// The frequency, mode and repeater-shift entries, run from the main loop.
#include <gtest/gtest.h>

#include "commands/script_case.h"
#include "commands/settings.h"
#include "console/text.h"

namespace commands_test {
namespace {

class EntryTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(EntryTest, SendsAndShows) {
  fake::FakePc pc;
  RunScript(pc, GetParam());
}

const std::vector<CellText> kShiftBoxBlank = {
    {8, 17, "                                                                "},
    {8, 18, "                                                                "},
    {8, 19, "                                                                "}};

std::vector<CellText> WithShiftBoxBlank(std::vector<CellText> cells) {
  cells.insert(cells.end(), kShiftBoxBlank.begin(), kShiftBoxBlank.end());
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Frequency, EntryTest,
    testing::Values(ScriptCase{"EnterAtOnceSendsAgain",
                               kF2 + kEnter,
                               {{0x14, 0x50, 0x00, 0x00, 0x01}, kCatOff},
                               {{3, 10, "145.00000 ", 1}}},
                    ScriptCase{"Typed",
                               kF2 + "146.52" + kEnter,
                               {{0x14, 0x65, 0x20, 0x00, 0x01}, kCatOff},
                               {{3, 10, "146.52000 ", 1}}},
                    ScriptCase{"BandEdge",
                               kF2 + "53.99999" + kEnter,
                               {{0x05, 0x39, 0x99, 0x99, 0x01}, kCatOff},
                               {{3, 10, "053.99999"}}},
                    ScriptCase{"UpperBandTenthDigitRefused",
                               kF2 + "1296.12345" + kEnter,
                               {{0x0C, 0x96, 0x12, 0x34, 0x01}, kCatOff},
                               {{3, 10, "1296.1234"}},
                               0,
                               1},
                    ScriptCase{"OutOfBandRefusedThenInBand",
                               kF2 + "100" + kEnter + "144" + kEnter,
                               {{0x14, 0x40, 0x00, 0x00, 0x01}, kCatOff},
                               {{3, 10, "144.00000"}},
                               1},
                    ScriptCase{"NotANumberRefusedThenEsc",
                               kF2 + "146." + kEnter + kEsc,
                               {kCatOff},
                               {{3, 10, "145.00000 "}},
                               1},
                    // Esc cancels: the cell shows the value the entry opened with.
                    ScriptCase{
                        "EscCancels", kF2 + "146" + kEsc, {kCatOff}, {{3, 10, "145.00000 "}}},
                    ScriptCase{"EscKeepsTheOldValue",
                               kF2 + "146" + kEsc + kF2 + kEnter,
                               {{0x14, 0x50, 0x00, 0x00, 0x01}, kCatOff},
                               {{3, 10, "145.00000"}}},
                    ScriptCase{"EscAfterARefusalLeavesAtOnce",
                               kF2 + "100" + kEnter + kEsc + kF5,
                               {Op(0x08), Op(0x88), kCatOff},
                               {{3, 10, "145.00000 "}, {10, 6, " TX "}},
                               1}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Mode, EntryTest,
    testing::Values(
        ScriptCase{"LowerCaseName",
                   kF3 + "usb" + kEnter,
                   {{0x01, 0, 0, 0, 0x07}, kCatOff},
                   {{15, 10, "USB ", 1}}},
        ScriptCase{"EnterAtOnceSendsAgain",
                   kF3 + kEnter,
                   {{0x08, 0, 0, 0, 0x07}, kCatOff},
                   {{15, 10, "FMW "}}},
        ScriptCase{"TwoLetterName",
                   kF3 + "cw" + kEnter,
                   {{0x02, 0, 0, 0, 0x07}, kCatOff},
                   {{15, 10, "CW  "}}},
        ScriptCase{
            "Fmn", kF3 + "fmn" + kEnter, {{0x88, 0, 0, 0, 0x07}, kCatOff}, {{15, 10, "FMN "}}},
        ScriptCase{"PartOfANameRefusedThenEsc",
                   kF3 + "FM" + kEnter + kEsc,
                   {kCatOff},
                   {{15, 10, "FMW "}},
                   1},
        ScriptCase{"EscShowsTheModeInForce", kF3 + "LSB" + kEsc, {kCatOff}, {{15, 10, "FMW "}}},
        ScriptCase{"LetterNotAllowedBeeps", kF3 + "A" + kEsc, {kCatOff}, {{15, 10, "FMW "}}, 0, 1}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Shift, EntryTest,
    testing::Values(
        ScriptCase{"Plus", kF4 + "+", {Op(0x49), kCatOff}, WithShiftBoxBlank({{31, 10, " + ", 1}})},
        ScriptCase{"SmallS", kF4 + "s", {Op(0x89), kCatOff}, WithShiftBoxBlank({{31, 10, "SIM"}})},
        ScriptCase{
            "MinusTwice", kF4 + "-" + kF4 + "-", {Op(0x09), Op(0x09), kCatOff}, {{31, 10, " - "}}},
        ScriptCase{"EscKeepsTheShift",
                   kF4 + "+" + kF4 + kEsc,
                   {Op(0x49), kCatOff},
                   WithShiftBoxBlank({{31, 10, " + "}})},
        ScriptCase{"OtherKeysIgnored",
                   kF4 + kCtrlC + kEnter + "x" + kF2 + kF10 + kF1 + "-",
                   {Op(0x09), kCatOff},
                   {{31, 10, " - "}}},
        // Del reads raw as 0 then 83, the code of S.
        ScriptCase{"DelActsAsS",
                   kF4 + "+" + kF4 + kDel,
                   {Op(0x49), Op(0x89), kCatOff},
                   {{31, 10, "SIM"}}}),
    CaseName);

// What the field shows when the key after a refusal is read.
struct ReopenCase {
  const char* name;
  std::string keys;  // ends with the key read in the reopened field
  int column;
  const char* shown;
};

void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

class ReopenTest : public testing::TestWithParam<ReopenCase> {};

TEST_P(ReopenTest, RefusedValueReopensTheField) {
  const ReopenCase& c = GetParam();
  fake::FakePc pc;
  std::string shown;
  pc.WhenKeyRead([&](uint8_t) {
    shown = pc.Row(10, c.column, static_cast<int>(std::string(c.shown).size()));
  });
  pc.PressKeys(c.keys);
  fake::RunProgram(pc);
  EXPECT_EQ(pc.Screen().TakeBells(), 1);
  const fake::KeyRead& last = pc.KeyReads().back();
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(last.cursor_column, c.column) << "on the field's first column";
  EXPECT_EQ(last.cursor_row, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReopenTest,
    testing::Values(ReopenCase{"OutOfBand", kF2 + "100" + kEnter + kEsc, 3, "100.00000 "},
                    ReopenCase{"NotANumber", kF2 + "146." + kEnter + kEsc, 3, "00.000000 "},
                    ReopenCase{"UnknownMode", kF3 + "FM" + kEnter + kEsc, 15, "FMW "}),
    [](const testing::TestParamInfo<ReopenCase>& param) { return param.param.name; });

TEST(EntryCursor, VisibleOnlyWhileAnEntryIsOpen) {
  fake::FakePc pc;
  pc.PressKeys(kF2 + kEnter + kF3 + kEnter + kF4 + "+" + kF5 + kEsc);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  for (const fake::KeyRead& read : pc.KeyReads()) {
    const bool in_entry = read.code == 13 || read.code == '+';
    EXPECT_EQ(read.cursor_shape, in_entry ? platform::kStartCursorShape : 0x2000)
        << "reading " << int(read.code) << " at " << read.at_ms;
  }
  EXPECT_EQ(pc.Screen().CursorShape(), platform::kStartCursorShape) << "after the shutdown";
}

TEST(ShiftEntry, TheBoxStaysUntilAChoice) {
  fake::FakePc pc;
  const console::Text box[] = {
      console::Cp437(u8"╔══════════════════════════════════════════════════════════╗"),
      console::Cp437(u8"║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║"),
      console::Cp437(u8"╚══════════════════════════════════════════════════════════╝")};
  int reads_in_entry = 0;
  pc.WhenKeyRead([&](uint8_t) {
    if (pc.Screen().CursorShape() != platform::kStartCursorShape) return;
    ++reads_in_entry;
    for (int row = 17; row <= 19; ++row) {
      EXPECT_EQ(pc.Row(row, 8, 60), box[row - 17].str());
      for (int column = 8; column < 68; ++column) {
        EXPECT_EQ(pc.Screen().At(column, row).foreground, platform::kYellow);
      }
    }
    EXPECT_EQ(pc.Screen().CursorColumn(), 68);
    EXPECT_EQ(pc.Screen().CursorRow(), 19);
  });
  pc.PressKeys(kF4 + kCtrlC + kEnter + "x" + kF2 + kF10 + "-");
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(reads_in_entry, 8);  // Ctrl-C, Enter, x, two each for F2 and F10, and -
  EXPECT_EQ(commands::Offset, 0x09);
}

}  // namespace
}  // namespace commands_test
