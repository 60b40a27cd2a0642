// The variables of the environment that the program heeds. They are read in
// one place, once, at start (ReadEnvironment), and handed down as values:
// nothing else in the program reads the environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The variables that name the terminal and what it can do.
struct TerminalEnvironment {
  std::string term;                      // TERM
  std::optional<std::string> colorterm;  // COLORTERM
  bool in_tmux = false;                  // TMUX is set
};

struct Environment {
  TerminalEnvironment terminal;
  std::optional<std::string> escdelay;  // ESCDELAY: the Esc key's wait, ms
  std::optional<std::string> port;      // SKELDAVO_PORT: the radio's device
  std::optional<std::string> colours;   // SKELDAVO_COLOURS: pc or high-contrast
  bool render_full = false;             // SKELDAVO_RENDER=full: the bench's renderer
};

// The names, for messages and the manual.
inline constexpr char kPortVariable[] = "SKELDAVO_PORT";
inline constexpr char kColoursVariable[] = "SKELDAVO_COLOURS";

// This process's environment.
Environment ReadEnvironment();

// The device when the command line names none: SKELDAVO_PORT unless it is
// unset or empty, else the first serial port.
std::string DefaultPort(const Environment& environment);

}  // namespace platform
