// What the radio is told if the program dies of a fault signal: the system
// names the words (PTT off while the transmitter may be keyed, nothing
// otherwise) in two forms, the frame itself and its landing form, which
// lands on any frame boundary; the line says which is due, and the fault
// handler (the host's writer) writes them without waiting:
// - the boundary known: the frame, after completing with 00h bytes a frame
//   that was only partly sent;
// - the boundary unknown (since a loss, until the system finds it again):
//   the landing form.
//
// Everything here is kept in plain, lock-free storage so that the writer may
// read it inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/radio_line.h"

namespace platform::last_words {

inline constexpr size_t kFrameLength = kLineFrameLength;
// The longest words: a landing form.
inline constexpr size_t kLongestWords = 8 * kFrameLength;

// The words to write; none when `frame_size` is 0. The frame is at most
// kFrameLength bytes, the landing at most kLongestWords.
void SetWords(const uint8_t* frame, size_t frame_size, const uint8_t* landing, size_t landing_size);
// The line whose boundary and count decide the form; null for none.
void SetLine(const RadioLine* line);
// The line for standard error when the words may not reach the radio (the
// line lost, or the words not written whole); static storage, no newline.
void SetNote(const char* line);

// Async-signal-safe reads for the writer. The note, or null.
const char* Note();
// The line's state (up when there is no line).
LineState State();
// The bytes to write now; none when no words are named. `out` has room for
// kLongestWords.
size_t Compose(uint8_t* out);

}  // namespace platform::last_words
