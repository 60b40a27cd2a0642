// The terminal the program draws on: standard input's settings, raw while
// the program has the terminal and given back as they were found, and the
// output that never waits for it (terminal_output.h).
//
// Every ordinary way the terminal goes back (the end, a stop by job
// control) goes through GiveBack(); the last resort (emergency_restore.h)
// gives back the same settings and the same bytes.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/terminal_output.h"

namespace platform {

// Whether the user's locale writes UTF-8 (its character set is the
// terminal's); otherwise ASCII is written.
bool LocaleIsUtf8();

// Why `input_fd` and `output_fd` are no terminal to run on (not a terminal,
// or smaller than the screen); empty if they are one.
std::string TerminalRefusal(int input_fd, int output_fd);

// Raw mode over the settings `found`: every key arrives as its bytes, at
// once, and nothing written is translated.
termios RawMode(termios found);

class TerminalSession {
 public:
  using Clock = TerminalOutput::Clock;

  // For the terminal read on `input_fd`, found with the settings `found`,
  // already raw. `palette_back` gives the terminal its own palette back, if
  // the program sets one (empty otherwise): it goes first of the restore
  // bytes, on every path.
  TerminalSession(int input_fd, const termios& found, std::unique_ptr<TerminalOutput> output,
                  std::string palette_back = "");
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  TerminalOutput& Output() { return *output_; }

  // Whether the terminal is the program's: not given back to the shell.
  bool Taken() const { return taken_; }
  // Whether the program may draw on it: taken, and neither hung up nor
  // found gone.
  bool Showing() const { return taken_ && !hung_up_ && !output_->Dropped(); }

  // Queues `bytes` for the terminal and writes what it takes now.
  void Draw(std::string_view bytes);

  // Raw mode (again: the shell may have changed the settings meanwhile), and
  // the last resort armed.
  void Take();

  // Gives the terminal back: `last` (what the screen still has to show)
  // and the restore bytes get until `deadline`, then the settings found are
  // put back. A terminal on which nothing was drawn gets no bytes; one that
  // hung up gets only the restore bytes, and only what it takes at once. A
  // terminal not taken is the shell's: it is left alone.
  void GiveBack(std::string_view last, Clock::time_point deadline);

  // The terminal hung up: nothing more is drawn, and what waits is dropped;
  // the restore bytes are still offered at the end, since a terminal that
  // is still there would otherwise keep the colours and a hidden cursor.
  void HangUp();

 private:
  void ArmLastResort() const;

  const int input_fd_;
  const termios found_;
  const termios raw_;
  std::unique_ptr<TerminalOutput> output_;
  const std::string restore_;  // the palette given back, SGR 0, the cursor shown
  bool taken_ = true;
  bool drawn_ = false;  // bytes queued for it at least once
  bool hung_up_ = false;
};

}  // namespace platform
