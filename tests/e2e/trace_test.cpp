// The trace end to end: with the simulated radio, a slow radio, a silent
// one, and a trace whose disk fills up.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

using std::chrono::seconds;

// hh:mm:ss.mmm, two blanks, then the rest.
const std::regex kTimed(R"(([0-2][0-9]):([0-5][0-9]):([0-6][0-9])\.([0-9]{3})  (.*))");

struct TraceLine {
  long ms;  // since midnight
  std::string text;
};

std::vector<TraceLine> ParseTrace(const std::string& path) {
  std::vector<TraceLine> parsed;
  for (const std::string& line : Lines(ReadWholeFile(path))) {
    std::smatch m;
    if (!std::regex_match(line, m, kTimed)) {
      ADD_FAILURE() << "not a trace line: " << line;
      continue;
    }
    const long ms = ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 +
                    std::stol(m[4]);
    parsed.push_back({ms, m[5]});
  }
  return parsed;
}

bool IsPollLine(const std::string& text) {
  return text.find("Read squelch") != std::string::npos ||
         text.find("Read S-meter") != std::string::npos;
}

// skeldavo-sim serving a pseudo-terminal of its own, its log in a file; the
// program under test is started on that line.
class Sim {
 public:
  Sim(const TempDir& dir, std::vector<std::string> args) : log_(dir.File("sim.log")) {
    args.insert(args.begin(), SKELDAVO_SIM_BINARY);
    args = testkit::Emulated(args);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Sim() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The pseudo-terminal's path, the first line it prints.
  std::string Path() {
    const Clock::time_point deadline = Clock::now() + kStretch * seconds(10);
    while (Clock::now() < deadline) {
      const std::string text = ReadWholeFile(log_);
      if (const size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
      poll(nullptr, 0, 20);  // the file is looked at again shortly
    }
    ADD_FAILURE() << "skeldavo-sim printed no path";
    return "";
  }
  std::string Log() const { return ReadWholeFile(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

class TraceE2e : public OperatorSession {
 protected:
  Session& StartTraced(const std::string& port) {
    Launch launch;
    launch.port = port;
    launch.arguments = {"--trace", trace_};
    return Start(launch);
  }
  void PressAndSee(Key key, int column, int row, const std::string& text) {
    S().Press(key);
    ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(row, column, Columns(text)) == text; },
                              "'" + text + "' on the screen"));
  }

  TempDir dir_{"skeldavo-trace-e2e"};
  std::string trace_ = dir_.File("trace");
};

TEST_F(TraceE2e, HoldsEveryFrameWithItsMeaningEveryAnswerAndTheStartAndTheEnd) {
  Sim sim(dir_, {"--signal", "steady:100"});
  const std::string port = sim.Path();
  ASSERT_FALSE(port.empty());
  StartTraced(port);
  ASSERT_TRUE(S().WaitUntil([&] { return S().RowText(10, 54, 7) == "S  5.4 "; }, "S 5.4"));
  PressAndSee(Key::kF10, 3, 6, " ON ");
  S().Press(Key::kF2);
  ASSERT_TRUE(S().WaitUntil([&] { return S().CursorVisible(); }, "the frequency entry"));
  S().SendKeys("146.52");
  PressAndSee(Key::kEnter, 3, 10, "146.52000");
  PressAndSee(Key::kF5, 10, 6, " TX ");
  PressAndSee(Key::kF5, 10, 6, " RX ");
  // Six passes' polls before the end, however quickly the keys were taken.
  ASSERT_TRUE(S().WaitUntil(
      [&] {
        int requests = 0;
        for (const std::string& line : Lines(ReadWholeFile(trace_))) {
          requests += line.ends_with("  Read squelch") || line.ends_with("  Read S-meter");
        }
        return requests >= 12;
      },
      "twelve polls in the trace", kLimit));
  S().Press(Key::kEsc);
  ASSERT_EQ(S().WaitForExit(), 0);

  const std::vector<TraceLine> lines = ParseTrace(trace_);
  std::vector<std::string> others;
  for (const TraceLine& line : lines) {
    if (!IsPollLine(line.text)) others.push_back(line.text);
  }
  const std::vector<std::string> expected = {
      "start: skeldavo " SKELDAVO_VERSION " on " + port,
      "port " + port + " set up: 4800 8N2 (read back)",
      "00 00 00 00 00  CAT on",
      "14 65 20 00 01  Set frequency 146.52000 MHz",
      "00 00 00 00 08  PTT on",
      "00 00 00 00 88  PTT off",
      "00 00 00 00 80  CAT off",
      "end: Esc",
  };
  EXPECT_EQ(others, expected);

  // The simulator's log gives the same frames the same words.
  const std::string log = sim.Log();
  for (size_t i = 2; i + 1 < expected.size(); ++i) {
    EXPECT_NE(log.find(expected[i]), std::string::npos) << expected[i] << "\n" << log;
  }

  // The times go forward; each request is followed by its answer, which
  // came a little after it, and what the screen made of it.
  const std::regex squelch(R"(Read squelch answered 80h \(\+([0-9]+) ms\): OPEN)");
  const std::regex smeter(R"(Read S-meter answered 64h \(\+([0-9]+) ms\): S 5\.4)");
  int polls = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    constexpr long kHalfADayMs = 12L * 3600 * 1000;  // a step back that long is midnight
    if (i > 0 && lines[i - 1].ms - lines[i].ms < kHalfADayMs) {
      EXPECT_GE(lines[i].ms, lines[i - 1].ms) << lines[i].text;
    }
    const bool is_squelch = lines[i].text == "00 00 00 00 E7  Read squelch";
    const bool is_smeter = lines[i].text == "00 00 00 00 F7  Read S-meter";
    if (!is_squelch && !is_smeter) continue;
    ++polls;
    ASSERT_LT(i + 1, lines.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i + 1].text, m, is_squelch ? squelch : smeter))
        << lines[i].text << " then " << lines[i + 1].text;
    EXPECT_LT(std::stol(m[1]), 400);
  }
  // Each key is taken at the end of a pass: F10 after the pass that showed
  // S 5.4, then F2, F5, F5 and Esc each after one more. A quick run has no
  // more than these five passes.
  EXPECT_GE(polls, 10);
}

TEST_F(TraceE2e, ASlowRadiosAnswersArriveAbout100MsAfterTheNextRequest) {
  Sim sim(dir_, {"--signal", "steady:100", "--reply-delay", "500"});
  const std::string port = sim.Path();
  ASSERT_FALSE(port.empty());
  StartTraced(port);
  ASSERT_TRUE(S().WaitUntil([&] { return Lines(ReadWholeFile(trace_)).size() >= 2 + 4 * 4; },
                            "four passes in the trace", kStretch * seconds(20)));
  S().Press(Key::kEsc);
  ASSERT_EQ(S().WaitForExit(), 0);

  // After the first request, every poll takes the answer to the one before,
  // which left the radio 500 ms after its request: 100 ms after this one.
  const std::regex answer(R"(Read (squelch|S-meter) answered ([0-9A-F]{2})h \(\+([0-9]+) ms\): .*)");
  int answers = 0;
  bool first = true;
  for (const TraceLine& line : ParseTrace(trace_)) {
    if (line.text.find("Read squelch: no answer") == 0 && first) continue;
    std::smatch m;
    if (!std::regex_match(line.text, m, answer)) continue;
    first = false;
    ++answers;
    const long after = std::stol(m[3]);
    EXPECT_GE(after, 60) << line.text;
    EXPECT_LE(after, 250) << line.text;
  }
  EXPECT_GE(answers, 6);
}

TEST_F(TraceE2e, ARadioThatNeverAnsweredIsToldOfInOneLine) {
  Start();
  ASSERT_TRUE(WaitForFirstPass());
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= 6; }, "three passes"));
  S().Press(Key::kEsc);
  ASSERT_EQ(S().WaitForExit(), 0);
  const std::regex word("skeldavo: the radio on " + S().RadioPath() +
                        R"( answered none of ([0-9]+) polls: is it on, with its CAT interface on\? )"
                        R"(check the cable, the port and the line speed \(4800 baud\)\n)");
  std::smatch m;
  const std::string error = S().Stderr();
  ASSERT_TRUE(std::regex_match(error, m, word)) << error;
  EXPECT_GE(std::stoi(m[1]), 6);
}

TEST_F(TraceE2e, ARadioThatAnsweredIsNotToldOf) {
  Start();
  AnswerPolls(0x80, [](const std::string&) -> uint8_t { return 100; });
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= 6; }, "three passes"));
  S().Press(Key::kEsc);
  ASSERT_EQ(S().WaitForExit(), 0);
  EXPECT_EQ(S().Stderr(), "");
}

TEST_F(TraceE2e, ATraceWhoseDiskFillsUpLosesLinesAndSaysHowMany) {
  const std::string disk = dir_.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  // Full before the program starts: the disk takes none of the trace.
  {
    std::ofstream filler(disk + "/filler");
    const std::string block(1024, 'x');
    for (int i = 0; i < 64 && filler.good(); ++i) filler << block << std::flush;
  }
  const std::string trace = disk + "/trace";
  Launch launch;
  launch.arguments = {"--trace", trace};
  Start(launch);
  AnswerPolls(0x80, [](const std::string&) -> uint8_t { return 100; });
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= 6; }, "three passes"));
  S().Press(Key::kEsc);
  const int status = S().WaitForExit();
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(status, 0);
  const std::regex lost("skeldavo: the trace lost ([0-9]+) lines \\(" + trace +
                        ": no space left on device\\)\n");
  std::smatch m;
  const std::string error = S().Stderr();
  ASSERT_TRUE(std::regex_match(error, m, lost)) << error;
  EXPECT_GT(std::stoi(m[1]), 0);
}

// A disk that fills mid-run, as the file size limit makes it: the limit
// falls inside a line, and the trace keeps whole lines only, each of the
// others counted as lost.
TEST_F(TraceE2e, ATraceCutShortMidRunHoldsWholeLinesOnly) {
  constexpr rlim_t kFileLimit = 500;  // the start and a few polls, then a line torn
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = kFileLimit;
  Launch launch;
  launch.arguments = {"--trace", trace_};
  // The program takes the limit with it; the test goes on without.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  Start(launch);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  AnswerPolls(0x80, [](const std::string&) -> uint8_t { return 100; });
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= 8; }, "four passes"));
  S().Press(Key::kEsc);
  ASSERT_EQ(S().WaitForExit(), 0);

  const std::string text = ReadWholeFile(trace_);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "a torn line: " << text;
  EXPECT_LE(text.size(), kFileLimit);
  EXPECT_GT(text.size(), kFileLimit - 100) << "whole lines that fitted are kept";
  ParseTrace(trace_);  // every line whole
  const std::regex lost("skeldavo: the trace lost ([0-9]+) lines \\(" + trace_ +
                        ": file too large\\)\n");
  std::smatch m;
  const std::string error = S().Stderr();
  ASSERT_TRUE(std::regex_match(error, m, lost)) << error;
  EXPECT_GT(std::stoi(m[1]), 0);
}

// A file system of its own, on a loop device, that the test can freeze as
// fsfreeze does; thawed and detached at the end, whatever happened.
class FreezableDisk {
 public:
  explicit FreezableDisk(const TempDir& dir) : image_(dir.File("disk.img")), mount_(dir.File("disk")) {
    const int image = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (image < 0 || ftruncate(image, 16 << 20) != 0) return;
    close(image);
    if (mkdir(mount_.c_str(), 0755) != 0) return;
    if (std::system(("mkfs.ext4 -q -F " + image_ + " >/dev/null 2>&1").c_str()) != 0) return;
    mounted_ = std::system(("mount -o loop " + image_ + " " + mount_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~FreezableDisk() {
    Thaw();
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);  // a writer may still hold a file
  }
  bool Mounted() const { return mounted_; }
  std::string File(const std::string& name) const { return mount_ + "/" + name; }
  // By fsfreeze, a program of this machine: a test built for another one
  // may run under an emulator that lacks FIFREEZE.
  bool Freeze() {
    frozen_ = std::system(("fsfreeze --freeze " + mount_ + " >/dev/null 2>&1").c_str()) == 0;
    return frozen_;
  }
  void Thaw() {
    if (frozen_ && std::system(("fsfreeze --unfreeze " + mount_ + " >/dev/null 2>&1").c_str()) == 0) {
      frozen_ = false;
    }
  }

 private:
  std::string image_;
  std::string mount_;
  bool mounted_ = false;
  bool frozen_ = false;
};

// With the trace's file system frozen, a write to it cannot end and its
// writer cannot be killed: the end gives the writer its second, says so,
// and the program ends all the same. Thawed, the writer finishes alone.
TEST_F(TraceE2e, ATraceOnAFrozenFileSystemDoesNotHoldUpTheEnd) {
  FreezableDisk disk(dir_);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot make and mount a file system on a loop device here";
  const std::string trace = disk.File("trace");
  Launch launch;
  launch.arguments = {"--trace", trace};
  Start(launch);
  AnswerPolls(0x80, [](const std::string&) -> uint8_t { return 100; });
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= 2; }, "a pass"));
  ASSERT_TRUE(disk.Freeze()) << "fsfreeze --freeze failed";
  const size_t frames = S().RadioFrames().size();
  ASSERT_TRUE(S().WaitUntil([&] { return S().RadioFrames().size() >= frames + 2; },
                            "a pass traced on the frozen disk"));
  S().Press(Key::kEsc);
  // A pass, the writer's second and the terminal's, with room to spare.
  ASSERT_EQ(S().WaitForExit(kStretch * seconds(6)), 0) << "held up by the trace";
  EXPECT_EQ(S().Stderr(), "skeldavo: the trace may be incomplete: its writer was still busy with " +
                              trace + " after 1 s\n");
  EXPECT_EQ(S().RadioFrames().back(), kCatOff);

  disk.Thaw();
  const Clock::time_point deadline = Clock::now() + kLimit;
  while (!ReadWholeFile(trace).ends_with("  end: Esc\n") && Clock::now() < deadline) {
    poll(nullptr, 0, 20);  // the file is looked at again shortly
  }
  ASSERT_TRUE(ReadWholeFile(trace).ends_with("  end: Esc\n"))
      << "the writer did not finish the trace alone:\n" << ReadWholeFile(trace);
  ParseTrace(trace);  // whole lines
}

TEST(TraceRefused, ATraceThatCannotBeWrittenIsRefusedInOneLine) {
  TempDir dir("skeldavo-trace-e2e");
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {dir.File("fifo"), "not a regular file"},
      {dir.File("no/such"), "no such file or directory"},
      {dir.Path(), "is a directory"},
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.arguments = {"--trace", c.path};
    Session session(launch);
    EXPECT_EQ(session.WaitForExit(), 1) << c.path;
    EXPECT_EQ(session.Stderr(), "skeldavo: cannot trace to " + c.path + ": " + c.says + "\n");
    EXPECT_EQ(session.TerminalBytes(), "") << c.path;
    EXPECT_EQ(session.RadioBytes(), "") << c.path;
  }
}

// A start refused after the trace was opened: its last line says why, as
// standard error does.
TEST(TraceRefused, ARefusedStartEndsTheTraceSayingWhy) {
  TempDir dir("skeldavo-trace-e2e");
  const std::string trace = dir.File("trace");
  struct Case {
    const char* refusal;
    std::optional<std::string> port;
    bool input_not_a_terminal;
  };
  const Case cases[] = {
      {"no such port", dir.File("no-such-port"), false},
      {"no terminal", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    Launch launch;
    launch.port = c.port;
    launch.input_not_a_terminal = c.input_not_a_terminal;
    launch.arguments = {"--trace", trace};
    Session session(launch);
    ASSERT_EQ(session.WaitForExit(), 1);
    const std::vector<std::string> error = Lines(session.Stderr());
    ASSERT_EQ(error.size(), 1u) << session.Stderr();
    ASSERT_TRUE(error[0].starts_with("skeldavo: ")) << error[0];
    const std::vector<TraceLine> lines = ParseTrace(trace);
    ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(trace);
    EXPECT_TRUE(lines[0].text.starts_with("start: skeldavo ")) << lines[0].text;
    EXPECT_EQ(lines[1].text, "end: not started: " + error[0].substr(std::strlen("skeldavo: ")));
  }
}

}  // namespace
}  // namespace e2e
