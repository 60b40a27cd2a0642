// What the program does with each signal, decided by what the signal's
// default action would do, so that none is forgotten:
// - those that would end the process are blocked and taken from a signalfd
//   at the wait points, and end the program as Esc does;
// - the fault signals and SIGQUIT cannot wait: their handler tells the
//   radio PTT off if the transmitter may be keyed, gives the terminal back
//   and lets the signal kill the process as it would have
//   (emergency_restore.h);
// - the job-control stops unkey the transmitter, give the terminal back and
//   stop; SIGCONT takes it again once the program is in the terminal's
//   foreground and repaints it (job_control.h);
// - SIGWINCH repaints the whole terminal.
#pragma once

#include <signal.h>

#include <string>

namespace platform {

enum class Handling {
  kNone,       // left as it is (its default ignores it, or it cannot be caught)
  kInHandler,  // PTT off, the terminal restored, death by the same signal
  kEndAsEsc,   // ends the program as Esc does, at the next wait point
  kSuspend,    // unkey, give the terminal back, stop
  kResume,     // take the terminal again, repaint
  kRepaint,    // the terminal changed size
};

Handling HandlingOf(int signal_number);

// "SIGTERM"; empty for a signal without a name of its own (a real-time one).
std::string SignalName(int signal_number);

// Every signal there is: the classic ones and the real-time ones the C
// library leaves to programs (it keeps those below SIGRTMIN for itself).
template <typename Visit>
void ForEachSignal(Visit visit) {
  constexpr int kFirstRealTime = 32;
  for (int s = 1; s < kFirstRealTime; ++s) visit(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

// The signals taken at the wait points: all but those left alone and those
// dealt with in the handler.
sigset_t WaitedSignals();

}  // namespace platform
