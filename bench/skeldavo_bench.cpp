// Measures the real skeldavo against its speed and footprint goals. The
// bench plays both sides: the terminal (a pseudo-terminal whose output it
// counts) and the radio (a second pseudo-terminal whose frames it times and
// answers). It prints one table, each figure beside its goal, and exits 0
// when every goal is met, 1 when one is missed (2 for a usage error).
//
//   skeldavo-bench [--quick] [--goal NAME=VALUE]... PATH-TO-SKELDAVO
//   skeldavo-bench --soak SECONDS PATH-TO-SKELDAVO
//
// --quick shortens the idle phase, for a try. It judges every goal but the
// drift: a tenth of its passes is a single period, whose noise is not drift.
// --goal moves one goal's limit (--help lists the names and limits), for instance
// idle-cpu=0 to see that a missed goal fails the bench; a goal moved is judged
// in a --quick run too.
// --soak runs idle passes for SECONDS with the radio answering and reports
// resident memory, open descriptors and the pass period over each tenth of
// the run, then the first tenth against the last: nothing may grow or drift.
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/descriptors.h"
#include "testkit/launch.h"
#include "testkit/process_stats.h"
#include "testkit/radio_opcodes.h"
#include "testkit/wait.h"
#include "testkit/xterm_keys.h"

namespace {

using testkit::kOpCatOff;
using testkit::kOpCatOn;
using testkit::kOpReadSMeter;
using testkit::kOpReadSquelch;
const std::string kF10(testkit::xterm::kF10);
const std::string kEsc(testkit::xterm::kEsc);
const std::string kBottomRightCorner = "\xe2\x95\x9d";  // the frame's last character

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
  return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double Spread(const std::vector<double>& v) {
  if (v.size() < 2) return NAN;
  const double m = Mean(v);
  double sum = 0;
  for (double x : v) sum += (x - m) * (x - m);
  return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// How the terminal takes colours, as TERM and COLORTERM tell the program:
// xterm-256color's 256 colours, plain xterm's 16, or 24 bits.
enum class ColourForm { k256, k16, kRgb };

// One skeldavo on two pseudo-terminals.
class Session {
 public:
  Session(const std::string& binary, bool full_rewrite, std::vector<std::string> args = {},
          ColourForm colours = ColourForm::k256) {
    std::string why;
    const std::optional<testkit::PseudoTerminal> radio = testkit::OpenPseudoTerminal(&why);
    if (!radio) Fail(why);
    radio_ = radio->master;
    testkit::Program program;
    program.argv = {binary};
    program.argv.insert(program.argv.end(), args.begin(), args.end());
    program.environment = testkit::OwnEnvironment();
    program.environment["SKELDAVO_PORT"] = radio->path;
    program.environment["TERM"] = colours == ColourForm::k16 ? "xterm" : "xterm-256color";
    program.environment.erase("COLORTERM");
    if (colours == ColourForm::kRgb) program.environment["COLORTERM"] = "truecolor";
    program.environment["LC_ALL"] = "C.UTF-8";
    if (full_rewrite) program.environment["SKELDAVO_RENDER"] = "full";
    // Only the terminal, as from a shell: descriptors counted in the program
    // are its own, and what it writes to standard error is counted too.
    program.stderr_on_pipe = false;
    started_ = Now();
    const testkit::Started started = testkit::Start(program, &why);
    close(radio->slave);
    if (started.pid < 0) Fail(why);
    pid_ = started.pid;
    terminal_ = started.output_fd;
  }

  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      testkit::Reap(pid_, true);
    }
    close(terminal_);
    close(radio_);
  }

  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "skeldavo-bench: %s\n", why.c_str());
    std::exit(1);
  }
  [[noreturn]] static void FailWithErrno(const char* what) {
    Fail(std::string(what) + ": " + std::strerror(errno));
  }

  pid_t Pid() const { return pid_; }
  double Started() const { return started_; }

  // What the radio answers to the two reads.
  uint8_t squelch_answer = 0x00;
  std::function<uint8_t()> smeter_answer = [] { return uint8_t{0x64}; };

  // Frames seen, with the time their first byte arrived.
  struct Frame {
    double first_byte_at;
    double last_byte_at;
    uint8_t bytes[5];
  };
  std::vector<Frame> frames;
  std::string terminal_output;
  uint64_t terminal_bytes = 0;

  // Pumps both lines until `done` holds or `seconds` pass.
  bool PumpUntil(const std::function<bool()>& done, double seconds) {
    static constexpr std::chrono::milliseconds kLookAgain{50};  // for conditions on the clock
    const auto pump = [this](testkit::Clock::duration most) {
      pollfd fds[2] = {{terminal_, POLLIN, 0}, {radio_, POLLIN, 0}};
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<testkit::Clock::duration>(most, kLookAgain));
      poll(fds, 2, static_cast<int>(wait.count()));
      ReadTerminal();
      ReadRadio();
    };
    return testkit::PumpUntil(
        done, pump,
        std::chrono::duration_cast<testkit::Clock::duration>(std::chrono::duration<double>(seconds)));
  }

  void Type(const std::string& keys) {
    if (write(terminal_, keys.data(), keys.size()) < 0) FailWithErrno("write to the terminal");
  }

  // Types `keys` however long, as fast as the terminal takes them, pumping
  // both lines meanwhile. False if they did not all go in `seconds`.
  bool TypeAll(const std::string& keys, double seconds) {
    const double deadline = Now() + seconds;
    size_t sent = 0;
    while (sent < keys.size()) {
      if (Now() > deadline) return false;
      const ssize_t n = write(terminal_, keys.data() + sent, keys.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        FailWithErrno("write to the terminal");
      }
      pollfd fds[3] = {{terminal_, POLLOUT, 0}, {terminal_, POLLIN, 0}, {radio_, POLLIN, 0}};
      poll(fds, 3, 50);
      ReadTerminal();
      ReadRadio();
    }
    return true;
  }

  // Whether the program is still running (it has not ended by itself).
  bool Alive() {
    if (pid_ <= 0) return false;
    if (!testkit::Reap(pid_, false)) return true;
    pid_ = -1;
    return false;
  }

  // The exit status, 128 + the signal, or -1 when it does not end in time.
  int WaitExit(double seconds) {
    if (pid_ <= 0) return -1;
    std::optional<int> status;
    if (!PumpUntil([&] { return (status = testkit::Reap(pid_, false)).has_value(); }, seconds)) {
      return -1;
    }
    pid_ = -1;
    return *status;
  }

  size_t CountFrames(uint8_t opcode) const {
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(),
                                             [&](const Frame& f) { return f.bytes[4] == opcode; }));
  }

 private:
  void ReadTerminal() {
    std::string bytes;
    testkit::ReadAvailable(terminal_, bytes);
    terminal_bytes += bytes.size();
    if (terminal_output.size() < kTerminalOutputKept) terminal_output += bytes;
  }

  void ReadRadio() {
    uint8_t buffer[256];
    for (;;) {
      const ssize_t n = read(radio_, buffer, sizeof buffer);
      if (n <= 0) return;
      const double at = Now();
      for (ssize_t i = 0; i < n; ++i) {
        if (partial_.empty()) partial_at_ = at;
        partial_.push_back(buffer[i]);
        if (partial_.size() == 5) {
          Frame f{partial_at_, at, {}};
          std::copy(partial_.begin(), partial_.end(), f.bytes);
          frames.push_back(f);
          partial_.clear();
          Answer(f.bytes[4]);
        }
      }
    }
  }

  void Answer(uint8_t opcode) {
    uint8_t answer;
    if (opcode == kOpReadSquelch) {
      answer = squelch_answer;
    } else if (opcode == kOpReadSMeter) {
      answer = smeter_answer();
    } else {
      return;
    }
    if (write(radio_, &answer, 1) < 0) FailWithErrno("write to the radio line");
  }

  static constexpr size_t kTerminalOutputKept = 1u << 20;  // enough for the start-up screen

  pid_t pid_ = -1;
  int terminal_ = -1;
  int radio_ = -1;
  double started_ = 0;
  std::vector<uint8_t> partial_;
  double partial_at_ = 0;
};

// A process that waits the program's pauses by spinning, as the PC's pause
// loop did: for `seconds`, passes of two 400 ms waits.
pid_t StartSpinner(double seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    const double end = Now() + seconds;
    while (Now() < end) {
      for (int pause = 0; pause < 2; ++pause) {
        const double until = Now() + 0.4;
        while (Now() < until) {
        }
      }
    }
    _exit(0);
  }
  return pid;
}

struct Row {
  std::string what;
  std::string figure;
  std::string goal;
  bool met;
};

// A goal of the measuring run: a figure against a limit that --goal can move.
struct Goal {
  const char* name;
  double limit;  // NAN: measured in the same run (see its meaning)
  const char* meaning;
  bool judged_when_quick;
  bool moved = false;
};

Goal goals[] = {
    // Below, not at most: CPU time comes in clock ticks, and a short run often
    // measures none, which a limit of 0 must still refuse.
    {"idle-cpu", 0.3, "idle CPU, % of one core, less than", true},
    {"idle-bytes", 48, "terminal bytes of any idle pass, only the clocks changing, at most", true},
    {"moving-bytes", NAN,
     "terminal bytes per idle pass, S-meter moving, fewer than\n"
     "                          (by default: what rewriting every written cell sends)",
     true},
    {"period", 2, "idle pass period, % off 800 ms, at most", true},
    {"drift", 1, "pass period drift, first to last tenth, ms, less than", false},
    {"dispatch", 2, "dispatch delay, ms, less than", true},
    {"startup", 20, "start-up to the full screen, ms, less than", true},
    {"memory", 4096, "peak resident memory, KiB, less than", true},
    {"hostile-input", 0.5, "CPU for 2 MB of an escape sequence that never ends, s, less than", true},
};

Goal& FindGoal(const std::string& name) {
  for (Goal& goal : goals) {
    if (name == goal.name) return goal;
  }
  std::abort();  // only called with the names above
}

// Takes NAME=VALUE; false when the name is unknown or the value no number.
bool MoveGoal(const std::string& assignment) {
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = assignment.substr(0, equals);
  const std::string value = assignment.substr(equals + 1);
  char* end = nullptr;
  const double limit = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(limit)) return false;
  for (Goal& goal : goals) {
    if (name == goal.name) {
      goal.limit = limit;
      goal.moved = true;
      return true;
    }
  }
  return false;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Terminal bytes of each idle pass among the last `passes` (a pass runs from
// one Read squelch to the next), with the S-meter answers given.
std::vector<double> BytesPerPass(Session& s, int passes) {
  std::vector<double> bytes;
  for (int i = 0; i < passes; ++i) {
    const size_t squelches = s.CountFrames(kOpReadSquelch);
    const uint64_t before = s.terminal_bytes;
    if (!s.PumpUntil([&] { return s.CountFrames(kOpReadSquelch) > squelches; }, 5)) break;
    bytes.push_back(static_cast<double>(s.terminal_bytes - before));
  }
  return bytes;
}

// Idle pass periods, ms: between the Read squelch frames whose first byte
// came from `from` on and before `until`.
std::vector<double> PassPeriods(const Session& s, double from, double until = INFINITY) {
  std::vector<double> periods;
  double previous = NAN;
  for (const auto& f : s.frames) {
    if (f.bytes[4] != kOpReadSquelch || f.first_byte_at < from) continue;
    if (f.first_byte_at >= until) break;
    if (!std::isnan(previous)) periods.push_back((f.first_byte_at - previous) * 1000);
    previous = f.first_byte_at;
  }
  return periods;
}

// "800.01, 0.25 over 99 passes": pass periods' mean and spread.
std::string PeriodFigure(const std::vector<double>& periods) {
  return Format("%.2f", Mean(periods)) + ", " + Format("%.2f", Spread(periods)) + " over " +
         std::to_string(periods.size()) + " passes";
}

// --- The soak ----------------------------------------------------------------

// One tenth of a soak.
struct SoakSlice {
  double ended_after;  // seconds since the soak began
  long resident_kib;
  int descriptors;
  std::vector<double> periods;  // ms, between the Read squelch frames in it
  double cpu_percent;
};

int Soak(const std::string& binary, double seconds) {
  Session s(binary, false);
  // A radio that moves: the S-meter walks over its scale and the squelch
  // opens and closes, so that every pass redraws something.
  uint8_t level = 48;
  unsigned answers = 0;
  s.smeter_answer = [&] {
    if (++answers % 8 == 0) s.squelch_answer = s.squelch_answer == 0x80 ? 0x00 : 0x80;
    return level = static_cast<uint8_t>(48 + (level + 37) % 125);
  };
  if (!s.PumpUntil([&] { return s.CountFrames(kOpReadSquelch) >= 3; }, 10)) {
    std::fprintf(stderr, "skeldavo-bench: the program did not start its passes\n");
    return 1;
  }
  std::printf("soak: %.0f s of idle passes, the radio answering\n\n", seconds);
  std::printf("%10s %14s %12s %8s %28s %8s\n", "elapsed s", "resident KiB", "descriptors", "passes",
              "pass period ms (mean, spread)", "CPU %");
  std::fflush(stdout);

  constexpr int kSlices = 10;
  std::vector<SoakSlice> slices;
  const double started = Now();
  for (int i = 1; i <= kSlices; ++i) {
    const double slice_started = Now();
    const double cpu_before = testkit::CpuSeconds(s.Pid());
    const double slice_end = started + seconds * i / kSlices;
    s.PumpUntil([&] { return Now() >= slice_end; }, slice_end - Now() + 1);
    if (!s.Alive()) {
      std::fprintf(stderr, "skeldavo-bench: the program ended during the soak\n");
      return 1;
    }
    SoakSlice slice{Now() - started, testkit::StatusKib(s.Pid(), "VmRSS"), testkit::OpenDescriptors(s.Pid()),
                    PassPeriods(s, slice_started, slice_end), 0};
    slice.cpu_percent = (testkit::CpuSeconds(s.Pid()) - cpu_before) / (Now() - slice_started) * 100;
    std::printf("%10.1f %14ld %12d %8zu %20.2f, %6.2f %8.3f\n", slice.ended_after,
                slice.resident_kib, slice.descriptors, slice.periods.size() + 1,
                Mean(slice.periods), Spread(slice.periods), slice.cpu_percent);
    std::fflush(stdout);
    slices.push_back(std::move(slice));
  }
  s.Type(kEsc);
  const int status = s.WaitExit(5);

  const SoakSlice& first = slices.front();
  const SoakSlice& last = slices.back();
  const long grown = last.resident_kib - first.resident_kib;
  const double drift = Mean(last.periods) - Mean(first.periods);
  std::vector<Row> rows = {
      {"resident memory, KiB (first tenth -> last)",
       std::to_string(first.resident_kib) + " -> " + std::to_string(last.resident_kib) + " (" +
           Format("%+.0f", static_cast<double>(grown)) + ")",
       "no growth (< 64)", first.resident_kib > 0 && grown < 64},
      {"open descriptors (first tenth -> last)",
       std::to_string(first.descriptors) + " -> " + std::to_string(last.descriptors), "no growth",
       first.descriptors > 0 && last.descriptors <= first.descriptors},
      {"pass period, ms (first tenth -> last)",
       Format("%.2f", Mean(first.periods)) + " -> " + Format("%.2f", Mean(last.periods)) + " (" +
           Format("%+.2f", drift) + ")",
       "no drift (|drift| < 1)", std::fabs(drift) < 1},
      {"exit status after Esc", std::to_string(status), "0", status == 0},
  };
  std::printf("\n%-44s %-32s %-24s %s\n", "measure", "figure", "goal", "met");
  bool all_met = true;
  for (const Row& row : rows) {
    std::printf("%-44s %-32s %-24s %s\n", row.what.c_str(), row.figure.c_str(), row.goal.c_str(),
                row.met ? "yes" : "NO");
    all_met = all_met && row.met;
  }
  return all_met ? 0 : 1;
}

}  // namespace

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: skeldavo-bench [--quick] [--goal NAME=VALUE]... PATH-TO-SKELDAVO\n"
               "       skeldavo-bench --soak SECONDS PATH-TO-SKELDAVO\n"
               "Exits 0 when every goal is met, 1 when one is missed. --quick judges all\n"
               "but the drift. --goal moves one goal's limit (a goal moved is judged in a\n"
               "--quick run too); the goals and their limits:\n");
  for (const Goal& goal : goals) {
    const std::string limit = std::isnan(goal.limit) ? "-" : Format("%g", goal.limit);
    std::fprintf(to, "  %-14s %7s  %s\n", goal.name, limit.c_str(), goal.meaning);
  }
}

int main(int argc, char** argv) {
  bool quick = false;
  bool soak = false;
  bool goal_moved = false;
  double soak_seconds = 0;
  std::string binary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--soak") == 0 && i + 1 < argc) {
      soak = true;
      soak_seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--goal") == 0 && i + 1 < argc) {
      if (!MoveGoal(argv[++i])) {
        std::fprintf(stderr, "skeldavo-bench: --goal %s: not NAME=NUMBER with a NAME below\n", argv[i]);
        Usage(stderr);
        return 2;
      }
      goal_moved = true;
    } else {
      binary = argv[i];
    }
  }
  // The soak's goals are its own (no growth, no drift): --goal does not move them.
  if (binary.empty() || (soak && !(soak_seconds > 0)) || (soak && goal_moved)) {
    Usage(stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (soak) return Soak(binary, soak_seconds);
  const int idle_passes = quick ? 20 : 100;
  std::vector<Row> rows;

  // Start-up: exec to the whole start-up screen, median of 10.
  std::vector<double> startups;
  for (int run = 0; run < 10; ++run) {
    Session s(binary, false);
    const bool drawn = s.PumpUntil(
        [&] { return s.terminal_output.find(kBottomRightCorner) != std::string::npos; }, 5);
    if (drawn) startups.push_back((Now() - s.Started()) * 1000);
    s.Type(kEsc);
    s.WaitExit(5);
  }

  // The idle phase, the S-meter moving, and F10 dispatches, on one process.
  Session s(binary, false);
  s.PumpUntil([&] { return s.CountFrames(kOpReadSquelch) >= 3; }, 10);
  const pid_t spinner = StartSpinner(quick ? 10 : 30);
  const double cpu_before = testkit::CpuSeconds(s.Pid());
  const double idle_started = Now();
  std::vector<double> quiet_bytes = BytesPerPass(s, idle_passes);
  const double idle_seconds = Now() - idle_started;
  const double idle_cpu = (testkit::CpuSeconds(s.Pid()) - cpu_before) / idle_seconds * 100;
  rusage spin_usage{};
  int spin_status = 0;
  wait4(spinner, &spin_status, 0, &spin_usage);
  const double spin_cpu =
      (static_cast<double>(spin_usage.ru_utime.tv_sec + spin_usage.ru_stime.tv_sec) +
       static_cast<double>(spin_usage.ru_utime.tv_usec + spin_usage.ru_stime.tv_usec) * 1e-6) /
      (quick ? 10 : 30) * 100;

  const std::vector<double> periods = PassPeriods(s, idle_started);
  const size_t tenth = std::max<size_t>(periods.size() / 10, 1);
  const double early = Mean(std::vector<double>(periods.begin(), periods.begin() + static_cast<long>(tenth)));
  const double late = Mean(std::vector<double>(periods.end() - static_cast<long>(tenth), periods.end()));

  uint8_t level = 48;
  s.smeter_answer = [&] { return level = static_cast<uint8_t>(48 + (level + 37) % 125); };
  BytesPerPass(s, 1);  // the answer to the first request is still the old one
  std::vector<double> moving_bytes = BytesPerPass(s, 10);
  s.smeter_answer = [] { return uint8_t{0x64}; };

  // Dispatch: F10 typed during a pass; from the end of the S-meter pause to
  // the first byte of the CAT frame.
  std::vector<double> dispatch;
  for (int i = 0; i < 20; ++i) {
    const size_t smeters = s.CountFrames(kOpReadSMeter);
    if (!s.PumpUntil([&] { return s.CountFrames(kOpReadSMeter) > smeters; }, 5)) break;
    double smeter_at = 0;
    for (const auto& f : s.frames) {
      if (f.bytes[4] == kOpReadSMeter) smeter_at = f.last_byte_at;
    }
    s.Type(kF10);
    const uint8_t expected = (i % 2 == 0) ? kOpCatOn : kOpCatOff;
    const size_t before = s.frames.size();
    const bool sent = s.PumpUntil(
        [&] {
          for (size_t k = before; k < s.frames.size(); ++k) {
            if (s.frames[k].bytes[4] == expected) return true;
          }
          return false;
        },
        5);
    if (!sent) break;
    for (size_t k = before; k < s.frames.size(); ++k) {
      if (s.frames[k].bytes[4] == expected) {
        dispatch.push_back((s.frames[k].first_byte_at - (smeter_at + 0.4)) * 1000);
        break;
      }
    }
  }
  const long peak_kib = testkit::StatusKib(s.Pid(), "VmHWM");
  s.Type(kEsc);
  s.WaitExit(5);

  // The same passes through a renderer that rewrites every written cell.
  Session full(binary, true);
  full.PumpUntil([&] { return full.CountFrames(kOpReadSquelch) >= 3; }, 10);
  std::vector<double> full_quiet = BytesPerPass(full, 10);
  uint8_t full_level = 48;
  full.smeter_answer = [&] {
    return full_level = static_cast<uint8_t>(48 + (full_level + 37) % 125);
  };
  BytesPerPass(full, 1);
  std::vector<double> full_moving = BytesPerPass(full, 10);
  full.Type(kEsc);
  full.WaitExit(5);

  // Quiet passes in the other two colour forms (the passes above are in
  // xterm-256color's 256 colours).
  const auto quiet_in = [&](ColourForm form) {
    Session c(binary, false, {}, form);
    c.PumpUntil([&] { return c.CountFrames(kOpReadSquelch) >= 3; }, 10);
    std::vector<double> bytes = BytesPerPass(c, quick ? 10 : 30);
    c.Type(kEsc);
    c.WaitExit(5);
    return bytes;
  };
  const std::vector<double> quiet_16 = quiet_in(ColourForm::k16);
  const std::vector<double> quiet_rgb = quiet_in(ColourForm::kRgb);

  // A terminal (or someone at it) sending an escape sequence that never
  // ends: ESC [ and 2 MB of digits, then F10. The key decoder swallows the
  // sequence as it comes; the CPU the program spends from the first byte
  // to the CAT on frame that F10 sends.
  Session hostile(binary, false);
  hostile.PumpUntil([&] { return hostile.CountFrames(kOpReadSquelch) >= 2; }, 10);
  const double hostile_cpu_before = testkit::CpuSeconds(hostile.Pid());
  const bool swallowed = hostile.TypeAll("\x1b[" + std::string(2 << 20, '1'), 60);
  hostile.Type(kF10);
  const bool answered = swallowed && hostile.PumpUntil([&] { return hostile.CountFrames(kOpCatOn) >= 1; }, 10);
  const double hostile_cpu = testkit::CpuSeconds(hostile.Pid()) - hostile_cpu_before;
  hostile.Type(kEsc);
  hostile.WaitExit(5);

  // The same idle passes with a trace written: to a file in /tmp, and to a
  // disk that is full from the start, where every line is lost.
  struct Traced {
    bool measured = false;
    double cpu = NAN;
    std::vector<double> periods;
  };
  const auto traced_passes = [&](const std::string& trace, int passes) {
    Traced traced;
    Session t(binary, false, {"--trace", trace});
    if (!t.PumpUntil([&] { return t.CountFrames(kOpReadSquelch) >= 3; }, 10)) return traced;
    // The trace's writer is a process of its own: its CPU counts as well.
    const auto cpu = [&] {
      double seconds = testkit::CpuSeconds(t.Pid());
      for (const pid_t child : testkit::ChildProcesses(t.Pid())) seconds += testkit::CpuSeconds(child);
      return seconds;
    };
    const double before = cpu();
    const double started = Now();
    BytesPerPass(t, passes);
    traced.cpu = (cpu() - before) / (Now() - started) * 100;
    traced.periods = PassPeriods(t, started);
    t.Type(kEsc);
    t.WaitExit(5);
    traced.measured = !traced.periods.empty();
    return traced;
  };
  char scratch[] = "/tmp/skeldavo-bench-XXXXXX";
  const std::string dir = mkdtemp(scratch) != nullptr ? scratch : "/tmp";
  const Traced traced = traced_passes(dir + "/trace", quick ? 10 : 40);
  const std::string disk = dir + "/full";
  mkdir(disk.c_str(), 0755);
  bool full_disk = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") == 0;
  Traced on_full_disk;
  if (full_disk) {
    {
      std::ofstream filler(disk + "/filler");
      const std::string block(1024, 'x');
      for (int i = 0; i < 64 && filler.good(); ++i) filler << block << std::flush;
    }
    on_full_disk = traced_passes(disk + "/trace", quick ? 10 : 20);
    umount2(disk.c_str(), MNT_DETACH);
  }
  std::remove((dir + "/trace").c_str());
  rmdir(disk.c_str());
  rmdir(dir.c_str());

  const double period = Mean(periods);
  // Each row with the goal it is judged against; a --quick run does not
  // judge what it is too short to measure, unless that goal was moved.
  std::vector<const Goal*> row_goals;
  const auto add = [&](const char* name, std::string what, std::string figure, std::string goal_text,
                       const std::function<bool(double)>& met) {
    const Goal& goal = FindGoal(name);
    rows.push_back({std::move(what), std::move(figure), std::move(goal_text), met(goal.limit)});
    row_goals.push_back(&goal);
  };
  const auto limit_text = [](const char* name) { return Format("%g", FindGoal(name).limit); };
  const double quiet_max =
      quiet_bytes.empty() ? NAN : *std::max_element(quiet_bytes.begin(), quiet_bytes.end());
  add("idle-cpu", "idle CPU, % of one core",
      Format("%.3f", idle_cpu) + " (spinning pauses: " + Format("%.1f", spin_cpu) + ", " +
          Format("%.0fx", spin_cpu / std::max(idle_cpu, 1e-3)) + ")",
      "< " + limit_text("idle-cpu"), [&](double limit) { return idle_cpu < limit; });
  add("idle-bytes", "terminal bytes per idle pass, clocks only, 256 colours",
      Format("%.1f", Mean(quiet_bytes)) + " (max " + Format("%.0f", quiet_max) +
          "; every written cell: " + Format("%.0f", Mean(full_quiet)) + ")",
      "<= " + limit_text("idle-bytes"), [&](double limit) { return quiet_max <= limit; });
  for (const auto& [form, bytes] : {std::pair{"16 colours", &quiet_16}, std::pair{"24-bit", &quiet_rgb}}) {
    const double most = bytes->empty() ? NAN : *std::max_element(bytes->begin(), bytes->end());
    add("idle-bytes", std::string("the same, ") + form,
        Format("%.1f", Mean(*bytes)) + " (max " + Format("%.0f", most) + ")",
        "<= " + limit_text("idle-bytes"), [most](double limit) { return most <= limit; });
  }
  const bool moving_by_cells = std::isnan(FindGoal("moving-bytes").limit);
  add("moving-bytes", "terminal bytes per idle pass, S-meter moving",
      Format("%.1f", Mean(moving_bytes)) + " (every written cell: " + Format("%.0f", Mean(full_moving)) + ")",
      moving_by_cells ? "fewer than every cell" : "< " + limit_text("moving-bytes"), [&](double limit) {
        return Mean(moving_bytes) < (moving_by_cells ? Mean(full_moving) : limit);
      });
  const double tolerance_ms = 800 * FindGoal("period").limit / 100;
  add("period", "idle pass period, ms (mean, spread)",
      PeriodFigure(periods),
      "800 +- " + limit_text("period") + "% (" + Format("%g", 800 - tolerance_ms) + "-" +
          Format("%g", 800 + tolerance_ms) + ")",
      [&](double) { return std::fabs(period - 800) <= tolerance_ms; });
  const auto traced_period = [&](const Traced& t) { return t.measured ? Mean(t.periods) : NAN; };
  add("idle-cpu", "idle CPU with --trace, % of one core",
      traced.measured ? Format("%.3f", traced.cpu) : std::string("not measured"),
      "< " + limit_text("idle-cpu"), [&](double limit) { return traced.cpu < limit; });
  add("period", "idle pass period with --trace, ms (mean, spread)",
      traced.measured ? PeriodFigure(traced.periods) : std::string("not measured"),
      "800 +- " + limit_text("period") + "%",
      [&](double) { return std::fabs(traced_period(traced) - 800) <= tolerance_ms; });
  add("period", "idle pass period, the trace's disk full, ms",
      on_full_disk.measured ? PeriodFigure(on_full_disk.periods)
      : full_disk           ? std::string("not measured")
                            : std::string("not measured: cannot mount a tmpfs here"),
      "800 +- " + limit_text("period") + "%", [&](double) {
        return !full_disk || std::fabs(traced_period(on_full_disk) - 800) <= tolerance_ms;
      });
  add("drift", "pass period drift, first to last tenth, ms", Format("%+.2f", late - early),
      "none (|drift| < " + limit_text("drift") + ")",
      [&](double limit) { return std::fabs(late - early) < limit; });
  add("dispatch", "dispatch delay, ms (median of " + std::to_string(dispatch.size()) + ")",
      Format("%.3f", Median(dispatch)), "< " + limit_text("dispatch"),
      [&](double limit) { return Median(dispatch) < limit; });
  add("startup", "start-up to full screen, ms (median of " + std::to_string(startups.size()) + ")",
      Format("%.2f", Median(startups)), "< " + limit_text("startup"),
      [&](double limit) { return Median(startups) < limit; });
  add("memory", "peak resident memory, KiB", std::to_string(peak_kib), "< " + limit_text("memory"),
      [&](double limit) { return peak_kib > 0 && static_cast<double>(peak_kib) < limit; });
  add("hostile-input", "CPU for 2 MB of unterminated CSI, s",
      answered ? Format("%.3f", hostile_cpu) + " (then F10 taken)" : std::string("no answer to F10 after it"),
      "< " + limit_text("hostile-input"),
      [&](double limit) { return answered && hostile_cpu < limit; });

  std::printf("%-48s %-52s %-22s %s\n", "measure", "figure", "goal", "met");
  std::string missed;
  std::string unjudged;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Goal& goal = *row_goals[i];
    const bool judged = !quick || goal.judged_when_quick || goal.moved;
    std::printf("%-48s %-52s %-22s %s\n", row.what.c_str(), row.figure.c_str(), row.goal.c_str(),
                !judged ? (row.met ? "(yes)" : "(no)") : row.met ? "yes" : "NO");
    if (!judged) {
      unjudged += std::string(unjudged.empty() ? "" : ", ") + goal.name;
    } else if (!row.met && (", " + missed + ", ").find(std::string(", ") + goal.name + ", ") ==
                               std::string::npos) {
      missed += std::string(missed.empty() ? "" : ", ") + goal.name;  // each goal once
    }
  }
  if (!unjudged.empty()) {
    std::printf("not judged in a --quick run (too few passes): %s\n", unjudged.c_str());
  }
  if (!missed.empty()) {
    std::printf("skeldavo-bench: goals missed: %s\n", missed.c_str());
    return 1;
  }
  std::printf("skeldavo-bench: every goal %s\n", unjudged.empty() ? "met" : "judged is met");
  return 0;
}
