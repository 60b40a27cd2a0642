// The signal mask of the program's helper threads (the serial device's
// receive thread, the trace's writer). Signals are the main line's business,
// taken where it waits, so a helper thread blocks them all: all but the
// faults that an instruction of the thread itself raises. Blocked, such a
// fault kills the process at once, without the handler that unkeys the
// transmitter and gives the terminal back.
#pragma once

#include <signal.h>

namespace platform {

inline sigset_t HelperThreadMask() {
  sigset_t mask;
  sigfillset(&mask);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&mask, fault);
  return mask;
}

}  // namespace platform
