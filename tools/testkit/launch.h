// Starting the programs under test (skeldavo, skeldavo-sim, a shell) as a
// terminal's shell would: on a pseudo-terminal of their own, or with their
// output on pipes; and the pseudo-terminals that stand for serial lines.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// What the tests run a program in: nothing of their own environment but the
// search path and what the sanitizers read, on an xterm, in UTF-8.
std::map<std::string, std::string> CleanEnvironment();
// This process's own environment, whole.
std::map<std::string, std::string> OwnEnvironment();

// The emulator that runs the programs of this build here, in a build for
// another machine (qemu-user, as the toolchain file names it); empty in a
// build for this one.
const std::vector<std::string>& Emulator();
// `argv` as it is to be executed: behind the emulator when argv[0] is a
// program for the machine of this build and there is one (emulation.h).
std::vector<std::string> Emulated(const std::vector<std::string>& argv);

// What a program started under the emulator wrote to standard error, parted:
// the lines that the emulator wrote itself ("qemu: uncaught target signal 6
// (Aborted) - core dumped" as the program dies of a signal) go to
// `emulator_lines`, the program's own are returned. Where there is no
// emulator every line is the program's.
std::string ProgramLines(std::string_view text, std::string* emulator_lines = nullptr);

// Whether this process can send `signal_number` at all: an emulator may
// keep the highest real-time signals for itself and refuse to send them
// (qemu-user's kill() gives EINVAL). Tried on a child of its own that only
// waits, and is killed then; `why` says what refused it.
bool CanSend(int signal_number, std::string* why);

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

// Starts `program` (under the emulator, for a program of this build's
// machine, with SKELDAVO_EMULATOR set for what it starts in turn) with its
// standard descriptors alone open, no signal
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
