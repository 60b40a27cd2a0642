// The fault handler's writer of the last words (platform/pc/last_words.h),
// and the serial device they go to.
#pragma once

namespace platform::last_words {

// The serial device's descriptor, or -1 while there is none.
void SetDevice(int fd);

// Async-signal-safe: writes the words in the form the line asks for, if
// words are named and there is a device. Does not wait for the line.
// Returns whether all of it was written (true when none is named).
bool WriteNow();

// Async-signal-safe: when words are named and the line is lost (gone or
// stalled) or they were not written whole, writes the note on standard
// error, without waiting.
void NoteIfMissed(bool written_whole);

}  // namespace platform::last_words
