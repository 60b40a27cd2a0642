#include "shell/command_line.h"

#include <algorithm>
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

constexpr const char* kOperand = "DEVICE";
constexpr size_t kHelpWidth = 80;

std::string Quoted(std::string_view text) { return "'" + platform::Printable(text) + "'"; }

// The row of a long option as written ("port" of "--port=x"): the row of
// that name, or else the one row whose name it begins; none when no row or
// more than one does ("--p": --port or --print-port).
const OptionRow* LongRowOf(std::string_view name) {
  const OptionRow* abbreviated = nullptr;
  int abbreviations = 0;
  for (const OptionRow& row : kOptions) {
    const std::string_view long_name(row.long_name);
    if (long_name == name) return &row;
    if (long_name.starts_with(name)) {
      abbreviated = &row;
      ++abbreviations;
    }
  }
  return abbreviations == 1 ? abbreviated : nullptr;
}

const OptionRow* ShortRowOf(char name) {
  for (const OptionRow& row : kOptions) {
    if (row.short_name != 0 && row.short_name == name) return &row;
  }
  return nullptr;
}

// Reads the arguments as the usual convention has them: "--name" (any
// unambiguous beginning of it) with "=value" or the next argument as its
// value, "-x" groups whose last option may take the rest or the next
// argument, operands anywhere, and everything after "--" an operand.
// Stops at the first mistake.
class Reader {
 public:
  Reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // The options' requests in `request`, the operands in `operands`.
  std::optional<std::string> Read(Request& request, std::vector<std::string>& operands) {
    for (next_ = 1; next_ < argc_;) {
      const std::string_view argument(argv_[next_++]);
      if (argument == "--") {
        while (next_ < argc_) operands.emplace_back(argv_[next_++]);
        break;
      }
      std::optional<std::string> mistake;
      if (argument.starts_with("--")) {
        mistake = ReadLong(argument, request);
      } else if (argument.size() > 1 && argument[0] == '-') {
        mistake = ReadShortGroup(argument, request);
      } else {
        operands.emplace_back(argument);
      }
      if (mistake) return mistake;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> ReadLong(std::string_view argument, Request& request) {
    const size_t equals = argument.find('=');
    const std::string_view written = argument.substr(0, equals);
    const OptionRow* row = LongRowOf(written.substr(2));
    if (row == nullptr) return "unknown option " + Quoted(argument);
    if (row->value_name == nullptr) {
      if (equals != std::string_view::npos) {
        return "option " + Quoted(written) + " takes no value";
      }
      row->take(request, nullptr);
      return std::nullopt;
    }
    if (equals != std::string_view::npos) {
      const std::string value(argument.substr(equals + 1));
      row->take(request, value.c_str());
      return std::nullopt;
    }
    return TakeNext(*row, written, request);
  }

  std::optional<std::string> ReadShortGroup(std::string_view argument, Request& request) {
    for (size_t at = 1; at < argument.size(); ++at) {
      const std::string written = std::string("-") + argument[at];
      const OptionRow* row = ShortRowOf(argument[at]);
      if (row == nullptr) return "unknown option " + Quoted(written);
      if (row->value_name == nullptr) {
        row->take(request, nullptr);
        continue;
      }
      if (at + 1 < argument.size()) {
        const std::string value(argument.substr(at + 1));
        row->take(request, value.c_str());
        return std::nullopt;
      }
      return TakeNext(*row, written, request);
    }
    return std::nullopt;
  }

  // The option's value is the next argument, whatever it looks like.
  std::optional<std::string> TakeNext(const OptionRow& row, std::string_view written,
                                      Request& request) {
    if (next_ >= argc_) {
      return "option " + Quoted(written) + " needs a value (" + row.value_name + ")";
    }
    row.take(request, argv_[next_++]);
    return std::nullopt;
  }

  int argc_;
  const char* const* argv_;
  int next_ = 1;
};

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv,
                                            std::string* error) {
  Request request;
  std::vector<std::string> operands;
  if (std::optional<std::string> mistake = Reader(argc, argv).Read(request, operands)) {
    *error = std::move(*mistake);
    return std::nullopt;
  }
  // The options' ports first, then the operands.
  for (std::string& operand : operands) request.ports.push_back(std::move(operand));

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
