// What the program writes to its terminal, without ever waiting for it.
//
// The terminal's open file is shared with the shell and the programs before
// and after this one: its status flags are theirs, and setting O_NONBLOCK
// on it would set it for them too (and stay set if this program were
// killed). So the terminal is opened anew by its name, a file of the
// program's own that it may make non-blocking. Where that is refused (a
// terminal that belongs to another user after su), the shared file is used,
// and a byte is written only when poll() says that one fits.
//
// Bytes the terminal does not take at once wait here, in order; the caller
// queues more only once these have gone, so what waits is never more than
// a repaint or two.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

class TerminalOutput {
 public:
  using Clock = std::chrono::steady_clock;

  // For the terminal open on `fd`.
  explicit TerminalOutput(int fd);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // The descriptor written to, and whether it is the program's own (then
  // it never blocks; the shared one is written a polled byte at a time).
  int Descriptor() const { return fd_; }
  bool OwnDescriptor() const { return own_; }

  void Queue(std::string_view bytes);
  // Writes what the terminal takes now; true when nothing is left waiting.
  bool Push();
  bool Idle() const { return sent_ == pending_.size(); }
  // Pushes until nothing is left or `deadline` passes; true when all went.
  bool Finish(Clock::time_point deadline);

  // What waits is thrown away; what comes later is sent.
  void Discard();
  // The terminal has gone: what waits and all that comes is dropped.
  void Drop();
  bool Dropped() const { return dropped_; }

 private:
  int fd_;
  bool own_ = false;
  bool dropped_ = false;
  std::string pending_;
  size_t sent_ = 0;  // bytes of pending_ written
};

}  // namespace platform
