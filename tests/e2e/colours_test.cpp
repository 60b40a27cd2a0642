// The colour forms as the terminal receives them: the PC's own VGA shades
// in 24 bits where the terminal shows them, the nearest of the 256-colour
// palette where it has that, and the terminal's own 16 otherwise.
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

}  // namespace
}  // namespace e2e
