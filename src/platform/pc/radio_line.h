// The radio's line, as the PC keeps it: whether it is up, why it was lost,
// when it is tried again, which bytes are shown to have left, and whether the
// radio's five-byte frames are known to start where the program's do. The one
// owner of these rules: the serial device on Linux carries out the actions a
// move returns and feeds in what the operating system reports; the fake PC of
// the tests drives the same class in virtual time.
//
//   up       bytes handed to the line are written to the device
//   stalled  the device is open, but its writes were refused for the stall
//            time with no byte taken: what waited is discarded, and the line
//            is back once it takes bytes
//   gone     the device is closed (hung up, unplugged, an I/O error) and
//            opened again by its path about once a second
//   closed   released at the end, for good
//
// While the line is not up every byte sent is dropped at once and nothing is
// received. Nothing here reads a clock: every call is handed the time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "platform/pc/pc.h"

namespace platform {

// Only the clock's types: the time is always handed in.
using LineClock = std::chrono::steady_clock;
using LineTime = LineClock::time_point;
using LineDuration = LineClock::duration;

// All frames on the line are this long.
inline constexpr size_t kLineFrameLength = 5;

// Every length of time the line keeps, in one place, so that a test can
// change them all.
struct LineTiming {
  // Writes refused this long, with no byte taken, make a stall.
  LineDuration stall = std::chrono::seconds(2);
  // Refusals further apart than this are not one wait: the program did
  // other things in between.
  LineDuration refusal_gap = std::chrono::milliseconds(100);
  // How long a test of the transmitter waits on a busy line before it
  // answers "not yet", so that polling it does not spin.
  LineDuration transmitter_wait = std::chrono::milliseconds(10);
  // A lost line is tried again this often, at whichever wait point comes
  // first within the leeway once that is over: a waiting program (its idle
  // passes wait 400 ms at a time) wakes no more often than it would anyway.
  LineDuration retry = std::chrono::milliseconds(800);
  LineDuration retry_leeway = std::chrono::milliseconds(450);
  // How often a wait on the line alone looks at it.
  LineDuration look_step = std::chrono::milliseconds(10);
  // How long the end lets its last bytes leave before it discards them.
  LineDuration drain_limit = std::chrono::seconds(1);
  // A byte handed on is delivered once the kernel's queue was seen empty
  // and its time on the wire, and this, has passed: an adapter's own buffer
  // dies with the adapter.
  LineDuration delivery_margin = std::chrono::milliseconds(20);
  // Where the driver cannot say when its transmitter is empty, the last
  // bytes get their time at the line's speed and this much more.
  LineDuration chip_margin = std::chrono::milliseconds(50);
  // While the radio's frame boundary is unknown it is looked for this often.
  LineDuration boundary_retry = std::chrono::seconds(5);
};

enum class LineState : uint8_t { kUp, kStalled, kGone, kClosed };

enum class LineEvent : uint8_t {
  kStalled,     // its writes refused for the stall time, no byte taken
  kHungUp,      // the device has gone: hung up, unplugged, an I/O error
  kTakesBytes,  // a try found a stalled line writable again
  kReopened,    // a try opened a gone device again, set up as before
  kClose,       // the end
};

// What the device does on a move, in the order of the move's list.
enum class LineAction : uint8_t {
  kNoteStalled,       // the trace says why the line is lost
  kNoteGone,
  kStopReceiving,     // what comes from now on is dropped
  kDiscardOutput,     // what waits to be sent is thrown away
  kLetLastBytesLeave,  // the end's last frames leave at the line's speed
  kStopReceiver,      // the receive thread ended, what it found taken in
  kRestoreSettings,   // the device's own settings back
  kReleaseDevice,     // closed: no longer the line's, nor the last words'
  kDiscardInput,      // what came while lost answers nothing asked
  kAdoptDevice,       // the reopened device is the line's
  kStartReceiving,
  kStartReceiver,
  kNoteBack,
};

// The actions of one move, in order.
class LineActions {
 public:
  static constexpr size_t kMost = 6;
  constexpr LineActions() = default;
  constexpr LineActions(std::initializer_list<LineAction> actions) {
    for (LineAction action : actions) list_[count_++] = action;
  }
  constexpr const LineAction* begin() const { return list_.data(); }
  constexpr const LineAction* end() const { return list_.data() + count_; }
  constexpr size_t size() const { return count_; }
  constexpr bool empty() const { return count_ == 0; }
  constexpr bool Has(LineAction action) const {
    for (LineAction a : *this) {
      if (a == action) return true;
    }
    return false;
  }
  friend constexpr bool operator==(const LineActions& a, const LineActions& b) {
    if (a.count_ != b.count_) return false;
    for (size_t i = 0; i < a.count_; ++i) {
      if (a.list_[i] != b.list_[i]) return false;
    }
    return true;
  }

 private:
  std::array<LineAction, kMost> list_{};
  size_t count_ = 0;
};

struct LineMove {
  LineState next;
  LineActions actions;
  friend constexpr bool operator==(const LineMove&, const LineMove&) = default;
};

// The table: where `event` takes a line in `state`, and what is done. An
// event that means nothing in a state leaves it there and does nothing.
LineMove MoveOf(LineState state, LineEvent event);

class RadioLine {
 public:
  explicit RadioLine(LineTiming timing = {}) : timing_(timing) {}
  RadioLine(const RadioLine&) = delete;
  RadioLine& operator=(const RadioLine&) = delete;

  const LineTiming& Timing() const { return timing_; }

  // --- The state ---------------------------------------------------------
  // May be read by a signal handler.
  LineState State() const { return state_.load(); }
  // The one fact the system sees: bytes handed to the line are written.
  bool Up() const { return State() == LineState::kUp; }
  // Moves the line as the table says and returns what the device is to
  // do, in order.
  LineActions Move(LineEvent event, LineTime now);

  // --- Writing -------------------------------------------------------------
  // A write refused at `now`; once refusals have lasted the stall time the
  // line stalls, and the stall's actions are returned.
  LineActions Refused(LineTime now);
  // `count` bytes handed to the device at `now`.
  void Took(size_t count, LineTime now);
  // How long one byte takes on the wire at the line's present settings.
  void SetByteTime(LineDuration byte_time) { byte_time_ = byte_time; }
  // While the line is up and its writes are refused, or lost since they were
  // refused too long (a stall, though the device be found gone since): when
  // the first refused write of that wait came.
  std::optional<LineTime> RefusedSince() const;

  // --- Tries of a lost line ------------------------------------------------
  // The latest wait point for the next try; none while the line is up or
  // closed.
  std::optional<LineTime> NextTry() const;
  bool TryDue(LineTime now) const;
  // A try was made (whatever came of it): the next is due a retry later.
  void Tried(LineTime now) { next_try_ = now + timing_.retry; }

  // --- Delivery --------------------------------------------------------------
  // Whether the device shows its output queue (a UART or a USB serial
  // driver does; a pseudo-terminal does not).
  void SetQueueVisible(bool visible) { queue_visible_ = visible; }
  bool QueueVisible() const { return queue_visible_; }
  // The kernel's output queue held `queued` bytes at `now`.
  void QueueSeen(size_t queued, LineTime now);
  // Whether a sighting of the queue could show more delivered: bytes written
  // since the queue was last seen empty, or a sighting not yet due.
  bool AwaitsSighting() const { return written_ != seen_empty_at_ || pending_.has_value(); }
  // The driver says its transmitter is empty, with nothing queued: every
  // byte written since the queue was last seen has left. What a loss found
  // not delivered stays so.
  void TransmitterEmpty();
  // Bytes handed to the line since the start, and how many of them are
  // shown to have left it (only where the queue is visible).
  uint64_t Written() const { return written_; }
  uint64_t Delivered(LineTime now);

  // --- The end's drain -----------------------------------------------------
  // When the end's waits for its last bytes give up: one limit for all of
  // them, a drain limit from the first.
  LineTime DrainLimit(LineTime now);
  // When the last bytes written will have left the wire, by their count at
  // the line's speed, plus the chip margin (none if nothing was written
  // since the wire was last idle). `held_until_now`: the kernel held them
  // until `now`, so they start from there.
  std::optional<LineTime> WireFreeAt(bool held_until_now, LineTime now);

  // --- The system's view -----------------------------------------------------
  // The line as Pc::Line() shows it at `now`, its times in the PC's Ticks.
  LineView View(LineTime now, uint32_t (*ticks_at)(LineTime));

  // --- The radio's frame boundary --------------------------------------------
  // Known at the start (the radio reads the first byte as the first of a
  // frame); unknown from a loss until the system finds it again: the radio
  // may hold part of a frame that the loss cut, whatever was written.
  // May be read by a signal handler.
  bool BoundaryKnown() const { return boundary_known_.load(); }
  // Bytes written into the radio's present frame, where the boundary is
  // known. May be read by a signal handler.
  size_t BytesIntoFrame() const { return into_frame_.load(); }
  // The radio's next frame starts with the next byte written.
  void BoundaryFound();
  // When the system should look for an unknown boundary: at once when the
  // line is back, again a boundary retry after each look; none while known
  // or the line is not up.
  std::optional<LineTime> BoundarySearchDue() const;
  // A look begins at `now`: the next is due a boundary retry later unless
  // this one finds it.
  void BoundarySearchStarted(LineTime now) { search_due_ = now + timing_.boundary_retry; }
  // A look that was cut short (a stop gave it no more time): the next is due
  // at once.
  void BoundarySearchDueAt(LineTime now) { search_due_ = now; }

 private:
  bool StallWatchRefused(LineTime now);

  const LineTiming timing_;
  std::atomic<LineState> state_{LineState::kUp};
  std::atomic<bool> boundary_known_{true};
  std::atomic<size_t> into_frame_{0};
  static_assert(std::atomic<LineState>::is_always_lock_free);
  static_assert(std::atomic<size_t>::is_always_lock_free);

  // The stall watch: when the present wait began, when the last stall's
  // did, and the last refusal.
  std::optional<LineTime> refused_since_;
  std::optional<LineTime> stalled_since_;
  LineTime last_refusal_{};

  LineTime next_try_{};
  LineTime search_due_{};

  // The wire: when the last byte written leaves it, and how many have been
  // written since it was last idle.
  LineDuration byte_time_ = std::chrono::microseconds(2292);  // 4800 baud, 8N2
  LineTime free_at_{};
  uint64_t burst_ = 0;
  std::optional<LineTime> drain_limit_;

  // Delivery: the position when the queue was last seen empty, what that
  // sighting will show delivered and when, and what is shown.
  bool queue_visible_ = true;
  uint64_t written_ = 0;
  uint64_t seen_empty_at_ = 0;
  struct Pending {
    uint64_t position;
    LineTime at;
  };
  std::optional<Pending> pending_;
  uint64_t delivered_ = 0;
};

}  // namespace platform
