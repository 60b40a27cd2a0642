// What the terminal's terminfo entry says: the strings its keys send.
#pragma once

#include <string>

#include "platform/pc/key_decoder.h"

namespace platform {

// The key strings of the entry named `terminal_name` (the TERM variable's
// value) for every capability the key decoder takes; none when the name is
// empty or unknown. The entry is loaded without touching any file
// descriptor and released at once; whatever terminal was current in the
// library stays current. Not thread-safe (the library keeps global state):
// call it at start-up.
TerminalKeys ReadTerminalKeys(const std::string& terminal_name);

}  // namespace platform
