#include "platform/linux/serial_wire.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <thread>

namespace platform {

namespace {

// How long the end lets sent bytes leave before it discards them: a line
// that does not drain (hardware flow control held off, a far end that
// stopped reading) must not hold us.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr int kTransmitterEmptyPollMs = 1;
// Where the driver cannot say when its transmitter is empty, the last bytes
// are given their time at the line's speed and this much more: a USB chip
// passes them on a USB frame or two after the kernel has handed them over.
constexpr auto kChipMargin = std::chrono::milliseconds(50);

}  // namespace

void SerialWire::NoteWritten() {
  const Clock::time_point now = Clock::now();
  if (now >= free_at_) {
    free_at_ = now;
    burst_ = 0;
  }
  free_at_ += byte_time_;
  ++burst_;
}

SerialWire::Clock::time_point SerialWire::DrainLimit() {
  if (!drain_limit_) drain_limit_ = Clock::now() + kDrainLimit;
  return *drain_limit_;
}

void SerialWire::LetTheLastBytesLeave(int fd) {
  const Clock::time_point limit = DrainLimit();
  int queued = 0;
  bool waited = false;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < limit) {
    waited = true;
    poll(nullptr, 0, kDrainPollMs);
  }
  // What could not leave in time is dropped, or close() would wait for it.
  // Only then: a pseudo-terminal always reports an empty queue, and flushing
  // it would throw away the last frames before the other side has read them.
  if (queued > 0) {
    tcflush(fd, TCOFLUSH);
    return;
  }
  // The kernel has handed every byte on; the last ones may still be in the
  // UART's shift register or in a USB chip. The driver may say when its
  // transmitter is empty.
  int status = 0;
  if (ioctl(fd, TIOCSERGETLSR, &status) == 0) {
    while ((status & TIOCSER_TEMT) == 0 && Clock::now() < limit) {
      poll(nullptr, 0, kTransmitterEmptyPollMs);
      if (ioctl(fd, TIOCSERGETLSR, &status) != 0) break;
    }
    return;
  }
  if (burst_ == 0) return;  // nothing sent
  // Otherwise the bytes get their time on the wire, counted from when they
  // were written or, if the kernel held them, from when it let them go.
  Clock::time_point done = free_at_;
  if (waited) done = std::max(done, Clock::now() + burst_ * byte_time_);
  done = std::min(done + kChipMargin, limit + kChipMargin);
  std::this_thread::sleep_until(done);
}

}  // namespace platform
