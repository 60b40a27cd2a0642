// Every way the program ends once it has started, as one value that travels
// to one place in the shell (shell/skeldavo.cpp), which does what the reason
// asks of the radio and the screen.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class EndReason : uint8_t {
  kEsc,          // Esc read by the main loop
  kAbort,        // Ctrl-C read through GetKey
  kHangUp,       // the terminal hung up (SIGHUP, or its input reads EIO)
  kSignal,       // SIGTERM, SIGINT or another signal from outside that ends
  kEndOfInput,   // the keyboard's input ended
  kPortRefused,  // at start-up the serial port did not take the line's settings
};

// Thrown by Abort; when the outside asks the program to end, by the PC at
// the next point where the program waits (a key test or read, a pause);
// and by the firmware's serial set-up when the port refuses the settings.
// Only the shell catches it.
struct EndOfRun {
  EndReason reason = EndReason::kEsc;
  int signal_number = 0;  // kSignal and kHangUp: the signal that asked
  // kAbort: the text for the bottom row; kPortRefused: what the port took;
  // kSignal: the signal's name (SIGTERM), empty for one without a name.
  std::string message;
};

}  // namespace platform
