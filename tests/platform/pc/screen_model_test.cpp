/*
 * Checks the screen held in memory, with no terminal involved: each test writes to a fresh model,
 * then reads back cells, cursor and counters. Columns and rows count from 1, up to 80 and 25.
 * Writing moves the cursor and may scroll, while positioning and clearing leave the scroll count
 * alone.
 */
#include "platform/pc/screen_model.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ScreenModel, WritingAdvancesAndWrapsPastColumn80) {
  ScreenModel screen;
  screen.GotoXY(79, 3);
  // "a" and "b" fill columns 79 and 80; "c" wraps to column 1 of row 4 and leaves the cursor in
  // column 2.
  screen.Write("abc");
  EXPECT_EQ(screen.RowText(3, 79, 2), "ab");
  EXPECT_EQ(screen.At(1, 4).character, 'c');
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.Scrolls(), 0);
}

TEST(ScreenModel, AWrapOrLineEndOnRow25ScrollsUpOneRow) {
  ScreenModel screen;
  screen.GotoXY(1, 1);
  screen.Write("top");
  screen.GotoXY(1, 2);
  screen.Write("second");
  screen.GotoXY(80, 25);
  screen.Write("x");  // the last cell: the wrap scrolls
  EXPECT_EQ(screen.Scrolls(), 1);
  EXPECT_EQ(screen.RowText(1, 1, 6), "second");
  // The "x" was written on row 25 and moved up with everything else.
  EXPECT_EQ(screen.At(80, 24).character, 'x');
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.WriteLine();
  EXPECT_EQ(screen.Scrolls(), 2);
}

TEST(ScreenModel, BellAndBackspaceWriteNothing) {
  ScreenModel screen;
  screen.GotoXY(5, 7);
  screen.Write("ab");
  screen.WriteChar(7);
  EXPECT_EQ(screen.TakeBells(), 1);
  // Taking the bells resets their count, so each one is reported once.
  EXPECT_EQ(screen.TakeBells(), 0);
  EXPECT_EQ(screen.CursorColumn(), 7);
  screen.WriteChar(8);
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.RowText(7, 5, 2), "ab");  // nothing erased
  screen.GotoXY(1, 7);
  screen.WriteChar(8);
  EXPECT_EQ(screen.CursorColumn(), 1);  // not past column 1
  screen.GotoXY(9, 7);
  screen.WriteChar(13);
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.WriteChar(10);
  EXPECT_EQ(screen.CursorRow(), 8);
}

TEST(ScreenModel, ColoursClearsAndPositions) {
  ScreenModel screen;
  EXPECT_EQ(screen.At(1, 1), (Cell{' ', kDefaultForeground, kDefaultBackground}));
  screen.SetTextColour(kWhite);
  screen.SetBackground(kBlack);
  screen.LowVideo();
  EXPECT_EQ(screen.TextColour(), kLightGrey);
  screen.SetTextColour(kBlue);
  screen.SetBackground(kLightGrey);
  screen.ClearScreen();
  EXPECT_EQ(screen.At(80, 25), (Cell{' ', kBlue, kLightGrey}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  // A bad column or row voids the whole call: the valid row 3 is not taken either.
  screen.GotoXY(81, 3);  // outside: ignored
  screen.GotoXY(5, 0);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  screen.GotoXY(70, 25);
  screen.SetBackground(kBlack);
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.At(80, 25).background, kBlack);
  // Clearing starts at the cursor's own column, 70, so column 69 keeps its colour.
  EXPECT_EQ(screen.At(69, 25).background, kLightGrey);
  EXPECT_EQ(screen.CursorColumn(), 70);
  // Clearing reaches the last cell without the wrap that writing there would cause.
  EXPECT_EQ(screen.Scrolls(), 0);
}

TEST(ScreenModel, CursorShapeHidesWithBit5OfTheStartLine) {
  ScreenModel screen;
  EXPECT_EQ(screen.CursorShape(), kStartCursorShape);
  EXPECT_TRUE(screen.CursorVisible());
  // The high byte is the start line: 0x20 has bit 5 set, while 0x06 below has it clear.
  screen.SetCursorShape(0x2000);
  EXPECT_FALSE(screen.CursorVisible());
  screen.SetCursorShape(0x0607);
  EXPECT_TRUE(screen.CursorVisible());
}

}  // namespace
}  // namespace platform
