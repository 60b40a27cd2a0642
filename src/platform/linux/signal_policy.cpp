#include "platform/linux/signal_policy.h"

#include <cstring>  // sigabbrev_np

namespace platform {

namespace {

// What the kernel does with a signal nobody handles (signal(7)). Every
// signal not named here, the real-time ones included, ends the process.
enum class DefaultAction { kTerminate, kCoreDump, kIgnore, kStop, kContinue };

DefaultAction DefaultActionOf(int signal_number) {
  switch (signal_number) {
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGSYS:
      return DefaultAction::kCoreDump;
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return DefaultAction::kIgnore;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return DefaultAction::kStop;
    case SIGCONT:
      return DefaultAction::kContinue;
    default:
      return DefaultAction::kTerminate;
  }
}

// The signals that report a fault of the program itself: nothing may wait
// for a wait point after one of them.
bool ReportsAFault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

}  // namespace

Handling HandlingOf(int signal_number) {
  if (signal_number == SIGKILL || signal_number == SIGSTOP) return Handling::kNone;
  // SIGQUIT asks for a core dump of the program as it stands.
  if (ReportsAFault(signal_number) || signal_number == SIGQUIT) return Handling::kInHandler;
  switch (DefaultActionOf(signal_number)) {
    case DefaultAction::kTerminate:
    case DefaultAction::kCoreDump:
      return Handling::kEndAsEsc;
    case DefaultAction::kStop:
      return Handling::kSuspend;
    case DefaultAction::kContinue:
      return Handling::kResume;
    case DefaultAction::kIgnore:
      return signal_number == SIGWINCH ? Handling::kRepaint : Handling::kNone;
  }
  return Handling::kNone;
}

std::string SignalName(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return name != nullptr ? std::string("SIG") + name : std::string();
}

sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  ForEachSignal([&](int s) {
    const Handling handling = HandlingOf(s);
    if (handling != Handling::kNone && handling != Handling::kInHandler) sigaddset(&set, s);
  });
  return set;
}

}  // namespace platform
