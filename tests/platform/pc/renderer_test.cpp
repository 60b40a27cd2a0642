#include "platform/pc/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "e2e/vterm_terminal.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen_model.h"
#include "test_seed.h"

namespace platform {
namespace {

using e2e::kTerminalColour;
using e2e::VtermTerminal;

int ExpectedColour(uint8_t colour, bool foreground) {
  if (foreground && colour == kDefaultForeground) return kTerminalColour;
  if (!foreground && colour == kDefaultBackground) return kTerminalColour;
  return colour;
}

// Every cell the terminal shows is the model's; the first `hidden_rows` of
// the model are above the terminal's first row. The terminal has scrolled
// `scrolled` lines, none of them for what the renderer sent.
void ExpectTerminalShowsModel(const VtermTerminal& terminal, const ScreenModel& model,
                              int hidden_rows = 0, int scrolled = 0) {
  int mismatches = 0;
  for (int row = hidden_rows + 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell want = AsShown(model.At(column, row));
      const e2e::TerminalCell got = terminal.Cell(column, row - hidden_rows);
      const bool same = got.character == kCp437ToUnicode[want.character] &&
                        got.foreground == ExpectedColour(want.foreground, true) &&
                        got.background == ExpectedColour(want.background, false);
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "cell " << column << "," << row << ": terminal has U+" << std::hex
                      << static_cast<uint32_t>(got.character) << std::dec << " fg "
                      << got.foreground << " bg " << got.background << ", model has code "
                      << int{want.character} << " fg " << int{want.foreground} << " bg "
                      << int{want.background};
      }
    }
  }
  EXPECT_EQ(terminal.ScrolledLines(), scrolled);
}

class RendererTest : public ::testing::Test {
 protected:
  // Renders the model and feeds the bytes to the terminal; returns them.
  std::string Render() {
    std::string bytes = renderer_.Update(model_);
    terminal_.Feed(bytes);
    return bytes;
  }

  // Something like the program's frame: blue on light grey in columns 1-78,
  // box characters, the terminal's own colours in columns 79 and 80.
  void DrawFrame() {
    model_.ClearScreen();
    model_.SetTextColour(kBlue);
    model_.SetBackground(kLightGrey);
    for (int row = 1; row <= kScreenRows; ++row) {
      model_.GotoXY(1, row);
      model_.WriteChar(row == 1 ? 0xC9 : 0xBA);  // double corner, double vertical
      for (int column = 2; column < 78; ++column) {
        model_.WriteChar(row == 1 || row == kScreenRows ? 0xCD : 0xC4);  // double, single line
      }
      model_.WriteChar(0xBB);
    }
    model_.GotoXY(3, 10);
    model_.Write("145.00000");
  }

  ScreenModel model_;
  Renderer renderer_{Charset::kUtf8};
  VtermTerminal terminal_{kScreenColumns, kScreenRows};
};

TEST_F(RendererTest, FirstUpdateClearsTheTerminalAndPaintsTheModel) {
  terminal_.Feed("left over from the shell\r\n\x1b[41mred");
  DrawFrame();
  const std::string bytes = Render();
  EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "reset, home, clear come first";
  ExpectTerminalShowsModel(terminal_, model_);
  EXPECT_EQ(terminal_.Cell(79, 5).background, kTerminalColour);
  EXPECT_EQ(terminal_.Cell(1, 1).character, U'╔');
  EXPECT_EQ(terminal_.RowText(10, 1, 12), "║─145.00000─");
}

TEST_F(RendererTest, UnchangedModelSendsNothingAndOneCellSendsAHandful) {
  DrawFrame();
  Render();
  EXPECT_EQ(Render(), "");

  model_.GotoXY(5, 10);
  model_.WriteChar('7');  // same colours as the frame
  const std::string bytes = Render();
  EXPECT_EQ(bytes, "\x1b[10;5H7");
  ExpectTerminalShowsModel(terminal_, model_);

  // Rewriting a cell with what it already holds sends nothing.
  model_.GotoXY(5, 10);
  model_.WriteChar('7');
  EXPECT_EQ(Render(), "");
}

// The end clears the screen white on black, the PC console's own colours:
// the terminal is cleared in its own (a light one stays light), and a white
// on black cell that holds a character stays white on black.
TEST_F(RendererTest, TheEndsClearInTheConsolesColoursIsTheTerminalsOwnClear) {
  DrawFrame();
  model_.SetCursorShape(kCursorHiddenBit);
  Render();
  model_.SetTextColour(kWhite);
  model_.SetBackground(kBlack);
  model_.ClearScreen();
  EXPECT_EQ(Render(), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_EQ(terminal_.Cell(40, 12).background, e2e::kTerminalColour);
  EXPECT_EQ(terminal_.Cell(40, 12).foreground, e2e::kTerminalColour);
  model_.GotoXY(1, 25);
  model_.Write("x ");
  EXPECT_EQ(Render(), "\x1b[25;1H\x1b[97;40mx");
  ExpectTerminalShowsModel(terminal_, model_);
}

// High contrast changes only the pens: the yellow states on black, TX
// (drawn apart) yellow on red; the model keeps the PC's colours, and a cell
// written again is no longer apart.
TEST(RendererScheme, HighContrastPensAndTheCellDrawnApart) {
  ScreenModel model;
  Renderer renderer(Charset::kUtf8, ColourMode::kSixteen, ColourScheme::kHighContrast);
  model.SetBackground(kLightGrey);
  model.SetTextColour(kYellow);
  model.GotoXY(3, 6);
  model.Write(" ON ");
  model.GotoXY(10, 6);
  model.Write(" TX ");
  model.SetApart(10, 6, 4);
  model.SetTextColour(kBlue);
  model.GotoXY(20, 6);
  model.Write("RX");
  const std::string bytes = renderer.Update(model);
  EXPECT_NE(bytes.find("\x1b[93;40m ON "), std::string::npos) << bytes.size();
  EXPECT_NE(bytes.find("\x1b[41m TX "), std::string::npos) << bytes.size();
  EXPECT_NE(bytes.find("\x1b[34;47mRX"), std::string::npos) << bytes.size();
  EXPECT_EQ(model.At(10, 6).foreground, kYellow);
  EXPECT_EQ(model.At(10, 6).background, kLightGrey);

  model.SetTextColour(kYellow);
  model.GotoXY(10, 6);
  model.Write(" TX ");
  EXPECT_FALSE(model.At(10, 6).apart);
  EXPECT_NE(renderer.Update(model).find("\x1b[93;40m TX "), std::string::npos);
}

TEST_F(RendererTest, AdjacentCellsNeedOnePositionAndColoursOnlyWhenTheyChange) {
  DrawFrame();
  Render();
  model_.GotoXY(56, 6);
  model_.SetTextColour(kYellow);
  model_.Write("OPEN  ");
  model_.GotoXY(67, 6);
  model_.SetTextColour(kBlack);
  model_.Write("12:34:56");
  const std::string bytes = Render();
  EXPECT_EQ(bytes, "\x1b[6;56H\x1b[93mOPEN  \x1b[6;67H\x1b[30m12:34:56");
  ExpectTerminalShowsModel(terminal_, model_);
}

// A pen and its SGR in each colour mode: the 16 colours, the 256-colour
// index nearest the PC's shade, and the PC's own 24-bit shade.
struct ColourCase {
  uint8_t foreground;
  uint8_t background;
  const char* sgr16;
  const char* sgr256;
  const char* sgr_rgb;
};

const ColourCase kColourCases[] = {
    {kBlack, kBlack, "\x1b[30;40m", "\x1b[38;5;16;48;5;16m", "\x1b[38;2;0;0;0;48;2;0;0;0m"},
    {kBlue, kLightGrey, "\x1b[34;47m", "\x1b[38;5;19;48;5;248m",
     "\x1b[38;2;0;0;170;48;2;170;170;170m"},
    {kGreen, kBlue, "\x1b[32;44m", "\x1b[38;5;34;48;5;19m", "\x1b[38;2;0;170;0;48;2;0;0;170m"},
    {kCyan, kRed, "\x1b[36;41m", "\x1b[38;5;37;48;5;124m", "\x1b[38;2;0;170;170;48;2;170;0;0m"},
    {kRed, kCyan, "\x1b[31;46m", "\x1b[38;5;124;48;5;37m", "\x1b[38;2;170;0;0;48;2;0;170;170m"},
    {kMagenta, kBrown, "\x1b[35;43m", "\x1b[38;5;127;48;5;130m",
     "\x1b[38;2;170;0;170;48;2;170;85;0m"},
    {kBrown, kMagenta, "\x1b[33;45m", "\x1b[38;5;130;48;5;127m",
     "\x1b[38;2;170;85;0;48;2;170;0;170m"},
    {kLightGrey, kGreen, "\x1b[37;42m", "\x1b[38;5;248;48;5;34m",
     "\x1b[38;2;170;170;170;48;2;0;170;0m"},
    {kDarkGrey, kBlack, "\x1b[90;40m", "\x1b[38;5;240;48;5;16m", "\x1b[38;2;85;85;85;48;2;0;0;0m"},
    {9, kBlack, "\x1b[94;40m", "\x1b[38;5;63;48;5;16m", "\x1b[38;2;85;85;255;48;2;0;0;0m"},
    {10, kBlack, "\x1b[92;40m", "\x1b[38;5;83;48;5;16m", "\x1b[38;2;85;255;85;48;2;0;0;0m"},
    {11, kBlack, "\x1b[96;40m", "\x1b[38;5;87;48;5;16m", "\x1b[38;2;85;255;255;48;2;0;0;0m"},
    {12, kBlack, "\x1b[91;40m", "\x1b[38;5;203;48;5;16m", "\x1b[38;2;255;85;85;48;2;0;0;0m"},
    {13, kBlack, "\x1b[95;40m", "\x1b[38;5;207;48;5;16m", "\x1b[38;2;255;85;255;48;2;0;0;0m"},
    {kYellow, kBlack, "\x1b[93;40m", "\x1b[38;5;227;48;5;16m", "\x1b[38;2;255;255;85;48;2;0;0;0m"},
    {kWhite, kBlack, "\x1b[97;40m", "\x1b[38;5;231;48;5;16m", "\x1b[38;2;255;255;255;48;2;0;0;0m"},
    // The terminal's own colours are its own in every mode.
    {kDefaultForeground, kBlue, "\x1b[44m", "\x1b[48;5;19m", "\x1b[48;2;0;0;170m"},
    {kRed, kDefaultBackground, "\x1b[31m", "\x1b[38;5;124m", "\x1b[38;2;170;0;0m"},
};

class RendererColourTest : public testing::TestWithParam<ColourMode> {};

TEST_P(RendererColourTest, PcColoursGoOutInTheModesForm) {
  for (const ColourCase& c : kColourCases) {
    ScreenModel model;
    Renderer renderer(Charset::kUtf8, GetParam());
    VtermTerminal terminal(kScreenColumns, kScreenRows);
    terminal.Feed(renderer.Update(model));
    model.GotoXY(1, 2);
    // The terminal's own colours are those the model starts with.
    if (c.foreground != kDefaultForeground) model.SetTextColour(c.foreground);
    if (c.background != kDefaultBackground) model.SetBackground(c.background);
    model.WriteChar('x');
    const std::string bytes = renderer.Update(model);
    terminal.Feed(bytes);
    const char* sgr = GetParam() == ColourMode::kSixteen ? c.sgr16
                      : GetParam() == ColourMode::k256   ? c.sgr256
                                                         : c.sgr_rgb;
    EXPECT_NE(bytes.find(sgr), std::string::npos)
        << "colours " << int{c.foreground} << " on " << int{c.background};
    ExpectTerminalShowsModel(terminal, model);
  }
}

// Random writes in random colours, rendered after each batch: the terminal
// always shows exactly the model, and never scrolls.
TEST_P(RendererColourTest, IncrementalUpdatesKeepTheTerminalEqualToTheModel) {
  const unsigned seed = test_seed::Seed(736);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  ScreenModel model;
  Renderer renderer(Charset::kUtf8, GetParam());
  VtermTerminal terminal(kScreenColumns, kScreenRows);
  const uint8_t characters[] = {' ', 'A', 'z', '0', 0xCD, 0xC4, 0xBA, 0xB3, 0xC9, 0xCE, 0x82, 0xDB};
  for (int round = 0; round < 300; ++round) {
    const int writes = std::uniform_int_distribution<int>(0, 30)(random);
    for (int i = 0; i < writes; ++i) {
      model.GotoXY(std::uniform_int_distribution<int>(1, 80)(random),
                   std::uniform_int_distribution<int>(1, 25)(random));
      const int choice = std::uniform_int_distribution<int>(0, 9)(random);
      if (choice == 0) {
        model.SetTextColour(static_cast<uint8_t>(random() % 16));
      } else if (choice == 1) {
        model.SetBackground(static_cast<uint8_t>(random() % 8));
      } else if (choice == 2) {
        model.ClearToEndOfLine();
      } else if (choice == 3) {
        model.SetCursorShape(random() % 2 ? kCursorHiddenBit : kStartCursorShape);
      } else {
        const int length = std::uniform_int_distribution<int>(1, 12)(random);
        for (int k = 0; k < length; ++k) model.WriteChar(characters[random() % sizeof characters]);
      }
    }
    if (round % 97 == 96) {
      terminal.Feed("\x1b[2J\x1b[42m");  // a resize that lost the screen
      renderer.Invalidate();
    }
    terminal.Feed(renderer.Update(model));
    ExpectTerminalShowsModel(terminal, model);
    EXPECT_EQ(terminal.CursorVisible(), model.CursorVisible());
    if (model.CursorVisible()) {
      EXPECT_EQ(terminal.CursorPosition(), std::make_pair(model.CursorColumn(), model.CursorRow()));
    }
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "in round " << round;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RendererColourTest,
                         testing::Values(ColourMode::kSixteen, ColourMode::k256, ColourMode::kRgb),
                         [](const auto& mode) {
                           return mode.param == ColourMode::kSixteen ? std::string("Sixteen")
                                  : mode.param == ColourMode::k256   ? std::string("Palette256")
                                                                     : std::string("Rgb");
                         });

TEST_F(RendererTest, BackToTheTerminalsOwnColoursIsSgrZero) {
  model_.GotoXY(2, 1);
  model_.Write("b");  // before any colour is set
  model_.GotoXY(1, 1);
  model_.SetTextColour(kRed);
  model_.Write("a");
  const std::string bytes = Render();
  EXPECT_NE(bytes.find("\x1b[31ma\x1b[0mb"), std::string::npos);
  ExpectTerminalShowsModel(terminal_, model_);
}

TEST_F(RendererTest, CursorFollowsTheModelOnlyWhileVisible) {
  DrawFrame();
  model_.GotoXY(1, 1);
  model_.SetCursorShape(kCursorHiddenBit);
  Render();
  EXPECT_FALSE(terminal_.CursorVisible());

  // A hidden cursor moving sends nothing.
  model_.GotoXY(30, 12);
  EXPECT_EQ(Render(), "");

  model_.SetCursorShape(kStartCursorShape);
  EXPECT_EQ(Render(), "\x1b[12;30H\x1b[?25h");
  EXPECT_TRUE(terminal_.CursorVisible());
  EXPECT_EQ(terminal_.CursorPosition(), std::make_pair(30, 12));

  // Typing into a field: the visible cursor ends where the model's is.
  model_.GotoXY(3, 10);
  model_.Write("14");
  Render();
  EXPECT_EQ(terminal_.CursorPosition(), std::make_pair(5, 10));
  EXPECT_EQ(Render(), "");

  model_.SetCursorShape(kCursorHiddenBit);
  EXPECT_EQ(Render(), "\x1b[?25l");
  EXPECT_FALSE(terminal_.CursorVisible());
}

TEST_F(RendererTest, BottomRightCellNeverScrolls) {
  Render();
  model_.SetCursorShape(kCursorHiddenBit);
  model_.SetBackground(kBlack);
  model_.SetTextColour(kLightGrey);
  model_.GotoXY(1, 25);
  model_.Write("Program terminated by user.");
  model_.ClearToEndOfLine();
  Render();
  // Whatever follows (more cells, the shell's next output) must not scroll.
  terminal_.Feed("$");
  EXPECT_EQ(terminal_.ScrolledLines(), 0);
  EXPECT_EQ(terminal_.RowText(25, 1, 27), "Program terminated by user.");
  EXPECT_EQ(terminal_.Cell(80, 25).background, kBlack);

  // Every row's last column in turn, then the whole screen, with the cursor
  // hidden and shown.
  ScreenModel model;
  Renderer renderer(Charset::kUtf8);
  VtermTerminal terminal(kScreenColumns, kScreenRows);
  for (uint16_t shape : {kCursorHiddenBit, kStartCursorShape}) {
    model.SetCursorShape(shape);
    model.SetTextColour(kWhite);
    model.SetBackground(shape == kStartCursorShape ? kBlue : kBlack);
    model.ClearScreen();
    terminal.Feed(renderer.Update(model));
    ExpectTerminalShowsModel(terminal, model);
    terminal.Feed("#");
    EXPECT_EQ(terminal.ScrolledLines(), 0);
    renderer.Invalidate();  // the terminal's cursor moved behind its back
  }
}

TEST_F(RendererTest, InvalidatedTerminalIsRepaintedWhole) {
  DrawFrame();
  Render();
  terminal_.Feed(
      "\x1b[0m\x1b[2J\x1b[5;5Hgarbage\x1b[44m");  // the terminal was resized or overwritten
  renderer_.Invalidate();
  Render();
  ExpectTerminalShowsModel(terminal_, model_);
  EXPECT_EQ(Render(), "");
}

TEST_F(RendererTest, BellsGoOutAsBel) {
  Render();
  model_.Write("\a\a");
  renderer_.Bell();
  const std::string bytes = Render();
  EXPECT_EQ(bytes, "\a\a\a");
  EXPECT_EQ(terminal_.Bells(), 3);
}

// --- Terminal sizes -----------------------------------------------------------

class RendererSizeTest : public RendererTest {
 protected:
  // The terminal takes `columns` x `rows`, and the renderer learns it. A
  // terminal that loses rows may scroll its top lines away.
  void Size(int columns, int rows) {
    terminal_.Resize(columns, rows);
    renderer_.SetTerminalSize(columns, rows);
    scrolled_ = terminal_.ScrolledLines();
  }
  int scrolled_ = 0;
  // The program's abort: the message on the bottom row, the rest cleared.
  void WriteAbortMessage() {
    model_.SetTextColour(kLightGrey);
    model_.SetBackground(kBlack);
    model_.GotoXY(1, kScreenRows);
    model_.Write("Program terminated by user.");
    model_.ClearToEndOfLine();
  }
};

TEST_F(RendererSizeTest, TwentyFourRowsShowModelRowsTwoToTwentyFiveAndTheCursorWithThem) {
  Size(80, 24);
  DrawFrame();
  model_.GotoXY(5, 10);  // typing in the frequency cell
  Render();
  ExpectTerminalShowsModel(terminal_, model_, 1, scrolled_);
  EXPECT_EQ(terminal_.RowText(1, 1, 1), "║") << "the top border is not shown";
  EXPECT_EQ(terminal_.CursorPosition(), std::make_pair(5, 9));

  // Every later change is mapped the same way, the last row included.
  model_.GotoXY(3, 10);
  model_.Write("146.52000");
  model_.SetCursorShape(kCursorHiddenBit);
  WriteAbortMessage();
  Render();
  ExpectTerminalShowsModel(terminal_, model_, 1, scrolled_);
  EXPECT_EQ(terminal_.RowText(24, 1, 27), "Program terminated by user.");
  terminal_.Feed(renderer_.UpdatePlacingCursor(model_));
  EXPECT_EQ(terminal_.CursorPosition(), std::make_pair(28, 24));
  EXPECT_EQ(terminal_.ScrolledLines(), scrolled_);

  // A change to the row that is not shown sends nothing.
  model_.GotoXY(10, 1);
  model_.Write("x");
  EXPECT_EQ(Render(), "");
}

TEST_F(RendererSizeTest, TooSmallShowsOneCentredLineThenTheWholeScreenOnceItFits) {
  DrawFrame();
  Render();
  Size(79, 24);
  const std::string bytes = Render();
  EXPECT_FALSE(terminal_.CursorVisible());
  const std::string text(kTooSmallText);
  EXPECT_EQ(terminal_.RowText(12, 18, static_cast<int>(text.size())), text);
  for (int row = 1; row <= 24; ++row) {
    if (row == 12) continue;
    EXPECT_EQ(terminal_.RowText(row), std::string(79, ' ')) << "row " << row;
  }
  // The model goes on changing; the terminal is left alone meanwhile.
  model_.GotoXY(3, 10);
  model_.Write("435.00000");
  EXPECT_EQ(Render(), "");

  Size(80, 25);
  Render();
  ExpectTerminalShowsModel(terminal_, model_, 0, scrolled_);

  // Narrower than the text: cut to the width, on the middle row.
  Size(30, 10);
  Render();
  EXPECT_EQ(terminal_.RowText(5), text.substr(0, 30));
}

TEST_F(RendererSizeTest, ParkedCursorStandsInColumnOneBelowTheScreen) {
  const struct {
    int rows;
    int parked_row;
  } cases[] = {{30, 26}, {25, 25}, {24, 24}};
  for (const auto& c : cases) {
    Size(80, c.rows);
    DrawFrame();
    Render();
    terminal_.Feed(renderer_.Park());
    EXPECT_EQ(terminal_.CursorPosition(), std::make_pair(1, c.parked_row)) << c.rows << " rows";
    // After the shell has had the terminal, it is repainted whole.
    EXPECT_NE(Render().find("\x1b[2J"), std::string::npos);
  }
}

TEST(RendererAsciiTest, BoxCharactersHaveAsciiStandIns) {
  struct Case {
    uint8_t character;
    const char* ascii;
  };
  const Case cases[] = {
      {0xCD, "="}, {0xC4, "-"}, {0xBA, "|"}, {0xB3, "|"}, {0xC9, "+"}, {0xBB, "+"}, {0xC8, "+"},
      {0xBC, "+"}, {0xCB, "+"}, {0xCA, "+"}, {0xCC, "+"}, {0xB9, "+"}, {0xCE, "+"}, {0xC7, "+"},
      {0xB6, "+"}, {0xD1, "+"}, {0xCF, "+"}, {0xC2, "+"}, {0xC5, "+"}, {0xDA, "+"}, {0xD9, "+"},
      {0x82, "?"}, {0xDB, "?"}, {'A', "A"},  {' ', " "},  {0x1B, "?"}, {0x00, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphBytes(c.character, Charset::kAscii), c.ascii) << "code " << int{c.character};
  }
  EXPECT_EQ(GlyphBytes(0xCD, Charset::kUtf8), "═");
  EXPECT_EQ(GlyphBytes(0x1B, Charset::kUtf8), "?") << "no control byte reaches the terminal";
}

TEST(RendererAsciiTest, AsciiTerminalGetsOnlyAscii) {
  ScreenModel model;
  for (int code = 0; code < 256; ++code) {
    model.GotoXY(code % 80 + 1, code / 80 + 1);
    if (code != 7 && code != 8 && code != 10 && code != 13)
      model.WriteChar(static_cast<uint8_t>(code));
  }
  Renderer renderer(Charset::kAscii);
  const std::string bytes = renderer.Update(model);
  size_t escapes = 0;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_LT(byte, 0x80);
    if (byte == 0x1B) ++escapes;
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1B) << "control byte " << int{byte};
  }
  EXPECT_GT(escapes, 0u);
}

}  // namespace
}  // namespace platform
