// The serial line's wire as the sender sees it: when the bytes written will
// have left it at the line's speed, so that the last frames (PTT off, CAT
// off) can leave before the device's own settings, often another speed, are
// put back.
#pragma once

#include <chrono>

namespace platform {

class SerialWire {
 public:
  using Clock = std::chrono::steady_clock;

  // `byte_time`: how long one byte takes on the wire.
  explicit SerialWire(Clock::duration byte_time) : byte_time_(byte_time) {}

  // The line was set to another speed.
  void SetByteTime(Clock::duration byte_time) { byte_time_ = byte_time; }

  // A byte was handed to the device now.
  void NoteWritten();

  // Another device was taken: nothing of its own is on the wire.
  void Forget() { burst_ = 0; }

  // Waits, a second at most, until what was written to `fd` has left the
  // wire; what could not leave in time is dropped.
  void LetTheLastBytesLeave(int fd) const;

 private:
  // When the last byte written will have left the wire, and how many bytes
  // have been written since the wire was last idle.
  Clock::duration byte_time_;
  Clock::time_point free_at_;
  long burst_ = 0;
};

}  // namespace platform
