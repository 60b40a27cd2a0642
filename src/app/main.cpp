// The program's entry on Linux.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/linux/environment.h"
#include "platform/linux/linux_pc.h"
#include "platform/pc/printable.h"
#include "platform/linux/trace_file.h"
#include "shell/command_line.h"
#include "shell/skeldavo.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

}  // namespace

int main(int argc, char** argv) {
  std::string mistake;
  const std::optional<shell::CommandLine> line = shell::ParseCommandLine(argc, argv, &mistake);
  // A mistake is told before the terminal or the port is touched.
  if (!line) {
    std::fprintf(stderr, "skeldavo: %s; %s\n", mistake.c_str(), shell::UsageLine().c_str());
    return kUsageStatus;
  }
  switch (line->action) {
    case shell::CommandLine::Action::kHelp:
      std::fputs(shell::HelpText().c_str(), stdout);
      return 0;
    case shell::CommandLine::Action::kVersion:
      std::puts("skeldavo " SKELDAVO_VERSION);
      return 0;
    case shell::CommandLine::Action::kPrintPort:
      if (line->port) std::puts(line->port->c_str());
      return 0;
    case shell::CommandLine::Action::kPrintAction:
      std::puts(line->asked == shell::CommandLine::Action::kHelp      ? "help"
                : line->asked == shell::CommandLine::Action::kVersion ? "version"
                                                                      : "run");
      return 0;
    case shell::CommandLine::Action::kRun:
      break;
  }

  // The one reading of the environment. A port or colours on the command
  // line win over SKELDAVO_PORT and SKELDAVO_COLOURS.
  const platform::Environment environment = platform::ReadEnvironment();
  const std::string port = line->port.value_or(platform::DefaultPort(environment));
  std::optional<platform::ColourScheme> colours = line->colours;
  if (!colours && environment.colours) {
    colours = shell::ParseColours(*environment.colours, &mistake);
    if (!colours) {
      std::fprintf(stderr, "skeldavo: %s: %s; %s\n", platform::kColoursVariable, mistake.c_str(),
                   shell::UsageLine().c_str());
      return kUsageStatus;
    }
  }
  std::string error;
  // The trace is opened before the screen is taken, so that a refusal is
  // one line on a terminal left as it was.
  std::unique_ptr<platform::TraceFile> trace;
  if (line->trace) {
    trace = platform::TraceFile::Open(*line->trace, &error);
    if (!trace) {
      std::fprintf(stderr, "skeldavo: %s\n", error.c_str());
      return kFailureStatus;
    }
    trace->Write("start: skeldavo " SKELDAVO_VERSION " on " + platform::Printable(port));
  }
  auto pc = platform::LinuxPc::Open(port, environment, colours.value_or(platform::ColourScheme::kPc),
                                    trace, &error);
  if (!pc) {
    std::fprintf(stderr, "skeldavo: %s\n", error.c_str());
    // The trace of a start refused says why, as its last line.
    if (trace) {
      trace->Write("end: not started: " + error);
      const std::string told = trace->FinishAndTell(platform::TraceFile::kEndLimitMs);
      if (!told.empty()) std::fprintf(stderr, "skeldavo: %s\n", told.c_str());
    }
    return kFailureStatus;
  }
  platform::SetPc(pc.get());
  const int status = shell::RunSkeldavo();
  pc.reset();  // the terminal as it was found, the port released
  return status;
}
