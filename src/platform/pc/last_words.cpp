/*
 * Holds the bytes, device number, line state and note that a fault handler needs, in static
 * storage. The setters fill it while the program runs, and Compose() joins the unfinished part of
 * a frame with the named one.
 */
#include "platform/pc/last_words.h"

#include <atomic>

namespace platform::last_words {

namespace {

// Lock-free atomics are safe to read in a signal handler.
std::atomic<int> device_fd{-1};
std::atomic<size_t> sent_in_frame{0};
std::atomic<size_t> frame_size{0};
std::atomic<bool> line_up{true};
std::atomic<const char*> note{nullptr};
uint8_t frame[kFrameLength];
static_assert(std::atomic<size_t>::is_always_lock_free);

}  // namespace

void SetFrame(const uint8_t* bytes, size_t size) {
  if (size > kFrameLength) size = kFrameLength;
  frame_size.store(0);  // no half-written frame is ever used
  for (size_t i = 0; i < size; ++i) frame[i] = bytes[i];
  frame_size.store(size);
}

void SetDevice(int fd) { device_fd.store(fd); }

void ResetCount() { sent_in_frame.store(0); }

void CountSent(size_t count) {
  // Only the position inside the current frame is kept: 3 bytes sent and then 4 more leave 7 % 5 =
  // 2.
  sent_in_frame.store((sent_in_frame.load() + count) % kFrameLength);
}

void SetLineUp(bool up) { line_up.store(up); }

void SetNote(const char* line) { note.store(line); }

int Device() { return device_fd.load(); }

bool LineUp() { return line_up.load(); }

const char* Note() { return note.load(); }

size_t Compose(uint8_t* out) {
  const size_t size = frame_size.load();
  if (size == 0) return 0;
  size_t count = 0;
  const size_t partial = sent_in_frame.load();
  if (partial != 0) {
    // With 3 bytes sent, two 00h bytes precede a 5-byte frame, so 7 is returned.
    for (; count < kFrameLength - partial; ++count) out[count] = 0x00;
  }
  for (size_t i = 0; i < size; ++i) out[count++] = frame[i];
  return count;
}

}  // namespace platform::last_words
