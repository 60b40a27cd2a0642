// The frequency, mode and repeater-shift entries, run from the main loop.
#include <gtest/gtest.h>

#include "commands/script_case.h"
#include "commands/settings.h"
#include "texts/text.h"

namespace commands_test {
namespace {

class EntryTest : public testing::TestWithParam<ScriptCase> {};

// Each case gets a fresh fake PC, and the tables count on the program starting from 145.00000 and
// FMW each time. The frames, cells, bells and tones are all compared in RunScript.
TEST_P(EntryTest, SendsAndShows) {
  fake::FakePc pc;
  RunScript(pc, GetParam());
}

// These cells begin where the box of the shift entry is drawn, column 8 on rows 17 to 19, and show
// that closing the entry erased it. They give no colour, so the characters alone are compared.
const std::vector<CellText> kShiftBoxBlank = {
    {8, 17, "                                                                "},
    {8, 18, "                                                                "},
    {8, 19, "                                                                "}};

// The list is taken by value, so the blanks are appended to a copy and the case's own cell is
// still compared first.
std::vector<CellText> WithShiftBoxBlank(std::vector<CellText> cells) {
  cells.insert(cells.end(), kShiftBoxBlank.begin(), kShiftBoxBlank.end());
  return cells;
}

// A frequency frame is the four bytes of the text followed by 0x01, and each script ends with the
// CAT off of the shutdown. Bells and beeps count different refusals: a key the field will not take
// gives a beep, while a value refused at Enter rings the bell. So 1296.12345 beeps once at its
// tenth character and still sends 1296.1234, whereas 100 rings the bell and sends nothing. In the
// last case F5 must reach the main loop after a single Esc, which its 0x08 frame proves.
INSTANTIATE_TEST_SUITE_P(
    Frequency, EntryTest,
    testing::Values(ScriptCase{.name = "EnterAtOnceSendsAgain",
                               .keys = kF2 + kEnter,
                               .frames = {{0x14, 0x50, 0x00, 0x00, 0x01}, kCatOff},
                               .cells = {{3, 10, "145.00000 ", 1}}},
                    ScriptCase{.name = "Typed",
                               .keys = kF2 + "146.52" + kEnter,
                               .frames = {{0x14, 0x65, 0x20, 0x00, 0x01}, kCatOff},
                               .cells = {{3, 10, "146.52000 ", 1}}},
                    ScriptCase{.name = "BandEdge",
                               .keys = kF2 + "53.99999" + kEnter,
                               .frames = {{0x05, 0x39, 0x99, 0x99, 0x01}, kCatOff},
                               .cells = {{3, 10, "053.99999"}}},
                    ScriptCase{.name = "UpperBandTenthDigitRefused",
                               .keys = kF2 + "1296.12345" + kEnter,
                               .frames = {{0x0C, 0x96, 0x12, 0x34, 0x01}, kCatOff},
                               .cells = {{3, 10, "1296.1234"}},
                               .beeps = 1},
                    ScriptCase{.name = "OutOfBandRefusedThenInBand",
                               .keys = kF2 + "100" + kEnter + "144" + kEnter,
                               .frames = {{0x14, 0x40, 0x00, 0x00, 0x01}, kCatOff},
                               .cells = {{3, 10, "144.00000"}},
                               .bells = 1},
                    ScriptCase{.name = "NotANumberRefusedThenEsc",
                               .keys = kF2 + "146." + kEnter + kEsc,
                               .frames = {kCatOff},
                               .cells = {{3, 10, "145.00000 "}},
                               .bells = 1},
                    // Esc cancels: the cell shows the value the entry opened with.
                    ScriptCase{.name = "EscCancels",
                               .keys = kF2 + "146" + kEsc,
                               .frames = {kCatOff},
                               .cells = {{3, 10, "145.00000 "}}},
                    ScriptCase{.name = "EscKeepsTheOldValue",
                               .keys = kF2 + "146" + kEsc + kF2 + kEnter,
                               .frames = {{0x14, 0x50, 0x00, 0x00, 0x01}, kCatOff},
                               .cells = {{3, 10, "145.00000"}}},
                    ScriptCase{.name = "EscAfterARefusalLeavesAtOnce",
                               .keys = kF2 + "100" + kEnter + kEsc + kF5,
                               .frames = {Op(0x08), Op(0x88), kCatOff},
                               .cells = {{3, 10, "145.00000 "}, {10, 6, " TX "}},
                               .bells = 1}),
    CaseName);

// The mode code is the first byte of the frame and 0x07 the last. Letters are accepted in either
// case and shown as capitals, and names are padded to four columns so that a shorter one wipes the
// longer one before it: CW over FMW leaves no W behind. FM is made of permitted letters, so it is
// refused at Enter with a bell; A is refused as it is typed, with a beep.
INSTANTIATE_TEST_SUITE_P(Mode, EntryTest,
                         testing::Values(ScriptCase{.name = "LowerCaseName",
                                                    .keys = kF3 + "usb" + kEnter,
                                                    .frames = {{0x01, 0, 0, 0, 0x07}, kCatOff},
                                                    .cells = {{15, 10, "USB ", 1}}},
                                         ScriptCase{.name = "EnterAtOnceSendsAgain",
                                                    .keys = kF3 + kEnter,
                                                    .frames = {{0x08, 0, 0, 0, 0x07}, kCatOff},
                                                    .cells = {{15, 10, "FMW "}}},
                                         ScriptCase{.name = "TwoLetterName",
                                                    .keys = kF3 + "cw" + kEnter,
                                                    .frames = {{0x02, 0, 0, 0, 0x07}, kCatOff},
                                                    .cells = {{15, 10, "CW "}}},
                                         ScriptCase{.name = "Fmn",
                                                    .keys = kF3 + "fmn" + kEnter,
                                                    .frames = {{0x88, 0, 0, 0, 0x07}, kCatOff},
                                                    .cells = {{15, 10, "FMN "}}},
                                         ScriptCase{.name = "PartOfANameRefusedThenEsc",
                                                    .keys = kF3 + "FM" + kEnter + kEsc,
                                                    .frames = {kCatOff},
                                                    .cells = {{15, 10, "FMW "}},
                                                    .bells = 1},
                                         ScriptCase{.name = "EscShowsTheModeInForce",
                                                    .keys = kF3 + "LSB" + kEsc,
                                                    .frames = {kCatOff},
                                                    .cells = {{15, 10, "FMW "}}},
                                         ScriptCase{.name = "LetterNotAllowedBeeps",
                                                    .keys = kF3 + "A" + kEsc,
                                                    .frames = {kCatOff},
                                                    .cells = {{15, 10, "FMW "}},
                                                    .beeps = 1}),
                         CaseName);

// A choice here is one key with no Enter, and it sends its one-byte operation at once, even when
// it repeats the shift in force, as MinusTwice shows. Esc closes the box without a frame. Function
// keys arrive as a 0 and a second code, and the entry looks at both as plain keys; the ignored
// ones are therefore those whose codes match none of the choices. Ctrl-C is ignored here too,
// though it ends the program from the main loop or from a frequency entry.
INSTANTIATE_TEST_SUITE_P(
    Shift, EntryTest,
    testing::Values(ScriptCase{.name = "Plus",
                               .keys = kF4 + "+",
                               .frames = {Op(0x49), kCatOff},
                               .cells = WithShiftBoxBlank({{31, 10, " + ", 1}})},
                    ScriptCase{.name = "SmallS",
                               .keys = kF4 + "s",
                               .frames = {Op(0x89), kCatOff},
                               .cells = WithShiftBoxBlank({{31, 10, "SIM"}})},
                    ScriptCase{.name = "MinusTwice",
                               .keys = kF4 + "-" + kF4 + "-",
                               .frames = {Op(0x09), Op(0x09), kCatOff},
                               .cells = {{31, 10, " - "}}},
                    ScriptCase{.name = "EscKeepsTheShift",
                               .keys = kF4 + "+" + kF4 + kEsc,
                               .frames = {Op(0x49), kCatOff},
                               .cells = WithShiftBoxBlank({{31, 10, " + "}})},
                    ScriptCase{.name = "OtherKeysIgnored",
                               .keys = kF4 + kCtrlC + kEnter + "x" + kF2 + kF10 + kF1 + "-",
                               .frames = {Op(0x09), kCatOff},
                               .cells = {{31, 10, " - "}}},
                    // Del reads raw as 0 then 83, the code of S.
                    ScriptCase{.name = "DelActsAsS",
                               .keys = kF4 + "+" + kF4 + kDel,
                               .frames = {Op(0x49), Op(0x89), kCatOff},
                               .cells = {{31, 10, "SIM"}}}),
    CaseName);

// What the field shows when the key after a refusal is read.
struct ReopenCase {
  // Becomes part of the test's name, so it may hold letters and digits but no spaces or
  // punctuation.
  const char* name;
  std::string keys;  // ends with the key read in the reopened field
  int column;
  // Its length also decides how many columns are read from the screen, so a trailing blank here is
  // checked as well.
  const char* shown;
};

void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

class ReopenTest : public testing::TestWithParam<ReopenCase> {};

// The hook overwrites its capture at each key read. What remains after the run is the field as it
// stood when the last key, Esc, was read, before that key had any effect on it.
TEST_P(ReopenTest, RefusedValueReopensTheField) {
  const ReopenCase& c = GetParam();
  fake::FakePc pc;
  std::string shown;
  pc.WhenKeyRead([&](uint8_t) {
    shown = pc.Row(10, c.column, static_cast<int>(std::string(c.shown).size()));
  });
  pc.PressKeys(c.keys);
  fake::RunProgram(pc);
  // Exactly one bell: the refusal rings it, and neither the reopening nor the Esc adds another.
  EXPECT_EQ(pc.Screen().TakeBells(), 1);
  // The last key read is the Esc in the reopened field, so the cursor position stored with it
  // tells where the field put the cursor.
  const fake::KeyRead& last = pc.KeyReads().back();
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(last.cursor_column, c.column) << "on the field's first column";
  EXPECT_EQ(last.cursor_row, 10);
}

// What comes back depends on the refusal. A number outside the bands is shown as it was
// understood, 100 as 100.00000. Text that is no number comes back as the text of zero, 00.000000.
// A mode name that matches nothing gives way to the mode in force, FMW.
INSTANTIATE_TEST_SUITE_P(
    Entries, ReopenTest,
    testing::Values(ReopenCase{"OutOfBand", kF2 + "100" + kEnter + kEsc, 3, "100.00000 "},
                    ReopenCase{"NotANumber", kF2 + "146." + kEnter + kEsc, 3, "00.000000 "},
                    ReopenCase{"UnknownMode", kF3 + "FM" + kEnter + kEsc, 15, "FMW "}),
    [](const testing::TestParamInfo<ReopenCase>& param) { return param.param.name; });

// The script visits the three entries one after another, then returns to the main loop for F5 and
// Esc, so both kinds of key read occur several times in one run.
TEST(EntryCursor, VisibleOnlyWhileAnEntryIsOpen) {
  fake::FakePc pc;
  pc.PressKeys(kF2 + kEnter + kF3 + kEnter + kF4 + "+" + kF5 + kEsc);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  for (const fake::KeyRead& read : pc.KeyReads()) {
    // The code alone tells where a key was read: in this script Enter and + are pressed only
    // inside entries, and the function keys and Esc only in the main loop. Adding an Esc inside an
    // entry would break this test of the code.
    const bool in_entry = read.code == 13 || read.code == '+';
    EXPECT_EQ(read.cursor_shape, in_entry ? platform::kStartCursorShape : 0x2000)
        << "reading " << int(read.code) << " at " << read.at_ms;
  }
  // The program changes the cursor shape while it runs, so it has to put back the one it started
  // with.
  EXPECT_EQ(pc.Screen().CursorShape(), platform::kStartCursorShape) << "after the shutdown";
}

// The box is compared at each key read in the entry, so an ignored key that scrolled, overwrote or
// recoloured it would show at the next read.
TEST(ShiftEntry, TheBoxStaysUntilAChoice) {
  fake::FakePc pc;
  // Cp437 turns each drawn character into one byte, so a line has 60 bytes and can be compared
  // column by column with the screen.
  const texts::Text box[] = {
      texts::Cp437(u8"╔══════════════════════════════════════════════════════════╗"),
      texts::Cp437(u8"║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║"),
      texts::Cp437(u8"╚══════════════════════════════════════════════════════════╝")};
  int reads_in_entry = 0;
  pc.WhenKeyRead([&](uint8_t) {
    // The start-up cursor shape marks an open entry. Reads with another shape, such as those of F4
    // itself, come from the main loop, before the box is drawn.
    if (pc.Screen().CursorShape() != platform::kStartCursorShape) return;
    ++reads_in_entry;
    for (int row = 17; row <= 19; ++row) {
      EXPECT_EQ(pc.Row(row, 8, 60), box[row - 17].str());
      for (int column = 8; column < 68; ++column) {
        EXPECT_EQ(pc.Screen().At(column, row).foreground, platform::kYellow);
      }
    }
    // The box fills columns 8 to 67, so the cursor rests just after its bottom right corner.
    EXPECT_EQ(pc.Screen().CursorColumn(), 68);
    EXPECT_EQ(pc.Screen().CursorRow(), 19);
  });
  pc.PressKeys(kF4 + kCtrlC + kEnter + "x" + kF2 + kF10 + "-");
  EXPECT_EQ(fake::RunProgram(pc), 0);
  // Without this count the test would pass even if the hook had skipped each read.
  EXPECT_EQ(reads_in_entry, 8);  // Ctrl-C, Enter, x, two each for F2 and F10, and -
  // The choice is also kept in the program's state, as the same value that goes out as the
  // operation for minus.
  EXPECT_EQ(commands::Offset, 0x09);
}

}  // namespace
}  // namespace commands_test
