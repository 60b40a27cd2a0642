// The states of the line to the radio, as the serial device keeps them, and
// the moves between them: one table of states x events, each cell the next
// state and what the device does on the way.
//
//   up       open, bytes sent are written to the device
//   stalled  open, but its writes were refused for 2 s with no byte taken:
//            what waited is discarded, and it is back once it takes bytes
//   gone     closed (hung up, unplugged, an I/O error), opened again by its
//            path about once a second
//
// The end (kClose) releases the device in whichever state it finds the
// line, and leaves the state as it was: the line was not lost by it.
// While the line is stalled or gone every byte sent is dropped at once and
// nothing is received.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

enum class LineState : uint8_t { kUp, kStalled, kGone };

enum class LineEvent : uint8_t {
  kStalled,     // its writes refused for the stall time, no byte taken
  kHungUp,      // the device has gone: hung up, unplugged, an I/O error
  kTakesBytes,  // a try found a stalled line writable again
  kReopened,    // a try opened a gone device again, set up as before
  kClose,       // the end
};

// What the device does on a move, in the order listed.
enum LineAction : uint16_t {
  kNoteStalled = 1 << 0,      // the trace says why the line is lost
  kNoteGone = 1 << 1,
  kStopReceiving = 1 << 2,    // what comes from now on is dropped
  kDiscardOutput = 1 << 3,    // what waits to be sent is thrown away
  kLetLastBytesLeave = 1 << 4,
  kReleaseDevice = 1 << 5,    // the receive thread stopped, the device closed
  kRestoreSettings = 1 << 6,  // before the release: the device's own settings back
  kScheduleTry = 1 << 7,      // the next try about a second from now
  kDiscardInput = 1 << 8,     // what came while lost answers nothing asked
  kAdoptDevice = 1 << 9,      // the reopened device is the line's, its receive thread started
  kStartReceiving = 1 << 10,
  kNoteBack = 1 << 11,
};

struct LineMove {
  LineState next;
  uint16_t actions;  // LineAction bits
  friend bool operator==(const LineMove&, const LineMove&) = default;
};

// The table: where `event` takes a line in `state`, and what is done. An
// event that means nothing in a state leaves it there and does nothing.
LineMove MoveOf(LineState state, LineEvent event);

// Tells a line whose writes are refused from one that has stalled: refusals
// no further apart than `gap` are one wait, and one that has lasted `stall`
// with no byte taken is a stall.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(Clock::duration stall, Clock::duration gap) : stall_(stall), gap_(gap) {}

  // A write refused at `now`; true when the line has stalled (the watch
  // then starts again).
  bool Refused(Clock::time_point now);
  // A byte was taken: the wait, if any, is over.
  void Taken() { since_.reset(); }
  // When the present wait began; after a stall, when the stall's began.
  std::optional<Clock::time_point> Since() const { return since_ ? since_ : stalled_since_; }
  // The stall is over: the line took bytes, or was opened again.
  void Over() {
    since_.reset();
    stalled_since_.reset();
  }

 private:
  const Clock::duration stall_;
  const Clock::duration gap_;
  std::optional<Clock::time_point> since_;  // when the present wait began
  std::optional<Clock::time_point> stalled_since_;  // when the last stall's wait began
  Clock::time_point last_;                  // the last refusal
};

}  // namespace platform
