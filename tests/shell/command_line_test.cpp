// The command line: what each form asks for, and the one-line mistakes.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Action = shell::CommandLine::Action;

// What one parse gave: the refusal cases expect `line` to be empty and `error` to hold the reason,
// and the accepted ones expect `line` to be filled.
struct Parse {
  std::optional<shell::CommandLine> line;
  std::string error;
};

// Takes its arguments by value because it changes them and hands the parser writable pointers into
// them. The program's name goes in before any pointer is taken, since inserting moves the strings
// and would leave earlier pointers dangling. For {"-p", "a"} the parser gets argc 3 and four
// pointers, the last one null.
Parse ParseArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "skeldavo");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // Closes the array as main's argv is closed. argc comes from args.size(), so this entry is not
  // counted.
  argv.push_back(nullptr);
  Parse parse;
  parse.line = shell::ParseCommandLine(static_cast<int>(args.size()), argv.data(), &parse.error);
  return parse;
}

// A line that must parse. An empty `port` means that no port was named, which is different from an
// empty name: that is refused.
struct Accepted {
  std::vector<std::string> args;
  Action action;
  std::optional<std::string> port;
};

TEST(CommandLineTest, EachFormAsksForItsActionAndPort) {
  // A long option may be cut short while it fits one name: "--po" can only be --port, while "--p"
  // also fits --print-port and is refused below. With "-hV" the first letter decides, and
  // --print-port still holds when --help follows it.
  const Accepted kCases[] = {
      {{}, Action::kRun, std::nullopt},
      {{"/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"-p", "/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"-p/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"--port", "/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"--port=/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"--po", "/dev/ttyUSB0"}, Action::kRun, "/dev/ttyUSB0"},
      {{"--", "-odd-name"}, Action::kRun, "-odd-name"},
      {{"-h"}, Action::kHelp, std::nullopt},
      {{"--help"}, Action::kHelp, std::nullopt},
      {{"-V"}, Action::kVersion, std::nullopt},
      {{"--version"}, Action::kVersion, std::nullopt},
      {{"-hV"}, Action::kHelp, std::nullopt},
      {{"/dev/ttyUSB0", "--version"}, Action::kVersion, "/dev/ttyUSB0"},
      // What scripts/run asks: the port, whichever way it is given.
      {{"--print-port"}, Action::kPrintPort, std::nullopt},
      {{"--print-port", "-p", "/dev/ttyS1"}, Action::kPrintPort, "/dev/ttyS1"},
      {{"/dev/ttyS1", "--print-port"}, Action::kPrintPort, "/dev/ttyS1"},
      {{"--print-port", "--help"}, Action::kPrintPort, std::nullopt},
  };
  for (const Accepted& c : kCases) {
    const Parse parse = ParseArgs(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // Has to stop the test here, because the checks below dereference the optional.
    ASSERT_TRUE(parse.line.has_value()) << shown << ": " << parse.error;
    EXPECT_EQ(parse.line->action, c.action) << shown;
    EXPECT_EQ(parse.line->port, c.port) << shown;
  }
}

// What scripts/run asks before it starts the simulator: whether the rest of
// the line runs the program or ends at once.
TEST(CommandLineTest, PrintActionTellsWhatTheRestOfTheLineAsksFor) {
  // The second member is what `asked` must hold, wherever --print-action stands on the line. "-p"
  // takes the next argument as its value even when that looks like an option.
  const std::pair<std::vector<std::string>, Action> kCases[] = {
      {{"--print-action"}, Action::kRun},
      {{"--print-action", "-p", "/dev/ttyS1", "-t", "trace"}, Action::kRun},
      {{"--help", "--print-action"}, Action::kHelp},
      {{"--print-action", "-hV"}, Action::kHelp},
      {{"-V", "--print-action", "/dev/ttyS1"}, Action::kVersion},
      {{"--print-action", "-p", "-h"}, Action::kRun},  // "-h" is the port here
  };
  for (const auto& [args, asked] : kCases) {
    const Parse parse = ParseArgs(args);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    ASSERT_TRUE(parse.line.has_value()) << shown << ": " << parse.error;
    // The action is the same in every row; what the other arguments ask for is carried apart, in
    // `asked`.
    EXPECT_EQ(parse.line->action, Action::kPrintAction) << shown;
    EXPECT_EQ(parse.line->asked, asked) << shown;
  }
}

TEST(CommandLineTest, ColoursAreOneOfTwoNames) {
  // With no choice made the field stays empty instead of naming the default, so a caller can tell
  // the two apart.
  EXPECT_EQ(ParseArgs({}).line->colours, std::nullopt);
  EXPECT_EQ(ParseArgs({"--colours", "pc"}).line->colours, platform::ColourScheme::kPc);
  EXPECT_EQ(ParseArgs({"--colours=high-contrast", "/dev/ttyS1"}).line->colours,
            platform::ColourScheme::kHighContrast);
  EXPECT_EQ(ParseArgs({"--col", "high-contrast"}).line->colours, platform::ColourScheme::kHighContrast);
}

// A line that must be refused, with the whole message, compared exactly: no program name in front
// and no newline after.
struct Refused {
  std::vector<std::string> args;
  std::string error;
};

TEST(CommandLineTest, AMistakeIsOneLineThatSaysWhatIsWrong) {
  // In a cluster only the failing letter is named, so "-Vx" complains of '-x'. An earlier --help
  // or --version does not excuse a later mistake, and repeating a port or colours is refused even
  // when both values are equal. Control bytes come out as visible text: 1Bh as \e, 07h as \x07.
  const Refused kCases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus=1'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-Vx"}, "unknown option '-x'"},
      {{"--version", "-xV"}, "unknown option '-x'"},
      {{"-p"}, "option '-p' needs a value (DEVICE)"},
      {{"-Vp"}, "option '-p' needs a value (DEVICE)"},
      {{"--port"}, "option '--port' needs a value (DEVICE)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--print-port=x"}, "option '--print-port' takes no value"},
      {{"--p"}, "unknown option '--p'"},  // --port or --print-port
      {{"a", "b"}, "more than one port: 'a' and 'b'"},
      {{"-p", "a", "b"}, "more than one port: 'a' and 'b'"},
      {{"-p", "a", "--port", "a"}, "more than one port: 'a' and 'a'"},
      {{"--help", "a", "b"}, "more than one port: 'a' and 'b'"},
      {{""}, "the port's name is empty"},
      {{"--port="}, "the port's name is empty"},
      // Nothing of an argument reaches the terminal raw.
      {{"--colours", "vga"}, "unknown colours 'vga' (pc or high-contrast)"},
      {{"--colours="}, "unknown colours '' (pc or high-contrast)"},
      {{"--colours"}, "option '--colours' needs a value (pc|high-contrast)"},
      {{"--colours", "pc", "--colours", "pc"}, "more than one choice of colours: 'pc' and 'pc'"},
      {{"--\x1b[2J"}, "unknown option '--\\e[2J'"},
      {{"a\x1b]0;x\x07", "b"}, "more than one port: 'a\\e]0;x\\x07' and 'b'"},
  };
  for (const Refused& c : kCases) {
    const Parse parse = ParseArgs(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // A failed row need not stop the loop, since nothing here dereferences the optional.
    EXPECT_FALSE(parse.line.has_value()) << shown;
    EXPECT_EQ(parse.error, c.error) << shown;
  }
}

TEST(CommandLineTest, UsageLineAndHelpComeFromTheOptionTable) {
  EXPECT_EQ(shell::UsageLine(),
            "usage: skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE] "
            "[--colours pc|high-contrast] [DEVICE]");
  // The usage line's 106 characters are split after 68, and the rest is indented by 16, the width
  // of "usage: skeldavo ". Searching backwards from position 0 can match only at the very start,
  // so this also proves that the help opens with the usage.
  const std::string help = shell::HelpText();
  // Broken where it is wider than 80.
  EXPECT_EQ(help.rfind("usage: skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE]\n"
                       "                [--colours pc|high-contrast] [DEVICE]\n",
                       0),
            0u)
      << help;
  // Each option only has to appear somewhere; its order and description are left open.
  for (const char* option : {"-p, --port DEVICE", "-h, --help", "-V, --version", "--print-port",
                             "--print-action", "--colours pc|high-contrast"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " in\n" << help;
  }
  size_t start = 0;
  // Measures line by line: `end - start` leaves out the newline, and `start` then steps past it so
  // that the next search does not find the same one again.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

}  // namespace
