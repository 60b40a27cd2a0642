/*
 * Start turns a command into a running child: it builds the argument and environment arrays, opens
 * the pipes or a pseudo-terminal, forks, rearranges descriptors in the child and calls execve. The
 * parent keeps the reading ends in a Started, and its caller later passes the pid to Reap, which
 * decodes the end through ExitStatus. The emulator's words, split once and kept, decide how
 * commands are wrapped and how standard error is parted. Failures are told through `why`, which
 * must not be null, with the text of errno.
 */
#include "testkit/launch.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "sim/emulation.h"
#include "testkit/descriptors.h"

extern char** environ;

namespace testkit {

namespace {

constexpr const char* kPassedThrough[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                          "TSAN_OPTIONS"};
constexpr int kExecFailed = 127;  // as a shell says of a command it cannot run
constexpr int kFirstOtherDescriptor = 3;

// Gives -1 where the system call is not defined at build time or the kernel refuses it, so callers
// need another way to notice the end.
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

const std::vector<std::string>& Emulator() {
  static const std::vector<std::string> words = emulation::Words(SKELDAVO_EMULATOR);
  return words;
}

std::vector<std::string> Emulated(const std::vector<std::string>& argv) {
  return emulation::Command(Emulator(), argv);
}

std::string ProgramLines(std::string_view text, std::string* emulator_lines) {
  // qemu-user's own messages begin so; the programs' with their own names.
  constexpr std::string_view kEmulatorPrefix = "qemu: ";
  if (Emulator().empty()) return std::string(text);
  std::string own;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // The line keeps its newline, and a last line without one counts too: "a\nqemu: x\nb" returns
    // "a\nb" and hands over "qemu: x\n". As a line is never empty here, each turn shortens `text`
    // and the loop ends.
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with(kEmulatorPrefix)) {
      if (emulator_lines != nullptr) emulator_lines->append(line);
    } else {
      own.append(line);
    }
    text.remove_prefix(line.size());
  }
  return own;
}

bool CanSend(int signal_number, std::string* why) {
  // A child that only waits takes it, whatever it does to the child.
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  if (child < 0) {
    *why = Failed("fork");
    return false;
  }
  const bool sent = kill(child, signal_number) == 0;
  if (!sent) {
    *why = Failed("kill") +
           (Emulator().empty() ? "" : " (under the emulator, which keeps the signal for itself)");
  }
  // SIGKILL ends the child even if the tried signal was refused, ignored or merely stopped it;
  // without it the waitpid below could block forever.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return sent;
}

std::map<std::string, std::string> CleanEnvironment() {
  std::map<std::string, std::string> environment;
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  environment["TERM"] = "xterm-256color";
  environment["LANG"] = "C.UTF-8";
  environment["LC_ALL"] = "C.UTF-8";
  return environment;
}

std::map<std::string, std::string> OwnEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The first '=' divides the entry, so "A=b=c" gives the name A and the value "b=c".
    const size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

Started Start(const Program& program, std::string* why) {
  // Everything the child needs is made before fork().
  std::vector<std::string> arguments = Emulated(program.argv);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> environment = program.environment;
  // emplace leaves a value that the caller has already set.
  if (!Emulator().empty()) environment.emplace(emulation::kVariable, SKELDAVO_EMULATOR);
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  // The pointers are taken only once `entries` is complete: a growing vector moves its strings,
  // which would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Started started;
  int error_pipe[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  if (program.stderr_on_pipe && pipe2(error_pipe, O_CLOEXEC) != 0) {
    *why = Failed("pipe");
    return started;
  }
  if (!program.on_terminal && pipe2(output_pipe, O_CLOEXEC) != 0) {
    *why = Failed("pipe");
    for (int fd : error_pipe) {
      if (fd >= 0) close(fd);
    }
    return started;
  }
  if (program.on_terminal) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(program.columns);
    size.ws_row = static_cast<unsigned short>(program.rows);
    started.pid = forkpty(&started.output_fd, nullptr, nullptr, &size);
  } else {
    started.pid = fork();
  }
  if (started.pid == 0) {
    // A blocked mask and ignored signals survive execve, so both are reset here rather than left
    // to the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!program.on_terminal || program.input_from_null) {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, STDIN_FILENO);
    }
    if (!program.on_terminal) dup2(output_pipe[1], STDOUT_FILENO);
    if (program.stderr_on_pipe) dup2(error_pipe[1], STDERR_FILENO);
    // The pipe ends needed are already copied onto descriptors 1 and 2, so everything above can
    // go. `in_child` runs after this and finds only the standard three.
    close_range(kFirstOtherDescriptor, ~0U, 0);
    if (program.in_child) program.in_child();
    execve(argv[0], argv.data(), envp.data());
    _exit(kExecFailed);
  }
  // Saved at once, since the close calls below may overwrite errno before Failed reads it.
  const int start_error = errno;
  // While the parent held a writing end, reading the pipe would never reach end of file.
  for (int fd : {error_pipe[1], output_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  if (!program.on_terminal) started.output_fd = output_pipe[0];
  started.error_fd = error_pipe[0];
  if (started.pid < 0) {
    errno = start_error;
    *why = Failed(program.on_terminal ? "forkpty" : "fork");
    for (int fd : {started.output_fd, started.error_fd}) {
      if (fd >= 0) close(fd);
    }
    started.output_fd = started.error_fd = -1;
    return started;
  }
  for (int fd : {started.output_fd, started.error_fd}) {
    if (fd < 0) continue;
    SetNonBlocking(fd);
    SetCloseOnExec(fd);
  }
  if (program.end_descriptor) started.pid_fd = PidFd(started.pid);
  return started;
}

std::optional<PseudoTerminal> OpenPseudoTerminal(std::string* why) {
  PseudoTerminal line;
  char path[256] = {};
  if (openpty(&line.master, &line.slave, path, nullptr, nullptr) != 0) {
    *why = Failed("openpty");
    return std::nullopt;
  }
  termios raw{};
  tcgetattr(line.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(line.slave, TCSANOW, &raw);
  for (int fd : {line.master, line.slave}) {
    SetCloseOnExec(fd);
    SetNonBlocking(fd);
  }
  line.path = path;
  return line;
}

int ExitStatus(int wait_status) {
  // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::optional<int> Reap(pid_t pid, bool wait) {
  int status = 0;
  // A pid of -1, as a failed Start leaves it, would make waitpid take any child, and 0 any in the
  // process group.
  if (pid <= 0 || waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return std::nullopt;
  return ExitStatus(status);
}

}  // namespace testkit
