/*
 * Moves bytes over non-blocking descriptors: writing waits in poll for room until all is out,
 * while reading takes what is there and returns.
 */
#include "testkit/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace testkit {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

bool WriteAll(int fd, std::string_view bytes) {
  constexpr int kRoomWaitMs = 1000;  // then try again: the loop ends only on an error
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    // A write may take only part, say 4096 of 10000 bytes; the view then shrinks to the 5904 left.
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, kRoomWaitMs);
    } else {
      return false;
    }
  }
  return true;
}

bool ReadAvailable(int fd, std::string& out) {
  char buffer[8192];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      out.append(buffer, static_cast<size_t>(count));
      continue;
    }
    // An interrupted read counts as nothing more for now; what is left waits for the next call.
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

}  // namespace testkit
