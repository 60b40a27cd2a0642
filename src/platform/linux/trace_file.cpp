#include "platform/linux/trace_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <algorithm>

#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/helper_thread.h"

namespace platform {

namespace {

int64_t RealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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
  return std::unique_ptr<TraceFile>(new TraceFile(path, fd));
}

TraceFile::TraceFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
  writer_ = StartHelperThread("skeldavo-trace", [this] { Run(); });
}

TraceFile::~TraceFile() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  close(fd_);
}

void TraceFile::Write(std::string_view text) {
  std::string line = TraceClock(RealtimeNs());
  line += "  ";
  line += text;
  line += '\n';
  {
    std::lock_guard lock(mutex_);
    if (stop_ || queue_.size() >= kQueueLimit) {
      ++lost_;
      return;
    }
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void TraceFile::Finish(int limit_ms) {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                     [&] { return queue_.empty() && !writing_; });
}

uint64_t TraceFile::Lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

std::string TraceFile::LastError() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

void TraceFile::Run() {
  std::deque<std::string> lines;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopped, and everything written
    lines.swap(queue_);
    writing_ = true;
    lock.unlock();
    std::string block;
    for (const std::string& line : lines) block += line;
    uint64_t lost = 0;
    std::string error;
    std::string_view rest = block;
    while (!rest.empty()) {
      const ssize_t written = write(fd_, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        error = written < 0 ? Reason(errno) : "nothing written";
        break;
      }
    }
    // Every line not written whole is lost, a cut one included.
    size_t unwritten = rest.size();
    for (auto line = lines.rbegin(); line != lines.rend() && unwritten > 0; ++line) {
      ++lost;
      unwritten -= std::min(unwritten, line->size());
    }
    lines.clear();
    lock.lock();
    writing_ = false;
    lost_ += lost;
    if (!error.empty()) last_error_ = error;
    if (queue_.empty()) finished_.notify_all();
  }
  writing_ = false;
  finished_.notify_all();
}

}  // namespace platform
