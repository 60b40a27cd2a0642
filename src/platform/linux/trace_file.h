// The trace file: one line per event, each after the local time with
// milliseconds. The lines go through a pipe to a writer process of its own,
// so that the program never waits for the disk, not even to end: a thread
// caught in a write to a frozen file system cannot be killed, and the
// process would linger until it thawed. A trace that cannot keep up (or
// whose disk is full) loses lines and counts them; it never holds the
// program up, and it holds whole lines only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class TraceFile {
 public:
  // The longest line, its line end included: a write of up to this many
  // bytes into a pipe is whole or not at all. A longer one is cut.
  static constexpr size_t kLineLimit = 4096;
  // What the pipe to the writer holds, asked for (a few thousand lines);
  // a line that does not fit is lost.
  static constexpr int kQueueBytes = 256 * 1024;

  // Creates or empties `path` for the trace and starts its writer. Refused,
  // with one line in `error`, when it cannot be opened or is not a regular
  // file (a symbolic link, a FIFO, a device), or the writer cannot start.
  static std::unique_ptr<TraceFile> Open(const std::string& path, std::string* error);
  // The trace named `path` on `fd`, open to write, which it takes over. For
  // the tests: a pipe that nobody reads stands for a frozen file system.
  static std::unique_ptr<TraceFile> OnDescriptor(std::string path, int fd, std::string* error);
  // Finishes the trace, if that was not done, with kEndLimitMs.
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // How long the end gives the writer by default.
  static constexpr int kEndLimitMs = 1000;

  // Queues `text` as one line, after the time of the call. Never waits.
  // From any thread.
  void Write(std::string_view text);
  // Ends the trace (a line written after it is lost) and waits, at most
  // `limit_ms`, for the writer to write what it holds and close the file.
  // False if it did not in time: it goes on alone, and the lines it
  // still holds may never reach the file.
  bool Finish(int limit_ms);

  // Finish(limit_ms), and what standard error is to say of the trace then
  // (without the program's name): the lines lost and why, that the writer
  // died, or that it may be incomplete; empty when every line was written.
  std::string FinishAndTell(int limit_ms);

  // The writer process, for the tests.
  pid_t WriterPid() const { return writer_; }

  const std::string& Path() const { return path_; }
  // Lines lost, and why the last write to the file failed (empty if none
  // did). The writer's own losses are known once Finish() returned true. A
  // writer that died (killed) loses what waited for it in the pipe and
  // every line after.
  uint64_t Lost() const;
  std::string LastError() const;

 private:
  TraceFile(std::string path, pid_t writer, int lines, int lines_held, int report);

  // With the mutex held: whether the writer has died before its report (it
  // reports only after the end), and if so, the lines it left in the pipe
  // counted as lost.
  bool WriterDied();
  void WriterGone(int status);

  const std::string path_;
  const pid_t writer_;
  mutable std::mutex mutex_;
  int lines_;       // the pipe's end the lines go in; -1 once finished
  int lines_held_;  // its other end, held so that a writer gone is no SIGPIPE
  int report_;      // what the writer says when it is done
  bool finished_ = false;
  bool reported_ = false;
  bool died_ = false;       // the writer, before it reported
  std::string death_;       // how, for the end's note
  uint64_t lost_ = 0;
  std::string last_error_;
};

// "14:05:09.250": the local time of `now_ns` (CLOCK_REALTIME, nanoseconds).
std::string TraceClock(int64_t now_ns);

}  // namespace platform
