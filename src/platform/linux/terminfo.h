// What the terminal's terminfo entry says: the strings its keys send, the
// colours it shows and whether it takes a window title; and, with the
// environment, how the renderer is to send colours and whether a title is
// set.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/environment.h"
#include "platform/pc/key_decoder.h"
#include "platform/pc/renderer.h"

namespace platform {

// What an entry says of colours and titles; an unknown entry says nothing.
struct EntryTraits {
  bool rgb = false;    // RGB or Tc, as a flag, a number or a string
  int colours = -1;    // colors; -1 when the entry has none
  bool titles = false; // the XT flag, or a to-status-line string (tsl)
};
EntryTraits ReadEntryTraits(const std::string& terminal_name);

// Both, from one load of the entry.
struct TerminalEntry {
  TerminalKeys keys;
  EntryTraits traits;
};
TerminalEntry ReadTerminalEntry(const std::string& terminal_name);

// 24-bit colour where the entry says RGB or Tc, or COLORTERM says truecolor
// or 24bit and the entry has 256 colours; never on the Linux console, nor
// in GNU screen (TERM screen* outside tmux), which mangles 38;2. Else 256
// colours when the entry has them, else the 16.
ColourMode ChooseColourMode(const TerminalEnvironment& environment, const EntryTraits& entry);

// xterm and its kin, and tmux, take OSC 2 and keep a title stack; GNU
// screen and the Linux console are left alone.
bool TitleWanted(const TerminalEnvironment& environment, const EntryTraits& entry);

// The key strings of the entry named `terminal_name` (the TERM variable's
// value) for every capability the key decoder takes; none when the name is
// empty or unknown. The entry is loaded without touching any file
// descriptor and released at once; whatever terminal was current in the
// library stays current. Not thread-safe (the library keeps global state):
// call it at start-up.
TerminalKeys ReadTerminalKeys(const std::string& terminal_name);

}  // namespace platform
