// The serial device that stands behind the emulated COM1: a Linux tty
// (SKELDAVO_PORT, or /dev/ttyS0), held for this program alone.
#pragma once

#include <memory>
#include <string>

#include "platform/com1_hardware.h"

namespace platform {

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
  // Waits (a bounded time) for sent bytes to leave, stops the receive
  // thread, restores the device's settings and releases it. Idempotent.
  virtual void Close() = 0;
  // Whether the device has gone away (unplugged, hung up).
  virtual bool Gone() const = 0;

 protected:
  SerialDevice() = default;
};

// The device the program uses: SKELDAVO_PORT, or /dev/ttyS0.
std::string SerialDevicePath();

}  // namespace platform
