#include "platform/linux/job_control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/linux/end_notes.h"

namespace platform {

namespace {

constexpr int kInput = STDIN_FILENO;

// How long what the screen still has to show may take before a stop.
constexpr auto kStopGrace = std::chrono::seconds(1);

}  // namespace

void JobControl::Stop(int signal_number) {
  const std::string note = client_.Suspending();
  if (terminal_.Taken()) terminal_.GiveBack(client_.LastScreen(), TerminalSession::Clock::now() + kStopGrace);
  if (!note.empty()) {
    EndNotes notes;
    notes.Add(note);
    notes.Write(TerminalSession::Clock::now() + kStopGrace, /*at_line_start=*/false);
  }
  StopBy(signal_number);
  Resume();
}

void JobControl::Resume() {
  if (!InForeground()) return;
  terminal_.Take();
  client_.Resumed();
}

bool JobControl::ReadRefusedInBackground() {
  const pid_t foreground = tcgetpgrp(kInput);
  return foreground > 0 && foreground != getpgrp();
}

bool JobControl::InForeground() { return tcgetpgrp(kInput) == getpgrp(); }

// Never by SIGSTOP, which an orphaned process group could not recover from.
// The signal is blocked: raised, it waits until it is unblocked a moment.
void JobControl::StopBy(int signal_number) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  // The SIGCONT that continued the program is answered here, not again.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  const timespec now{};
  while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
  }
}

}  // namespace platform
