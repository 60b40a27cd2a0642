// The program's helper threads (the serial device's receive thread).
// Signals are the main line's business, taken where it waits, so a helper
// thread blocks them all: all but the faults that an
// instruction of the thread itself raises. Blocked, such a fault kills the
// process at once, without the handler that unkeys the transmitter and gives
// the terminal back. Each has a name of its own, shown by ps -L and top -H.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace platform {

inline sigset_t HelperThreadMask() {
  sigset_t mask;
  sigfillset(&mask);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&mask, fault);
  return mask;
}

// Starts `body` on a thread named `name` (at most 15 bytes) that takes the
// helper's mask from its first instruction on: it inherits it.
template <typename Body>
std::thread StartHelperThread(const char* name, Body body) {
  const sigset_t mask = HelperThreadMask();
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &mask, &before);
  std::thread thread([name, body = std::move(body)]() mutable {
    pthread_setname_np(pthread_self(), name);
    body();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace platform
