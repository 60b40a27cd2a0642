// Job control: a stop (Ctrl-Z, SIGTSTP, a read from the background) gives
// the terminal back to the shell and stops the program as the signal's
// default would have; a continue takes the terminal again, once the
// program is in the terminal's foreground.
#pragma once

#include <string>

#include "platform/linux/terminal_session.h"

namespace platform {

class JobControl {
 public:
  // What the program does around a stop.
  class Client {
   public:
    virtual ~Client() = default;
    // Before the stop: a stopped program cannot unkey the transmitter
    // later, so it does now. Returns a line for standard error, written
    // once the terminal is given back and before the stop (empty for none).
    virtual std::string Suspending() = 0;
    // What the screen still has to show before the terminal goes.
    virtual std::string LastScreen() = 0;
    // The terminal is the program's again: it is repainted whole.
    virtual void Resumed() = 0;
  };

  JobControl(TerminalSession& terminal, Client& client) : terminal_(terminal), client_(client) {}

  // Stops by `signal_number`'s default action and returns once continued.
  // In an orphaned process group the kernel discards the stop: the program
  // then takes the terminal again and carries on.
  void Stop(int signal_number);

  // Continued, or told to go on: the terminal is taken again, but only from
  // the foreground (after `bg` the program waits to be brought there).
  void Resume();

  // Whether a refused read of the terminal (EIO) came from the background,
  // where the kernel refuses rather than stops a program that blocks SIGTTIN.
  static bool ReadRefusedInBackground();

 private:
  static bool InForeground();
  static void StopBy(int signal_number);

  TerminalSession& terminal_;
  Client& client_;
};

}  // namespace platform
