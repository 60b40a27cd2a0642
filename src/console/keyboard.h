// Key reading, the error tone, the abort path and the cursor.
#pragma once

#include <cstdint>

#include "texts/text.h"

namespace console {

// The shape the cursor had before the last HideCursor (0 until then).
extern uint16_t SavedCursorShape;

// Reads one key as a single code: an extended key gives its scan code plus
// 128. Ctrl-C ends the program through Abort; 3 is never returned.
uint8_t GetKey();
// The error tone: 220 Hz for 200 ms; the caller waits for it.
void Beep();
// Ends the program: the shell's way out for Ctrl-C takes `message` to the
// bottom row (WriteAbortMessage), releases the receive interrupt and ends
// with status 0, without CAT off.
[[noreturn]] void Abort(const texts::Text& message);
// The bottom row's message: light grey on black from column 1, the rest of
// the row cleared.
void WriteAbortMessage(const texts::Text& message);
// Saves the cursor's shape and makes it invisible.
void HideCursor();
// Gives the cursor back the saved shape.
void ShowCursor();

}  // namespace console
