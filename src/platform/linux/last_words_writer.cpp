#include "platform/linux/last_words_writer.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pc/last_words.h"

namespace platform::last_words {

namespace {

std::atomic<int> device_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

int Device() { return device_fd.load(); }

}  // namespace

void SetDevice(int fd) { device_fd.store(fd); }

bool WriteNow() {
  uint8_t bytes[kLongestWords];
  size_t size = Compose(bytes);
  if (size == 0) return true;
  const int fd = Device();
  if (fd < 0) return false;
  const uint8_t* next = bytes;
  while (size > 0) {
    const ssize_t written = write(fd, next, size);
    if (written <= 0) return false;  // full or gone: nothing more can be done here
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void NoteIfMissed(bool written_whole) {
  uint8_t bytes[kLongestWords];
  if (Compose(bytes) == 0) return;  // nothing to tell the radio
  if (written_whole && State() == LineState::kUp && Device() >= 0) return;
  const char* note = Note();
  if (note == nullptr) return;
  // Never waits: a standard error that takes nothing gets nothing.
  pollfd room{STDERR_FILENO, POLLOUT, 0};
  if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
  // On the terminal, on a line of its own.
  if (isatty(STDERR_FILENO) == 1) (void)!write(STDERR_FILENO, "\r\n", 2);
  (void)!write(STDERR_FILENO, note, strlen(note));
  (void)!write(STDERR_FILENO, "\n", 1);
}

}  // namespace platform::last_words
