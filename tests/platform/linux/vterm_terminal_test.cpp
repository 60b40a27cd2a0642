// The tests' terminal shows the same screen however the program's output is
// cut into reads: a serial console hands it over a few bytes at a time.
#include "e2e/vterm_terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {
namespace {

TEST(VtermTerminal, OutputCutAnywhereShowsAsWhole) {
  // Text after each escape sequence, as the renderer writes a cell's run.
  const std::string output = "\x1b[34;47mab" + Utf8(U"║ x ╔══╦") + "\x1b[2;5HSKELDAVO " +
                             Utf8(U"│ é") + "\x1b[3;1Hok " + Utf8(U"𝄞 ✓");
  VtermTerminal whole(80, 25);
  whole.Feed(output);
  ASSERT_EQ(whole.RowText(1, 1, 10), Utf8(U"ab║ x ╔══╦"));
  for (size_t cut = 1; cut < output.size(); ++cut) {
    VtermTerminal pieces(80, 25);
    pieces.Feed(std::string_view(output).substr(0, cut));
    pieces.Feed(std::string_view(output).substr(cut));
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(pieces.RowText(row), whole.RowText(row)) << "cut after byte " << cut;
    }
  }
}

}  // namespace
}  // namespace e2e
