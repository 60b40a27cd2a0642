// The command line from outside: the port it names wins over SKELDAVO_PORT,
// a mistake is one usage line and status 2 before anything is drawn or sent,
// and --help and --version answer without touching the terminal or the line.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

const std::string kRadio(kRadioLine);
// Adjacent literals join into a single line without a break. Mistakes are compared with the whole
// of it, while the Help case spells the same text over two lines, so a new option has to be added
// in both places.
const std::string kUsage =
    "usage: skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE] "
    "[--colours pc|high-contrast] [DEVICE]";

// A second line, for SKELDAVO_PORT to name: the program must leave it alone.
class OtherLine {
 public:
  OtherLine() {
    char path[256] = {};
    // ADD_FAILURE records the failure without ending the test. Path() is then empty and both
    // descriptors are still -1, which the destructor passes over.
    if (openpty(&master_, &slave_, path, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    // In raw mode bytes come to the master as they were written. With the usual output processing
    // a 0Ah would arrive as 0Dh 0Ah, and echo would send bytes back the other way.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    // The test expects this line to stay silent, and a blocking read of a silent line would wait
    // for ever. This way it returns at once with EAGAIN.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = path;
  }
  ~OtherLine() {
    for (int fd : {master_, slave_}) {
      if (fd >= 0) close(fd);
    }
  }
  // A copy would hold the same descriptor numbers and close them a second time.
  OtherLine(const OtherLine&) = delete;
  OtherLine& operator=(const OtherLine&) = delete;

  const std::string& Path() const { return path_; }
  // Reading takes the bytes off the line, so a second call returns only what has come since the
  // first.
  std::string Received() const {
    std::string bytes;
    ReadAvailable(master_, bytes);
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

Launch WithArguments(const std::vector<std::string>& arguments) {
  Launch launch;
  launch.arguments = arguments;
  return launch;
}

struct PortCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class PortArgumentTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortArgumentTest, RunsOnThePortItNamesAndLeavesSkeldavoPortAlone) {
  // Declared before the session, so destroyed after it: the line SKELDAVO_PORT names exists for as
  // long as the program may run.
  OtherLine other;
  Launch launch;
  launch.port = other.Path();
  launch.arguments = GetParam().arguments;
  Session session(launch);
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.RadioBytes().find(kReadSquelch) != std::string::npos; },
      "the first poll on the line the argument names"));
  // Row 6, column 56, six characters wide. Esc is held back until the answer is on the screen, so
  // the run has covered a full exchange on the named line.
  ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(6, 56, 6) == "CLOSED"; },
                                "the screen with the poll's answer"));
  session.Press(Key::kEsc);
  // The exit comes before the checks below: only then can CAT off be expected, and only then is
  // the other line's silence final.
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_NE(session.RadioBytes().find(kCatOff), std::string::npos) << "CAT off at the end";
  EXPECT_EQ(Escaped(other.Received()), "") << "nothing on the line SKELDAVO_PORT names";
  EXPECT_EQ(session.StderrBesidesSilentRadio(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, PortArgumentTest,
    ::testing::Values(PortCase{"Operand", {kRadio}}, PortCase{"LongOption", {"--port", kRadio}},
                      PortCase{"LongOptionWithValue", {"--port=" + kRadio}},
                      PortCase{"ShortOption", {"-p", kRadio}}),
    [](const ::testing::TestParamInfo<PortCase>& c) { return std::string(c.param.name); });

struct MistakeCase {
  const char* name;
  std::vector<std::string> arguments;
  // Only the middle of the message. For a lone -p the whole is "skeldavo: option '-p' needs a
  // value (DEVICE); " followed by the usage and a newline.
  std::string says;  // before the usage
};

void PrintTo(const MistakeCase& c, std::ostream* out) { *out << c.name; }

class MistakeTest : public ::testing::TestWithParam<MistakeCase> {};

TEST_P(MistakeTest, OneUsageLineStatus2NothingDrawnOrSent) {
  Session session(WithArguments(GetParam().arguments));
  EXPECT_EQ(session.WaitForExit(), 2);
  EXPECT_EQ(session.Stderr(), "skeldavo: " + GetParam().says + "; " + kUsage + "\n");
  EXPECT_EQ(Escaped(session.TerminalBytes()), "") << "nothing drawn";
  EXPECT_EQ(Escaped(session.RadioBytes()), "") << "nothing sent";
  // Both flags must still be set after the exit. A program that had switched to raw input and not
  // restored it would leave one or both clear.
  const termios settings = session.TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
}

// An option's value and an operand count alike as ports, and the message names them in the order
// given.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, MistakeTest,
    ::testing::Values(MistakeCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
                      MistakeCase{"TwoOperands", {"a", "b"}, "more than one port: 'a' and 'b'"},
                      MistakeCase{"TwoPorts", {"--port", "/dev/ttyS1", "/dev/ttyS2"},
                                  "more than one port: '/dev/ttyS1' and '/dev/ttyS2'"},
                      MistakeCase{"PortWithoutDevice", {"-p"},
                                  "option '-p' needs a value (DEVICE)"},
                      MistakeCase{"UnknownColours", {"--colours", "vga"},
                                  "unknown colours 'vga' (pc or high-contrast)"}),
    [](const ::testing::TestParamInfo<MistakeCase>& c) { return std::string(c.param.name); });

// The colours' variable is held to the option's values, and the option wins.
TEST(ColoursVariable, ABadValueIsAUsageLineAndTheOptionWins) {
  Launch bad = WithArguments({});
  // With no option to overrule it, the bad value ends the run, and the message starts with the
  // variable's name to tell it from a mistake in the arguments.
  bad.environment["SKELDAVO_COLOURS"] = "vga";
  Session refused(bad);
  EXPECT_EQ(refused.WaitForExit(), 2);
  EXPECT_EQ(refused.Stderr(),
            "skeldavo: SKELDAVO_COLOURS: unknown colours 'vga' (pc or high-contrast); " + kUsage + "\n");
  EXPECT_EQ(Escaped(refused.TerminalBytes()), "") << "nothing drawn";

  // The same bad value again, now beside a valid option: the program has to start as if the
  // variable were not there.
  Launch overruled = WithArguments({"--colours", "high-contrast"});
  overruled.environment["SKELDAVO_COLOURS"] = "vga";
  Session session(overruled);
  EXPECT_TRUE(session.WaitUntil([&] { return session.RowText(2).find("SKELDAVO") != std::string::npos; },
                                "the screen"));
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(), 0);
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string shows;  // on the terminal: all of it, or (for the help) its start
  // When false, only as many characters as `shows` holds are compared, so the help may go on after
  // its usage. Output shorter than that still fails.
  bool whole = true;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAndEndsWithoutTakingTheTerminalOrTheLine) {
  Session session(WithArguments(GetParam().arguments));
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string& shown = session.TerminalBytes();
  EXPECT_EQ(GetParam().whole ? shown : shown.substr(0, GetParam().shows.size()), GetParam().shows);
  // Escape sequences begin with this byte, so its absence rules out cursor, colour and screen mode
  // changes by them.
  EXPECT_EQ(session.TerminalBytes().find('\x1b'), std::string::npos) << "no terminal control";
  EXPECT_EQ(Escaped(session.RadioBytes()), "");
  EXPECT_EQ(session.StderrBesidesSilentRadio(), "");
}

// The lines end in \r\n because the terminal's output processing, left as it was, adds the
// carriage return; the usage on stderr ends in a plain \n. PrintAction expects the name of the
// action, not the version text that --version alone would give.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, AnswerTest,
    ::testing::Values(
        AnswerCase{"Version", {"--version"}, "skeldavo " SKELDAVO_VERSION "\r\n"},
        AnswerCase{"ShortVersion", {"-V"}, "skeldavo " SKELDAVO_VERSION "\r\n"},
        // The usage line, broken to fit 80 columns.
        AnswerCase{"Help", {"-h"},
                   "usage: skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE]\r\n"
                   "                [--colours pc|high-contrast] [DEVICE]\r\n",
                   false},
        // The port the arguments name, for scripts/run: only that.
        AnswerCase{"PrintPort", {"--print-port", "-p", "/dev/ttyUSB7"}, "/dev/ttyUSB7\r\n"},
        AnswerCase{"PrintAction", {"--print-action", "--version"}, "version\r\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
