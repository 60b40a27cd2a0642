// The last resort: a fault signal, SIGQUIT, or an exit() from somewhere
// still gives the radio PTT off (when the system has named it,
// platform/pc/last_words.h) and the terminal its settings and the restore
// bytes. Only async-signal-safe calls, and nothing that waits.
#pragma once

#include <termios.h>

#include <cstddef>

namespace platform {

// What a terminal is given back besides its settings, on every path: SGR 0
// (the colours reset) and DECTCEM set (the cursor shown).
inline constexpr char kTerminalRestoreBytes[] = "\x1b[0m\x1b[?25h";
inline constexpr unsigned kTerminalRestoreSize = sizeof kTerminalRestoreBytes - 1;

// The most bytes the last resort writes: the terminal's own palette given
// back (terminfo's oc, or OSC 104), then kTerminalRestoreBytes.
inline constexpr unsigned kLongestRestore = 96;

// Whether a palette given back in `palette_back` bytes fits the last resort
// beside kTerminalRestoreBytes; one too long is not given back on any path.
constexpr bool FitsLastResort(size_t palette_back) {
  return palette_back + kTerminalRestoreSize <= kLongestRestore;
}

// The terminal as the last resort gives it back.
struct EmergencyTerminal {
  int input_fd = -1;    // where the settings go back
  termios settings{};   // as the terminal was found
  int output_fd = -1;   // where the restore bytes go
  bool output_never_blocks = false;  // else a byte is written only if poll() says it fits
  char restore[kLongestRestore] = {};  // the bytes that give it back
  unsigned restore_size = 0;
};

// Installs the fault handlers and the exit handler, once. A handler hands
// its signal on to whoever had it before (the default action, with its
// status and core dump, or a sanitizer's report).
void InstallLastResort();

// The terminal is the program's, raw: the last resort gives it back. Until
// then, or after DisarmEmergencyRestore(), it leaves the terminal alone.
void ArmEmergencyRestore(const EmergencyTerminal& terminal);
void DisarmEmergencyRestore();

// Gives an armed terminal back at once (and disarms it): what the handlers
// do. Async-signal-safe.
void RestoreTerminalNow();

}  // namespace platform
