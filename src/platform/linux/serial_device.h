// The serial device that stands behind the emulated COM1: a Linux tty,
// held for this program alone.
//
// The rules of the line (when it is lost, stalled, tried again, what has
// left it) are RadioLine's (platform/pc/radio_line.h): the device carries
// out the actions of each move and tells the line what the kernel reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/com1_hardware.h"
#include "platform/pc/radio_line.h"
#include "platform/linux/trace_file.h"

namespace platform {

// The receive thread's name, as ps -L shows it.
inline constexpr char kReceiveThreadName[] = "skeldavo-rx";

class SerialDevice : public SerialLine {
 public:
  // Opens `path` for this program alone (TIOCEXCL and an exclusive flock).
  // On failure returns null and sets `error` to one line naming the path
  // and the reason, with what the user can do about it where known. The
  // program's own terminal (standard input or output) is refused. The line
  // keeps `timing`.
  static std::unique_ptr<SerialDevice> Open(const std::string& path, std::string* error,
                                            const LineTiming& timing = {});
  ~SerialDevice() override;

  // Connects the receive side to the hardware that hands bytes to the
  // system, and starts the receive thread.
  virtual void Attach(Com1Hardware& hardware) = 0;
  // Lets the last bytes sent leave the wire (for a bounded time), stops the
  // receive thread, restores the device's settings and releases it.
  // Idempotent.
  virtual void Close() = 0;

  // Writes `size` bytes as one: they leave back to back. A busy line is
  // waited for as by ReadyToSend().
  virtual void SendAtOnce(const uint8_t* bytes, size_t size) = 0;
  // The line (radio_line.h): its state, what has left it, its boundary.
  virtual RadioLine& Line() = 0;
  // Takes a hang-up that the receive thread found, and shows the line what
  // the kernel's output queue holds (and, where the driver tells, whether
  // its transmitter is empty). Tries nothing.
  virtual void Watch() = 0;
  // Looks after the line where the program waits, on the main line of
  // control: Watch(), then a try of a lost line when that is due.
  virtual void TendLine() = 0;
  // Waits until every byte handed on is shown delivered, the line lost, or
  // the drain limit: one limit for this wait and Close()'s together,
  // counted from the first of them. Returns whether they are (never where
  // the line cannot show it).
  virtual bool AwaitDrained() = 0;
  // Readable when TendLine() has something to do at once.
  virtual int EventFd() const = 0;
  // Where the line's set-up and its changes are traced; null for nowhere.
  virtual void SetTrace(TraceFile* trace) = 0;

 protected:
  SerialDevice() = default;
};

}  // namespace platform
