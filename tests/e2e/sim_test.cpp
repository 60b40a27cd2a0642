// skeldavo-sim from outside: running the program against it on a terminal
// that the test reads, serving a pseudo-terminal on its own, ending, and
// refusing bad options.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/pc_terms.h"
#include "e2e/vterm_terminal.h"
#include "sim/exclusive.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kRecheck{50};  // how often a file is looked at again

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// skeldavo-sim started with `args`, either on a pseudo-terminal that a
// libvterm terminal reads, or with its standard output and error on pipes;
// `in_child` runs in the child just before it starts the sim (limits, user);
// `path` is the sim to start (a copy that another user may run).
class SimProcess {
 public:
  enum class On { kTerminal, kPipes };

  SimProcess(const std::vector<std::string>& args, On on,
             const std::function<void()>& in_child = nullptr,
             const std::string& path = SKELDAVO_SIM_BINARY)
      : terminal_(80, 25), on_terminal_(on == On::kTerminal) {
    testkit::Program program;
    program.argv = {path};
    program.argv.insert(program.argv.end(), args.begin(), args.end());
    program.environment = testkit::CleanEnvironment();
    program.on_terminal = on_terminal_;
    program.columns = terminal_.Columns();
    program.rows = terminal_.Rows();
    program.in_child = in_child;
    const testkit::Started started = StartOrFail(program);
    pid_ = started.pid;
    output_fd_ = started.output_fd;
    error_fd_ = started.error_fd;
    if (on_terminal_) {
      terminal_.SetReplyHandler([this](std::string_view reply) { Send(reply); });
      // Kept when reading ends, for the settings left on the terminal.
      settings_fd_ = fcntl(output_fd_, F_DUPFD_CLOEXEC, 0);
    }
  }

  ~SimProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      testkit::Reap(pid_, true);
    }
    for (int fd : {output_fd_, error_fd_, settings_fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Takes what the sim and its program wrote, waiting up to `limit`.
  void Pump(Clock::duration limit) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {output_fd_, error_fd_}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    const auto ms = std::min(std::chrono::ceil<milliseconds>(limit), kRecheck);
    if (count > 0) {
      poll(fds, count, static_cast<int>(ms.count()));
    } else if (!exited_) {
      // Everything is closed but the process has not been reaped yet.
      Reaped(testkit::Reap(pid_, true));
    }
    Drain(output_fd_, output_);
    Drain(error_fd_, error_);
    if (!exited_) Reaped(testkit::Reap(pid_, false));
  }

  bool WaitUntil(const std::function<bool()>& condition, const std::string& what,
                 Clock::duration limit = kStretch * seconds(15)) {
    if (testkit::PumpUntil(
            condition, [this](Clock::duration most) { Pump(most); }, limit,
            [this] { return exited_ && output_fd_ < 0 && error_fd_ < 0; })) {
      return true;
    }
    ADD_FAILURE() << "timed out waiting for " << what << "\n" << Report();
    return false;
  }

  // The exit status, 128 + the signal, or -1 when it does not end in time.
  int WaitForExit(Clock::duration limit = kStretch * seconds(15)) {
    if (!WaitUntil([&] { return exited_; }, "skeldavo-sim to end", limit)) return -1;
    return status_;
  }

  void Send(std::string_view bytes) {
    if (on_terminal_ && output_fd_ >= 0) {
      if (write(output_fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "cannot type into the terminal";
      }
    }
  }
  void Press(Key key) { Send(KeyBytes(key)); }
  void Signal(int number) { kill(pid_, number); }
  // The settings of the terminal it runs on (kTerminal), as left there.
  termios TerminalSettings() const {
    termios settings{};
    if (!on_terminal_ || tcgetattr(settings_fd_, &settings) != 0) {
      ADD_FAILURE() << "cannot read the terminal's settings: " << std::strerror(errno);
    }
    return settings;
  }

  const VtermTerminal& Terminal() const { return terminal_; }
  const std::string& Output() const { return output_; }
  // Without what an emulator that runs it wrote there itself.
  std::string Error() const { return testkit::ProgramLines(error_); }

  std::string Report() const {
    std::string report;
    if (on_terminal_) {
      for (int row = 1; row <= 25; ++row) report += "|" + terminal_.RowText(row) + "|\n";
    } else {
      report += "standard output:\n" + output_;
    }
    report += "standard error: " + Escaped(error_) + "\n";
    return report;
  }

 private:
  void Drain(int& fd, std::string& out) {
    if (fd < 0) return;
    const size_t had = out.size();
    const bool open = ReadAvailable(fd, out);
    if (on_terminal_ && &fd == &output_fd_) terminal_.Feed(std::string_view(out).substr(had));
    if (!open) {
      close(fd);  // end of file, or EIO once the terminal's other side is gone
      fd = -1;
    }
  }

  void Reaped(std::optional<int> status) {
    if (!status) return;
    exited_ = true;
    status_ = *status;
  }

  VtermTerminal terminal_;
  pid_t pid_ = -1;
  int output_fd_ = -1;  // the terminal's master side, or the stdout pipe
  int settings_fd_ = -1;  // the terminal's master side, for its settings
  int error_fd_ = -1;
  bool on_terminal_ = false;
  bool exited_ = false;
  int status_ = -1;
  std::string output_;
  std::string error_;
};

// The log's poll lines in order, by their words.
std::vector<std::string> PollWords(const std::string& log) {
  std::vector<std::string> words;
  for (const std::string& line : Lines(log)) {
    for (const char* read : {"Read squelch: ", "Read S-meter: "}) {
      const size_t at = line.find(read);
      if (at != std::string::npos) words.push_back(line.substr(at));
    }
  }
  return words;
}

TEST(SimE2e, TheProgramShowsTheSignalTheSimGivesAndTheLogHasEveryFrame) {
  TempDir dir("skeldavo-sim-e2e");
  // The squelch opens at 100: 99 stays closed.
  const std::string signal = dir.File("signal", "0\n99\n100\n173\n");
  const std::string log = dir.File("sim.log");
  SimProcess sim({"--signal", "file:" + signal, "--squelch", "100", "--log", log, "--log-polls",
                  "--run", SKELDAVO_BINARY},
                 SimProcess::On::kTerminal);

  struct Pass {
    const char* squelch;
    const char* s_meter;
  };
  const Pass kPasses[] = {
      {"CLOSED", "S  0.0  "}, {"CLOSED", "S  5.3  "}, {"OPEN  ", "S  5.4  "}, {"OPEN  ", "S9+60.0"}};
  for (const Pass& pass : kPasses) {
    ASSERT_TRUE(sim.WaitUntil(
        [&] {
          const std::string s_meter = pass.s_meter;
          return sim.Terminal().RowText(6, 56, 6) == pass.squelch &&
                 sim.Terminal().RowText(10, 54, static_cast<int>(s_meter.size())) == s_meter;
        },
        std::string("Squelch ") + pass.squelch + " with S-METER " + pass.s_meter));
  }

  // Every poll is in the log, squelch and S-meter in turn, with the answers
  // the file gives from its first value on.
  const std::vector<std::string> kCycle = {
      "Read squelch: answered 00h (closed)", "Read S-meter: answered 00h",
      "Read squelch: answered 00h (closed)", "Read S-meter: answered 63h",
      "Read squelch: answered 80h (open)",   "Read S-meter: answered 64h",
      "Read squelch: answered 80h (open)",   "Read S-meter: answered ADh",
  };
  const std::vector<std::string> polls = PollWords(ReadWholeFile(log));
  ASSERT_GE(polls.size(), kCycle.size());
  for (size_t i = 0; i < polls.size(); ++i) EXPECT_EQ(polls[i], kCycle[i % kCycle.size()]) << i;

  sim.Press(Key::kF2);
  sim.Send("146.52");
  sim.Press(Key::kEnter);
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Terminal().RowText(10, 3, 9) == "146.52000"; },
                            "the new frequency on the screen"));
  EXPECT_TRUE(sim.WaitUntil(
      [&] { return Contains(ReadWholeFile(log), "14 65 20 00 01  Set frequency 146.52000 MHz"); },
      "Set frequency in the log"));

  sim.Press(Key::kEsc);
  EXPECT_EQ(sim.WaitForExit(), 0);
  const std::string text = ReadWholeFile(log);
  EXPECT_TRUE(Contains(text, "00 00 00 00 80  CAT off\n")) << text;
  EXPECT_TRUE(Contains(text, "summary: CAT off, PTT off, AQS off, full duplex off, CTCSS off\n"))
      << text;
  EXPECT_TRUE(Contains(text, "summary: frequency 146.52000 MHz, mode not set")) << text;
  // The log went to the file only: the terminal was the program's.
  EXPECT_FALSE(Contains(sim.Output(), "Read squelch"));
  EXPECT_FALSE(Contains(sim.Output(), "summary"));
  EXPECT_EQ(sim.Error(), "");
}

// The programs of a package unpacked into a scratch root, which
// scripts/check-package names in SKELDAVO_PACKAGE_ROOT (left out of the
// ctest runs): the operator's keys reach the package's own simulator.
TEST(InstalledPackage, RunsAgainstItsOwnSimulator) {
  const char* unpacked = std::getenv("SKELDAVO_PACKAGE_ROOT");
  if (unpacked == nullptr) GTEST_SKIP() << "no SKELDAVO_PACKAGE_ROOT: scripts/check-package runs this";
  const std::string bin = std::string(unpacked) + "/usr/bin/";
  TempDir dir("skeldavo-package-e2e");
  const std::string log = dir.File("sim.log");
  SimProcess sim({"--log", log, "--run", bin + "skeldavo"}, SimProcess::On::kTerminal, nullptr,
                 bin + "skeldavo-sim");
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Terminal().RowText(6, 56, 6) == "CLOSED"; },
                            "skeldavo's screen"));
  auto heard = [&](const std::string& words) {
    return sim.WaitUntil([&] { return Contains(ReadWholeFile(log), "  " + words + "\n"); },
                         words + " in the simulator's log");
  };
  sim.Press(Key::kF10);
  EXPECT_TRUE(heard("CAT on"));
  sim.Press(Key::kF5);
  EXPECT_TRUE(heard("PTT on"));
  sim.Press(Key::kF2);
  sim.Send("146.52");
  sim.Press(Key::kEnter);
  EXPECT_TRUE(heard("Set frequency 146.52000 MHz"));
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Terminal().RowText(10, 3, 9) == "146.52000"; },
                            "the new frequency on the screen"));
  sim.Press(Key::kEsc);
  EXPECT_EQ(sim.WaitForExit(), 0);
  const std::string text = ReadWholeFile(log);
  const size_t ptt_off = text.find("  PTT off\n");
  EXPECT_NE(ptt_off, std::string::npos) << text;
  EXPECT_NE(text.find("  CAT off\n", ptt_off), std::string::npos) << "CAT off after PTT off:\n" << text;
  EXPECT_EQ(sim.Error(), "");
}

TEST(SimE2e, ServesItsPseudoTerminalAndPrintsFramesUntilTerminated) {
  SimProcess sim({"--signal", "steady:42", "--reply-delay", "0"}, SimProcess::On::kPipes);
  ASSERT_TRUE(sim.WaitUntil([&] { return Contains(sim.Output(), "\n"); }, "the path"));
  const std::string path = sim.Output().substr(0, sim.Output().find('\n'));
  ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
  const int radio = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(radio, 0) << path << ": " << std::strerror(errno);

  std::string answers;
  auto read_answers = [&] {
    char buffer[16];
    const ssize_t got = read(radio, buffer, sizeof buffer);
    if (got > 0) answers.append(buffer, static_cast<size_t>(got));
    return answers.size();
  };
  // A lost byte: the sim drops the piece after the pause and takes the next
  // frame whole.
  ASSERT_EQ(write(radio, "\x00\x00\x00", 3), 3);
  ASSERT_TRUE(sim.WaitUntil([&] { return Contains(sim.Output(), "incomplete frame"); },
                            "the piece of a frame dropped"));
  ASSERT_EQ(write(radio, "\x00\x00\x00\x00\xF7", 5), 5);
  ASSERT_TRUE(sim.WaitUntil([&] { return read_answers() >= 1; }, "the S-meter answer"));
  EXPECT_EQ(answers, "\x2A");
  // The answer may reach us before the line that logs it.
  EXPECT_TRUE(sim.WaitUntil(
      [&] { return Contains(sim.Output(), "00 00 00 00 F7  Read S-meter: answered 2Ah\n"); },
      "the S-meter frame logged"))
      << sim.Output();
  EXPECT_TRUE(Contains(sim.Output(), "00 00 00        incomplete frame")) << sim.Output();
  close(radio);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(), 0);
  EXPECT_TRUE(Contains(sim.Output(), "summary: frames 1, unknown 0, incomplete 1\n"))
      << sim.Output();
  EXPECT_EQ(sim.Error(), "");
}

struct RunCase {
  const char* script;
  int status;
};

class SimE2eRun : public testing::TestWithParam<RunCase> {};

TEST_P(SimE2eRun, EndsWithTheStatusOfWhatItRan) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string log = dir.File("sim.log");
  SimProcess sim({"--log", log, "--run", "/bin/sh", "-c", GetParam().script},
                 SimProcess::On::kTerminal);
  EXPECT_EQ(sim.WaitForExit(), GetParam().status);
  EXPECT_TRUE(Contains(ReadWholeFile(log), "summary: frames 0,")) << ReadWholeFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SimE2eRun,
    testing::Values(RunCase{"exit 0", 0}, RunCase{"exit 3", 3},
                    RunCase{"kill -TERM $$", 128 + SIGTERM},
                    // The port it was given is there to be opened.
                    RunCase{"test -c \"$SKELDAVO_PORT\" && exec 3<>\"$SKELDAVO_PORT\" && exit 7", 7}));

TEST(SimE2e, AProgramThatCannotBeStartedEndsWith127) {
  SimProcess sim({"--run", "/nonexistent/program"}, SimProcess::On::kPipes);
  EXPECT_EQ(sim.WaitForExit(), 127);
  EXPECT_TRUE(sim.Error().starts_with("skeldavo-sim: cannot run /nonexistent/program"))
      << sim.Error();
}

TEST(SimE2e, PassesSignalsOnToWhatItRunsAndWaitsForIt) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string log = dir.File("sim.log");
  // The program ends on SIGTERM only after one more frame, as skeldavo
  // sends CAT off, and the sim is still there to take it.
  const std::string script =
      "trap 'printf \"\\000\\000\\000\\000\\200\" > \"$SKELDAVO_PORT\"; exit 5' TERM; "
      "echo ready; while :; do sleep 0.05; done";
  SimProcess sim({"--log", log, "--run", "/bin/sh", "-c", script}, SimProcess::On::kTerminal);
  ASSERT_TRUE(sim.WaitUntil([&] { return Contains(sim.Output(), "ready"); }, "the program"));
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(), 5);
  const std::string text = ReadWholeFile(log);
  EXPECT_TRUE(Contains(text, "00 00 00 00 80  CAT off\n")) << text;
  EXPECT_TRUE(Contains(text, "summary: frames 1, unknown 0, incomplete 0\n")) << text;
}

struct UsageCase {
  std::vector<std::string> args;
  const char* says;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << Escaped(arg) << ' ';
}

class SimE2eUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(SimE2eUsage, RefusesInOneLineWithStatus2) {
  SimProcess sim(GetParam().args, SimProcess::On::kPipes);
  EXPECT_EQ(sim.WaitForExit(), 2);
  EXPECT_EQ(sim.Output(), "");
  const std::vector<std::string> lines = Lines(sim.Error());
  ASSERT_EQ(lines.size(), 1u) << sim.Error();
  EXPECT_TRUE(lines[0].starts_with("skeldavo-sim: ")) << lines[0];
  EXPECT_TRUE(Contains(lines[0], GetParam().says)) << lines[0];
  EXPECT_FALSE(Contains(sim.Error(), "\x1b")) << "an escape sequence on the terminal";
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, SimE2eUsage,
    testing::Values(UsageCase{{"--bogus"}, "--bogus"}, UsageCase{{"--signal", "loud"}, "loud"},
                    UsageCase{{"--signal", "steady:256"}, "steady:256"},
                    UsageCase{{"--squelch", "256"}, "--squelch"},
                    UsageCase{{"--squelch", "x"}, "--squelch"},
                    UsageCase{{"--reply-delay", "-1"}, "--reply-delay"},
                    UsageCase{{"--run"}, "--run"}, UsageCase{{"extra"}, "extra"},
                    UsageCase{{"-x"}, "unknown option '-x'"},
                    UsageCase{{"--version=2"}, "option '--version' takes no value"},
                    // An argument is never repeated raw.
                    UsageCase{{"--\x1b[2J"}, "unknown option '--\\e[2J'"},
                    UsageCase{{"--squelch", "\x1b[31m"}, "not '\\e[31m'"}));

TEST(SimE2e, HelpListsEveryOption) {
  SimProcess sim({"--help"}, SimProcess::On::kPipes);
  EXPECT_EQ(sim.WaitForExit(), 0);
  for (const char* option :
       {"--device", "--log", "--log-polls", "--run", "--signal", "--squelch", "--reply-delay",
        "--help", "--version"}) {
    EXPECT_TRUE(Contains(sim.Output(), option)) << option;
  }
}

TEST(SimE2e, VersionIsOneLine) {
  SimProcess sim({"--version"}, SimProcess::On::kPipes);
  EXPECT_EQ(sim.WaitForExit(), 0);
  EXPECT_EQ(sim.Output(), "skeldavo-sim " SKELDAVO_VERSION "\n");
  EXPECT_EQ(sim.Error(), "");
}

TEST(SimE2e, ASignalFileThatCannotBeReadIsAFailureToStart) {
  SimProcess sim({"--signal", "file:/nonexistent/skeldavo-signal"}, SimProcess::On::kPipes);
  EXPECT_EQ(sim.WaitForExit(), 1);
  EXPECT_TRUE(sim.Error().starts_with("skeldavo-sim: ")) << sim.Error();
}

// --- Faults: bad input, and the ends of what it serves ---------------------

// The path the sim prints first when it serves a pseudo-terminal of its own.
std::string ServedPath(SimProcess& sim) {
  if (!sim.WaitUntil([&] { return Contains(sim.Output(), "\n"); }, "the path")) return "";
  return sim.Output().substr(0, sim.Output().find('\n'));
}

int OpenLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
  return fd;
}

void WriteLine(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
      << std::strerror(errno);
}

std::string Repeated(const std::string& frame, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) bytes += frame;
  return bytes;
}

// Each refused before it serves anything: one line, status 1, nothing of the
// file's bytes raw, and what it refused left as it was.
TEST(SimE2eFaults, BadInputIsRefusedInOneLineAndLeftAsItWas) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string target = dir.File("precious", "keep this\n");
  const std::string link = dir.File("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << std::strerror(errno);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string lines;  // whole lines of good values, past the size limit
  while (lines.size() <= (2u << 20)) lines += "100\n";
  const std::string huge = dir.File("huge", lines);
  const std::string endless = dir.File("endless", std::string(300, '7'));
  const std::string long_line = dir.File("long", "12\n" + std::string(300, '7') + "\n");
  const std::string escapes = dir.File("escapes", "12\n\x1b]0;owned\x07\x1b[2J\n");

  // A serial port that another program holds: locked, not exclusive.
  int held = -1;
  int held_slave = -1;
  char held_path[256] = {};
  ASSERT_EQ(openpty(&held, &held_slave, held_path, nullptr, nullptr), 0);
  ASSERT_EQ(flock(held_slave, LOCK_EX | LOCK_NB), 0);
  termios before{};
  tcgetattr(held_slave, &before);

  struct Case {
    const char* fault;
    std::vector<std::string> args;
    std::string says;
  };
  const Case kCases[] = {
      {"a line without end", {"--signal", "file:" + endless}, "line 1: longer than 256 bytes"},
      {"a signal file that is a directory", {"--signal", "file:" + dir.File("")}, "a directory"},
      // Opened without waiting for a writer, then refused.
      {"a signal file that is a FIFO", {"--signal", "file:" + fifo}, "a FIFO"},
      {"a signal file that is a device", {"--signal", "file:/dev/zero"}, "a device"},
      {"a long line", {"--signal", "file:" + long_line}, "line 2: longer than 256 bytes"},
      {"a huge file", {"--signal", "file:" + huge}, "larger than 1048576 bytes"},
      {"escapes in a line", {"--signal", "file:" + escapes},
       "line 2: not a value from 0 to 255: \\e]0;owned\\x07\\e[2J"},
      {"a log that is a link", {"--log", link}, "a symbolic link"},
      {"a log that is a FIFO", {"--log", fifo}, "a FIFO"},
      {"a log that is a device", {"--log", "/dev/null"}, "a device"},
      {"a log that is a directory", {"--log", dir.File("")}, "a directory"},
      {"a port in use", {"--device", held_path}, "in use by another program"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fault);
    SimProcess sim(c.args, SimProcess::On::kPipes);
    EXPECT_EQ(sim.WaitForExit(kStretch * seconds(5)), 1);
    const std::vector<std::string> error = Lines(sim.Error());
    ASSERT_EQ(error.size(), 1u) << sim.Error();
    EXPECT_TRUE(error[0].starts_with("skeldavo-sim: ")) << error[0];
    EXPECT_TRUE(Contains(error[0], c.says)) << error[0];
    for (const char byte : sim.Error()) {
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << Escaped(sim.Error());
    }
    EXPECT_EQ(sim.Output(), "");
  }
  EXPECT_EQ(ReadWholeFile(target), "keep this\n") << "the link's target emptied";
  EXPECT_EQ(exclusive::IsExclusive(held_slave, held_path), false)
      << "the refused port was made exclusive";
  termios after{};
  tcgetattr(held_slave, &after);
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "the refused port was set up";
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the refused port was set up";
  close(held_slave);
  close(held);
}

struct LogCase {
  const char* name;
  std::vector<std::string> args;
  size_t s_meter_lines;  // of three reads answered alike
  bool log_on_stdout;    // the frames once on standard output
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class SimE2eLog : public testing::TestWithParam<LogCase> {};

TEST_P(SimE2eLog, PollsAreLoggedWhenTheyChangeAndEveryOtherFrameAlways) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string log = dir.File("sim.log");
  std::vector<std::string> args = {"--signal", "steady:42", "--reply-delay", "0"};
  for (const std::string& arg : GetParam().args) args.push_back(arg == "LOG" ? log : arg);
  SimProcess sim(args, SimProcess::On::kPipes);
  const std::string path = ServedPath(sim);
  ASSERT_FALSE(path.empty());
  const int radio = OpenLine(path);
  std::string answers;
  for (int i = 0; i < 3; ++i) {
    WriteLine(radio, kReadSMeter);
    ASSERT_TRUE(sim.WaitUntil(
        [&] {
          char byte;
          if (read(radio, &byte, 1) == 1) answers += byte;
          return answers.size() > static_cast<size_t>(i);
        },
        "an answer"));
  }
  WriteLine(radio, Frame(kOpCatOn));
  ASSERT_TRUE(sim.WaitUntil([&] { return Contains(ReadWholeFile(log) + sim.Output(), "CAT on"); },
                            "the first CAT on"));
  WriteLine(radio, Frame(kOpCatOn));
  ASSERT_TRUE(sim.WaitUntil(
      [&] {
        const std::string text = ReadWholeFile(log) + sim.Output();
        return text.find("CAT on") != text.rfind("CAT on");
      },
      "the second CAT on"));
  close(radio);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(), 0);

  const std::string text = GetParam().log_on_stdout ? sim.Output() : ReadWholeFile(log);
  size_t s_meter = 0;
  size_t cat_on = 0;
  for (const std::string& line : Lines(text)) {
    s_meter += Contains(line, "00 00 00 00 F7  Read S-meter: answered 2Ah") ? 1 : 0;
    cat_on += Contains(line, "00 00 00 00 00  CAT on") ? 1 : 0;
  }
  EXPECT_EQ(s_meter, GetParam().s_meter_lines) << text;
  EXPECT_EQ(cat_on, 2u) << text;
  const size_t left_out = 3 - GetParam().s_meter_lines;
  EXPECT_EQ(Contains(text, "Read S-meter: " + std::to_string(left_out) + " more answered 2Ah\n"),
            left_out > 0)
      << text;
  EXPECT_TRUE(Contains(text, "summary: by command: CAT on 2, Read S-meter 3\n")) << text;
  if (GetParam().log_on_stdout) {
    EXPECT_EQ(text.find("summary: frames"), text.rfind("summary: frames")) << "written twice";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimE2eLog,
    testing::Values(LogCase{"ThinnedByDefault", {"--log", "LOG"}, 1, false},
                    LogCase{"EveryPollWithLogPolls", {"--log", "LOG", "--log-polls"}, 3, false},
                    LogCase{"OnStandardOutputOnce", {"--log", "-"}, 1, true}),
    [](const testing::TestParamInfo<LogCase>& c) { return std::string(c.param.name); });

struct WriteErrorCase {
  const char* name;
  std::vector<std::string> run;  // empty: the test writes the frames itself
};

void PrintTo(const WriteErrorCase& c, std::ostream* out) { *out << c.name; }

class SimE2eLogWriteError : public testing::TestWithParam<WriteErrorCase> {};

// A file size limit stands for a full disk: /dev/full is a device, which
// --log refuses.
TEST_P(SimE2eLogWriteError, EndsTheSimWithStatus1AndAMessage) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string log = dir.File("sim.log");
  std::vector<std::string> args = {"--log", log, "--log-polls", "--reply-delay", "0"};
  args.insert(args.end(), GetParam().run.begin(), GetParam().run.end());
  constexpr rlim_t kLogLimit = 400;  // the first lines, and a few frames
  const bool running = !GetParam().run.empty();
  SimProcess sim(args, running ? SimProcess::On::kTerminal : SimProcess::On::kPipes, [] {
    const rlimit limit{kLogLimit, kLogLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  if (!running) {
    const int radio = OpenLine(ServedPath(sim));
    WriteLine(radio, Repeated(kReadSMeter, 40));
    EXPECT_EQ(sim.WaitForExit(), 1);
    close(radio);
  } else {
    EXPECT_EQ(sim.WaitForExit(), 1) << "not the program's status";
  }
  EXPECT_EQ(sim.Error(), "skeldavo-sim: cannot write the log " + log + ": file too large\n");
  EXPECT_LE(ReadWholeFile(log).size(), kLogLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimE2eLogWriteError,
    testing::Values(
        WriteErrorCase{"Serving", {}},
        // The program is told to end as by a hang-up, and the sim ends after it.
        WriteErrorCase{"Running",
                       {"--run", "/bin/sh", "-c",
                        "trap 'exit 9' HUP; i=0; while [ $i -lt 40 ]; do "
                        "printf '\\000\\000\\000\\000\\367'; i=$((i+1)); done > \"$SKELDAVO_PORT\"; "
                        "while :; do sleep 0.05; done"}}),
    [](const testing::TestParamInfo<WriteErrorCase>& c) { return std::string(c.param.name); });

int PidFdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The parent of a running process, from /proc; -1 once it has ended.
pid_t ParentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("PPid:")) return static_cast<pid_t>(std::atol(line.c_str() + 5));
  }
  return -1;
}

// In the sim's child: fork once more and stay behind as its shell would, the
// leader of the terminal's session. Were the sim itself the leader, its
// death would hang the terminal up and end the program whatever the sim did.
void StayAsTheShell() {
  const pid_t sim = fork();
  if (sim != 0) {
    if (sim > 0) waitpid(sim, nullptr, 0);
    sleep(60);  // until the test ends it, keeping the terminal's session
    _exit(0);
  }
}

TEST(SimE2eFaults, TheProgramItRunsEndsWithItAndGivesTheTerminalBack) {
  TempDir dir("skeldavo-sim-e2e");
  const std::string log = dir.File("sim.log");
  SimProcess shell({"--log", log, "--run", SKELDAVO_BINARY}, SimProcess::On::kTerminal,
                   StayAsTheShell);
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Terminal().RowText(6, 56, 6) == "CLOSED"; },
                              "skeldavo's screen"));
  const std::string text = ReadWholeFile(log);
  const size_t at = text.find("(process ");
  ASSERT_NE(at, std::string::npos) << text;
  const pid_t program = static_cast<pid_t>(std::atol(text.c_str() + at + 9));
  ASSERT_GT(program, 0) << text;
  const pid_t sim = ParentOf(program);
  ASSERT_GT(sim, 0);
  const int pidfd = PidFdOpen(program);
  ASSERT_GE(pidfd, 0) << std::strerror(errno);

  ASSERT_EQ(kill(sim, SIGKILL), 0);
  pollfd ended{pidfd, POLLIN, 0};
  EXPECT_TRUE(shell.WaitUntil([&] { return poll(&ended, 1, 0) == 1; }, "skeldavo to end with it"));
  close(pidfd);
  if (kill(program, 0) == 0) kill(program, SIGKILL);  // not left behind by a failure
  const termios settings = shell.TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO})
      << "the terminal given back";
}

struct ProgramEnd {
  const char* name;
  int signal_number;
};

void PrintTo(const ProgramEnd& c, std::ostream* out) { *out << c.name; }

class SimE2eAbandoned : public testing::TestWithParam<ProgramEnd> {};

// TIOCEXCL keeps out every user but root, so this needs one who is not.
TEST_P(SimE2eAbandoned, TheNextProgramOpensTheLineAfterOneDiedHoldingIt) {
  std::string why;
  const std::optional<RunAs> user = UserWhoIsNotRoot(&why);
  ASSERT_TRUE(user) << why;
  const RunnableCopies programs(*user, {SKELDAVO_BINARY, SKELDAVO_SIM_BINARY});
  ASSERT_TRUE(programs.Ok()) << programs.Why();
  SimProcess sim({"--log-polls"}, SimProcess::On::kPipes, [&] { BecomeUser(*user); },
                 programs.Path(1));
  const std::string path = ServedPath(sim);
  ASSERT_FALSE(path.empty()) << sim.Error();
  Launch launch;
  launch.arguments = {path};
  launch.user = user;
  launch.program = programs.Path(0);
  {
    Session first(launch);
    ASSERT_TRUE(first.WaitUntil([&] { return first.RowText(6, 56, 6) == "CLOSED"; },
                                "the first program's screen, answered"));
    first.Signal(GetParam().signal_number);
    // Ended, and not as by Esc; the status of a crash is the sanitizers' to
    // choose (SIGABRT under AddressSanitizer, 66 under ThreadSanitizer).
    EXPECT_GT(first.WaitForExit(), 0);
  }
  ASSERT_TRUE(sim.WaitUntil([&] { return Contains(sim.Output(), "was left exclusive"); },
                            "the sim to open the line up again"));
  Session second(launch);
  ASSERT_TRUE(second.WaitUntil([&] { return second.RowText(6, 56, 6) == "CLOSED"; },
                               "the next program on the line"));
  second.Press(Key::kEsc);
  EXPECT_EQ(second.WaitForExit(), 0);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimE2eAbandoned,
                         testing::Values(ProgramEnd{"Killed", SIGKILL},
                                         ProgramEnd{"Crashed", SIGSEGV}),
                         [](const testing::TestParamInfo<ProgramEnd>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace e2e
