#include "shell/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/pc/printable.h"

namespace shell {

namespace {

// What the options asked for, before it is judged as a whole.
struct Request {
  bool help = false;
  bool version = false;
  bool print_port = false;
  bool print_action = false;
  std::vector<std::string> ports;  // from -p/--port and the operand, in order
  std::vector<std::string> traces;
  std::vector<std::string> colours;
};

struct OptionRow {
  const char* long_name;
  char short_name;         // 0: the long name only
  const char* value_name;  // the value it takes; null when it takes none
  const char* help;        // for --help; '\n' continues it on the next line
  void (*take)(Request& request, const char* value);
};

// Every option of the program. An option with a value also appears in the
// usage line.
constexpr OptionRow kOptions[] = {
    {"port", 'p', "DEVICE",
     "the serial port the radio is on (DEVICE alone\n"
     "does the same); without it SKELDAVO_PORT, or\n"
     "/dev/ttyS0",
     [](Request& request, const char* value) { request.ports.emplace_back(value); }},
    {"trace", 't', "FILE",
     "write one line for each frame, answer and\n"
     "change of the line to FILE (created or\n"
     "emptied)",
     [](Request& request, const char* value) { request.traces.emplace_back(value); }},
    {"colours", 0, "pc|high-contrast",
     "the PC's own colours (pc, the default), or\n"
     "colours whose every text reads at 4.5 : 1 or\n"
     "more; without it SKELDAVO_COLOURS",
     [](Request& request, const char* value) { request.colours.emplace_back(value); }},
    {"help", 'h', nullptr, "show this help and exit",
     [](Request& request, const char*) { request.help = true; }},
    {"version", 'V', nullptr, "show the version and exit",
     [](Request& request, const char*) { request.version = true; }},
    {"print-port", 0, nullptr,
     "print the port that the other arguments name\n"
     "(nothing when they name none) and exit; for\n"
     "scripts",
     [](Request& request, const char*) { request.print_port = true; }},
    {"print-action", 0, nullptr,
     "print what the other arguments ask for (run,\n"
     "help or version) and exit; for scripts",
     [](Request& request, const char*) { request.print_action = true; }},
};

constexpr int kLongOnlyBase = 256;  // getopt_long's code for a long-only row: this + its index
constexpr const char* kOperand = "DEVICE";
constexpr size_t kHelpWidth = 80;

int CodeOf(size_t row) {
  const char short_name = kOptions[row].short_name;
  return short_name != 0 ? short_name : kLongOnlyBase + static_cast<int>(row);
}

const OptionRow* RowOf(int code) {
  for (size_t row = 0; row < std::size(kOptions); ++row) {
    if (CodeOf(row) == code) return &kOptions[row];
  }
  return nullptr;
}

std::string Quoted(std::string_view text) { return "'" + platform::Printable(text) + "'"; }

// The option as it was written: "--port" of "--port=x", or "-p" of "-Vp".
std::string WrittenAs(const char* argument, int code) {
  if (argument != nullptr && std::strncmp(argument, "--", 2) == 0) {
    const std::string_view text(argument);
    return std::string(text.substr(0, text.find('=')));
  }
  return std::string("-") + static_cast<char>(code);
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string* error) {
  std::string short_options = ":";  // ':' first: a missing value is told apart
  std::vector<option> long_options;
  for (size_t row = 0; row < std::size(kOptions); ++row) {
    const OptionRow& option_row = kOptions[row];
    const int has_value = option_row.value_name != nullptr ? required_argument : no_argument;
    long_options.push_back({option_row.long_name, has_value, nullptr, CodeOf(row)});
    if (option_row.short_name != 0) {
      short_options += option_row.short_name;
      if (has_value == required_argument) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  Request request;
  opterr = 0;
  optind = 0;  // from the start, whatever parsed before
  for (;;) {
    const int code = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) break;
    // A long option has always moved optind past itself; a short one has
    // once it is the last of its group.
    const char* last = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
    if (code == '?') {
      // optopt is 0 for an unknown long option, the option's code for one
      // that was given a value it does not take, and the character otherwise.
      if (optopt == 0) {
        *error = "unknown option " + Quoted(last != nullptr ? last : "");
      } else if (RowOf(optopt) != nullptr) {
        *error = "option " + Quoted(WrittenAs(last, optopt)) + " takes no value";
      } else {
        *error = "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
      }
      return std::nullopt;
    }
    if (code == ':') {
      const OptionRow* row = RowOf(optopt);
      *error = "option " + Quoted(WrittenAs(last, optopt)) + " needs a value (" +
               (row != nullptr ? row->value_name : "") + ")";
      return std::nullopt;
    }
    if (const OptionRow* row = RowOf(code)) row->take(request, optarg);
  }
  for (int i = optind; i < argc; ++i) request.ports.emplace_back(argv[i]);

  if (request.ports.size() > 1) {
    *error = "more than one port: " + Quoted(request.ports[0]) + " and " + Quoted(request.ports[1]);
    return std::nullopt;
  }
  if (request.traces.size() > 1) {
    *error = "more than one trace file: " + Quoted(request.traces[0]) + " and " +
             Quoted(request.traces[1]);
    return std::nullopt;
  }
  if (request.colours.size() > 1) {
    *error = "more than one choice of colours: " + Quoted(request.colours[0]) + " and " +
             Quoted(request.colours[1]);
    return std::nullopt;
  }
  CommandLine line;
  if (!request.colours.empty()) {
    line.colours = ParseColours(request.colours.front(), error);
    if (!line.colours) return std::nullopt;
  }
  if (!request.traces.empty()) {
    if (request.traces.front().empty()) {
      *error = "the trace file's name is empty";
      return std::nullopt;
    }
    line.trace = request.traces.front();
  }
  if (!request.ports.empty()) {
    if (request.ports.front().empty()) {
      *error = "the port's name is empty";
      return std::nullopt;
    }
    line.port = request.ports.front();
  }
  // Help before the version; a script's question before either.
  if (request.help) {
    line.asked = CommandLine::Action::kHelp;
  } else if (request.version) {
    line.asked = CommandLine::Action::kVersion;
  }
  line.action = line.asked;
  if (request.print_port) {
    line.action = CommandLine::Action::kPrintPort;
  } else if (request.print_action) {
    line.action = CommandLine::Action::kPrintAction;
  }
  return line;
}

std::optional<platform::ColourScheme> ParseColours(std::string_view name, std::string* error) {
  const std::optional<platform::ColourScheme> scheme = platform::ColourSchemeNamed(name);
  if (!scheme) *error = "unknown colours " + Quoted(name) + " (pc or high-contrast)";
  return scheme;
}

std::string UsageLine() {
  std::string line = "usage: skeldavo";
  for (const OptionRow& row : kOptions) {
    if (row.value_name == nullptr) continue;
    const std::string value = std::string(" ") + row.value_name;
    line += " [";
    if (row.short_name != 0) line += std::string("-") + row.short_name + value + " | ";
    line += std::string("--") + row.long_name + value + "]";
  }
  return line + " [" + kOperand + "]";
}

std::string HelpText() {
  std::vector<std::string> names;
  size_t width = 0;
  for (const OptionRow& row : kOptions) {
    std::string name = row.short_name != 0 ? std::string("-") + row.short_name + ", " : "    ";
    name += std::string("--") + row.long_name;
    if (row.value_name != nullptr) name += std::string(" ") + row.value_name;
    width = std::max(width, name.size());
    names.push_back(std::move(name));
  }
  const std::string indent(2 + width + 2, ' ');
  // The usage line, broken before a bracket where it is wider than a
  // terminal, goes on under the first option.
  std::string usage = UsageLine();
  const size_t name_end = usage.find(" [") + 1;
  for (size_t line_start = 0; usage.size() - line_start > kHelpWidth;) {
    const size_t cut = usage.rfind(" [", line_start + kHelpWidth);
    if (cut == std::string::npos || cut <= line_start) break;
    usage.replace(cut, 1, "\n" + std::string(name_end, ' '));
    line_start = cut + 1;
  }
  std::string text = usage + "\n" +
                     "Runs an FT-736R from the keyboard on one 80 x 25 screen (see skeldavo(1)).\n"
                     "\n";
  for (size_t row = 0; row < std::size(kOptions); ++row) {
    text += "  " + names[row] + std::string(width - names[row].size() + 2, ' ');
    for (const char c : std::string_view(kOptions[row].help)) {
      text += c;
      if (c == '\n') text += indent;
    }
    text += '\n';
  }
  text += "\nTry it without a radio: skeldavo-sim --run skeldavo.\n";
  return text;
}

}  // namespace shell
