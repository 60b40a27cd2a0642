// Key reading, the error tone, the abort path and the cursor.
#pragma once

#include <cstdint>

#include "console/text.h"

namespace console {

// The shape the cursor had before the last HideCursor (0 until then).
extern uint16_t SavedCursorShape;

// Run by Abort before it writes its message: the shell makes sure the
// transmitter is not left keyed.
extern void (*BeforeAbort)();

// Reads one key as a single code: an extended key gives its scan code plus
// 128. Ctrl-C ends the program through Abort; 3 is never returned.
uint8_t GetKey();
// The error tone: 220 Hz for 200 ms; the caller waits for it.
void Beep();
// Ends the program with `message` on the bottom row, exit status 0.
[[noreturn]] void Abort(const Text& message);
// Saves the cursor's shape and makes it invisible.
void HideCursor();
// Gives the cursor back the saved shape.
void ShowCursor();

}  // namespace console
