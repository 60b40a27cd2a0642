#include "platform/linux/trace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>

#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/signal_policy.h"
#include "platform/linux/wall_clock.h"

namespace platform {

namespace {

static_assert(TraceFile::kLineLimit <= PIPE_BUF, "a line must go into the pipe whole");

// What the writer sends back once it has closed the file.
struct Report {
  uint64_t lost;  // lines not written whole
  int error;      // errno of the last write that failed, 0 if none did
};

// The signals that would end the writer or stop it with lines unwritten:
// the terminal's hang-up and its keys reach the whole process group, and
// a file past the size limit is a write error to count.
constexpr int kIgnoredInWriter[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGVTALRM, SIGPROF};

// The writer reads whole lines in chunks of up to this many bytes.
constexpr size_t kChunkBytes = 64 * 1024;

size_t CountLines(const char* bytes, size_t size) {
  return static_cast<size_t>(std::count(bytes, bytes + size, '\n'));
}

// Everything but `keep` closed: the writer may outlive the program, and
// must hold neither its terminal nor the pipes its caller waits on.
void CloseAllBut(int a, int b, int c) {
  int keep[] = {a, b, c};
  std::sort(std::begin(keep), std::end(keep));
  unsigned from = 0;
  for (const int fd : keep) {
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
}

// The writer process: the lines from `lines` into `file` until the pipe's
// end, whole lines only; then it closes the file and tells `report` what it
// lost. Allocates nothing: it is a fork, and may be of a process with
// threads.
[[noreturn]] void RunWriter(int file, int lines, int report) {
  CloseAllBut(file, lines, report);
  prctl(PR_SET_NAME, "skeldavo-trace");
  for (const int number : kIgnoredInWriter) signal(number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Where the whole lines written so far end; a torn line is cut off there.
  const off_t start = lseek(file, 0, SEEK_CUR);
  off_t whole_end = start < 0 ? 0 : start;
  static char chunk[kChunkBytes];
  size_t held = 0;
  Report told{0, 0};
  for (;;) {
    const ssize_t got = read(lines, chunk + held, sizeof chunk - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    const char* last = static_cast<const char*>(memrchr(chunk, '\n', held));
    if (last == nullptr) continue;  // a line comes whole: the rest follows
    const size_t block = static_cast<size_t>(last - chunk) + 1;

    size_t written = 0;
    while (written < block) {
      const ssize_t put = write(file, chunk + written, block - written);
      if (put > 0) {
        written += static_cast<size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        told.error = put < 0 ? errno : ENOSPC;
        break;
      }
    }
    if (written < block) {
      // Every line not written whole is lost, and a torn one taken back.
      const char* whole = static_cast<const char*>(memrchr(chunk, '\n', written));
      const size_t kept = whole == nullptr ? 0 : static_cast<size_t>(whole - chunk) + 1;
      told.lost += CountLines(chunk + kept, block - kept);
      if (kept < written) {
        // Should the cut fail, the next line written still goes over the
        // torn one.
        [[maybe_unused]] const int cut = ftruncate(file, whole_end + static_cast<off_t>(kept));
        lseek(file, whole_end + static_cast<off_t>(kept), SEEK_SET);
      }
      written = kept;
    }
    whole_end += static_cast<off_t>(written);
    held -= block;
    std::memmove(chunk, chunk + block, held);
  }
  // Done means closed: a close that has to wait for the file system is
  // still the writer's time.
  close(file);
  [[maybe_unused]] const ssize_t sent = write(report, &told, sizeof told);
  _exit(0);
}

}  // namespace

std::string TraceClock(int64_t now_ns) {
  const auto seconds = static_cast<time_t>(now_ns / 1'000'000'000);
  const auto ms = static_cast<int>(now_ns / 1'000'000 % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                local.tm_sec, ms);
  return text;
}

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, std::string* error) {
  FileRefusal refusal;
  const int fd = OpenRegularFileToWrite(path, 0644, &refusal);
  if (fd < 0) {
    const bool link = refusal.step == FileRefusal::Step::kNotRegular ? S_ISLNK(refusal.mode)
                                                                     : refusal.error == ELOOP;
    const std::string why = link ? "it is a symbolic link"
                            : refusal.step != FileRefusal::Step::kNotRegular ? Reason(refusal.error)
                            : S_ISDIR(refusal.mode)                        ? "is a directory"
                                                                           : "not a regular file";
    *error = "cannot trace to " + Printable(path) + ": " + why;
    return nullptr;
  }
  // The writer waits for the disk as long as it takes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OnDescriptor(path, fd, error);
}

std::unique_ptr<TraceFile> TraceFile::OnDescriptor(std::string path, int fd, std::string* error) {
  int lines[2];
  int report[2];
  if (pipe2(lines, O_CLOEXEC) != 0) {
    *error = "cannot trace to " + Printable(path) + ": " + Reason(errno);
    close(fd);
    return nullptr;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = "cannot trace to " + Printable(path) + ": " + Reason(errno);
    for (const int end : {fd, lines[0], lines[1]}) close(end);
    return nullptr;
  }
  // Best effort: a smaller pipe loses lines sooner, nothing more.
  fcntl(lines[1], F_SETPIPE_SZ, kQueueBytes);
  fcntl(lines[1], F_SETFL, O_NONBLOCK);
  const pid_t writer = fork();
  if (writer == 0) RunWriter(fd, lines[0], report[1]);
  const int fork_error = errno;
  close(fd);
  close(report[1]);
  if (writer < 0) {
    *error = "cannot trace to " + Printable(path) + ": cannot start its writer: " + Reason(fork_error);
    for (const int end : {lines[0], lines[1], report[0]}) close(end);
    return nullptr;
  }
  return std::unique_ptr<TraceFile>(new TraceFile(std::move(path), writer, lines[1], lines[0], report[0]));
}

TraceFile::TraceFile(std::string path, pid_t writer, int lines, int lines_held, int report)
    : path_(std::move(path)), writer_(writer), lines_(lines), lines_held_(lines_held), report_(report) {}

TraceFile::~TraceFile() {
  Finish(kEndLimitMs);
  close(lines_held_);
  close(report_);
  // A writer that has not reported is left to end on its own.
}

bool TraceFile::WriterDied() {
  if (died_) return true;
  if (reported_) return false;
  // The writer sends its report only once the lines' pipe is closed: the
  // report's pipe ready before then is its end.
  pollfd report{report_, POLLIN, 0};
  if (poll(&report, 1, 0) != 1) return false;
  int status = 0;
  waitpid(writer_, &status, 0);
  WriterGone(status);
  return true;
}

void TraceFile::WriterGone(int status) {
  died_ = true;
  if (WIFSIGNALED(status)) {
    const std::string name = SignalName(WTERMSIG(status));
    death_ = !name.empty() ? "killed by " + name
                           : "killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    death_ = "ended";
  }
  // What it had not read yet will never be written.
  fcntl(lines_held_, F_SETFL, O_NONBLOCK);
  static char left[kChunkBytes];
  ssize_t got;
  while ((got = read(lines_held_, left, sizeof left)) > 0) lost_ += CountLines(left, static_cast<size_t>(got));
}

void TraceFile::Write(std::string_view text) {
  std::string line = TraceClock(RealtimeNs());
  line += "  ";
  line += text;
  if (line.size() >= kLineLimit) line.resize(kLineLimit - 1);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (WriterDied()) {
    ++lost_;
    return;
  }
  for (;;) {
    const ssize_t written = lines_ < 0 ? -1 : write(lines_, line.data(), line.size());
    if (written < 0 && errno == EINTR && lines_ >= 0) continue;
    // A pipe takes a line this short whole, or not at all (full).
    if (written != static_cast<ssize_t>(line.size())) ++lost_;
    return;
  }
}

bool TraceFile::Finish(int limit_ms) {
  std::lock_guard lock(mutex_);
  if (finished_) return reported_;
  finished_ = true;
  if (WriterDied()) {
    close(lines_);
    lines_ = -1;
    return false;
  }
  close(lines_);  // the writer's end of input
  lines_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  Report told{};
  size_t got = 0;
  while (got < sizeof told) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;  // still writing, or waiting for the disk
    pollfd ready{report_, POLLIN, 0};
    const int polled =
        poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    if (polled <= 0) continue;
    const ssize_t read_now = read(report_, reinterpret_cast<char*>(&told) + got, sizeof told - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) {  // the writer died before it reported
      int status = 0;
      waitpid(writer_, &status, 0);
      WriterGone(status);
      return false;
    }
    got += static_cast<size_t>(read_now);
  }
  // It ends right after its report.
  waitpid(writer_, nullptr, 0);
  reported_ = true;
  lost_ += told.lost;
  if (told.error != 0) last_error_ = Reason(told.error);
  return true;
}

std::string TraceFile::FinishAndTell(int limit_ms) {
  const bool finished = Finish(limit_ms);
  const uint64_t lost = Lost();
  const std::string lost_lines = std::to_string(lost) + (lost == 1 ? " line" : " lines");
  bool died = false;
  std::string death;
  {
    std::lock_guard lock(mutex_);
    died = died_;
    death = death_;
  }
  if (died) {
    return "the trace is incomplete: its writer died (" + death + ")" +
           (lost == 0 ? "" : ", and " + lost_lines + " were lost");
  }
  if (!finished) {
    const std::string limit = limit_ms % 1000 == 0 ? std::to_string(limit_ms / 1000) + " s"
                                                   : std::to_string(limit_ms) + " ms";
    return "the trace may be incomplete: its writer was still busy with " + Printable(path_) +
           " after " + limit + (lost == 0 ? "" : ", and " + lost_lines + " were lost");
  }
  if (lost == 0) return "";
  const std::string why = LastError();
  return "the trace lost " + lost_lines +
         (why.empty() ? " (it could not keep up)" : " (" + Printable(path_) + ": " + why + ")");
}

uint64_t TraceFile::Lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

std::string TraceFile::LastError() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

}  // namespace platform
