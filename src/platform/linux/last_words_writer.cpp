#include "platform/linux/last_words_writer.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/pc/last_words.h"

namespace platform::last_words {

void WriteNow() {
  const int fd = Device();
  if (fd < 0) return;
  uint8_t bytes[kLongestWords];
  size_t size = Compose(bytes);
  const uint8_t* next = bytes;
  while (size > 0) {
    const ssize_t written = write(fd, next, size);
    if (written <= 0) return;  // full or gone: nothing more can be done here
    next += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace platform::last_words
