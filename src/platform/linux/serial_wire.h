// The last bytes on the wire: at the end the last frames (PTT off, CAT off)
// leave at the line's speed before the device's own settings, often another
// speed, are put back.
#pragma once

#include <chrono>
#include <optional>

#include "platform/pc/radio_line.h"

namespace platform {

// Waits, until the line's drain limit at most, for what was written to `fd`
// to leave the wire; what could not leave in time is dropped.
void LetTheLastBytesLeave(int fd, RadioLine& line);

// Whether the transmitter of `fd` is empty now (TIOCSERGETLSR); none where
// the driver does not say.
std::optional<bool> TransmitterEmpty(int fd);

// A length of the line's time as poll()'s milliseconds.
inline int Milliseconds(LineDuration duration) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace platform
