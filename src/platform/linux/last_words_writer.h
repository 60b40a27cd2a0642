// The fault handler's writer of the last words (platform/pc/last_words.h).
#pragma once

namespace platform::last_words {

// Async-signal-safe: pads a partly sent frame with 00h and writes the frame,
// if one is named and there is a device. Does not wait for the line.
void WriteNow();

}  // namespace platform::last_words
