// The window title: the port, TX while the transmitter is keyed, the title
// found put back at the end; and no title where it could not be put back.
#include <optional>
#include <string>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

// Drives the program in a terminal session and judges its window title in two ways: by the raw
// bytes it wrote, where order matters, and through TitleSays, where only the words matter. The
// byte checks expect one push of the old title, then the program's own titles, then a pop. A
// parameterized suite runs a plain start and Esc under several TERM values and expects title, push
// and pop to be all present or all absent.
const std::string kPush = "\x1b[22;2t";
const std::string kPop = "\x1b[23;2t";

// Both the opening and the terminator are part of the string, so a search matches a complete title
// only: one ending in /1 is not found in one ending in /12, nor the plain title inside the one
// beginning with TX.
std::string Title(const std::string& text) { return "\x1b]2;" + text + "\x1b\\"; }

class TitleE2e : public OperatorSession {};

TEST_F(TitleE2e, NamesThePortThenTxAndIsPoppedAtTheEnd) {
  Launch launch;
  launch.environment["TERM"] = "xterm";
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());
  const std::string port = Title("SKELDAVO " + S().RadioPath());
  const std::string& bytes = S().TerminalBytes();
  const size_t push = bytes.find(kPush);
  ASSERT_NE(push, std::string::npos) << Escaped(bytes);
  // Searching from the push matters: a title set before it would be saved in place of the one
  // found.
  EXPECT_NE(bytes.find(port, push), std::string::npos) << Escaped(bytes);

  S().Press(Key::kF5);
  const std::string tx = Title("TX SKELDAVO " + S().RadioPath());
  ASSERT_TRUE(S().WaitUntil([&] { return S().TerminalBytes().find(tx) != std::string::npos; },
                            "the title ending in TX"));
  S().Press(Key::kF5);
  // The plain title was already written at the start, so the search begins at the TX title and
  // only a later one counts.
  ASSERT_TRUE(S().WaitUntil(
      [&] { return S().TerminalBytes().find(port, S().TerminalBytes().find(tx)) != std::string::npos; },
      "the title without TX again"));
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
  EXPECT_NE(S().TerminalBytes().find(kPop, S().TerminalBytes().find(tx)), std::string::npos)
      << "the title found put back";
  // Starting one byte past the first push skips that match, so any hit is a second push.
  EXPECT_EQ(S().TerminalBytes().find(kPush, push + 1), std::string::npos) << "pushed once";
}

// The title says LOST while the line is lost, and not before or after: the
// words, not their order, are what a list of windows shows.
TEST_F(TitleE2e, SaysLostWhileTheLineIsLostAndNotAfter) {
  const TempDir folder("skeldavo-title");
  Launch launch;
  launch.port_link = folder.File("radio");
  Start(launch);
  AnswerAsAQuietRadio(S());
  ASSERT_TRUE(WaitForFirstPass());
  // Row 14, 11 cells from column 67; the texts compared with it are padded to that width.
  auto comm_port = [&] { return S().RowText(14, 67, 11); };
  EXPECT_TRUE(TitleSays(S(), "SKELDAVO") && TitleSays(S(), *launch.port_link))
      << ::testing::PrintToString(TitleWords(S()));
  EXPECT_FALSE(TitleSays(S(), "LOST"));

  S().CloseRadio();
  ASSERT_TRUE(S().WaitUntil([&] { return TitleSays(S(), "LOST") && comm_port() == "   LOST    "; },
                            "LOST in the title and the COMM PORT cell"));
  EXPECT_TRUE(TitleSays(S(), "SKELDAVO") && TitleSays(S(), *launch.port_link))
      << ::testing::PrintToString(TitleWords(S()));
  EXPECT_FALSE(TitleSays(S(), "TX"));

  S().NewRadioLine();
  ASSERT_TRUE(S().WaitUntil([&] { return comm_port() == "     1     "; }, "the line back"));
  // Waited for separately, as the title may change after the cell does.
  EXPECT_TRUE(S().WaitUntil([&] { return !TitleSays(S(), "LOST"); }, "the title without LOST"))
      << ::testing::PrintToString(TitleWords(S()));
  EXPECT_TRUE(TitleSays(S(), "SKELDAVO") && TitleSays(S(), *launch.port_link));
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
}

struct WhereCase {
  const char* name;
  const char* term;
  bool in_tmux;
  bool titled;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.name; }

class TitleWhere : public OperatorSession, public testing::WithParamInterface<WhereCase> {};

TEST_P(TitleWhere, OnlyWhereItCanBePutBack) {
  Launch launch;
  launch.environment["TERM"] = GetParam().term;
  if (GetParam().in_tmux) launch.environment["TMUX"] = "/tmp/tmux-0/default,1,0";
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());
  S().Press(Key::kEsc);
  EXPECT_EQ(S().WaitForExit(kLimit), 0);
  const std::string& bytes = S().TerminalBytes();
  // Comparing with the flag checks both ways: an untitled case fails if any title is sent.
  EXPECT_EQ(bytes.find("\x1b]2;") != std::string::npos, GetParam().titled) << Escaped(bytes);
  EXPECT_EQ(bytes.find(kPush) != std::string::npos, GetParam().titled);
  EXPECT_EQ(bytes.find(kPop) != std::string::npos, GetParam().titled);
}

// ScreenInTmux and GnuScreen share TERM and differ only in TMUX, so TERM alone cannot decide.
INSTANTIATE_TEST_SUITE_P(Terminals, TitleWhere,
                         testing::Values(WhereCase{"Xterm256", "xterm-256color", false, true},
                                         WhereCase{"Tmux", "tmux-256color", true, true},
                                         WhereCase{"ScreenInTmux", "screen", true, true},
                                         WhereCase{"GnuScreen", "screen", false, false},
                                         WhereCase{"LinuxConsole", "linux", false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
