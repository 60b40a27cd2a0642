// What the radio is told if the program dies of a fault signal: the system
// names a frame (PTT off while the transmitter may be keyed, nothing
// otherwise), the serial device says where its bytes go and how many it has
// written, and the fault handler (the host's writer) writes the frame without
// waiting, after completing a frame that was only partly sent with 00h bytes.
//
// Everything here is kept in plain, lock-free storage so that the writer may
// read it inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::last_words {

// All frames on the line are this long; a partly sent one is padded to it.
inline constexpr size_t kFrameLength = 5;

// The frame to write; none when `size` is 0. At most kFrameLength bytes.
void SetFrame(const uint8_t* bytes, size_t size);
// The serial device's descriptor, or -1 while there is none. A device
// opened again is the same line to the same radio: the count of the bytes
// sent goes on (the system completes a frame cut by the loss itself).
void SetDevice(int fd);
// At the first open: no byte sent yet.
void ResetCount();
// `count` more bytes written to the device.
void CountSent(size_t count);
// Whether the line is up: a gone line has no device, a stalled one has its
// device but takes nothing.
void SetLineUp(bool up);
// The line for standard error when the words may not reach the radio (the
// line lost, or the words not written whole); static storage, no newline.
void SetNote(const char* line);

// Async-signal-safe reads for the writer. The device, or -1.
int Device();
bool LineUp();
// The note, or null.
const char* Note();
// The bytes to write now: 00h completing a partly sent frame, then the
// frame; none when no frame is named. `out` has room for kLongestWords.
inline constexpr size_t kLongestWords = 2 * kFrameLength;
size_t Compose(uint8_t* out);

}  // namespace platform::last_words
