/*
 * Copies the process's environment into owned strings once; the default serial device is then
 * chosen from that copy without another lookup.
 */
#include "platform/linux/environment.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr char kFirstSerialPort[] = "/dev/ttyS0";

// Keeps unset (nullopt) apart from set but empty; the copy outlives later changes to the
// environment.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Environment ReadEnvironment() {
  Environment environment;
  environment.terminal.term = Variable("TERM").value_or("");
  environment.terminal.colorterm = Variable("COLORTERM");
  // Set but empty still counts.
  environment.terminal.in_tmux = Variable("TMUX").has_value();
  environment.escdelay = Variable("ESCDELAY");
  environment.port = Variable(kPortVariable);
  environment.colours = Variable(kColoursVariable);
  // An unset variable compares unequal, so only exactly "full" turns this on.
  environment.render_full = Variable("SKELDAVO_RENDER") == "full";
  return environment;
}

std::string DefaultPort(const Environment& environment) {
  if (environment.port && !environment.port->empty()) return *environment.port;
  return kFirstSerialPort;
}

}  // namespace platform
