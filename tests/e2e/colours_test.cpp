// The colour forms as the terminal receives them: the PC's own VGA shades
// in 24 bits where the terminal shows them, the nearest of the 256-colour
// palette where it has that, and the terminal's own 16 otherwise.
#include <csignal>
#include <optional>
#include <string>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

struct FormCase {
  const char* name;
  const char* term;
  std::optional<std::string> colorterm;
  const char* frame_background;  // as VtermTerminal::ColourForm gives it
  const char* cat_on;            // the CAT cell's yellow after F10
  const char* sgr;               // the frame's blue on light grey
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ColourForms : public OperatorSession, public testing::WithParamInterface<FormCase> {};
class ColourFormsHighContrast : public OperatorSession {};
class PaletteGivenBack : public OperatorSession {
 protected:
  // The program in plain xterm, where it sets the PC's palette.
  void StartInPlainXterm() {
    Launch launch;
    launch.environment["TERM"] = "xterm";
    launch.environment["COLORTERM"] = std::nullopt;
    Start(launch);
  }
};

TEST_P(ColourForms, TheFrameAndCatOnInTheTerminalsForm) {
  const FormCase& c = GetParam();
  Launch launch;
  launch.environment["TERM"] = c.term;
  launch.environment["COLORTERM"] = c.colorterm;
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());
  EXPECT_EQ(S().Terminal().ColourForm(2, 2, false), c.frame_background);
  EXPECT_EQ(S().Terminal().ColourForm(40, 25, false), c.frame_background);
  EXPECT_NE(S().TerminalBytes().find(c.sgr), std::string::npos) << Escaped(S().TerminalBytes());
  S().Press(Key::kF10);
  ASSERT_TRUE(S().WaitUntil([&] { return Shows(S(), 3, 6, " ON ", kYellow); }, "CAT ON in yellow"));
  EXPECT_EQ(S().Terminal().ColourForm(4, 6, true), c.cat_on);
  EXPECT_EQ(S().Terminal().ColourForm(4, 6, false), c.frame_background);
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ColourForms,
    testing::Values(
        FormCase{"Truecolor", "xterm-256color", "truecolor", "#AAAAAA", "#FFFF55",
                 "\x1b[38;2;0;0;170;48;2;170;170;170m"},
        FormCase{"Palette256", "xterm-256color", std::nullopt, "index 248", "index 227",
                 "\x1b[38;5;19;48;5;248m"},
        // Plain xterm's entry has 8 colours: its own shades, as before.
        FormCase{"Xterm", "xterm", "truecolor", "index 7", "index 11", "\x1b[34;47m"}),
    [](const auto& test) { return std::string(test.param.name); });

// High contrast as the terminal receives it: ON yellow on black, TX
// yellow on red, the frame blue on light grey as ever.
TEST_F(ColourFormsHighContrast, TxStandsApartFromOn) {
  Launch launch;
  launch.arguments = {"--colours", "high-contrast"};
  launch.environment["TERM"] = "xterm-256color";
  launch.environment["COLORTERM"] = "truecolor";
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());
  S().Press(Key::kF10);
  ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(6, 3, 4) == " ON "; }, "CAT ON"));
  S().Press(Key::kF5);
  ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(6, 10, 4) == " TX "; }, "TX"));
  EXPECT_EQ(S().Terminal().ColourForm(4, 6, true), "#FFFF55");
  EXPECT_EQ(S().Terminal().ColourForm(4, 6, false), "#000000");
  EXPECT_EQ(S().Terminal().ColourForm(11, 6, true), "#FFFF55");
  EXPECT_EQ(S().Terminal().ColourForm(11, 6, false), "#AA0000");
  EXPECT_EQ(S().Terminal().ColourForm(2, 2, false), "#AAAAAA");
  S().Press(Key::kF5);
  ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(6, 10, 4) == " RX "; }, "RX"));
  EXPECT_EQ(S().Terminal().ColourForm(11, 6, false), "#AAAAAA");
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
}

// The PC's own shades where the 16 colours are used and the terminal can
// change its palette: set before anything is drawn, the terminal's own
// given back (OSC 104) before the colours are reset at the end.
struct PaletteCase {
  const char* name;
  const char* term;
  bool in_tmux;
  bool set;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class Palette : public OperatorSession, public testing::WithParamInterface<PaletteCase> {};

TEST_P(Palette, SetForTheRunAndGivenBack) {
  const PaletteCase& c = GetParam();
  Launch launch;
  launch.environment["TERM"] = c.term;
  if (c.in_tmux) launch.environment["TMUX"] = "/tmp/tmux-0/default,1,0";
  launch.environment["COLORTERM"] = std::nullopt;
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
  const std::string& bytes = S().TerminalBytes();
  const std::string set = "\x1b]4;0;rgb:00/00/00;4;rgb:00/00/aa;";
  if (c.set) {
    EXPECT_EQ(bytes.find(set), 0u) << "before anything is drawn: " << Escaped(bytes.substr(0, 80));
    EXPECT_TRUE(bytes.ends_with(kPaletteGivenBack)) << Escaped(bytes.substr(bytes.size() - 40));
  } else {
    EXPECT_EQ(bytes.find("\x1b]4;"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b]104"), std::string::npos);
  }
}

// A stop gives the terminal its own palette back with the terminal, and the
// program sets the PC's again when it takes the terminal again (here the
// kernel discards the stop: the program leads its own session).
TEST_F(PaletteGivenBack, AtAStopAndSetAgainOnContinuing) {
  StartInPlainXterm();
  ASSERT_TRUE(WaitForFirstPass());
  const std::string set = "\x1b]4;0;rgb:00/00/00;";
  ASSERT_EQ(S().TerminalBytes().find(kPaletteGivenBack), std::string::npos);
  S().Signal(SIGTSTP);
  ASSERT_TRUE(S().WaitUntil(
      [&] {
        const std::string& bytes = S().TerminalBytes();
        const size_t given = bytes.find(kPaletteGivenBack);
        return given != std::string::npos && bytes.find(set, given) != std::string::npos;
      },
      "the palette given back, then set again"));
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
}

// The last resort gives the palette back too, with the same bytes: SIGQUIT
// goes to the fault handler, and no sanitizer takes it.
TEST_F(PaletteGivenBack, TheFaultHandlerGivesItBack) {
  StartInPlainXterm();
  ASSERT_TRUE(WaitForFirstPass());
  S().Signal(SIGQUIT);
  EXPECT_EQ(S().WaitForExit(kLimit), 128 + SIGQUIT);
  EXPECT_TRUE(S().TerminalBytes().ends_with(kPaletteGivenBack))
      << Escaped(S().TerminalBytes().substr(S().TerminalBytes().size() - 40));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Palette,
                         testing::Values(PaletteCase{"PlainXterm", "xterm", false, true},
                                         PaletteCase{"Xterm256", "xterm-256color", false, false},
                                         PaletteCase{"Tmux", "tmux", true, false},
                                         PaletteCase{"GnuScreen", "screen", false, false},
                                         PaletteCase{"LinuxConsole", "linux", false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
