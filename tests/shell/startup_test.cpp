// The screen that start-up and the first idle pass leave, before any key.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "texts/text.h"
#include "fake/fake_pc.h"
#include "platform/pc/screen_model.h"

namespace {

using fake::Bytes;

// The frame as the operator sees it, in UTF-8.
const std::array<const char8_t*, 25> kFrame = {
    u8"╔═══════════╦═══════════════════════════════════════════════════════╦════════╗",
    u8"║ SKELDAVO  ║          FT-736R VHF/UHF Transceiver Control          ║  V1.0  ║",
    u8"╠══════╤════╩══╤════════╤═══════╤═══════════════════╤═════════╤═════╩════════╣",
    u8"║  CAT │  PTT  │  CTSS  │  AQS  │  Digital Squelch  │ Squelch │   UTC  Time  ║",
    u8"║──────┼───────┼────────┼───────┼───────────────────┼─────────┼──────────────╢",
    u8"║      │       │        │       │                   │         │              ║",
    u8"╠══════╧════╤══╧═══╤════╧══╤════╧═══╤═════════════╤═╧═════════╧╤═════════════╣",
    u8"║ FREQUENCY │ MODE │ SPLIT │ OFFSET │ FULL DUPLEX │ S - METER  │ LOCAL Time  ║",
    u8"║───────────┼──────┼───────┼────────┼─────────────┼────────────┼─────────────╢",
    u8"║           │      │       │        │             │            │             ║",
    u8"║═══════════╧══════╧╤══════╧════════╧══╤══════════╧════════════╧═╤═══════════╣",
    u8"║ SAT RX FREQUENCY  │                  │  SAT RX MODE :          │ COMM PORT ║",
    u8"╟───────────────────┼──────────────────┼─────────────────────────┼───────────╢",
    u8"║ SAT TX FREQUENCY  │                  │  SAT TX MODE :          │     1     ║",
    u8"╠═══════════════════╧══════════════════╧═════════════════════════╧═══════════╣",
    u8"║                                                                            ║",
    u8"║                                                                            ║",
    u8"║                                                                            ║",
    u8"║                                                                            ║",
    u8"║                                                                            ║",
    u8"╠═══════════╦═══════════╦═════════════╦══════════╦═════════════╦═════════════╣",
    u8"║ F2 - Freq ║ F3 - Mode ║ F4 - Offset ║ F5 - PTT ║ F6 - SMeter ║ F7 - CTCSS  ║",
    u8"╠═══════════╬═══════════╬═════════════╬══════════╬═════════════╬═════════════╣",
    u8"║ F8 - AQS  ║ F9 - Sat  ║ F10 - CAT   ║ Ins -    ║ Del - Split ║  <ESC>-Exit ║",
    u8"╚═══════════╩═══════════╩═════════════╩══════════╩═════════════╩═════════════╝",
};

// A text that overwrites part of a frame row in the expected picture. It must be plain ASCII,
// because its byte count is taken as its width in columns.
struct StartText {
  // Counted from 1, as the screen model counts columns and rows, so the offset into a row's string
  // is one less.
  int column;
  int row;
  const char* text;
};

// What start-up writes, then what the first pass writes with no radio on
// the line, local 12:34:56 in a zone 10 hours ahead of UTC.
const StartText kStartTexts[] = {
    {19, 6, " OFF "},     {3, 10, "145.00000"}, {15, 10, "FMW"},       {58, 14, "FMW"},
    {58, 12, "USB"},      {31, 10, "SIM"},      {3, 6, " OFF "},       {10, 6, " RX "},
    {27, 6, " OFF "},     {43, 10, "OFF "},     {26, 14, "145.91000"}, {26, 12, "435.91000"},
    {67, 10, "12:34:56"}, {67, 6, "02:34:56"},  {56, 6, "CLOSED"},     {54, 10, "S  0.0  "},
};

// Both clocks fill the eight columns 67 to 74, UTC in row 6 and local time in row 10. The colour
// test needs them apart from the rest of the frame because they are drawn in black.
bool IsClock(int column, int row) {
  return (row == 6 || row == 10) && column >= 67 && column <= 74;
}

// Runs the whole program afresh for each test with no key queued, so the input ends after one idle
// pass. The tests look at the screen kept at that moment, because the shutdown clears the live one
// before RunProgram returns.
class StartUpTest : public testing::Test {
 protected:
  void SetUp() override {
    // The last argument is the zone's offset in minutes: 600 is 10 hours, which turns local
    // 12:34:56 into the 02:34:56 expected in the UTC cell.
    pc_.SetLocalTime(12, 34, 56, 600);
    EXPECT_EQ(fake::RunProgram(pc_), 0);
    // A fatal failure in SetUp keeps the test body from running, so Screen() never dereferences an
    // empty optional.
    ASSERT_TRUE(pc_.ScreenAtEndOfInput().has_value());
  }
  const platform::ScreenModel& Screen() const { return *pc_.ScreenAtEndOfInput(); }

  fake::FakePc pc_;
};

TEST_F(StartUpTest, EveryRowOfTheFrameWithTheStartTexts) {
  for (int row = 1; row <= 25; ++row) {
    // Cp437 turns each box-drawing character, three bytes in UTF-8, into a single byte. After that
    // a byte offset is a column, which the replacement below depends on; the size check catches a
    // frame row typed too short or too long.
    std::string expected = texts::Cp437(kFrame[row - 1]).str();
    ASSERT_EQ(expected.size(), 78u) << "row " << row;
    for (const StartText& t : kStartTexts) {
      // Replaces as many bytes as it inserts, so the row stays 78 long. For example, "145.00000"
      // at column 3 covers offsets 2 to 10 of row 10.
      if (t.row == row) expected.replace(t.column - 1, std::string(t.text).size(), t.text);
    }
    EXPECT_EQ(Screen().RowText(row, 1, 78), expected) << "row " << row;
  }
}

TEST_F(StartUpTest, BlueOnLightGreyInsideTheFrameAndTheConsoleColoursOutside) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 78; ++column) {
      const platform::Cell& cell = Screen().At(column, row);
      EXPECT_EQ(cell.background, platform::kLightGrey) << column << "," << row;
      EXPECT_EQ(cell.foreground, IsClock(column, row) ? platform::kBlack : platform::kBlue)
          << column << "," << row;
    }
    // The frame is 78 columns wide on an 80-column screen, so these two columns must still hold
    // the cells the console began with.
    for (int column = 79; column <= 80; ++column) {
      EXPECT_EQ(Screen().At(column, row),
                (platform::Cell{' ', platform::kDefaultForeground, platform::kDefaultBackground}))
          << column << "," << row;
    }
  }
  // A single scroll would have moved every row up by one, so none may happen even though the frame
  // reaches the bottom row.
  EXPECT_EQ(Screen().Scrolls(), 0);
  EXPECT_EQ(Screen().CursorShape(), 0x2000) << "the cursor is hidden";
}

TEST_F(StartUpTest, TheLineIsSetUpAndOnlyThePollsAreSent) {
  EXPECT_EQ(pc_.LastSetup(), 0xC7);  // 4800 baud, no parity, 8 data bits, 2 stop bits
  EXPECT_EQ(pc_.SentFrames(),
            (std::vector<Bytes>{
                {0, 0, 0, 0, 0xE7}, {0, 0, 0, 0, 0xF7}, {0, 0, 0, 0, 0x80}}))  // the shutdown's
      << "no CAT on at start-up";
}

}  // namespace
