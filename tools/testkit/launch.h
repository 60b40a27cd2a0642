// Starting the programs under test (skeldavo, skeldavo-sim, a shell) as a
// terminal's shell would: on a pseudo-terminal of their own, or with their
// output on pipes; and the pseudo-terminals that stand for serial lines.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// What the tests run a program in: nothing of their own environment but the
// search path and what the sanitizers read, on an xterm, in UTF-8.
std::map<std::string, std::string> CleanEnvironment();
// This process's own environment, whole.
std::map<std::string, std::string> OwnEnvironment();

struct Program {
  std::vector<std::string> argv;  // argv[0] is the path
  std::map<std::string, std::string> environment;
  // On a pseudo-terminal of its own, `columns` by `rows`; or with standard
  // output on a pipe and standard input from /dev/null.
  bool on_terminal = true;
  int columns = 80;
  int rows = 25;
  // Standard input from /dev/null although on a terminal.
  bool input_from_null = false;
  // Standard error on a pipe; else where standard output goes.
  bool stderr_on_pipe = true;
  // Runs in the child just before exec (limits, the user to become): only
  // what is safe between fork and exec.
  std::function<void()> in_child;
  // Started::pid_fd wanted, to poll for the end.
  bool end_descriptor = false;
};

// A started program. Our ends of its descriptors are non-blocking and
// close-on-exec; -1 where there is none.
struct Started {
  pid_t pid = -1;
  int output_fd = -1;  // the terminal's master side, or standard output's pipe
  int error_fd = -1;   // standard error's pipe
  int pid_fd = -1;     // Program::end_descriptor: readable once the process has ended
};

// Starts `program` with its standard descriptors alone open, no signal
// blocked, SIGPIPE as the default has it and no core file (a test that
// kills it wants none). Exec failing ends the child with 127. On failure
// pid is -1 and `why` says what failed.
Started Start(const Program& program, std::string* why);

// A pseudo-terminal for a serial line: raw, so that nothing is echoed or
// translated before the program sets the line up; both of our descriptors
// non-blocking and close-on-exec.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string path;  // the slave's
};
std::optional<PseudoTerminal> OpenPseudoTerminal(std::string* why);

// A process's end as a shell tells it: the exit status, or 128 + the signal.
int ExitStatus(int wait_status);
// The status of `pid` once it has ended, which reaps it (waiting for the end
// when `wait`); nothing while it runs.
std::optional<int> Reap(pid_t pid, bool wait);

}  // namespace testkit
