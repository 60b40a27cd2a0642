#include "platform/linux/terminfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

// term.h defines a macro for every capability name, so it comes last.
#include <term.h>

namespace platform {

namespace {

// tigetstr's answer for a capability that is absent or not a string.
bool IsString(const char* value) {
  return value != nullptr && value != reinterpret_cast<char*>(intptr_t{-1});
}

// A capability of any type: a set flag, a number, or a string.
bool HasCapability(const char* name) {
  // The getters take a writable name in older curses headers.
  std::string writable(name);
  // A name of the wrong type yields -1 from tigetflag and -2 from tigetnum, hence the different
  // bounds; a number of 0 still counts as present.
  return tigetflag(writable.data()) > 0 || tigetnum(writable.data()) >= 0 ||
         IsString(tigetstr(writable.data()));
}

constexpr int kPaletteColours = 256;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsLinuxConsole(const TerminalEnvironment& environment) {
  return environment.term == "linux" || StartsWith(environment.term, "linux-");
}

bool IsGnuScreen(const TerminalEnvironment& environment) {
  // tmux may also run with a screen* TERM, so TMUX tells the two apart.
  return StartsWith(environment.term, "screen") && !environment.in_tmux;
}

// xterm and its kin: by the entry's title strings, or by the name.
bool IsXtermKin(const TerminalEnvironment& environment, const EntryTraits& entry) {
  return entry.titles || StartsWith(environment.term, "xterm") || StartsWith(environment.term, "rxvt");
}

}  // namespace

TerminalEntry ReadTerminalEntry(const std::string& terminal_name) {
  TerminalEntry entry;
  if (terminal_name.empty()) return entry;
  TERMINAL* const previous = cur_term;
  int error = 0;  // given, so that setupterm neither prints nor exits
  if (setupterm(terminal_name.c_str(), -1, &error) != 0) {  // not OK (0)
    set_curterm(previous);
    return entry;
  }
  TERMINAL* const loaded = cur_term;
  for (const KeyCapability& capability : kKeyCapabilities) {
    const char* value = tigetstr(capability.name);
    if (IsString(value)) entry.keys.push_back({value, capability.scan_code});
  }
  entry.traits.rgb = HasCapability("RGB") || HasCapability("Tc");
  std::string colors = "colors";
  entry.traits.colours = std::max(tigetnum(colors.data()), -1);
  std::string xt = "XT";
  std::string tsl = "tsl";
  entry.traits.titles = tigetflag(xt.data()) > 0 || IsString(tigetstr(tsl.data()));
  std::string ccc = "ccc";
  std::string initc = "initc";
  std::string oc = "oc";
  entry.traits.ccc = tigetflag(ccc.data()) > 0;
  if (const char* value = tigetstr(initc.data()); IsString(value)) entry.traits.initc = value;
  if (const char* value = tigetstr(oc.data()); IsString(value)) entry.traits.oc = value;
  set_curterm(previous);
  del_curterm(loaded);
  return entry;
}

TerminalKeys ReadTerminalKeys(const std::string& terminal_name) {
  return ReadTerminalEntry(terminal_name).keys;
}

EntryTraits ReadEntryTraits(const std::string& terminal_name) {
  return ReadTerminalEntry(terminal_name).traits;
}

ColourMode ChooseColourMode(const TerminalEnvironment& environment, const EntryTraits& entry) {
  const bool rgb_allowed = !IsLinuxConsole(environment) && !IsGnuScreen(environment);
  const bool colorterm_rgb =
      environment.colorterm && (*environment.colorterm == "truecolor" || *environment.colorterm == "24bit");
  // COLORTERM=truecolor with 256 colours gives kRgb, but with 8 it falls through to kSixteen;
  // under GNU screen, 256 colours give k256.
  if (rgb_allowed && (entry.rgb || (colorterm_rgb && entry.colours >= kPaletteColours))) {
    return ColourMode::kRgb;
  }
  if (entry.colours >= kPaletteColours) return ColourMode::k256;
  return ColourMode::kSixteen;
}

bool PaletteWanted(const TerminalEnvironment& environment, const EntryTraits& entry, ColourMode mode) {
  if (mode != ColourMode::kSixteen || environment.in_tmux) return false;
  if (IsLinuxConsole(environment) || IsGnuScreen(environment)) return false;
  return (entry.ccc && !entry.initc.empty()) || IsXtermKin(environment, entry);
}

PaletteBytes VgaPaletteBytes(const EntryTraits& entry) {
  PaletteBytes bytes;
  const bool by_entry = entry.ccc && !entry.initc.empty();
  if (!by_entry) bytes.set = "\x1b]4";
  for (uint8_t colour = 0; colour < kVgaPalette.size(); ++colour) {
    const uint32_t rgb = kVgaPalette[colour];
    const int index = TerminalIndex(colour);
    const int red = Red(rgb);
    const int green = Green(rgb);
    const int blue = Blue(rgb);
    if (by_entry) {
      // terminfo's scale is 0-1000: rounded up, so that the entry's way
      // back to 0-255 lands on the shade itself.
      auto scale = [](int channel) { return (channel * 1000 + 254) / 255; };
      std::string initc = entry.initc;
      const char* set = tiparm(initc.data(), index, scale(red), scale(green), scale(blue));
      if (set != nullptr) bytes.set += set;
    } else {
      char pair[32];
      std::snprintf(pair, sizeof pair, ";%d;rgb:%02x/%02x/%02x", index, red, green, blue);
      bytes.set += pair;
    }
  }
  if (!by_entry) bytes.set += "\x1b\\";
  bytes.back = !entry.oc.empty() ? entry.oc : "\x1b]104\x1b\\";
  return bytes;
}

bool TitleWanted(const TerminalEnvironment& environment, const EntryTraits& entry) {
  if (IsLinuxConsole(environment)) return false;
  if (environment.in_tmux) return true;  // the pane's title
  if (IsGnuScreen(environment)) return false;
  return IsXtermKin(environment, entry);
}

}  // namespace platform
