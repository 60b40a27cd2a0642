// The serial line's wire as the sender sees it: when the bytes written will
// have left it at the line's speed, so that the last frames (PTT off, CAT
// off) can leave before the device's own settings, often another speed, are
// put back.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

class SerialWire {
 public:
  using Clock = std::chrono::steady_clock;

  // How often a wait for the last bytes looks at the device.
  static constexpr int kDrainPollMs = 10;

  // `byte_time`: how long one byte takes on the wire.
  explicit SerialWire(Clock::duration byte_time) : byte_time_(byte_time) {}

  // The line was set to another speed.
  void SetByteTime(Clock::duration byte_time) { byte_time_ = byte_time; }

  // A byte was handed to the device now.
  void NoteWritten();

  // Another device was taken: nothing of its own is on the wire.
  void Forget() { burst_ = 0; }

  // When the end's drain gives up: one limit for every wait of the end
  // (waiting for the queue to empty, then the last bytes), a second from
  // the first of them.
  Clock::time_point DrainLimit();

  // Waits, until DrainLimit() at most, for what was written to `fd` to
  // leave the wire; what could not leave in time is dropped.
  void LetTheLastBytesLeave(int fd);

 private:
  // When the last byte written will have left the wire, and how many bytes
  // have been written since the wire was last idle.
  Clock::duration byte_time_;
  Clock::time_point free_at_;
  long burst_ = 0;
  std::optional<Clock::time_point> drain_limit_;  // set by the end's first wait
};

}  // namespace platform
