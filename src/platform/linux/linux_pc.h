// The PC on Linux: the terminal on standard input and output as screen and
// keyboard, the serial device as COM1, the monotonic clock for pauses.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/colours.h"
#include "platform/pc/pc.h"
#include "platform/linux/environment.h"
#include "platform/linux/trace_file.h"

namespace platform {

class LinuxPc : public Pc {
 public:
  // Takes the terminal and the serial device `port`. Every check that can fail
  // (standard input and output are a terminal of at least 80 x 24, the
  // serial device can be had) is made before anything is drawn or sent. On
  // failure returns null and sets `error` to one line for standard error.
  // Destroying the PC brings the terminal up to date, restores it as it was
  // found (settings, colours, cursor visible) and releases the serial device.
  // `environment` says what the terminal is and can do, `colours` which
  // colours the screen is shown in. `trace`, when
  // given, is where the trace goes; it is taken only by a PC that opens, and
  // a refused start's trace is left to the caller to end.
  static std::unique_ptr<LinuxPc> Open(const std::string& port, const Environment& environment,
                                       ColourScheme colours, std::unique_ptr<TraceFile>& trace,
                                       std::string* error);
};

}  // namespace platform
