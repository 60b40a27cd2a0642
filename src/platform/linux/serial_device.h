// The serial device that stands behind the emulated COM1: a Linux tty,
// held for this program alone.
//
// The line to the radio is up or lost. It is lost when the device has gone
// (hung up, unplugged: it is closed at once and opened again by its path
// about once a second) or has stalled (its writes refused for 2 s with no
// byte taken: its pending output is discarded, and it is back when it takes
// bytes again). While it is lost every byte sent is dropped at once and
// nothing is received.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc/com1_hardware.h"
#include "platform/linux/trace_file.h"

namespace platform {

// The receive thread's name, as ps -L shows it.
inline constexpr char kReceiveThreadName[] = "skeldavo-rx";

class SerialDevice : public SerialLine {
 public:
  // Opens `path` for this program alone (TIOCEXCL and an exclusive flock).
  // On failure returns null and sets `error` to one line naming the path
  // and the reason, with what the user can do about it where known. The
  // program's own terminal (standard input or output) is refused.
  static std::unique_ptr<SerialDevice> Open(const std::string& path, std::string* error);
  ~SerialDevice() override;

  // Connects the receive side to the hardware that hands bytes to the
  // system, and starts the receive thread.
  virtual void Attach(Com1Hardware& hardware) = 0;
  // Lets the last bytes sent leave the wire (for a bounded time), stops the
  // receive thread, restores the device's settings and releases it.
  // Idempotent.
  virtual void Close() = 0;

  // Whether the line is up: bytes sent are written to the device.
  virtual bool LineUp() const = 0;
  // Whether the line is up and all that was written has left the kernel's
  // output queue (TIOCOUTQ reads 0).
  virtual bool Drained() const = 0;
  // Waits until Drained(), the line lost, or the drain limit: one limit for
  // this wait and Close()'s together, counted from the first of them.
  // Returns Drained().
  virtual bool AwaitDrained() = 0;
  // The first refused write of the refusals going on, or of those that
  // stalled the line while it is still lost (found gone since, or not).
  virtual std::optional<std::chrono::steady_clock::time_point> RefusedSince() const = 0;
  // Looks after the line where the program waits, on the main line of
  // control: closes a device that the receive thread found gone, and tries
  // a lost line again when that is due.
  virtual void TendLine() = 0;
  // When TendLine() is due at the latest although nothing happens
  // meanwhile: the next try of a lost line. None while the line is up.
  virtual std::optional<std::chrono::steady_clock::time_point> NextTry() const = 0;
  // Readable when TendLine() has something to do at once.
  virtual int EventFd() const = 0;
  // Where the line's set-up and its changes are traced; null for nowhere.
  virtual void SetTrace(TraceFile* trace) = 0;

 protected:
  SerialDevice() = default;
};

}  // namespace platform
