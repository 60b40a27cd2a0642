/*
 * Runs EditField on a simulated PC from scripted keys and checks what it leaves behind: the text,
 * the ending key, the screen row, the cursor and the tones. One test body serves a table of cases:
 * it queues the keys, then makes a single EditField call that reads them up to a terminator. The
 * fake PC records key reads, tones and written cells during that call, and the checks read those
 * records afterwards.
 */
#include "console/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "fake/fake_pc.h"

namespace console {
namespace {

using namespace fake::keys;

// EditField's arguments in the order it takes them, apart from the last-key output. text is what
// the field shows at first; allowed holds the characters that can be typed, and terminators wins
// where a character is in both.
struct Field {
  int16_t column;
  int16_t row;
  int16_t width;
  const char* text;
  texts::CharSet allowed;
  texts::CharSet terminators;
};

const texts::CharSet kEnterEsc = texts::CharSetOf({kKeyEnter, kKeyEsc});
const texts::CharSet kDigitsAndPoint = texts::CharSetOf({'.'}, {{'0', '9'}});
const texts::CharSet kModeLetters = texts::CharSetOf(
    {'B', 'C', 'F', 'L', 'M', 'N', 'S', 'U', 'W', 'b', 'c', 'f', 'l', 'm', 'n', 's', 'u', 'w'});

// The frequency entry's field and the mode entry's.
const Field kFrequency{3, 10, 9, "145.00000", kDigitsAndPoint, kEnterEsc};
const Field kMode{15, 10, 3, "FMW", kModeLetters, kEnterEsc};

struct EditCase {
  const char* name;
  Field field;
  // Ends in one of the field's terminators, on which EditField returns. A std::string, since a C
  // string would stop at the 0 that begins an extended key.
  std::string keys;
  const char* result;
  // The terminator as matched, after upper-casing: 'q' typed against the set {'Q'} gives 'Q'.
  uint8_t last_key;
  // The row from one column before the field to one after the blank that
  // may follow it; the row held 'x' everywhere before the edit.
  const char* row;
  // One entry for a key, the terminator included and an extended key counted once. After a full
  // nine-column field starting at 3 the cursor is on 3 + 9 = 12, one past the last column.
  std::vector<int> cursor_columns;  // as each key was read
  // A character that is not allowed, or has no room at the end, costs one tone. Moves and
  // deletions that can go no further, and ignored keys such as Ins, are silent.
  size_t beeps;
  // In these cases the field's width less the length of the result: "1" in nine columns gives 9 -
  // 1 = 8, a full field 0.
  size_t cells_written_at_end;  // after the terminating key was read
};

// GoogleTest finds this by argument-dependent lookup, so it stays in EditCase's namespace;
// failures then show the name rather than the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditFieldTest : public testing::TestWithParam<EditCase> {
 protected:
  // EditField gets no reference to it, so it has to exist before the call.
  fake::FakePc pc_;
};

TEST_P(EditFieldTest, TextKeyScreenAndSound) {
  const EditCase& c = GetParam();
  // On a row of blanks a stray or missing blank from the editor would not show; against 'x' it
  // does.
  pc_.Screen().GotoXY(1, c.field.row);
  pc_.Screen().Write(std::string(80, 'x'));
  pc_.PressKeys(c.keys);
  // Emptying the record at every read leaves only the cells written since the last one, so the
  // filler row and the drawing between keys stay out of the final count.
  pc_.WhenKeyRead([&](uint8_t) { pc_.Screen().TakeWrittenCells(); });

  uint8_t last_key = 0;
  const texts::Text result = EditField(c.field.column, c.field.row, c.field.width, c.field.text,
                                c.field.allowed, c.field.terminators, last_key);

  EXPECT_EQ(result.str(), c.result);
  EXPECT_EQ(last_key, c.last_key);
  EXPECT_EQ(pc_.Row(c.field.row, c.field.column - 1, c.field.width + 3), c.row);
  std::vector<int> columns;
  for (const fake::KeyRead& read : pc_.KeyReads()) {
    if (read.code == 0) continue;  // an extended key: its scan code follows
    columns.push_back(read.cursor_column);
    EXPECT_EQ(read.cursor_row, c.field.row);
  }
  EXPECT_EQ(columns, c.cursor_columns);
  EXPECT_EQ(pc_.Tones().size(), c.beeps);
  for (const fake::Tone& tone : pc_.Tones()) {
    EXPECT_EQ(tone.hertz, 220);
    EXPECT_EQ(tone.stopped_ms - tone.started_ms, 200);
  }
  EXPECT_EQ(pc_.Screen().TakeWrittenCells().count(), c.cells_written_at_end);
  EXPECT_EQ(pc_.Screen().TakeBells(), 0) << "the editor never rings the bell";
}

// The text is replaced only if the first key types an allowed character. Another first key, even a
// refused 'x' or Ins, ends that, and later characters are inserted: "7" before "145.00000" makes
// ten characters, cut to the nine of "7145.0000". At the end of a full field the character is
// refused instead.
INSTANTIATE_TEST_SUITE_P(
    KeyScripts, EditFieldTest,
    testing::Values(
        // The start writes the text and one blank after a full field; the
        // cursor starts on the first column; the end adds no blank.
        EditCase{
            "EnterFirst", kFrequency, kEnter, "145.00000", kKeyEnter, "x145.00000 x", {3}, 0, 0},
        EditCase{"FirstDigitReplacesTheText",
                 kFrequency,
                 "1" + kEnter,
                 "1",
                 kKeyEnter,
                 "x1         x",
                 {3, 4},
                 0,
                 8},
        EditCase{"RightFirstEditsInPlace",
                 kFrequency,
                 kRight + "7" + kEnter,
                 "1745.0000",
                 kKeyEnter,
                 "x1745.0000 x",
                 {3, 4, 5},
                 0,
                 0},
        EditCase{"FullFieldRefusesMore",
                 kFrequency,
                 kEnd + "5" + kEnter,
                 "145.00000",
                 kKeyEnter,
                 "x145.00000 x",
                 {3, 12, 12},
                 1,
                 0},
        EditCase{"TypingStopsAtTheWidth",
                 kFrequency,
                 "1234567890" + kEnter,
                 "123456789",
                 kKeyEnter,
                 "x123456789 x",
                 {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12},
                 1,
                 0},
        EditCase{"BackspaceAtTheStart",
                 kFrequency,
                 kBackspace + kEnter,
                 "145.00000",
                 kKeyEnter,
                 "x145.00000 x",
                 {3, 3},
                 0,
                 0},
        EditCase{"LeftAtTheStart",
                 kFrequency,
                 kLeft + kEnter,
                 "145.00000",
                 kKeyEnter,
                 "x145.00000 x",
                 {3, 3},
                 0,
                 0},
        EditCase{"DelAtTheEnd",
                 kFrequency,
                 kEnd + kDel + kEnter,
                 "145.00000",
                 kKeyEnter,
                 "x145.00000 x",
                 {3, 12, 12},
                 0,
                 0},
        EditCase{"RightAtTheEnd",
                 kFrequency,
                 kEnd + kRight + kEnter,
                 "145.00000",
                 kKeyEnter,
                 "x145.00000 x",
                 {3, 12, 12},
                 0,
                 0},
        EditCase{"BackspaceAtTheEnd",
                 kFrequency,
                 kEnd + kBackspace + kEnter,
                 "145.0000",
                 kKeyEnter,
                 "x145.0000  x",
                 {3, 12, 11},
                 0,
                 1},
        EditCase{"DelAtTheStart",
                 kFrequency,
                 kHome + kDel + kEnter,
                 "45.00000",
                 kKeyEnter,
                 "x45.00000  x",
                 {3, 3, 3},
                 0,
                 1},
        EditCase{"CtrlYAtTheStart",
                 kFrequency,
                 kCtrlY + kEnter,
                 "",
                 kKeyEnter,
                 "x          x",
                 {3, 3},
                 0,
                 9},
        EditCase{"CtrlYInTheMiddle",
                 kFrequency,
                 kRight + kRight + kRight + kCtrlY + kEnter,
                 "145",
                 kKeyEnter,
                 "x145       x",
                 {3, 4, 5, 6, 6},
                 0,
                 6},
        EditCase{"RefusedFirstKeyEndsTypeOver",
                 kFrequency,
                 "x7" + kEnter,
                 "7145.0000",
                 kKeyEnter,
                 "x7145.0000 x",
                 {3, 3, 4},
                 1,
                 0},
        EditCase{"IgnoredFirstKeyEndsTypeOver",
                 kFrequency,
                 kIns + "7" + kEnter,
                 "7145.0000",
                 kKeyEnter,
                 "x7145.0000 x",
                 {3, 3, 4},
                 0,
                 0},
        EditCase{
            "EscEnds", kFrequency, "14" + kEsc, "14", kKeyEsc, "x14        x", {3, 4, 5}, 0, 7},
        EditCase{"LowerCaseIsKept",
                 kMode,
                 "usb" + kEnter,
                 "usb",
                 kKeyEnter,
                 "xusb x",
                 {15, 16, 17, 18},
                 0,
                 0},
        EditCase{"TerminatorComparedUpperCased",
                 Field{15, 10, 3, "FMW", kModeLetters, texts::CharSetOf({'Q'})},
                 "q",
                 "FMW",
                 'Q',
                 "xFMW x",
                 {15},
                 0,
                 0},
        EditCase{"AllowedTerminatorIsNotTyped",
                 Field{3, 10, 9, "145.00000", kDigitsAndPoint, texts::CharSetOf({'5', kKeyEnter})},
                 "5",
                 "145.00000",
                 '5',
                 "x145.00000 x",
                 {3},
                 0,
                 0}),
    [](const testing::TestParamInfo<EditCase>& param) { return param.param.name; });

}  // namespace
}  // namespace console
