#include "platform/linux/line_states.h"

namespace platform {

namespace {

constexpr uint16_t kNothing = 0;

// Into the stall: what waits to be sent is discarded (frames queued there, a
// PTT on among them, must not go out minutes later when the far end reads
// again; on a pseudo-terminal the first 4 KB or so are already in the far
// end's own line discipline, where no flush from this side reaches). The
// line stays open so that it can be seen to take bytes again.
constexpr uint16_t kStall = kNoteStalled | kStopReceiving | kDiscardOutput | kScheduleTry;
// Gone: what waits is discarded so that closing cannot wait for it, and the
// device is closed at once, so that a returning adapter gets its old node.
constexpr uint16_t kLose = kNoteGone | kStopReceiving | kDiscardOutput | kReleaseDevice | kScheduleTry;
constexpr uint16_t kBackFromStall = kDiscardInput | kStartReceiving | kNoteBack;
constexpr uint16_t kBackFromGone = kAdoptDevice | kStartReceiving | kNoteBack;
// The last frames leave at the line's speed before the device's own
// settings, often another speed, are put back. Only an up line sends them.
constexpr uint16_t kCloseUp = kLetLastBytesLeave | kRestoreSettings | kReleaseDevice;
constexpr uint16_t kCloseStalled = kRestoreSettings | kReleaseDevice;

constexpr int kStates = 3;
constexpr int kEvents = 5;

// By state (rows: up, stalled, gone) and event (columns: stalled,
// hung up, takes bytes, reopened, close).
constexpr LineMove kMoves[kStates][kEvents] = {
    // up
    {{LineState::kStalled, kStall},
     {LineState::kGone, kLose},
     {LineState::kUp, kNothing},
     {LineState::kUp, kNothing},
     {LineState::kUp, kCloseUp}},
    // stalled
    {{LineState::kStalled, kNothing},
     {LineState::kGone, kLose},
     {LineState::kUp, kBackFromStall},
     {LineState::kStalled, kNothing},
     {LineState::kStalled, kCloseStalled}},
    // gone
    {{LineState::kGone, kNothing},
     {LineState::kGone, kNothing},
     {LineState::kGone, kNothing},
     {LineState::kUp, kBackFromGone},
     {LineState::kGone, kNothing}},
};

}  // namespace

LineMove MoveOf(LineState state, LineEvent event) {
  return kMoves[static_cast<int>(state)][static_cast<int>(event)];
}

bool StallWatch::Refused(Clock::time_point now) {
  if (!since_ || now - last_ > gap_) since_ = now;
  last_ = now;
  if (now - *since_ < stall_) return false;
  stalled_since_ = since_;
  since_.reset();
  return true;
}

}  // namespace platform
