// The last bytes on the wire: at the end the last frames (PTT off, CAT off)
// leave at the line's speed before the device's own settings, often another
// speed, are put back.
#pragma once

#include "platform/pc/radio_line.h"

namespace platform {

// Waits, until the line's drain limit at most, for what was written to `fd`
// to leave the wire; what could not leave in time is dropped.
void LetTheLastBytesLeave(int fd, RadioLine& line);

// Whether the driver of `fd` says when its transmitter is empty
// (TIOCSERGETLSR), and whether it is now.
bool TellsTransmitterEmpty(int fd);
bool TransmitterEmptyNow(int fd);

}  // namespace platform
