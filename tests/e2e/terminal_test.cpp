// The operator's terminal and the process in real life: every signal that
// would end the program, a terminal that stops reading, job control in an
// interactive shell, 80 x 24 and smaller terminals, type-ahead, Ctrl-L, Esc
// over a slow link, and Ctrl-C with the transmitter keyed.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;


const std::string kClear = "\x1b[2J";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// `text` at `column`, `row` of the terminal, every cell written in
// `colour` (the background not looked at).
bool ShowsInForeground(const Session& session, int column, int row, const std::string& text,
                       int colour) {
  const int width = Columns(text);
  if (session.RowText(row, column, width) != text) return false;
  for (int c = column; c < column + width; ++c) {
    if (session.Cell(c, row).foreground != colour) return false;
  }
  return true;
}

bool InRawMode(const Session& session) {
  return (session.TerminalSettings().c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The last frames on the line are `ending`.
bool EndsWithFrames(const Session& session, const std::vector<uint8_t>& ending) {
  const std::vector<std::string> frames = session.RadioFrames();
  if (frames.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    if (frames[frames.size() - ending.size() + i] != Frame(ending[i])) return false;
  }
  return true;
}

// --- What the screen shows ---------------------------------------------------

constexpr Span kCatCell{3, 6, 5};

// Where the terminal differs from `expected` outside the changing cells
// (and `also`), empty if nowhere. `hidden_rows`: model rows above the
// terminal's first.
std::string Differences(const Session& session, const Snapshot& expected, int hidden_rows = 0,
                        const std::vector<Span>& also = {}) {
  std::string differences;
  int count = 0;
  for (int row = 1; row <= static_cast<int>(expected.size()); ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool changing = false;
      for (const Span& span : kChanging) changing = changing || span.Holds(column, row + hidden_rows);
      for (const Span& span : also) changing = changing || span.Holds(column, row + hidden_rows);
      if (changing) continue;
      const TerminalCell want = expected[row - 1][column - 1];
      const TerminalCell got = session.Cell(column, row);
      if (got.character != want.character || got.background != want.background ||
          (got.character != U' ' && got.foreground != want.foreground)) {
        if (++count <= 5) {
          differences += "  " + std::to_string(column) + "," + std::to_string(row) + ": U+" +
                         std::to_string(static_cast<uint32_t>(got.character)) + " instead of U+" +
                         std::to_string(static_cast<uint32_t>(want.character)) + "\n";
        }
      }
    }
  }
  if (count > 5) differences += "  and " + std::to_string(count - 5) + " more\n";
  return differences;
}

// The UTC clock shows the time now, within a second or two.
bool UtcClockIsNow(const Session& session) {
  const std::string shown = session.RowText(kUtcClock.row, kUtcClock.column, kUtcClock.width);
  for (int back = 0; back <= 2; ++back) {
    const std::time_t when = std::time(nullptr) - back;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &utc);
    if (shown == text) return true;
  }
  return false;
}

// The start-up screen once the first pass has shown the status, the radio
// answering nothing.
bool WaitForFirstPass(Session& session, int last_row = 25) {
  return session.WaitUntil(
      [&] {
        return session.RowText(last_row, 78, 1) == "╝" &&
               session.RowText(last_row - 15, 54, 8) == "S  0.0  " &&
               CountFrames(session, kOpReadSquelch) >= 1;
      },
      "the start-up screen after a pass", kLimit);
}

bool KeyPtt(Session& session) {
  session.Press(Key::kF5);
  return session.WaitUntil(
      [&] {
        return CountFrames(session, kOpPttOn) == 1 &&
               ShowsInForeground(session, 10, 6, " TX ", kYellow);
      },
      "PTT on", kLimit);
}

// More idle passes have reached the radio: the program goes on.
bool GoesOn(Session& session, size_t passes = 2) {
  const size_t squelches = CountFrames(session, kOpReadSquelch);
  return session.WaitUntil([&] { return CountFrames(session, kOpReadSquelch) >= squelches + passes; },
                           "more idle passes", kLimit);
}

// Takes what the program writes for `duration`.
void PumpFor(Session& session, Clock::duration duration) {
  const Clock::time_point end = Clock::now() + duration;
  while (Clock::now() < end) session.Pump(end - Clock::now());
}

// --- Every signal that would end the program ---------------------------------

enum class Ending {
  kAsEsc,      // PTT off, CAT off, status 0, blank screen, terminal restored
  kHangUp,     // as Esc, but nothing more is drawn: only the colours and cursor reset
  kDiesOfIt,   // PTT off, the terminal restored, death by the same signal
};

struct SignalCase {
  const char* name;
  int number;
  Ending ending;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// The sanitizers' own handlers for the fault signals would report the signal
// instead of letting it kill the program.
std::string WithoutSanitizerHandlers(const char* variable) {
  const char* current = std::getenv(variable);
  std::string value = current != nullptr ? std::string(current) + ":" : "";
  return value +
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
         "handle_sigtrap=0";
}

class SignalTable : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTable, EndsSafelyWithTheTransmitterKeyed) {
  const SignalCase& c = GetParam();
  if (std::string why; !testkit::CanSend(c.number, &why)) {
    GTEST_SKIP() << "SIG" << c.name << " cannot be sent here: " << why;
  }
  Launch launch;
  if (c.ending == Ending::kDiesOfIt) {
    launch.environment["ASAN_OPTIONS"] = WithoutSanitizerHandlers("ASAN_OPTIONS");
    launch.environment["TSAN_OPTIONS"] = WithoutSanitizerHandlers("TSAN_OPTIONS");
  }
  Session session(launch);
  ASSERT_TRUE(WaitForFirstPass(session));
  ASSERT_TRUE(KeyPtt(session));
  session.Signal(c.number);
  const int status = session.WaitForExit(kLimit);

  if (c.ending == Ending::kDiesOfIt) {
    EXPECT_EQ(status, 128 + c.number);
    EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpPttOff}); },
                                  "PTT off, last on the line", kStretch * 5s));
    EXPECT_EQ(CountFrames(session, kOpPttOff), 1u);
    EXPECT_EQ(CountFrames(session, kOpCatOff), 0u);
    EXPECT_TRUE(session.TerminalBytes().ends_with(kRestore));
    // What an emulator says of the death (for the signals that dump core)
    // is told apart from the program's lines, which are checked below.
    const std::string emulator = session.EmulatorStderr();
    EXPECT_TRUE(emulator.empty() ||
                emulator.find("uncaught target signal " + std::to_string(c.number) + " ") !=
                    std::string::npos)
        << emulator;
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpPttOff, kOpCatOff}); },
                                  "PTT off then CAT off, last on the line", kStretch * 5s));
    // A terminal still there after a hang-up gets the reset all the same.
    EXPECT_TRUE(session.TerminalBytes().ends_with(kRestore));
    if (c.ending == Ending::kAsEsc) {
      EXPECT_EQ(session.RowText(6), std::string(80, ' ')) << "the shutdown's blank screen";
      EXPECT_EQ(session.Cell(1, 1).background, kTerminalColour) << "in the terminal's own colours";
    }
  }
  EXPECT_EQ(session.RadioBytes().size() % 5, 0u) << "whole frames only";
  ExpectTerminalGivenBack(session, RestoreBytes::kNotChecked);
  EXPECT_EQ(session.StderrBesidesSilentRadio(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTable,
    ::testing::Values(
        SignalCase{"HUP", SIGHUP, Ending::kHangUp}, SignalCase{"INT", SIGINT, Ending::kAsEsc},
        SignalCase{"TERM", SIGTERM, Ending::kAsEsc}, SignalCase{"USR1", SIGUSR1, Ending::kAsEsc},
        SignalCase{"USR2", SIGUSR2, Ending::kAsEsc}, SignalCase{"ALRM", SIGALRM, Ending::kAsEsc},
        SignalCase{"VTALRM", SIGVTALRM, Ending::kAsEsc},
        SignalCase{"PROF", SIGPROF, Ending::kAsEsc}, SignalCase{"IO", SIGIO, Ending::kAsEsc},
        SignalCase{"PWR", SIGPWR, Ending::kAsEsc}, SignalCase{"XCPU", SIGXCPU, Ending::kAsEsc},
        SignalCase{"XFSZ", SIGXFSZ, Ending::kAsEsc},
        SignalCase{"STKFLT", SIGSTKFLT, Ending::kAsEsc},
        SignalCase{"PIPE", SIGPIPE, Ending::kAsEsc},
        SignalCase{"RTMIN", SIGRTMIN, Ending::kAsEsc},
        SignalCase{"RTMIN7", SIGRTMIN + 7, Ending::kAsEsc},
        SignalCase{"RTMAX", SIGRTMAX, Ending::kAsEsc},
        SignalCase{"QUIT", SIGQUIT, Ending::kDiesOfIt},
        SignalCase{"SEGV", SIGSEGV, Ending::kDiesOfIt},
        SignalCase{"BUS", SIGBUS, Ending::kDiesOfIt}, SignalCase{"FPE", SIGFPE, Ending::kDiesOfIt},
        SignalCase{"ILL", SIGILL, Ending::kDiesOfIt},
        SignalCase{"ABRT", SIGABRT, Ending::kDiesOfIt},
        SignalCase{"TRAP", SIGTRAP, Ending::kDiesOfIt},
        SignalCase{"SYS", SIGSYS, Ending::kDiesOfIt}),
    [](const ::testing::TestParamInfo<SignalCase>& c) { return std::string(c.param.name); });

// --- A terminal that stops reading -------------------------------------------

// Full repaints until the terminal has stopped taking them.
void FillTheTerminal(Session& session) {
  session.StopReadingTerminal();
  for (int storm = 0; storm < 40; ++storm) {
    session.Signal(SIGWINCH);
    session.Pump(10ms);
  }
  EXPECT_TRUE(session.WaitUntil([&] { return session.TerminalUnread() >= 4095; },
                                "the terminal's buffer full", kLimit));
}

TEST(StalledTerminal, SigwinchStormsThenSigtermEndWithinTwoSecondsWithPttOffAndCatOff) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  ASSERT_TRUE(KeyPtt(session));
  FillTheTerminal(session);
  // Polls, keys and signals go on while the terminal takes nothing.
  ASSERT_TRUE(GoesOn(session));
  for (int storm = 0; storm < 40; ++storm) session.Signal(SIGWINCH);
  session.Press(Key::kF10);
  ASSERT_TRUE(session.WaitUntil([&] { return CountFrames(session, kOpCatOn) == 1; }, "CAT on", kLimit));

  const Clock::time_point asked = Clock::now();
  session.Signal(SIGTERM);
  EXPECT_TRUE(session.WaitUntil([&] { return !session.Running(); }, "the end", kLimit));
  const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
  EXPECT_LT(seconds, kStretch * 2.0);
  RecordProperty("seconds_to_end_with_the_terminal_stalled", std::to_string(seconds));
  EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpPttOff, kOpCatOff}); },
                                "PTT off then CAT off", kStretch * 5s));
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

TEST(StalledTerminal, ReadingAgainAfterFiveSecondsShowsTheScreenAsItIsNow) {
  Session session;
  AnswerAsAQuietRadio(session);
  ASSERT_TRUE(WaitForFirstPass(session));
  const Snapshot start = Take(session);
  FillTheTerminal(session);
  session.Press(Key::kF10);
  ASSERT_TRUE(session.WaitUntil([&] { return CountFrames(session, kOpCatOn) == 1; }, "CAT on", kLimit));
  // Five seconds' worth of passes, each rewriting the clocks and the status.
  const Clock::time_point stopped = Clock::now();
  while (Clock::now() - stopped < 5s) ASSERT_TRUE(GoesOn(session, 1));
  ASSERT_EQ(ShowsInForeground(session, 3, 6, " OFF ", kBlue), true)
      << "the terminal has seen nothing yet";

  session.ResumeReadingTerminal();
  std::string last;
  EXPECT_TRUE(session.WaitUntil(
      [&] {
        last = Differences(session, start, 0, {kCatCell});
        return last.empty() && ShowsInForeground(session, 3, 6, " ON ", kYellow) &&
               UtcClockIsNow(session) && session.RowText(6, 56, 6) == "CLOSED";
      },
      "the screen brought up to date", kLimit))
      << last;
  EXPECT_EQ(session.Terminal().ScrolledLines(), 0);
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

// --- Job control ---------------------------------------------------------------

#ifdef SKELDAVO_SIM_BINARY
constexpr const char* kSimPath = SKELDAVO_SIM_BINARY;
#else
constexpr const char* kSimPath = nullptr;
#endif

// The program started from an interactive shell on the test's terminal,
// directly or under the simulator (which then plays the radio).
class JobControl : public ::testing::TestWithParam<bool> {
 protected:
  bool UnderSim() const { return GetParam(); }

  void SetUp() override {
    if (UnderSim() && kSimPath == nullptr) GTEST_SKIP() << "no simulator built";
    Launch launch;
    launch.interactive_shell = true;
    session_ = std::make_unique<Session>(launch);
    if (!UnderSim()) AnswerAsAQuietRadio(S());
    ASSERT_TRUE(S().WaitForPrompt(0, kLimit));
    log_ = ::testing::TempDir() + "job-control-" + std::to_string(getpid()) + ".log";
    S().TypeLine(UnderSim() ? CommandLine({kSimPath, "--log", log_, "--run", kProgramPath})
                            : CommandLine({kProgramPath}));
    // The job is the simulator, which starts the program; or the program.
    const pid_t job = S().FindJob(kLimit);
    ASSERT_GT(job, 0);
    if (UnderSim()) {
      sim_ = job;
      program_ = S().FindChild(sim_, kLimit);
    } else {
      program_ = job;
    }
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(WaitForScreen());
    start_ = Take(S());
  }

  void TearDown() override {
    if (UnderSim()) std::remove(log_.c_str());
  }

  Session& S() { return *session_; }

  // How many times the radio has heard the frame that the catalogue calls
  // `name` ("PTT off"): on the test's line, or as the simulator logged it.
  size_t Heard(const std::string& name) {
    if (!UnderSim()) {
      const std::pair<const char*, uint8_t> opcodes[] = {
          {"PTT on", kOpPttOn}, {"PTT off", kOpPttOff}, {"CAT on", kOpCatOn}, {"CAT off", kOpCatOff}};
      for (const auto& [words, opcode] : opcodes) {
        if (name == words) return CountFrames(S(), opcode);
      }
      size_t count = 0;
      for (const std::string& frame : S().RadioFrames()) count += frame == kSet146520 ? 1 : 0;
      return count;
    }
    size_t count = 0;
    for (const std::string& line : Lines(ReadWholeFile(log_))) {
      count += line.ends_with("  " + name) ? 1 : 0;
    }
    return count;
  }
  bool WaitHeard(const std::string& name, size_t times) {
    return S().WaitUntil([&] { return Heard(name) == times; }, "the radio to hear " + name, kLimit);
  }

  bool WaitForScreen() {
    return S().WaitUntil(
        [&] {
          return S().RowText(25, 78, 1) == "╝" && S().RowText(1, 1, 1) == "╔" &&
                 S().RowText(10, 54, 2) == "S " && !S().CursorVisible();
        },
        "the program's screen", kLimit);
  }

  // Stops the program as `kill -TSTP` from another terminal would, or by
  // the terminal's suspend key; the shell takes the terminal and prompts.
  bool Stop(bool by_ctrl_z = false) {
    const size_t mark = S().TerminalBytes().size();
    if (by_ctrl_z) {
      S().SendKeys("\x1a");
    } else {
      kill(program_, SIGTSTP);
    }
    return S().WaitUntil(
               [&] {
                 return Session::ProcessState(program_) == 'T' &&
                        (sim_ < 0 || Session::ProcessState(sim_) == 'T');
               },
               "the stop", kLimit) &&
           S().WaitForPrompt(mark, kLimit);
  }

  // `fg`: the screen is repainted whole and the program goes on.
  bool BringBack() {
    const size_t clears = Count(S().TerminalBytes(), kClear);
    S().TypeLine("fg");
    std::string last;
    const bool back = S().WaitUntil(
        [&] {
          last = Differences(S(), start_, 0, {{10, 6, 4}});
          return Count(S().TerminalBytes(), kClear) > clears && last.empty() &&
                 Session::ProcessState(program_) != 'T';
        },
        "the screen repainted whole", kLimit);
    EXPECT_TRUE(back) << last;
    return back;
  }

  // Esc ends the program with status 0, and the shell prompts again.
  void ExpectEscEnds() {
    S().Press(Key::kEsc);
    EXPECT_TRUE(S().WaitUntil([&] { return Session::ProcessState(program_) == '-'; },
                              "the program to end", kLimit));
    const size_t mark = S().TerminalBytes().size();
    S().TypeLine("echo status=$?");
    EXPECT_TRUE(S().WaitUntil(
        [&] { return S().TerminalBytes().find("status=0", mark) != std::string::npos; },
        "status 0", kLimit));
  }

  static inline const std::string kSet146520 = std::string("\x14\x65\x20\x00\x01", 5);

  std::unique_ptr<Session> session_;
  pid_t program_ = -1;
  pid_t sim_ = -1;  // under the simulator
  std::string log_;  // the simulator's
  Snapshot start_;
};

TEST_P(JobControl, StoppedThenFgWorksAsBefore) {
  ASSERT_TRUE(Stop());
  EXPECT_TRUE(S().CursorVisible()) << "the shell gets the cursor back";
  ASSERT_TRUE(BringBack());
  EXPECT_FALSE(S().CursorVisible());
  S().Press(Key::kF10);
  EXPECT_TRUE(S().WaitUntil([&] { return ShowsInForeground(S(), 3, 6, " ON ", kYellow); },
                            "CAT shown on", kLimit));
  EXPECT_TRUE(WaitHeard("CAT on", 1));
  ExpectEscEnds();
  EXPECT_TRUE(WaitHeard("CAT off", 1));
}

TEST_P(JobControl, BgThenAKeyAtTheShellStopsTheProgramRatherThanEndingIt) {
  ASSERT_TRUE(Stop());
  S().TypeLine("bg");
  ASSERT_TRUE(S().WaitUntil([&] { return Session::ProcessState(program_) != 'T'; },
                            "running in the background", kLimit));
  if (!UnderSim()) {
    ASSERT_TRUE(GoesOn(S()));  // polling the radio from the background
  }
  // A key at the shell: the program's read from the background stops it.
  // The shell may take the key before the program looks: type until then.
  const Clock::time_point deadline = Clock::now() + kLimit;
  while (Session::ProcessState(program_) != 'T' && Clock::now() < deadline) {
    S().SendKeys("x");
    PumpFor(S(), 200ms);
  }
  ASSERT_EQ(Session::ProcessState(program_), 'T') << "the program stopped by its read";
  if (UnderSim()) {
    EXPECT_TRUE(S().WaitUntil([&] { return Session::ProcessState(sim_) == 'T'; },
                              "the simulator stopped with it", kLimit));
  }
  EXPECT_EQ(Heard("CAT off"), 0u) << "not ended";
  S().SendKeys("\x15");  // what was typed at the prompt
  ASSERT_TRUE(BringBack());
  ExpectEscEnds();
}

TEST_P(JobControl, CtrlZStopsAsSigtstpDoesWithPttOffFirst) {
  S().Press(Key::kF5);
  ASSERT_TRUE(
      S().WaitUntil([&] { return ShowsInForeground(S(), 10, 6, " TX ", kYellow); }, "TX", kLimit));
  ASSERT_TRUE(WaitHeard("PTT on", 1));
  ASSERT_TRUE(Stop(true));
  EXPECT_TRUE(WaitHeard("PTT off", 1));
  EXPECT_TRUE(S().CursorVisible()) << "the shell gets the cursor back";
  // The window's title went back with the terminal, and is pushed anew.
  EXPECT_EQ(Count(S().TerminalBytes(), "\x1b[23;2t"), 1u);
  ASSERT_TRUE(BringBack());
  EXPECT_EQ(Count(S().TerminalBytes(), "\x1b[22;2t"), 2u);
  EXPECT_TRUE(ShowsInForeground(S(), 10, 6, " RX ", kBlue));
  // Not a key for the system: nothing was sent for it.
  EXPECT_EQ(Heard("CAT on"), 0u);
  ExpectEscEnds();
  EXPECT_TRUE(WaitHeard("CAT off", 1));
}

TEST_P(JobControl, WithPttKeyedTheStopSendsPttOffFirst) {
  S().Press(Key::kF5);
  ASSERT_TRUE(
      S().WaitUntil([&] { return ShowsInForeground(S(), 10, 6, " TX ", kYellow); }, "TX", kLimit));
  ASSERT_TRUE(WaitHeard("PTT on", 1));
  const size_t keyed = S().TerminalBytes().size();
  ASSERT_TRUE(Stop());
  EXPECT_TRUE(WaitHeard("PTT off", 1));
  if (!UnderSim()) {
    // A pseudo-terminal cannot show what has left it: the stop writes polls
    // after PTT off, whose answers show that the radio read it, and nothing
    // else.
    const std::vector<std::string> frames = S().RadioFrames();
    const auto ptt_off = std::find(frames.rbegin(), frames.rend(), Frame(kOpPttOff));
    ASSERT_NE(ptt_off, frames.rend());
    EXPECT_NE(ptt_off, frames.rbegin()) << "no poll after PTT off";
    EXPECT_TRUE(std::all_of(frames.rbegin(), ptt_off, IsPoll)) << "only polls after PTT off";
    EXPECT_EQ(S().StderrBesidesSilentRadio(), "") << "the radio answered";
  }
  // The cell showed RX before the terminal went back.
  const std::string& bytes = S().TerminalBytes();
  const size_t rx = bytes.find(" RX ", keyed);
  const size_t restore = bytes.find(kRestore, keyed);
  EXPECT_NE(rx, std::string::npos);
  EXPECT_LT(rx, restore);
  // Stopped, it sends nothing more.
  const size_t frames = S().RadioFrames().size();
  PumpFor(S(), 1s);
  EXPECT_EQ(S().RadioFrames().size(), frames);

  ASSERT_TRUE(BringBack());
  EXPECT_TRUE(ShowsInForeground(S(), 10, 6, " RX ", kBlue));
  S().Press(Key::kF5);
  ASSERT_TRUE(S().WaitUntil([&] { return ShowsInForeground(S(), 10, 6, " TX ", kYellow); },
                            "TX again", kLimit));
  EXPECT_TRUE(WaitHeard("PTT on", 2));
  ExpectEscEnds();
  EXPECT_TRUE(WaitHeard("PTT off", 2));
  EXPECT_TRUE(WaitHeard("CAT off", 1));
}

TEST_P(JobControl, AnOpenEntryGoesOnWhereItWas) {
  S().Press(Key::kF2);
  S().SendKeys("14");
  ASSERT_TRUE(S().WaitUntil(
      [&] { return S().RowText(10, 3, 9) == "14       " && S().CursorPosition() == std::pair{5, 10}; },
      "the entry open", kLimit));
  ASSERT_TRUE(Stop());
  const size_t clears = Count(S().TerminalBytes(), kClear);
  S().TypeLine("fg");
  ASSERT_TRUE(S().WaitUntil(
      [&] {
        return Count(S().TerminalBytes(), kClear) > clears && S().RowText(10, 3, 9) == "14       " &&
               S().CursorVisible() && S().CursorPosition() == std::pair{5, 10};
      },
      "the entry back where it was", kLimit));
  S().SendKeys("6.52\r");
  EXPECT_TRUE(S().WaitUntil(
      [&] { return S().RowText(10, 3, 9) == "146.52000" && !S().CursorVisible(); },
      "the frequency taken", kLimit));
  EXPECT_TRUE(WaitHeard("Set frequency 146.52000 MHz", 1));
  ExpectEscEnds();
}

INSTANTIATE_TEST_SUITE_P(Shell, JobControl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& under_sim) {
                           return std::string(under_sim.param ? "UnderSim" : "Direct");
                         });

// Without a shell that can take the terminal (the program leads its own
// session, as under `ssh -t host skeldavo`), the kernel discards the stop:
// the transmitter is unkeyed, the terminal given back, then taken again.
TEST(OrphanedStop, UnkeysGivesTheTerminalBackAndCarriesOn) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  ASSERT_TRUE(KeyPtt(session));
  const size_t keyed = session.TerminalBytes().size();
  const size_t clears = Count(session.TerminalBytes(), kClear);
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return CountFrames(session, kOpPttOff) == 1 &&
               Count(session.TerminalBytes(), kClear) > clears &&
               ShowsInForeground(session, 10, 6, " RX ", kBlue);
      },
      "PTT off and the screen repainted", kLimit));
  const std::string& bytes = session.TerminalBytes();
  const size_t restore = bytes.find(kRestore, keyed);
  EXPECT_LT(bytes.find(" RX ", keyed), restore);
  EXPECT_LT(restore, bytes.rfind(kClear)) << "given back, then taken again";
  EXPECT_TRUE(InRawMode(session));
  ASSERT_TRUE(GoesOn(session));
  session.Press(Key::kF10);
  EXPECT_TRUE(session.WaitUntil([&] { return CountFrames(session, kOpCatOn) == 1; }, "CAT on", kLimit));
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

// --- 80 x 24, and smaller ------------------------------------------------------

TEST(TwentyFourRows, FrameFromRowTwoEntryCursorAndAbortMessageOnTheLastRow) {
  Launch launch;
  launch.rows = 24;
  Session session(launch);
  ASSERT_TRUE(WaitForFirstPass(session, 24));
  EXPECT_EQ(session.RowText(1, 1, 1), "║") << "the top border is not shown";
  EXPECT_EQ(session.RowText(3, 1, 9), "║  CAT │ ");
  EXPECT_EQ(session.RowText(9, 3, 9), "145.00000");
  EXPECT_EQ(session.RowText(24, 1, 13), "╚═══════════╩");
  session.Press(Key::kF2);
  ASSERT_TRUE(session.WaitUntil([&] { return session.CursorVisible(); }, "the entry", kLimit));
  EXPECT_EQ(session.CursorPosition(), std::make_pair(3, 9));
  session.SendKeys("14");
  EXPECT_TRUE(session.WaitUntil([&] { return session.CursorPosition() == std::pair{5, 9}; },
                                "the cursor after 14", kLimit));
  session.Press(Key::kCtrlC);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
  // The line end after the message scrolls the screen once, at the end.
  const std::string message = "Program terminated by user.";
  EXPECT_EQ(session.RowText(23), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(session.Cell(1, 23).background, kBlack);
  EXPECT_EQ(session.RowText(8, 3, 9), "14       ");
  EXPECT_EQ(session.Terminal().ScrolledLines(), 1);
  ExpectTerminalGivenBack(session, RestoreBytes::kNotChecked);
}

TEST(TwentyFourRows, ShrunkToSeventyNineColumnsShowsHowLargeThenTheWholeScreenAgain) {
  Launch launch;
  launch.rows = 24;
  Session session(launch);
  AnswerAsAQuietRadio(session);
  ASSERT_TRUE(WaitForFirstPass(session, 24));
  const Snapshot start = Take(session, 24);
  session.Resize(79, 24);
  const std::string text = "SKELDAVO needs a terminal of at least 80 x 24";
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.RowText(12, 18, static_cast<int>(text.size())) == text; },
      "the centred line", kLimit));
  EXPECT_EQ(session.RowText(1), std::string(79, ' '));
  EXPECT_EQ(session.RowText(24), std::string(79, ' '));
  ASSERT_TRUE(GoesOn(session)) << "the program goes on";
  session.Press(Key::kF10);
  ASSERT_TRUE(session.WaitUntil([&] { return CountFrames(session, kOpCatOn) == 1; }, "CAT on", kLimit));

  session.Resize(80, 24);
  std::string last;
  EXPECT_TRUE(session.WaitUntil(
      [&] {
        last = Differences(session, start, 1, {kCatCell});
        return last.empty() && session.RowText(5, 3, 5) == " ON  ";
      },
      "the whole screen again", kLimit))
      << last;
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

// --- Type-ahead, Ctrl-L, Esc over a slow link, Ctrl-C keyed --------------------

TEST(TypeAhead, TwentyQuickF5sGiveAtMostFifteenPttFramesAndEscStillEnds) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += KeyBytes(Key::kF5);
  session.SendKeys(keys + KeyBytes(Key::kEsc));
  EXPECT_EQ(session.WaitForExit(kStretch * 40s), 0);
  EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpCatOff}); }, "CAT off",
                                kStretch * 5s));
  EXPECT_FALSE(session.Radio().Keyed()) << "left keyed";
  // The F5s' frames; then the shutdown's PTT off, right before CAT off: a
  // radio that answers nothing on a pseudo-terminal never shows that it
  // read the last F5's PTT off, so the end sends one more whatever came
  // last.
  size_t ptt = CountFrames(session, kOpPttOn) + CountFrames(session, kOpPttOff);
  if (EndsWithFrames(session, {kOpPttOff, kOpCatOff})) --ptt;
  EXPECT_LE(ptt, 15u);
  EXPECT_GE(ptt, 14u) << "a key read before the others came makes room for one more";
  EXPECT_GE(session.Terminal().Bells(), 1) << "the keys that did not fit";
}

TEST(CtrlL, RepaintsOverAnotherProgramsText) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  const Snapshot start = Take(session);
  session.WriteAsAnotherProgram("\x1b[0m\x1b[12;30Hwall: the system goes down\x1b[20;5H");
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.RowText(12, 30, 10) == "wall: the "; }, "the other text", kLimit));
  session.SendKeys("\x0c");
  std::string last;
  EXPECT_TRUE(session.WaitUntil(
      [&] {
        last = Differences(session, start);
        return last.empty();
      },
      "the model's screen", kLimit))
      << last;
  ASSERT_TRUE(GoesOn(session));
  for (const std::string& frame : session.RadioFrames()) {
    EXPECT_TRUE(IsPoll(frame)) << "no command ran";
  }
}

TEST(CtrlL, LeavesAnOpenMenuOpen) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  session.Press(Key::kF7);
  ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(16, 6, 1) == "╔"; }, "the menu", kLimit));
  const size_t clears = Count(session.TerminalBytes(), kClear);
  session.SendKeys("\x0c");
  // The repaint clears first: the menu shows again once its row has come.
  EXPECT_TRUE(session.WaitUntil(
      [&] { return Count(session.TerminalBytes(), kClear) > clears && session.RowText(16, 6, 1) == "╔"; },
      "the repaint, the menu still open", kLimit));
  // The menu's own key still works: F2, encode and decode.
  session.Press(Key::kF2);
  EXPECT_TRUE(session.WaitUntil([&] { return CountFrames(session, 0x0A) == 1; },
                                "CTCSS encode/decode", kLimit));
  EXPECT_TRUE(session.WaitUntil([&] { return session.RowText(16, 6, 1) != "╔"; }, "the menu closed",
                                kLimit));
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

// ESC, a pause, then the rest of F10's sequence, as over a slow link.
void SendF10InTwoParts(Session& session) {
  session.SendKeys("\x1b");
  PumpFor(session, 60ms);
  session.SendKeys("[21~");
}

TEST(EscOverASlowLink, SixtyMillisecondsApartIsStillF10) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  SendF10InTwoParts(session);
  EXPECT_TRUE(session.WaitUntil([&] { return CountFrames(session, kOpCatOn) == 1; }, "CAT on", kLimit));
  ASSERT_TRUE(GoesOn(session));
  EXPECT_TRUE(session.Running());
  EXPECT_EQ(CountFrames(session, kOpCatOff), 0u);
  session.Press(Key::kEsc);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
}

TEST(EscOverASlowLink, WithEscdelayTenTheEscEndsTheProgram) {
  Launch launch;
  launch.environment["ESCDELAY"] = "10";
  Session session(launch);
  ASSERT_TRUE(WaitForFirstPass(session));
  SendF10InTwoParts(session);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
  EXPECT_EQ(CountFrames(session, kOpCatOn), 0u);
  EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpCatOff}); }, "CAT off",
                                kStretch * 5s));
}

TEST(CtrlCKeyed, PttCellShowsRxBesideTheAbortMessage) {
  Session session;
  ASSERT_TRUE(WaitForFirstPass(session));
  ASSERT_TRUE(KeyPtt(session));
  session.Press(Key::kCtrlC);
  EXPECT_EQ(session.WaitForExit(kLimit), 0);
  // A row higher: the line end after the message scrolled the screen.
  EXPECT_TRUE(ShowsInForeground(session, 10, 5, " RX ", kBlue));
  EXPECT_EQ(session.Cell(10, 5).background, kLightGrey);
  EXPECT_EQ(session.RowText(24, 1, 27), "Program terminated by user.");
  EXPECT_TRUE(session.WaitUntil([&] { return EndsWithFrames(session, {kOpPttOff}); }, "PTT off",
                                kStretch * 5s));
  EXPECT_EQ(CountFrames(session, kOpCatOff), 0u);
}

}  // namespace
}  // namespace e2e
