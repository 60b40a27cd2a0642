// The typed entries as the operator meets them: the frequency and mode
// entries through the field editor, and the repeater-shift choice read raw;
// what each sends, refuses, cancels, and where the cursor is meanwhile.
#include <chrono>
#include <string>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

class EntriesE2e : public OperatorSession {
 protected:
  void SetUp() override {
    Start();
    ASSERT_TRUE(WaitForFirstPass());
  }

  int Bells() const { return session_->Terminal().Bells(); }

  // An entry is open with the cursor shown at the first column of its field.
  bool WaitForOpenField(int column, int row, const std::string& what) {
    return S().WaitUntil(
        [&] {
          return S().CursorVisible() && S().CursorPosition() == std::make_pair(column, row);
        },
        what);
  }

  // The entry has closed: `text` in its cell, the cursor hidden again.
  bool WaitForClosedEntry(int column, int row, const std::string& text) {
    return S().WaitUntil(
        [&] { return !S().CursorVisible() && Shows(S(), column, row, text, kBlue); },
        "\"" + text + "\" and the cursor hidden");
  }

  // The bell rang once more and the field reopened showing `text`.
  bool WaitForRefusal(int bells_before, int column, int row, const std::string& text) {
    return S().WaitUntil(
        [&] {
          return Bells() == bells_before + 1 && S().RowText(row, column, Columns(text)) == text &&
                 S().CursorVisible() && S().CursorPosition() == std::make_pair(column, row);
        },
        "the bell and \"" + text + "\" in the reopened field");
  }
};

constexpr int kFrequencyColumn = 3;
constexpr int kFrequencyRow = 10;

TEST_F(EntriesE2e, FrequencyEntrySendsAValueInBandAndRefusesOthersWithTheBell) {
  // Enter at once: the value shown is sent again.
  size_t mark = FrameCount();
  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  S().Press(Key::kEnter);
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "145.00000"));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"14 50 00 00 01"});

  mark = FrameCount();
  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  S().SendKeys("146.52\r");
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "146.52000"));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"14 65 20 00 01"});

  // Out of band, then not a number: each rings and shows the display text of
  // what was refused; only a value in band ends the entry.
  struct Refused {
    const char* typed;
    const char* shown;
  };
  for (const Refused refused : {Refused{"100\r", "100.00000"}, Refused{"146.\r", "00.000000"}}) {
    SCOPED_TRACE(refused.typed);
    mark = FrameCount();
    S().Press(Key::kF2);
    ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
    const int bells = Bells();
    S().SendKeys(refused.typed);
    ASSERT_TRUE(WaitForRefusal(bells, kFrequencyColumn, kFrequencyRow, refused.shown));
    S().SendKeys("144\r");
    ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "144.00000"));
    ASSERT_TRUE(WaitForIdlePass());
    EXPECT_EQ(CommandsSince(mark), Frames{"14 40 00 00 01"}) << "the refused value sent nothing";
    EXPECT_EQ(Bells(), bells + 1);
  }
}

// Esc cancels an entry: nothing sent, the cell and the variable as they were
// when it opened, also from a refused value.
TEST_F(EntriesE2e, EscInAFrequencyEntryCancelsItAndTheEndGivesTheCursorBack) {
  const size_t mark = FrameCount();
  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  S().SendKeys("146");
  ASSERT_TRUE(S().WaitUntil(
      [&] { return S().RowText(kFrequencyRow, kFrequencyColumn, 10) == "146       "; },
      "146 typed"));
  S().Press(Key::kEsc);
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "145.00000"));
  ASSERT_TRUE(WaitForIdlePass());

  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  const int bells = Bells();
  S().SendKeys("100\r");
  ASSERT_TRUE(WaitForRefusal(bells, kFrequencyColumn, kFrequencyRow, "100.00000"));
  S().Press(Key::kEsc);
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "145.00000"));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{});
  EXPECT_EQ(Bells(), bells + 1) << "Esc rings no bell";

  // The next entry starts from the value before the cancelled ones.
  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  EXPECT_EQ(S().RowText(kFrequencyRow, kFrequencyColumn, 9), "145.00000");
  S().Press(Key::kEnter);
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "145.00000"));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"14 50 00 00 01"});

  // The cursor, hidden since start-up but for the entries, is given back.
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(), 0);
  EXPECT_TRUE(S().CursorVisible());
}

constexpr int kModeColumn = 15;
constexpr int kModeRow = 10;

TEST_F(EntriesE2e, ModeEntrySendsAKnownNameRefusesAPartAndEscKeepsTheMode) {
  size_t mark = FrameCount();
  S().Press(Key::kF3);
  ASSERT_TRUE(WaitForOpenField(kModeColumn, kModeRow, "the mode entry"));
  S().Press(Key::kEnter);
  ASSERT_TRUE(WaitForClosedEntry(kModeColumn, kModeRow, "FMW "));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"08 00 00 00 07"}) << "the mode in force, sent again";

  mark = FrameCount();
  S().Press(Key::kF3);
  ASSERT_TRUE(WaitForOpenField(kModeColumn, kModeRow, "the mode entry"));
  const int bells = Bells();
  S().SendKeys("FM\r");
  ASSERT_TRUE(WaitForRefusal(bells, kModeColumn, kModeRow, "FMW"));
  S().Press(Key::kEsc);
  ASSERT_TRUE(WaitForClosedEntry(kModeColumn, kModeRow, "FMW "));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{});

  mark = FrameCount();
  S().Press(Key::kF3);
  ASSERT_TRUE(WaitForOpenField(kModeColumn, kModeRow, "the mode entry"));
  S().SendKeys("usb\r");
  ASSERT_TRUE(WaitForClosedEntry(kModeColumn, kModeRow, "USB "));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"01 00 00 00 07"});
}

constexpr int kOffsetColumn = 31;
constexpr int kOffsetRow = 10;

TEST_F(EntriesE2e, ShiftChoiceBoxTakesOnlyPlusMinusSOrEscReadRaw) {
  const std::string box[] = {
      "╔" + Repeat("═", 58) + "╗",
      "║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║",
      "╚" + Repeat("═", 58) + "╝",
  };
  auto box_shown = [&] {
    for (int i = 0; i < 3; ++i) {
      if (!Shows(S(), 8, 17 + i, box[i], kYellow)) return false;
    }
    return S().CursorVisible();
  };
  auto box_blanked = [&] {
    return Blank(S(), 17, 8, 71) && Blank(S(), 18, 8, 71) && Blank(S(), 19, 8, 71) &&
           !S().CursorVisible();
  };
  struct Choice {
    const char* name;
    std::string keys;  // after the box is shown
    const char* shown;
    Frames sent;
  };
  const Choice choices[] = {
      // Ctrl-C, Enter, other letters and function keys are read raw and
      // passed over: the box stays until the choice after them.
      {"ignored keys, then +",
       "\x03\r" "xq" + KeyBytes(Key::kF5) + KeyBytes(Key::kF2) + "+", " + ",
       {"00 00 00 00 49"}},
      {"Esc", KeyBytes(Key::kEsc), " + ", {}},
      {"s", "s", "SIM", {"00 00 00 00 89"}},
      // Del arrives as 0 and the scan code 83, which is S.
      {"Del", KeyBytes(Key::kDel), "SIM", {"00 00 00 00 89"}},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    const size_t mark = FrameCount();
    S().Press(Key::kF4);
    ASSERT_TRUE(S().WaitUntil(box_shown, "the choice box"));
    S().SendKeys(choice.keys);
    ASSERT_TRUE(S().WaitUntil(
        [&] { return box_blanked() && Shows(S(), kOffsetColumn, kOffsetRow, choice.shown, kBlue); },
        "the box blanked and the shift shown"));
    ASSERT_TRUE(WaitForIdlePass());
    EXPECT_EQ(CommandsSince(mark), choice.sent);
    EXPECT_TRUE(S().Running());
  }
}

// What a terminal sends in reply to a query (a colour, its version) reaches
// no entry: the strings are swallowed whole, and the keys around them work.
TEST_F(EntriesE2e, TerminalRepliesDuringAnEntryNeitherTypeNorRing) {
  const size_t mark = FrameCount();
  S().Press(Key::kF2);
  ASSERT_TRUE(WaitForOpenField(kFrequencyColumn, kFrequencyRow, "the frequency entry"));
  const int bells = Bells();
  S().SendKeys("\x1b]11;rgb:1445/2000/0000\x1b\\");
  S().SendKeys("\x1bP>|XTerm(379)\x1b\\");
  S().SendKeys("146.52\r");
  ASSERT_TRUE(WaitForClosedEntry(kFrequencyColumn, kFrequencyRow, "146.52000"));
  ASSERT_TRUE(WaitForIdlePass());
  EXPECT_EQ(CommandsSince(mark), Frames{"14 65 20 00 01"});
  EXPECT_EQ(Bells(), bells);
}

// A stray Alt-] (ESC ], which opens an OSC string) eats nothing typed after
// the escape delay.
TEST_F(EntriesE2e, ALoneAltBracketLeavesTheNextKeyAlone) {
  const size_t mark = FrameCount();
  S().SendKeys("\x1b]");
  const auto sent = Clock::now();
  S().WaitUntil([&] { return Clock::now() - sent >= std::chrono::milliseconds(200); },
                "200 ms after Alt-]");
  S().Press(Key::kF10);
  ASSERT_TRUE(S().WaitUntil([&] { return CommandsSince(mark).size() == 1; }, "CAT on"));
  EXPECT_EQ(CommandsSince(mark), Frames{"00 00 00 00 00"});
}

}  // namespace
}  // namespace e2e
