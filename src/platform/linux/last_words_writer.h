// The fault handler's writer of the last words (platform/pc/last_words.h).
#pragma once

namespace platform::last_words {

// Async-signal-safe: pads a partly sent frame with 00h and writes the frame,
// if one is named and there is a device. Does not wait for the line.
// Returns whether all of it was written (true when none is named).
bool WriteNow();

// Async-signal-safe: when words are named and the line is lost (gone or
// stalled) or they were not written whole, writes the note on standard
// error, without waiting.
void NoteIfMissed(bool written_whole);

}  // namespace platform::last_words
