// The trace file: one line per event, each after the local time with
// milliseconds, written by a thread of its own so that the program never
// waits for the disk. A trace that cannot keep up (or whose disk is full)
// loses lines and counts them; it never holds the program up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class TraceFile {
 public:
  // Lines waiting for the writer at most; a line beyond them is lost.
  static constexpr size_t kQueueLimit = 4096;

  // Creates or empties `path` for the trace. Refused, with one line in
  // `error`, when it cannot be opened or is not a regular file (a symbolic
  // link, a FIFO, a device).
  static std::unique_ptr<TraceFile> Open(const std::string& path, std::string* error);
  // Writes what is still queued, for a bounded time, and ends the writer.
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Queues `text` as one line, after the time of the call. Never waits.
  void Write(std::string_view text);
  // Waits, at most `limit_ms`, until every queued line is written or lost.
  void Finish(int limit_ms);

  const std::string& Path() const { return path_; }
  // Lines lost so far, and why the last write failed (empty if none did).
  uint64_t Lost() const;
  std::string LastError() const;

 private:
  TraceFile(std::string path, int fd);
  void Run();

  const std::string path_;
  const int fd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;      // lines queued, or the end
  std::condition_variable finished_;  // the queue has been written
  std::deque<std::string> queue_;
  bool writing_ = false;  // the writer holds lines taken from the queue
  bool stop_ = false;
  uint64_t lost_ = 0;
  std::string last_error_;
  std::thread writer_;
};

// "14:05:09.250": the local time of `now_ns` (CLOCK_REALTIME, nanoseconds).
std::string TraceClock(int64_t now_ns);

}  // namespace platform
