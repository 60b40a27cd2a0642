// The program as a user meets it: start-up screen, the F1 and Del messages,
// the ways it ends, and the terminals it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <string>

#include "e2e/harness.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

// Stand-ins in the expected screen: any character (the banner, which the
// layout leaves to the program), and a clock digit.
constexpr char32_t kAny = U'\x01';
constexpr char32_t kDigit = U'\x02';

// The frame as the program draws it, with the start-up texts and what the
// first idle pass writes when the radio does not answer.
std::array<std::u32string, 25> StartUpScreen() {
  // Frame rows are 78 columns wide: 1 + 76 + 1 here, and 1 + 11 + 1 + 55 + 1 + 8 + 1 in the banner
  // row.
  const std::u32string message_area = U"║" + std::u32string(76, U' ') + U"║";
  std::u32string banner = U"║" + std::u32string(11, kAny) + U"║" + std::u32string(55, kAny) + U"║" +
                          std::u32string(8, kAny) + U"║";
  // Index 0 is screen row 1. With char32_t one element is one column, so a column number can index
  // a row directly; UTF-8 line characters would take three elements each.
  std::array<std::u32string, 25> rows = {
      U"╔═══════════╦═══════════════════════════════════════════════════════╦════════╗",
      banner,
      U"╠══════╤════╩══╤════════╤═══════╤═══════════════════╤═════════╤═════╩════════╣",
      U"║  CAT │  PTT  │  CTSS  │  AQS  │  Digital Squelch  │ Squelch │   UTC  Time  ║",
      U"║──────┼───────┼────────┼───────┼───────────────────┼─────────┼──────────────╢",
      U"║      │       │        │       │                   │         │              ║",
      U"╠══════╧════╤══╧═══╤════╧══╤════╧═══╤═════════════╤═╧═════════╧╤═════════════╣",
      U"║ FREQUENCY │ MODE │ SPLIT │ OFFSET │ FULL DUPLEX │ S - METER  │ LOCAL Time  ║",
      U"║───────────┼──────┼───────┼────────┼─────────────┼────────────┼─────────────╢",
      U"║           │      │       │        │             │            │             ║",
      U"║═══════════╧══════╧╤══════╧════════╧══╤══════════╧════════════╧═╤═══════════╣",
      U"║ SAT RX FREQUENCY  │                  │  SAT RX MODE :          │ COMM PORT ║",
      U"╟───────────────────┼──────────────────┼─────────────────────────┼───────────╢",
      U"║ SAT TX FREQUENCY  │                  │  SAT TX MODE :          │     1     ║",
      U"╠═══════════════════╧══════════════════╧═════════════════════════╧═══════════╣",
      message_area,
      message_area,
      message_area,
      message_area,
      message_area,
      U"╠═══════════╦═══════════╦═════════════╦══════════╦═════════════╦═════════════╣",
      U"║ F2 - Freq ║ F3 - Mode ║ F4 - Offset ║ F5 - PTT ║ F6 - SMeter ║ F7 - CTCSS  ║",
      U"╠═══════════╬═══════════╬═════════════╬══════════╬═════════════╬═════════════╣",
      U"║ F8 - AQS  ║ F9 - Sat  ║ F10 - CAT   ║ Ins -    ║ Del - Split ║  <ESC>-Exit ║",
      U"╚═══════════╩═══════════╩═════════════╩══════════╩═════════════╩═════════════╝",
  };
  // Column and row count from 1, as on the screen; the loop below subtracts 1 from both.
  struct Text {
    int column, row;
    std::u32string text;
  };
  const std::u32string clock = {kDigit, kDigit, U':', kDigit, kDigit, U':', kDigit, kDigit};
  const Text texts[] = {
      {19, 6, U" OFF "},
      {3, 10, U"145.00000"},
      {15, 10, U"FMW"},
      {58, 14, U"FMW"},
      {58, 12, U"USB"},
      {31, 10, U"SIM"},
      {3, 6, U" OFF "},
      {10, 6, U" RX "},
      {27, 6, U" OFF "},
      {43, 10, U"OFF "},
      {26, 14, U"145.91000"},
      {26, 12, U"435.91000"},
      // The first idle pass, no answer from the radio.
      {67, 10, clock},
      {67, 6, clock},
      {56, 6, U"CLOSED"},
      {54, 10, U"S  0.0  "},
  };
  // Replaces as many characters as it writes, so a row keeps its 78 columns and the borders stay
  // in place. {3, 10, "145.00000"} overwrites indices 2 to 10 of rows[9].
  for (const Text& t : texts) rows[t.row - 1].replace(t.column - 1, t.text.size(), t.text);
  return rows;
}

// What differs between the terminal and the start-up screen; empty if
// nothing does.
std::string StartUpDifferences(const Session& session) {
  // Built once and kept, because the waiting tests call this function again and again while the
  // screen fills.
  static const std::array<std::u32string, 25> expected = StartUpScreen();
  std::string differences;
  int count = 0;
  // Counts every difference but describes the first eight, so that a blank screen does not give a
  // report of thousands of lines. Ten differences give eight lines and "and 2 more".
  auto differ = [&](int column, int row, const std::string& what) {
    if (++count <= 8) {
      differences += "  " + std::to_string(column) + "," + std::to_string(row) + ": " + what + "\n";
    }
  };
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TerminalCell cell = session.Cell(column, row);
      // The frame ends at column 78. Columns 79 and 80 must be untouched by the program, and the
      // `continue` below also keeps them from indexing past the end of an expected row.
      if (column > 78) {
        if (cell.character != U' ' || cell.foreground != kTerminalColour ||
            cell.background != kTerminalColour) {
          differ(column, row, "not a blank in the terminal's own colours");
        }
        continue;
      }
      const char32_t want = expected[row - 1][column - 1];
      // A clock starts at column 67, so its colons stand at 69 and 72. They are ordinary
      // characters in the expected rows and have to be named here to get the clock's colour.
      const bool clock =
          want == kDigit || ((row == 6 || row == 10) && (column == 69 || column == 72));
      // A digit position takes any of 0 to 9, and a kAny position takes any character. The colours
      // are still checked in both.
      if (want == kDigit ? !(cell.character >= U'0' && cell.character <= U'9')
                         : (want != kAny && cell.character != want)) {
        differ(column, row,
               "character U+" + std::to_string(static_cast<uint32_t>(cell.character)) +
                   " instead of U+" + std::to_string(static_cast<uint32_t>(want)));
      }
      if (cell.foreground != (clock ? kBlack : kBlue) || cell.background != kLightGrey) {
        differ(column, row,
               "colours " + std::to_string(cell.foreground) + " on " +
                   std::to_string(cell.background));
      }
    }
  }
  // One reading of the clock: minutes and seconds agree.
  if (session.RowText(6, 69, 6) != session.RowText(10, 69, 6)) differ(69, 6, "clocks disagree");
  // Runs after the clock comparison, so a disagreement between the clocks is in the count too.
  if (count > 8) differences += "  and " + std::to_string(count - 8) + " more\n";
  return differences;
}

// The byte length of `text` serves as its width in columns, so `text` must be ASCII. Blanks in it
// count as well: their cells must have the given colour on light grey. Note the argument orders:
// RowText takes the row first, Cell the column.
bool Shows(const Session& session, int column, int row, const std::string& text, int colour) {
  if (session.RowText(row, column, static_cast<int>(text.size())) != text) return false;
  // Twenty characters from column 20 cover columns 20 to 39.
  for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
    const TerminalCell cell = session.Cell(c, row);
    if (cell.foreground != colour || cell.background != kLightGrey) return false;
  }
  return true;
}

// The size is compared first because the subtraction is unsigned and would wrap around for a text
// shorter than `end`.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The orderly shutdown's last frame. The line may deliver it a moment after
// the program has ended.
void ExpectCatOffLast(Session& session) {
  // Compares raw bytes, not the Hex() form: kCatOff is the five-byte frame 00 00 00 00 80.
  EXPECT_TRUE(session.WaitUntil([&] { return EndsWith(session.RadioBytes(), kCatOff); },
                                "CAT off, last on the radio line"));
}

class ShellTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(session_.Terminal().AltScreenSeen()) << "the alternate screen is never used";
    EXPECT_EQ(session_.Terminal().ScrolledLines(), scrolls_) << "the screen never scrolls";
    EXPECT_EQ(session_.StderrBesidesSilentRadio(), "");
  }

  // True once the screen matches completely. The expected texts include what the first idle pass
  // writes, so the program has then reached its main loop and is ready for keys. A half-drawn
  // screen merely gives differences and is looked at again.
  bool WaitForStartUp() {
    std::string last;
    return session_.WaitUntil(
        [&] {
          last = StartUpDifferences(session_);
          return last.empty();
        },
        "the start-up screen");
  }

  // Two more idle passes' requests reach the radio.
  void ExpectProgramGoesOn() {
    // Taken now, so that requests sent earlier do not count. A pass sends two five-byte polls, so
    // two passes are 4 * 5 = 20 bytes: from 30 bytes it waits for 50.
    const size_t sent = session_.RadioBytes().size();
    EXPECT_TRUE(session_.WaitForRadioBytes(sent + 4 * 5));
    EXPECT_TRUE(session_.Running());
  }

  Session session_;
  int scrolls_ = 0;  // at the end, by the line end after Ctrl-C's message
};

TEST_F(ShellTest, StartUpScreenIsTheFrameWithTheStartUpTexts) {
  // Kept in a variable so that a failure can list the differences as they stand after the wait.
  const bool shown = WaitForStartUp();
  EXPECT_TRUE(shown) << StartUpDifferences(session_);
  EXPECT_FALSE(session_.CursorVisible());
  EXPECT_EQ(session_.TerminalBytes().find("\n"), std::string::npos)
      << "no line feed: nothing scrolls";
  // Only the status polls have gone to the radio: no CAT on at start-up.
  ASSERT_TRUE(session_.WaitForRadioBytes(10));
  // Ten bytes are two whole frames, so the loop has something to check and the first frame below
  // exists.
  for (const std::string& frame : session_.RadioFrames()) {
    EXPECT_TRUE(frame == kReadSquelch || frame == kReadSMeter) << Escaped(frame);
  }
  EXPECT_EQ(session_.RadioFrames()[0], kReadSquelch);
}

// Resumes one character after each hit, so overlapping occurrences count: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(ShellTest, ResizedTerminalIsRepaintedFromTheModel) {
  ASSERT_TRUE(WaitForStartUp());
  // Larger than the 80 x 25 that the comparison covers, which leaves columns and rows outside the
  // frame to look at.
  session_.Resize(100, 30);
  // A repaint clears the terminal first, so the whole screen must be drawn
  // again after it.
  std::string last;
  EXPECT_TRUE(session_.WaitUntil(
      [&] {
        last = StartUpDifferences(session_);
        // The old screen already matches before the program reacts, so the text alone would end
        // the wait at once. The second clear shows that a repaint has begun, and a count of
        // exactly two refuses a third.
        return Count(session_.TerminalBytes(), "\x1b[2J") == 2 && last.empty();
      },
      "the screen repainted"))
      << last;
  // Column 90 stands for the area right of the frame, over the full new height.
  for (int row = 1; row <= 30; ++row) {
    EXPECT_EQ(session_.Cell(90, row).character, U' ');
    EXPECT_EQ(session_.Cell(90, row).background, kTerminalColour);
  }
  ExpectProgramGoesOn();
}

TEST_F(ShellTest, HelpMessageStaysUntilAKeyAndEscOnlyDismissesIt) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kF1);
  ASSERT_TRUE(session_.WaitUntil(
      [&] { return Shows(session_, 20, 18, "I Dont Know Either !", kRed); }, "the help message"));
  // With no message open the same key ends the program, so it must be used up by the message.
  session_.Press(Key::kEsc);
  // The blanks must be blue on grey: cells left in the message's red would look empty but fail
  // here.
  ASSERT_TRUE(
      session_.WaitUntil([&] { return Shows(session_, 20, 18, std::string(20, ' '), kBlue); },
                         "the help message blanked"));
  ExpectProgramGoesOn();
  EXPECT_EQ(session_.RowText(1, 1, 1), "╔");
}

TEST_F(ShellTest, CtrlCAtTheHelpMessageAbortsWithTheMessageOnRow25) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kF1);
  ASSERT_TRUE(session_.WaitUntil(
      [&] { return Shows(session_, 20, 18, "I Dont Know Either !", kRed); }, "the help message"));
  session_.Press(Key::kCtrlC);
  EXPECT_EQ(session_.WaitForExit(), 0);

  // The message ends with a line end, as the PC's prompt came on a line of
  // its own: the screen scrolls once, at the very end.
  scrolls_ = 1;
  const std::string message = "Program terminated by user.";
  EXPECT_EQ(session_.RowText(24), message + std::string(80 - message.size(), ' '));
  for (int column = 1; column <= 80; ++column) {
    const TerminalCell cell = session_.Cell(column, 24);
    EXPECT_EQ(cell.foreground, kLightGrey) << "column " << column;
    EXPECT_EQ(cell.background, kBlack) << "column " << column;
  }
  EXPECT_EQ(session_.RowText(25), std::string(80, ' '));
  EXPECT_EQ(session_.CursorPosition(), std::make_pair(1, 25));
  EXPECT_EQ(session_.RowText(1, 1, 13), "║ SKELDAVO  ║") << "the rest of the screen stays";
  EXPECT_EQ(session_.RowText(17, 20, 20), "I Dont Know Either !");
  ExpectTerminalGivenBack(session_);
  for (const std::string& frame : session_.RadioFrames()) EXPECT_NE(frame, kCatOff);
}

// The terminal's cursor stands where the program's is while an entry is
// open; the speaker's tone becomes one bell where the terminal has no tone.
TEST_F(ShellTest, FrequencyEntryShowsTheCursorAndARefusedCharacterRingsOnce) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kF2);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.CursorVisible(); }, "the cursor shown"));
  // Column 3, row 10: the first character of the frequency cell.
  EXPECT_EQ(session_.CursorPosition(), std::make_pair(3, 10));
  session_.SendKeys("x");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.Terminal().Bells() >= 1; }, "the beep"));
  session_.Press(Key::kEsc);
  ASSERT_TRUE(session_.WaitUntil([&] { return !session_.CursorVisible(); }, "the cursor hidden"));
  // Checked after Esc has been acted on, so a second bell for the same character would have been
  // counted by now. The wait above asks for at least one, to avoid deciding too early.
  EXPECT_EQ(session_.Terminal().Bells(), 1);
  // Esc gives the entry up, and the cell holds the start-up frequency.
  EXPECT_TRUE(Shows(session_, 3, 10, "145.00000", kBlue));
  ExpectProgramGoesOn();
}

TEST_F(ShellTest, CtrlCAtTheSplitMessageOnlyDismissesIt) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kDel);
  ASSERT_TRUE(session_.WaitUntil(
      [&] { return Shows(session_, 15, 18, "What's say we split..........", kBlue); },
      "the split message"));
  // The same key ends the program at the help message; here it counts as any other key.
  session_.Press(Key::kCtrlC);
  // Fifty blanks, columns 15 to 64, reach beyond the end of the message.
  ASSERT_TRUE(
      session_.WaitUntil([&] { return Shows(session_, 15, 18, std::string(50, ' '), kBlue); },
                         "the split message blanked"));
  ExpectProgramGoesOn();
}

TEST_F(ShellTest, F2AfterTheSplitMessageStartsNoFrequencyEntry) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kDel);
  ASSERT_TRUE(session_.WaitUntil(
      [&] { return Shows(session_, 15, 18, "What's say we split..........", kBlue); },
      "the split message"));
  session_.Press(Key::kF2);
  ASSERT_TRUE(
      session_.WaitUntil([&] { return Shows(session_, 15, 18, std::string(50, ' '), kBlue); },
                         "the split message blanked"));
  // The scan code left waiting is dispatched after one idle pass; give it two.
  ExpectProgramGoesOn();
  // These checks look for something that must not happen, so they mean something only after the
  // two passes waited for above.
  EXPECT_FALSE(session_.CursorVisible()) << "an entry would show the cursor";
  EXPECT_TRUE(Shows(session_, 3, 10, "145.00000", kBlue));
  // A frequency sent to the radio would show up here as a frame that is not a poll.
  for (const std::string& frame : session_.RadioFrames()) {
    EXPECT_TRUE(frame == kReadSquelch || frame == kReadSMeter) << Escaped(frame);
  }
}

// The screen the orderly shutdown leaves: blank, white on black as the
// PC's console was, which is the terminal's own colours (a light terminal
// stays light).
void ExpectBlankInTheTerminalsColours(const Session& session) {
  int wrong = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TerminalCell cell = session.Cell(column, row);
      if (cell.character != U' ' || cell.foreground != kTerminalColour ||
          cell.background != kTerminalColour) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << session.ScreenDump();
}

TEST_F(ShellTest, EscEndsWithABlankScreenAndCatOff) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Press(Key::kEsc);
  EXPECT_EQ(session_.WaitForExit(), 0);
  ExpectBlankInTheTerminalsColours(session_);
  EXPECT_EQ(session_.CursorPosition(), std::make_pair(1, 1));
  ExpectTerminalGivenBack(session_);
  ExpectCatOffLast(session_);
  EXPECT_EQ(session_.RadioBytes().size() % 5, 0u) << "whole frames only";
}

// Inherits the session and the checks of TearDown, and adds the signal number as the parameter.
class EndSignalTest : public ShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignalTest, EndsAsEscDoes) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Signal(GetParam());
  EXPECT_EQ(session_.WaitForExit(), 0);
  ExpectBlankInTheTerminalsColours(session_);
  ExpectTerminalGivenBack(session_);
  ExpectCatOffLast(session_);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                           // Gives the name without "SIG", so the cases end in /TERM and /INT; a
                           // test name may hold only letters, digits and underscores.
                           return std::string(sigabbrev_np(signal_case.param));
                         });

// Dying of a signal that is not asked to end the program in order still
// gives the terminal back its settings and cursor.
class FatalSignalTest : public ShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(FatalSignalTest, TerminalIsGivenBackBeforeDying) {
  ASSERT_TRUE(WaitForStartUp());
  session_.Signal(GetParam());
  // A death by signal is reported as 128 plus its number: 134 for SIGABRT (6), 131 for SIGQUIT
  // (3). Status 0 here would mean that the program took the signal for a request to end.
  EXPECT_EQ(session_.WaitForExit(), 128 + GetParam());
  ExpectTerminalGivenBack(session_);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest, ::testing::Values(SIGABRT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& signal_case) {
                           return std::string(sigabbrev_np(signal_case.param));
                         });

TEST_F(ShellTest, HangUpSignalEndsWithCatOffAndDrawsNoMore) {
  ASSERT_TRUE(WaitForStartUp());
  // Sends the signal while the terminal stays open, so what was drawn can still be read
  // afterwards.
  session_.Signal(SIGHUP);
  EXPECT_EQ(session_.WaitForExit(), 0);
  ExpectCatOffLast(session_);
  // Nothing more is drawn after a hang-up: the shutdown's clear never
  // reached the terminal (only the colours' and the cursor's reset).
  EXPECT_EQ(session_.RowText(1, 1, 13), "╔═══════════╦");
}

TEST_F(ShellTest, TerminalHangingUpEndsWithCatOff) {
  ASSERT_TRUE(WaitForStartUp());
  // Here the terminal really goes away, which leaves the exit status and the radio line to judge
  // by.
  session_.CloseTerminal();
  EXPECT_EQ(session_.WaitForExit(), 0);
  ExpectCatOffLast(session_);
}

// In a locale whose character set is not UTF-8 the frame has ASCII lines.
TEST(ShellAsciiTest, FrameIsDrawnWithAsciiStandIns) {
  Launch launch;
  // LC_ALL overrides LANG and the other LC_ variables; setting both leaves no doubt about the
  // character set.
  launch.environment = {{"LANG", "C"}, {"LC_ALL", "C"}};
  Session session(launch);
  // 13 + 55 + 10 = 78 columns, the same layout as the frame in line characters.
  const std::string row1 = "+===========+" + std::string(55, '=') + "+========+";
  const std::string row4 =
      "|  CAT |  PTT  |  CTSS  |  AQS  |  Digital Squelch  | Squelch |   UTC  Time  |";
  const std::string row5 =
      "|------+-------+--------+-------+-------------------+---------+--------------+";
  // "CLOSED" comes with the first idle pass, so the bytes checked below include the status cells
  // and not just the frame.
  EXPECT_TRUE(session.WaitUntil(
      [&] {
        return session.RowText(1, 1, 78) == row1 && session.RowText(4, 1, 78) == row4 &&
               session.RowText(5, 1, 78) == row5 && session.RowText(6, 56, 6) == "CLOSED";
      },
      "the frame in ASCII"));
  // The cast matters: where char is signed, bytes from 0x80 up are negative and would pass the
  // comparison. ASSERT stops at the first bad byte.
  for (char c : session.TerminalBytes()) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "only ASCII goes to the terminal";
  }
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(), 0);
}

// One way of starting the program that it must refuse.
struct Refusal {
  // Becomes the end of the test's name, so letters and digits only.
  const char* name;
  Launch launch;
  // Without the "skeldavo: " in front and the line end, which the test adds.
  std::string message;  // the line on standard error
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, OneLineOnStandardErrorStatusOneNothingDrawnOrSent) {
  Session session(GetParam().launch);
  EXPECT_EQ(session.WaitForExit(), 1);
  // One line, which begins so (a missing port's goes on with what
  // /dev/serial/by-id/ holds on this machine).
  const std::string& said = session.Stderr();
  EXPECT_TRUE(said.starts_with("skeldavo: " + GetParam().message)) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  EXPECT_EQ(session.TerminalBytes(), "") << "nothing drawn";
  EXPECT_EQ(session.RadioBytes(), "") << "nothing sent";
  const termios settings = session.TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
}

Launch Sized(int columns, int rows) {
  Launch launch;
  launch.columns = columns;
  launch.rows = rows;
  return launch;
}

Launch InputNotATerminal() {
  Launch launch;
  launch.input_not_a_terminal = true;
  return launch;
}

Launch MissingPort() {
  Launch launch;
  launch.port = "/nonexistent/ttyS9";
  return launch;
}

// A name given on the command line reaches the message escaped: an escape
// sequence in it must not reach the terminal that shows the message.
Launch MissingPortNamedWithAnEscape() {
  Launch launch;
  // The hexadecimal escape ends at "[", which is no hexadecimal digit, so this is ESC followed by
  // "[2J". The expected message shows it as the visible characters \e[2J.
  launch.arguments = {"/nonexistent/\x1b[2J"};
  return launch;
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RefusalTest,
    ::testing::Values(
        Refusal{"TooFewRows", Sized(80, 23),
                "the terminal is 80 x 23; SKELDAVO needs at least 80 x 24"},
        Refusal{"TooFewColumns", Sized(79, 30),
                "the terminal is 79 x 30; SKELDAVO needs at least 80 x 24"},
        Refusal{"InputNotATerminal", InputNotATerminal(), "standard input is not a terminal"},
        Refusal{"MissingPort", MissingPort(),
                "cannot open /nonexistent/ttyS9: no such device; /dev/serial/by-id/"},
        Refusal{"MissingPortNamedWithAnEscape", MissingPortNamedWithAnEscape(),
                "cannot open /nonexistent/\\e[2J: no such device; /dev/serial/by-id/"}),
    [](const ::testing::TestParamInfo<Refusal>& refusal) {
      return std::string(refusal.param.name);
    });

}  // namespace
}  // namespace e2e
