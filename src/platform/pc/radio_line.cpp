#include "platform/pc/radio_line.h"

#include <algorithm>

namespace platform {

namespace {

using A = LineAction;
using S = LineState;

// Into the stall: what waits to be sent is discarded (frames queued there, a
// PTT on among them, must not go out minutes later when the far end reads
// again; on a pseudo-terminal the first 4 KB or so are already in the far
// end's own line discipline, where no flush from this side reaches). The
// line stays open so that it can be seen to take bytes again.
constexpr LineActions kStall{A::kNoteStalled, A::kStopReceiving, A::kDiscardOutput};
// Gone: what waits is discarded so that closing cannot wait for it, and the
// device is closed at once, so that a returning adapter gets its old node.
constexpr LineActions kLose{A::kNoteGone, A::kStopReceiving, A::kDiscardOutput, A::kStopReceiver,
                            A::kReleaseDevice};
constexpr LineActions kBackFromStall{A::kDiscardInput, A::kStartReceiving, A::kNoteBack};
constexpr LineActions kBackFromGone{A::kAdoptDevice, A::kStartReceiving, A::kStartReceiver,
                                    A::kNoteBack};
// The last frames leave at the line's speed before the device's own
// settings, often another speed, are put back. Only an up line sends them.
constexpr LineActions kCloseUp{A::kLetLastBytesLeave, A::kStopReceiver, A::kRestoreSettings,
                               A::kReleaseDevice};
constexpr LineActions kCloseStalled{A::kStopReceiver, A::kRestoreSettings, A::kReleaseDevice};
constexpr LineActions kNothing{};

constexpr int kStates = 4;
constexpr int kEvents = 5;

// By state (rows: up, stalled, gone, closed) and event (columns: stalled,
// hung up, takes bytes, reopened, close).
constexpr LineMove kMoves[kStates][kEvents] = {
    // up
    {{S::kStalled, kStall},
     {S::kGone, kLose},
     {S::kUp, kNothing},
     {S::kUp, kNothing},
     {S::kClosed, kCloseUp}},
    // stalled
    {{S::kStalled, kNothing},
     {S::kGone, kLose},
     {S::kUp, kBackFromStall},
     {S::kStalled, kNothing},
     {S::kClosed, kCloseStalled}},
    // gone: nothing is open to release
    {{S::kGone, kNothing},
     {S::kGone, kNothing},
     {S::kGone, kNothing},
     {S::kUp, kBackFromGone},
     {S::kClosed, kNothing}},
    // closed, for good
    {{S::kClosed, kNothing},
     {S::kClosed, kNothing},
     {S::kClosed, kNothing},
     {S::kClosed, kNothing},
     {S::kClosed, kNothing}},
};

}  // namespace

LineMove MoveOf(LineState state, LineEvent event) {
  return kMoves[static_cast<int>(state)][static_cast<int>(event)];
}

LineActions RadioLine::Move(LineEvent event, LineTime now) {
  const LineState from = State();
  const LineMove move = MoveOf(from, event);
  const bool lost = from == S::kUp && (move.next == S::kStalled || move.next == S::kGone);
  const bool back = from != S::kUp && move.next == S::kUp;
  // Each loss, and a stalled line found gone, is tried again a retry later.
  if (from != move.next && (move.next == S::kStalled || move.next == S::kGone)) {
    next_try_ = now + timing_.retry;
  }
  if (lost) {
    // What had left before the loss stays delivered; what had not never is.
    (void)Delivered(now);
    // Whatever the device holds or threw away, the radio may now hold part
    // of a frame: where its frames start is not known any more.
    boundary_known_ = false;
    pending_.reset();
    seen_empty_at_ = written_;
    // A line lost from up, not by refusals, has no stall to count from.
    if (move.next == S::kGone) {
      refused_since_.reset();
      stalled_since_.reset();
    }
  }
  if (back) {
    refused_since_.reset();
    stalled_since_.reset();
    search_due_ = now;
    if (move.actions.Has(A::kAdoptDevice)) burst_ = 0;  // nothing of its own is on the wire
  }
  state_ = move.next;
  return move.actions;
}

bool RadioLine::StallWatchRefused(LineTime now) {
  if (!refused_since_ || now - last_refusal_ > timing_.refusal_gap) refused_since_ = now;
  last_refusal_ = now;
  if (now - *refused_since_ < timing_.stall) return false;
  stalled_since_ = refused_since_;
  refused_since_.reset();
  return true;
}

LineActions RadioLine::Refused(LineTime now) {
  if (!Up() || !StallWatchRefused(now)) return {};
  return Move(LineEvent::kStalled, now);
}

void RadioLine::Took(size_t count, LineTime now) {
  if (count == 0) return;
  refused_since_.reset();
  written_ += count;
  into_frame_ = (into_frame_.load() + count) % kLineFrameLength;
  if (now >= free_at_) {
    free_at_ = now;
    burst_ = 0;
  }
  free_at_ += static_cast<LineDuration::rep>(count) * byte_time_;
  burst_ += count;
}

std::optional<LineTime> RadioLine::RefusedSince() const {
  if (State() == S::kClosed) return std::nullopt;
  return refused_since_ ? refused_since_ : stalled_since_;
}

std::optional<LineTime> RadioLine::NextTry() const {
  const LineState state = State();
  if (state == S::kUp || state == S::kClosed) return std::nullopt;
  return next_try_ + timing_.retry_leeway;
}

bool RadioLine::TryDue(LineTime now) const {
  const LineState state = State();
  return (state == S::kStalled || state == S::kGone) && now >= next_try_;
}

void RadioLine::QueueSeen(size_t queued, LineTime now) {
  (void)Delivered(now);
  if (!queue_visible_ || !Up() || queued > 0 || written_ == seen_empty_at_) return;
  // Every byte written since the queue was last seen empty may still be in
  // the adapter, behind those of a sighting not yet due.
  const uint64_t bytes = written_ - seen_empty_at_;
  const LineTime from = pending_ ? std::max(now, pending_->at - timing_.delivery_margin) : now;
  pending_ = Pending{written_,
                     from + static_cast<LineDuration::rep>(bytes) * byte_time_ + timing_.delivery_margin};
  seen_empty_at_ = written_;
}

void RadioLine::TransmitterEmpty() {
  if (!queue_visible_ || !Up() || !AwaitsSighting()) return;
  delivered_ = written_;
  seen_empty_at_ = written_;
  pending_.reset();
}

uint64_t RadioLine::Delivered(LineTime now) {
  if (pending_ && Up() && now >= pending_->at) {
    delivered_ = std::max(delivered_, pending_->position);
    pending_.reset();
  }
  return delivered_;
}

LineTime RadioLine::DrainLimit(LineTime now) {
  if (!drain_limit_) drain_limit_ = now + timing_.drain_limit;
  return *drain_limit_;
}

std::optional<LineTime> RadioLine::WireFreeAt(bool held_until_now, LineTime now) {
  if (burst_ == 0) return std::nullopt;
  LineTime done = free_at_;
  if (held_until_now) {
    done = std::max(done, now + static_cast<LineDuration::rep>(burst_) * byte_time_);
  }
  return std::min(done, DrainLimit(now)) + timing_.chip_margin;
}

LineView RadioLine::View(LineTime now, uint32_t (*ticks_at)(LineTime)) {
  LineView view;
  view.up = Up();
  view.boundary_known = BoundaryKnown();
  view.shows_delivery = QueueVisible();
  view.written = Written();
  view.delivered = Delivered(now);
  view.wire_idle_at = ticks_at(free_at_);
  if (const std::optional<LineTime> since = RefusedSince()) view.refused_since = ticks_at(*since);
  return view;
}

void RadioLine::BoundaryFound() {
  if (!Up()) return;  // lost since: the boundary is unknown again
  into_frame_ = 0;
  boundary_known_ = true;
}

std::optional<LineTime> RadioLine::BoundarySearchDue() const {
  if (BoundaryKnown() || !Up()) return std::nullopt;
  return search_due_;
}

}  // namespace platform
