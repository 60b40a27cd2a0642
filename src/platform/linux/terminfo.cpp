#include "platform/linux/terminfo.h"

#include <cstdint>

// term.h defines a macro for every capability name, so it comes last.
#include <term.h>

namespace platform {

TerminalKeys ReadTerminalKeys(const std::string& terminal_name) {
  TerminalKeys keys;
  if (terminal_name.empty()) return keys;
  TERMINAL* const previous = cur_term;
  int error = 0;  // given, so that setupterm neither prints nor exits
  if (setupterm(terminal_name.c_str(), -1, &error) != 0) {  // not OK (0)
    set_curterm(previous);
    return keys;
  }
  TERMINAL* const loaded = cur_term;
  for (const KeyCapability& capability : kKeyCapabilities) {
    const char* value = tigetstr(capability.name);
    if (value == nullptr || value == reinterpret_cast<char*>(intptr_t{-1})) continue;
    keys.push_back({value, capability.scan_code});
  }
  set_curterm(previous);
  del_curterm(loaded);
  return keys;
}

}  // namespace platform
