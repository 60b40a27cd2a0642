// The program's command line:
//   skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE]
//            [--colours pc|high-contrast] [DEVICE]
//   skeldavo -h | --help,  skeldavo -V | --version
// The options are one table (command_line.cpp): the parser, the help text
// and --print-port and --print-action (which let scripts/run ask what the
// arguments name and ask for without knowing which options take a value) all
// read it, so an option is added as one more row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/colours.h"

namespace shell {

struct CommandLine {
  enum class Action {
    kRun,        // take the terminal and the port
    kHelp,       // print the help text
    kVersion,    // print the version
    kPrintPort,  // print the port the rest of the line names, if any
    kPrintAction,  // print what the rest of the line asks for: run, help or version
  };
  Action action = Action::kRun;
  // What the line asks for besides a script's question: kRun, kHelp or
  // kVersion (the action itself, without --print-port or --print-action).
  Action asked = Action::kRun;
  // The serial device named on the command line; without one the PC takes
  // SKELDAVO_PORT, or its default.
  std::optional<std::string> port;
  // Where the trace goes (-t/--trace FILE); none without it.
  std::optional<std::string> trace;
  // The colours asked for (--colours); without it SKELDAVO_COLOURS, or the
  // PC's own.
  std::optional<platform::ColourScheme> colours;
};

// The colours named `name` (pc, high-contrast); empty, with `error` set to
// what is wrong, for another name.
std::optional<platform::ColourScheme> ParseColours(std::string_view name, std::string* error);

// Parses argv (argv[0] is the program's name) as getopt_long would, without
// the C library: a long option may be shortened while that leaves one,
// takes its value after '=' or as the next argument; short options group.
// On a mistake returns empty and sets `error` to what is wrong, for one line
// with UsageLine(); bytes from the arguments in it are escaped. Options and
// the device may come in any order; "--" ends the options. argv is left as
// it is.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv,
                                            std::string* error);

// "usage: skeldavo [-p DEVICE | --port DEVICE] [-t FILE | --trace FILE]
// [--colours pc|high-contrast] [DEVICE]"
std::string UsageLine();

// The answer to --help: the usage line, what the program is, every option.
std::string HelpText();

}  // namespace shell
