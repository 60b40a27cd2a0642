/*
 * Bytes for the terminal are queued in memory and written as far as the terminal takes them, so a
 * slow terminal does not hold up Queue() or Push(). Queue() only appends; Push() writes from sent_
 * onward, and Finish() repeats it until a deadline. A failed write drops the output for good.
 */
#include "platform/linux/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace platform {

namespace {

// The terminal on `fd` opened anew for writing, or -1. The name must lead to
// the same device: in a container the name ttyname() finds may not.
int OpenOwn(int fd) {
  // O_NONBLOCK belongs to the open file description, which other processes may share through `fd`;
  // a description of our own leaves theirs blocking.
  struct stat shared {};
  if (fstat(fd, &shared) != 0 || !S_ISCHR(shared.st_mode)) return -1;
  char name[PATH_MAX];
  std::string candidates[2];
  if (ttyname_r(fd, name, sizeof name) == 0) candidates[0] = name;
  candidates[1] = "/proc/self/fd/" + std::to_string(fd);
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) continue;
    struct stat opened {};
    if (fstat(own, &opened) == 0 && opened.st_rdev == shared.st_rdev) return own;
    close(own);
  }
  return -1;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  const int own = OpenOwn(fd);
  if (own >= 0) {
    fd_ = own;
    own_ = true;
  }
}

TerminalOutput::~TerminalOutput() {
  if (own_) close(fd_);
}

void TerminalOutput::Queue(std::string_view bytes) {
  if (dropped_ || bytes.empty()) return;
  if (Idle()) {
    pending_.clear();
    sent_ = 0;
  }
  pending_.append(bytes);
}

bool TerminalOutput::Push() {
  while (!dropped_ && !Idle()) {
    size_t size = pending_.size() - sent_;
    if (!own_) {
      // A blocking descriptor that polls writable takes one byte at once.
      pollfd room{fd_, POLLOUT, 0};
      if (poll(&room, 1, 0) <= 0 || (room.revents & POLLOUT) == 0) {
        // A mere timeout leaves revents 0, so the bytes stay queued for the next Push().
        if ((room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) Drop();
        break;
      }
      size = 1;
    }
    const ssize_t written = write(fd_, pending_.data() + sent_, size);
    if (written > 0) {
      sent_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Drop();  // EIO after a hang-up: nobody will read it
    }
  }
  if (Idle()) {
    pending_.clear();
    sent_ = 0;
  }
  return Idle();
}

bool TerminalOutput::Finish(Clock::time_point deadline) {
  while (!Push()) {
    // Rounded up: with 0.3 ms left poll() waits 1 ms, where rounding down would give 0 and report
    // failure before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd room{fd_, POLLOUT, 0};
    poll(&room, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  }
  return true;
}

void TerminalOutput::Discard() {
  pending_.clear();
  sent_ = 0;
}

// Setting dropped_ makes Queue() ignore later bytes, and emptying the queue lets Finish() return
// at once.
void TerminalOutput::Drop() {
  dropped_ = true;
  Discard();
}

}  // namespace platform
