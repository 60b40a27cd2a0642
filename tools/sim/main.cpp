// skeldavo-sim: plays the radio's side of the CAT line on a pseudo-terminal
// or a serial device, and optionally runs the program that talks to it.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/trace_file.h"
#include "platform/linux/wall_clock.h"
#include "sim/emulation.h"
#include "sim/exclusive.h"
#include "sim/sim_core.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;
constexpr int kExecFailedStatus = 127;
constexpr int kSignalStatusBase = 128;
constexpr long kMaxReplyDelayMs = 60000;
// After the program ends, bytes it wrote last (CAT off) may still be on
// their way through the pseudo-terminal: serve until the line is this quiet.
constexpr sim::Millis kQuietAfterExit{200};
// A program that took the pseudo-terminal for itself (TIOCEXCL) and was
// killed leaves it so, since the slave end stays open here; no user but root
// could open it again. After this long without a byte, and from then on as
// often, the sim looks whether the line is exclusive with nobody holding its
// lock, and if so opens it up again. skeldavo's idle passes send a frame
// every 400 ms; one that sits in an entry keeps its lock, and is left alone.
constexpr sim::Millis kAbandonedCheck{1000};

constexpr const char* kUsageLine = "usage: skeldavo-sim [OPTION]... [--run PROGRAM [ARG]...]";
constexpr const char* kUsage =
    "usage: skeldavo-sim [OPTION]... [--run PROGRAM [ARG]...]\n"
    "Play the radio's side of the CAT line: answer Read squelch and Read S-meter,\n"
    "keep the state the other frames command, and log every frame.\n"
    "\n"
    "  --device PATH       serve the serial device PATH instead of a new\n"
    "                      pseudo-terminal (4800 baud, 8 data bits, 2 stop bits)\n"
    "  --log FILE          write one line per frame and the summary to FILE, a\n"
    "                      regular file (created or emptied), or - for standard\n"
    "                      output\n"
    "  --log-polls         log every Read squelch and Read S-meter; without it a\n"
    "                      poll is logged only when its answer changes\n"
    "  --run PROGRAM [ARG]...\n"
    "                      run PROGRAM on this terminal with SKELDAVO_PORT set to\n"
    "                      the pseudo-terminal, and end with its exit status;\n"
    "                      everything after PROGRAM is its arguments\n"
    "  --signal KIND       the received signal, one S-meter value per Read S-meter:\n"
    "                      quiet (0), steady:N (N from 0 to 255), sweep (0 up to\n"
    "                      180 and down in steps of 6), file:PATH (a regular file,\n"
    "                      a value 0-255 a line, read in turn, from the top again\n"
    "                      after the last);\n"
    "                      default quiet\n"
    "  --squelch N         the squelch is open while the signal is N or more\n"
    "                      (0-255, default 80)\n"
    "  --reply-delay MS    answer a read MS milliseconds after its frame\n"
    "                      (0-60000, default 30)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Without --run the pseudo-terminal's path is the first line on standard\n"
    "output, and every frame is printed there; SIGINT, SIGTERM or SIGHUP end the\n"
    "simulation. With --run nothing is written to the terminal.\n";

struct Options {
  std::string device;
  std::string log;  // "-": standard output
  bool log_polls = false;
  std::vector<std::string> run;  // PROGRAM and its arguments
  std::string signal_argument = "quiet";
  int squelch = sim::kDefaultSquelch;
  long reply_delay_ms = 30;
};

// A command line that is not one: what is wrong, and the usage.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "skeldavo-sim: %s; %s\n", message.c_str(), kUsageLine);
  std::exit(kUsageStatus);
}

// An option's value that it cannot take.
[[noreturn]] void ValueError(const std::string& message) {
  std::fprintf(stderr, "skeldavo-sim: %s (see --help)\n", message.c_str());
  std::exit(kUsageStatus);
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "skeldavo-sim: %s\n", message.c_str());
  std::exit(kFailureStatus);
}

std::string Errno() { return platform::Reason(errno); }

Options ParseOptions(int argc, char** argv) {
  enum { kDevice = 256, kLog, kLogPolls, kRun, kSignal, kSquelch, kReplyDelay };
  static const option kLongOptions[] = {
      {"device", required_argument, nullptr, kDevice},
      {"log", required_argument, nullptr, kLog},
      {"log-polls", no_argument, nullptr, kLogPolls},
      {"run", required_argument, nullptr, kRun},
      {"signal", required_argument, nullptr, kSignal},
      {"squelch", required_argument, nullptr, kSquelch},
      {"reply-delay", required_argument, nullptr, kReplyDelay},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  opterr = 0;
  bool running = false;
  while (!running) {
    // '+': stop at the first operand; ':': report a missing argument as ':'.
    const int option = getopt_long(argc, argv, "+:hV", kLongOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case kDevice:
        options.device = optarg;
        if (options.device.empty()) ValueError("--device needs a path");
        break;
      case kLog:
        options.log = optarg;
        if (options.log.empty()) ValueError("--log needs a file name, or -");
        break;
      case kLogPolls:
        options.log_polls = true;
        break;
      case kRun:
        options.run.push_back(optarg);
        if (options.run.front().empty()) ValueError("--run needs a program");
        running = true;  // the rest of the line belongs to the program
        break;
      case kSignal:
        options.signal_argument = optarg;
        break;
      case kSquelch: {
        const auto value = sim::ParseNumber(optarg, 0, 255);
        if (!value) ValueError("--squelch needs N from 0 to 255, not " + sim::Quoted(optarg));
        options.squelch = static_cast<int>(*value);
        break;
      }
      case kReplyDelay: {
        const auto value = sim::ParseNumber(optarg, 0, kMaxReplyDelayMs);
        if (!value) {
          ValueError("--reply-delay needs milliseconds from 0 to 60000, not " +
                     sim::Quoted(optarg));
        }
        options.reply_delay_ms = *value;
        break;
      }
      case 'h':
        std::fputs(kUsage, stdout);
        std::exit(0);
      case 'V':
        std::puts("skeldavo-sim " SKELDAVO_VERSION);
        std::exit(0);
      case ':':
        // Only long options take a value: the option is the last argument.
        UsageError("option " + sim::Quoted(argv[optind - 1]) + " needs a value");
      default: {
        // optopt: 0 for an unknown long option, which optind has passed; the
        // code of a known one given a value it does not take; otherwise the
        // unknown character of a group of short options.
        if (optopt == 0) UsageError("unknown option " + sim::Quoted(argv[optind - 1]));
        if (optopt == 'h' || optopt == 'V' || optopt >= kDevice) {
          const std::string_view written(argv[optind - 1]);
          UsageError("option " + sim::Quoted(written.substr(0, written.find('='))) +
                     " takes no value");
        }
        UsageError("unknown option " + sim::Quoted(std::string("-") + static_cast<char>(optopt)));
      }
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (!running) UsageError("unexpected argument " + sim::Quoted(argv[i]));
    options.run.push_back(argv[i]);
  }
  return options;
}

// The line to the program: its descriptor, and for a pseudo-terminal the
// slave end that stays open here so that the line never hangs up between
// programs.
struct Line {
  int fd = -1;
  int slave_fd = -1;
  std::string path;
};

void MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
}

Line OpenPseudoTerminal() {
  Line line;
  line.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.fd < 0) Fail("cannot open a pseudo-terminal: " + Errno());
  if (grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
    Fail("cannot set up the pseudo-terminal: " + Errno());
  }
  char name[128];
  if (ptsname_r(line.fd, name, sizeof name) != 0) Fail("cannot name the pseudo-terminal: " + Errno());
  line.path = name;
  // Raw before anyone opens it, so that nothing sent is echoed back as an
  // answer before the program sets the line up.
  MakeRaw(line.fd);
  line.slave_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.slave_fd < 0) Fail(line.path + ": " + Errno());
  MakeRaw(line.slave_fd);
  fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
  return line;
}

Line OpenDevice(const std::string& path) {
  Line line;
  line.path = path;
  const std::string shown = platform::Printable(path);
  line.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line.fd < 0) Fail(shown + ": " + Errno());
  if (!isatty(line.fd)) Fail(shown + ": not a terminal device");
  // The lock first: a port that another program holds is refused as it was
  // found, neither exclusive nor set up.
  if (flock(line.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) Fail(shown + ": in use by another program");
    Fail(shown + ": cannot lock it: " + Errno());
  }
  termios settings{};
  if (tcgetattr(line.fd, &settings) != 0) Fail(shown + ": " + Errno());
  if (ioctl(line.fd, TIOCEXCL) != 0) Fail(shown + ": cannot take it for the sim alone: " + Errno());
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
  settings.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B4800);
  cfsetospeed(&settings, B4800);
  if (tcsetattr(line.fd, TCSANOW, &settings) != 0) {
    const std::string reason = Errno();
    ioctl(line.fd, TIOCNXCL);
    Fail(shown + ": " + reason);
  }
  return line;
}

// What --log may not be, in words.
std::string NotARegularFile(mode_t mode) {
  const char* kind = S_ISLNK(mode)                    ? "a symbolic link"
                     : S_ISFIFO(mode)                 ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISDIR(mode)                  ? "a directory"
                                                      : "not a regular file";
  return std::string(kind) + "; --log takes a regular file, or - for standard output";
}

// The log: a regular file, created or emptied (a link, FIFO or device is
// refused: platform/linux/regular_file.h), or "-" for standard output.
FILE* OpenLog(const std::string& path) {
  if (path == "-") return stdout;
  const std::string shown = platform::Printable(path);
  platform::FileRefusal refusal;
  const int fd = platform::OpenRegularFileToWrite(path, 0666, &refusal);
  if (fd < 0) {
    switch (refusal.step) {
      case platform::FileRefusal::Step::kNotRegular:
        Fail(shown + ": " + NotARegularFile(refusal.mode));
      case platform::FileRefusal::Step::kOpen:
        Fail(shown + ": " + platform::Reason(refusal.error));
      case platform::FileRefusal::Step::kEmpty:
        Fail(shown + ": cannot empty it: " + platform::Reason(refusal.error));
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* log = fdopen(fd, "w");
  if (log == nullptr) Fail(shown + ": " + Errno());
  return log;
}

class Simulator {
 public:
  // Takes over `log` (standard output for "-"), and closes it at the end.
  Simulator(const Options& options, sim::Signal signal, FILE* log)
      : options_(options),
        radio_(std::move(signal), options.squelch),
        log_(log),
        log_is_stdout_(log == stdout) {}

  int Run(Line line, int signal_fd) {
    line_ = line;
    if (line_.slave_fd >= 0) next_abandoned_check_ = SteadyClock::now() + kAbandonedCheck;
    Note("skeldavo-sim serving " + platform::Printable(line_.path));
    Note("signal " + platform::Printable(options_.signal_argument) + ", squelch " +
         std::to_string(options_.squelch) + ", reply delay " +
         std::to_string(options_.reply_delay_ms) + " ms");
    if (!options_.run.empty()) {
      child_ = Start(options_.run);
      Note("running " + platform::Printable(options_.run.front()) + " (process " +
           std::to_string(child_) + ")");
    }

    std::optional<SteadyClock::time_point> quiet_until;  // set once the program has ended
    for (;;) {
      const SteadyClock::time_point now = SteadyClock::now();
      if (quiet_until && now >= *quiet_until) break;
      if (finished_ && !quiet_until) break;

      std::optional<SteadyClock::time_point> wake = quiet_until;
      auto earliest = [&wake](SteadyClock::time_point at) {
        if (!wake || at < *wake) wake = at;
      };
      if (!answers_.empty()) earliest(answers_.front().due);
      if (const auto stale = assembler_.StaleAt()) earliest(SteadyClock::time_point(*stale));
      if (next_abandoned_check_) earliest(*next_abandoned_check_);

      pollfd fds[2] = {{signal_fd, POLLIN, 0}, {line_.fd, POLLIN, 0}};
      const nfds_t count = line_.fd >= 0 ? 2 : 1;
      if (poll(fds, count, TimeoutMs(wake, now)) < 0 && errno != EINTR) {
        Fail(std::string("poll: ") + Errno());
      }
      if (fds[0].revents & POLLIN) HandleSignal(signal_fd, quiet_until);
      if (count == 2 && fds[1].revents != 0) {
        if (ReadLine(fds[1].revents) && quiet_until) {
          quiet_until = SteadyClock::now() + kQuietAfterExit;
        }
      }
      SendDueAnswers();
      ReportStale();
      CheckAbandoned();
    }

    if (!assembler_.Pending().empty()) ReportIncomplete(assembler_.Pending());
    for (const std::string& words : thinner_.LeftOut()) Note(words);
    for (const std::string& text : radio_.Summary()) Note("summary: " + text);
    CloseLog();
    if (!log_error_.empty()) {
      std::fprintf(stderr, "skeldavo-sim: %s\n", log_error_.c_str());
      return kFailureStatus;
    }
    return status_;
  }

 private:
  struct Answer {
    SteadyClock::time_point due;
    uint8_t byte;
  };

  static int TimeoutMs(std::optional<SteadyClock::time_point> wake, SteadyClock::time_point now) {
    if (!wake) return -1;
    if (*wake <= now) return 0;
    // Rounded up: waking a little early would only poll again at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    return static_cast<int>(wait.count());
  }

  static sim::Millis Stamp(SteadyClock::time_point at) {
    return std::chrono::duration_cast<sim::Millis>(at.time_since_epoch());
  }

  pid_t Start(const std::vector<std::string>& command) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) Fail(std::string("fork: ") + Errno());
    if (pid > 0) return pid;
    // The program dies with the sim (a hang-up, as when its terminal goes)
    // instead of drawing on over the shell; at once if the sim is gone already.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != parent) _exit(kSignalStatusBase + SIGHUP);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // With --device the program reaches the radio through a port of its own.
    if (options_.device.empty()) setenv("SKELDAVO_PORT", line_.path.c_str(), 1);
    // Where this runs under an emulator, a program built for the same
    // machine is started under it too.
    std::vector<std::string> run = command;
    if (const std::vector<std::string> emulator = emulation::FromEnvironment(); !emulator.empty()) {
      run.front() = emulation::OnPath(run.front());
      run = emulation::Command(emulator, run);
    }
    std::vector<char*> args;
    for (const std::string& arg : run) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "skeldavo-sim: cannot run %s: %s\n", platform::Printable(args[0]).c_str(),
                 platform::Reason(errno).c_str());
    _exit(kExecFailedStatus);
  }

  void HandleSignal(int signal_fd, std::optional<SteadyClock::time_point>& quiet_until) {
    signalfd_siginfo info{};
    while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int number = static_cast<int>(info.ssi_signo);
      if (number == SIGCHLD) {
        int wait_status = 0;
        if (child_ > 0 && waitpid(child_, &wait_status, WNOHANG | WUNTRACED) == child_) {
          if (WIFSTOPPED(wait_status)) {
            StopAsTheChildDid(WSTOPSIG(wait_status));
            continue;
          }
          child_ = -1;
          status_ = WIFSIGNALED(wait_status) ? kSignalStatusBase + WTERMSIG(wait_status)
                                             : WEXITSTATUS(wait_status);
          Note(platform::Printable(options_.run.front()) + " ended with status " +
               std::to_string(status_));
          quiet_until = SteadyClock::now() + kQuietAfterExit;
          if (line_.slave_fd >= 0) FreeAbandonedLine();
        }
      } else if (child_ > 0) {
        // The program decides; serve it until it ends. SIGCONT, which has
        // continued this process, continues it too.
        kill(child_, number);
      } else if (options_.run.empty() && number != SIGCONT) {
        finished_ = true;
      }
    }
  }

  // The program stopped for job control (it has given the terminal back):
  // the shell waits for this process, so it stops too, by the same signal,
  // and the shell takes the terminal. On its SIGCONT (`fg`, `bg`) this
  // process continues the program (HandleSignal). Where the stop does not
  // apply (an orphaned process group, a signal that stops nobody) it returns
  // at once.
  void StopAsTheChildDid(int stop_signal) {
    // What the program sent before it stopped (PTT off, as it unkeys) is
    // the radio's now, not once the shell has continued this process.
    TakeWhatIsOnTheLine();
    if (stop_signal != SIGTSTP && stop_signal != SIGTTIN && stop_signal != SIGTTOU) {
      stop_signal = SIGTSTP;
    }
    raise(stop_signal);
  }

  // Reads the line until it has been quiet for a moment: bytes written just
  // before may still be on their way through the pseudo-terminal.
  void TakeWhatIsOnTheLine() {
    constexpr int kQuietMs = 20;
    while (line_.fd >= 0) {
      pollfd line{line_.fd, POLLIN, 0};
      if (poll(&line, 1, kQuietMs) <= 0 || !ReadLine(line.revents)) break;
    }
  }

  // Takes what has arrived; false when nothing did.
  bool ReadLine(short revents) {
    uint8_t buffer[256];
    const ssize_t got = read(line_.fd, buffer, sizeof buffer);
    if (got > 0) {
      if (next_abandoned_check_) next_abandoned_check_ = SteadyClock::now() + kAbandonedCheck;
      const sim::Millis at = Stamp(SteadyClock::now());
      for (ssize_t i = 0; i < got; ++i) Take(buffer[i], at);
      return true;
    }
    // A hang-up with nothing to read would wake every poll at once.
    const bool hung_up = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (got < 0 && (errno == EAGAIN || errno == EINTR) && !hung_up) return false;
    // EIO or end of file: the device has gone (the pseudo-terminal cannot,
    // its slave end is held here).
    Note(platform::Printable(line_.path) + ": the line has gone" +
         (got < 0 ? " (" + Errno() + ")" : ""));
    close(line_.fd);
    line_.fd = -1;
    if (options_.run.empty()) {
      status_ = kFailureStatus;
      finished_ = true;
    }
    return false;
  }

  void Take(uint8_t byte, sim::Millis at) {
    sim::FrameAssembler::Result result = assembler_.Feed(byte, at);
    if (!result.dropped.empty()) ReportIncomplete(result.dropped);
    if (!result.frame) return;
    const sim::Frame& frame = *result.frame;
    const sim::Radio::Outcome outcome = radio_.Apply(frame);
    const std::optional<std::string> words =
        options_.log_polls ? outcome.words : thinner_.Words(frame, outcome);
    if (words) {
      Note(sim::LogLine(Now(), std::vector<uint8_t>(frame.begin(), frame.end()), *words), false);
    }
    if (outcome.answer) {
      answers_.push_back(
          {SteadyClock::now() + std::chrono::milliseconds(options_.reply_delay_ms), *outcome.answer});
    }
  }

  void SendDueAnswers() {
    const SteadyClock::time_point now = SteadyClock::now();
    while (!answers_.empty() && answers_.front().due <= now) {
      const uint8_t byte = answers_.front().byte;
      answers_.pop_front();
      if (line_.fd < 0 || write(line_.fd, &byte, 1) != 1) {
        Note("answer not sent: the line does not take it");
      }
    }
  }

  void ReportStale() {
    const std::vector<uint8_t> stale = assembler_.TakeStale(Stamp(SteadyClock::now()));
    if (!stale.empty()) ReportIncomplete(stale);
  }

  void ReportIncomplete(const std::vector<uint8_t>& bytes) {
    radio_.CountIncomplete();
    Note(sim::LogLine(Now(), bytes, "incomplete frame dropped"), false);
  }

  // "14:05:09.250", local time, as the program's trace writes it.
  static std::string Now() {
    return platform::TraceClock(platform::RealtimeNs());
  }

  // Once nothing holds the lock of a pseudo-terminal left exclusive by a
  // program that has ended, opens it up again for the next one. The probe
  // is a shared lock let go at once: it fails while a program holds its own.
  void FreeAbandonedLine() {
    if (exclusive::IsExclusive(line_.slave_fd, line_.path) != true) return;
    if (flock(line_.slave_fd, LOCK_SH | LOCK_NB) != 0) return;
    flock(line_.slave_fd, LOCK_UN);
    if (ioctl(line_.slave_fd, TIOCNXCL) == 0) {
      Note(platform::Printable(line_.path) +
           " was left exclusive by a program that has ended: open again for the next");
    }
  }

  void CheckAbandoned() {
    if (!next_abandoned_check_ || SteadyClock::now() < *next_abandoned_check_) return;
    FreeAbandonedLine();
    next_abandoned_check_ = SteadyClock::now() + kAbandonedCheck;
  }

  // A line for the log, and without --run for standard output as well.
  void Note(const std::string& text, bool stamp = true) {
    const std::string line = stamp ? sim::LogLine(Now(), {}, text) : text;
    if (log_ != nullptr) {
      if (std::fprintf(log_, "%s\n", line.c_str()) < 0 || std::fflush(log_) != 0) LogFailed(errno);
    }
    if (options_.run.empty() && !log_is_stdout_ && stdout_open_) {
      if (std::printf("%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) stdout_open_ = false;
    }
  }

  // A log that cannot be written ends the sim with status 1: at once, or
  // with --run once the program, told as by a hang-up, has ended.
  void LogFailed(int error) {
    log_error_ = "cannot write the log " + platform::Printable(options_.log) + ": " +
                 platform::Reason(error);
    CloseLog();
    if (child_ > 0) {
      kill(child_, SIGHUP);
    } else {
      finished_ = true;
    }
  }

  void CloseLog() {
    if (log_ == nullptr) return;
    FILE* log = log_;
    log_ = nullptr;
    const bool closed = log_is_stdout_ ? std::fflush(log) == 0 : std::fclose(log) == 0;
    if (!closed && log_error_.empty()) LogFailed(errno);
  }

  const Options& options_;
  sim::Radio radio_;
  sim::FrameAssembler assembler_;
  std::deque<Answer> answers_;
  sim::PollThinner thinner_;
  FILE* log_;
  const bool log_is_stdout_;
  std::string log_error_;  // why the log could not be written, when it could not
  Line line_;
  std::optional<SteadyClock::time_point> next_abandoned_check_;  // pseudo-terminal only
  pid_t child_ = -1;
  int status_ = 0;
  bool finished_ = false;
  bool stdout_open_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  std::string error;
  std::optional<sim::Signal> source = sim::ParseSignal(options.signal_argument, &error);
  if (!source) {
    // A file that cannot be read is not a mistake in the command line.
    if (options.signal_argument.starts_with("file:")) Fail(error);
    ValueError(error);
  }

  FILE* log = options.log.empty() ? nullptr : OpenLog(options.log);

  // Signals arrive through the poll loop; the program started gets them
  // unblocked again.
  sigset_t handled;
  sigemptyset(&handled);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGCONT}) sigaddset(&handled, number);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  const int signal_fd = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) Fail(std::string("signalfd: ") + Errno());
  ::signal(SIGPIPE, SIG_IGN);
  // A log past the file size limit is a write error to report, not a death.
  ::signal(SIGXFSZ, SIG_IGN);

  const Line line = options.device.empty() ? OpenPseudoTerminal() : OpenDevice(options.device);
  if (options.run.empty() && options.device.empty()) {
    std::printf("%s\n", line.path.c_str());
    std::fflush(stdout);
  }

  Simulator simulator(options, std::move(*source), log);
  return simulator.Run(line, signal_fd);
}
