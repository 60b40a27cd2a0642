#include "platform/linux/terminfo.h"

#include <algorithm>
#include <cstdint>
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
  return StartsWith(environment.term, "screen") && !environment.in_tmux;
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
  if (rgb_allowed && (entry.rgb || (colorterm_rgb && entry.colours >= kPaletteColours))) {
    return ColourMode::kRgb;
  }
  if (entry.colours >= kPaletteColours) return ColourMode::k256;
  return ColourMode::kSixteen;
}

bool TitleWanted(const TerminalEnvironment& environment, const EntryTraits& entry) {
  if (IsLinuxConsole(environment)) return false;
  if (environment.in_tmux) return true;  // the pane's title
  if (IsGnuScreen(environment)) return false;
  return entry.titles || StartsWith(environment.term, "xterm") || StartsWith(environment.term, "rxvt");
}

}  // namespace platform
