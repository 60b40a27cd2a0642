#include "platform/last_words.h"

#include <unistd.h>

#include <atomic>

namespace platform::last_words {

namespace {

// Lock-free atomics are safe to read in a signal handler.
std::atomic<int> device_fd{-1};
std::atomic<size_t> sent_in_frame{0};
std::atomic<size_t> frame_size{0};
uint8_t frame[kFrameLength];
static_assert(std::atomic<size_t>::is_always_lock_free);

void WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) return;  // full or gone: nothing more can be done here
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

void SetFrame(const uint8_t* bytes, size_t size) {
  if (size > kFrameLength) size = kFrameLength;
  frame_size.store(0);  // no half-written frame is ever used
  for (size_t i = 0; i < size; ++i) frame[i] = bytes[i];
  frame_size.store(size);
}

void SetDevice(int fd) {
  sent_in_frame.store(0);
  device_fd.store(fd);
}

void CountSent(size_t count) {
  sent_in_frame.store((sent_in_frame.load() + count) % kFrameLength);
}

void WriteNow() {
  const int fd = device_fd.load();
  const size_t size = frame_size.load();
  if (fd < 0 || size == 0) return;
  static constexpr uint8_t kZeros[kFrameLength] = {};
  const size_t partial = sent_in_frame.load();
  if (partial != 0) WriteAll(fd, kZeros, kFrameLength - partial);
  WriteAll(fd, frame, size);
}

}  // namespace platform::last_words
