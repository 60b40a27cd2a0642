#include "platform/linux/serial_wire.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

namespace platform {

namespace {

constexpr int kTransmitterEmptyPollMs = 1;

}  // namespace

std::optional<bool> TransmitterEmpty(int fd) {
  int status = 0;
  if (ioctl(fd, TIOCSERGETLSR, &status) != 0) return std::nullopt;
  return (status & TIOCSER_TEMT) != 0;
}

void LetTheLastBytesLeave(int fd, RadioLine& line) {
  const LineTime limit = line.DrainLimit(LineClock::now());
  const int step = Milliseconds(line.Timing().look_step);
  int queued = 0;
  bool waited = false;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && LineClock::now() < limit) {
    waited = true;
    poll(nullptr, 0, step);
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
  if (TransmitterEmpty(fd).has_value()) {
    while (TransmitterEmpty(fd) == false && LineClock::now() < limit) {
      poll(nullptr, 0, kTransmitterEmptyPollMs);
    }
    return;
  }
  // Otherwise the bytes get their time on the wire, counted from when they
  // were written or, if the kernel held them, from when it let them go.
  if (const auto free_at = line.WireFreeAt(waited, LineClock::now())) {
    std::this_thread::sleep_until(*free_at);
  }
}

}  // namespace platform
