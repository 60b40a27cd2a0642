#include "platform/linux/emergency_restore.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/signal_policy.h"
#include "platform/linux/last_words_writer.h"

namespace platform {

namespace {

// Read by the handlers: `armed` is cleared before the rest changes.
volatile sig_atomic_t armed = 0;
EmergencyTerminal emergency;

struct sigaction previous_actions[_NSIG];  // by signal number

bool RestoreFits() {
  if (emergency.output_never_blocks) return true;
  pollfd room{emergency.output_fd, POLLOUT, 0};
  return poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0;
}

void OnFaultSignal(int signal_number) {
  const int saved_errno = errno;
  const bool written_whole = last_words::WriteNow();
  RestoreTerminalNow();
  // After the terminal's restore, so that the line stands on the shell's
  // screen: the radio may still be transmitting.
  last_words::NoteIfMissed(written_whole);
  // The signal is blocked until this handler returns, and then meets the
  // action it had before.
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void RestoreTerminalNow() {
  if (!armed) return;
  armed = 0;
  tcsetattr(emergency.input_fd, TCSANOW, &emergency.settings);
  if (RestoreFits()) (void)!write(emergency.output_fd, emergency.restore, emergency.restore_size);
}

void ArmEmergencyRestore(const EmergencyTerminal& terminal) {
  armed = 0;
  emergency = terminal;
  armed = 1;
}

void DisarmEmergencyRestore() { armed = 0; }

void InstallLastResort() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminalNow);
  ForEachSignal([](int s) {
    if (HandlingOf(s) != Handling::kInHandler) return;
    struct sigaction action {};
    action.sa_handler = OnFaultSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, nullptr, &previous_actions[s]);
    if (previous_actions[s].sa_handler == SIG_IGN) return;
    sigaction(s, &action, nullptr);
  });
}

}  // namespace platform
