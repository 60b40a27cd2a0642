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
  bool ccc = false;     // its colours can be changed...
  std::string initc{};  // ...by this string (colour, red, green, blue in 0-1000)
  std::string oc{};     // and put back by this one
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

// Whether palette entries 0-15 are set to the PC's own shades for the run:
// where the 16-colour form is used and the terminal can change its palette,
// by its entry (ccc and initc) or as xterm and its kin do (OSC 4; plain
// xterm's entry says nothing of it); never on the Linux console (whose
// palette is the PC's already), in GNU screen or in tmux.
bool PaletteWanted(const TerminalEnvironment& environment, const EntryTraits& entry, ColourMode mode);

// The bytes that set entries 0-15 to the VGA palette (initc, else OSC 4),
// and those that give the terminal's own back (oc, else OSC 104, which
// restores the palette it was configured with).
struct PaletteBytes {
  std::string set;
  std::string back;
};
PaletteBytes VgaPaletteBytes(const EntryTraits& entry);

// The key strings of the entry named `terminal_name` (the TERM variable's
// value) for every capability the key decoder takes; none when the name is
// empty or unknown. The entry is loaded without touching any file
// descriptor and released at once; whatever terminal was current in the
// library stays current. Not thread-safe (the library keeps global state):
// call it at start-up.
TerminalKeys ReadTerminalKeys(const std::string& terminal_name);

}  // namespace platform
