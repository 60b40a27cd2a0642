/*
 * Runs the PC in virtual time, so that a test can script keys, host events and the radio's line
 * and see what the program did. Program calls reach a wait point, or a pause moves the clock
 * through AdvanceTo, which stops at each arrival, host event and line time on the way. Sent bytes
 * go through Write to the far end or its queue, and Reach gives them to the radio, whose replies
 * come back as later arrivals. All of this shares now_ms_ and line_. A change of line_ is played
 * by Carry and then told to the program by ReportLine, which a hold puts off.
 */
#include "fake/fake_pc.h"

#include <algorithm>
#include <climits>

#include "cat/frames.h"
#include "platform/pc/last_words.h"
#include "shell/skeldavo.h"

namespace fake {

namespace {

long Ms(platform::LineDuration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Now() counts from a zero LineTime, so a line time turns back into the same virtual milliseconds:
// 1600 comes back as 1600.
long Ms(platform::LineTime time) { return Ms(time.time_since_epoch()); }

}  // namespace

FakePc::FakePc(const platform::LineTiming& timing) : line_(timing) {
  platform::SetPc(this);
  platform::last_words::SetLine(&line_);
}

FakePc::~FakePc() {
  // A second fake may have taken over and gone already: none may be set.
  if (platform::InstalledPc() == this) platform::SetPc(nullptr);
  platform::last_words::SetLine(nullptr);
}

// A negative time means "with the key before it": after a key at 500 still in the script, the next
// one is at 500 too. Once the script is empty it means now.
long FakePc::KeyTime(long at_ms) const {
  if (at_ms >= 0) return at_ms;
  return keys_.empty() ? now_ms_ : keys_.back().at_ms;
}

FakePc& FakePc::Press(uint8_t key_code, long at_ms) {
  // A code of 128 or more becomes two bytes at the same time, so 187 is scripted as 0, then 59,
  // and takes two raw reads.
  if (key_code >= console::kExtendedKeyOffset) {
    return RawKeys({0, static_cast<uint8_t>(key_code - console::kExtendedKeyOffset)}, at_ms);
  }
  return RawKeys({key_code}, at_ms);
}

FakePc& FakePc::Type(const std::string& characters, long at_ms) {
  Bytes bytes(characters.begin(), characters.end());
  return RawKeys(bytes, at_ms);
}

FakePc& FakePc::RawKeys(const Bytes& bytes, long at_ms) {
  const long at = KeyTime(at_ms);
  // The script keeps the order of the calls and is not sorted by time. Reads look only at the
  // front, so a key at 200 scripted after one at 500 is not read before 500.
  for (uint8_t b : bytes) keys_.push_back({at, b});
  return *this;
}

FakePc& FakePc::PressKeys(std::string_view codes, long at_ms) {
  const long at = KeyTime(at_ms);
  // The cast matters where char is signed: an extended code would otherwise be negative and not be
  // taken for one.
  for (char c : codes) Press(static_cast<uint8_t>(c), at);
  return *this;
}

void FakePc::EndInput() {
  screen_at_end_of_input_ = screen_;
  throw platform::EndOfRun{platform::EndReason::kEndOfInput, 0, {}};
}

// Events of equal time run in the order they were scheduled, and one whose time has passed runs at
// the next wait point.
FakePc& FakePc::AtWait(long at_ms, HostEvent event, bool of_the_line) {
  host_events_.emplace(at_ms, ScheduledEvent{std::move(event), of_the_line});
  return *this;
}

FakePc& FakePc::LoseLine(long at_ms) {
  return AtWait(
      at_ms,
      [this](platform::PcEvents&) {
        // Set before the move, so that no later try of the line reopens it while the script wants
        // it gone.
        scripted_gone_ = true;
        Move(platform::LineEvent::kHungUp);
        ReportLine();
      },
      true);
}

FakePc& FakePc::RestoreLine(long at_ms) {
  return AtWait(
      at_ms,
      [this](platform::PcEvents&) {
        scripted_gone_ = false;
        Move(platform::LineEvent::kReopened);
        ReportLine();
      },
      true);
}

// Skips the same events that ReportEventsDue skips. If the two differed, AdvanceTo would find an
// event due that is never taken out, and would loop for ever.
long FakePc::NextHostEvent() const {
  if (events_ == nullptr) return LONG_MAX;
  for (const auto& [at, scheduled] : host_events_) {
    if (!AwaitingLine() || scheduled.of_the_line) return at;
  }
  return LONG_MAX;
}

// The next wait point the line asks for: a try of a lost line, or a search
// for an unknown boundary (none while the line alone is held).
long FakePc::NextLineTime() const {
  if (holding_) return LONG_MAX;
  long next = LONG_MAX;
  if (const auto at = line_.NextTry()) next = std::min(next, Ms(*at));
  if (const auto at = line_.BoundarySearchDue()) next = std::min(next, Ms(*at));
  return next;
}

void FakePc::ReportEventsDue() {
  // A loss found while sending is reported before anything else, so that
  // the system hears of every loss before the line can be back.
  ReportLine();
  for (;;) {
    auto next = host_events_.begin();
    while (next != host_events_.end() && AwaitingLine() && !next->second.of_the_line) ++next;
    if (events_ == nullptr || next == host_events_.end() || next->first > now_ms_) break;
    // Moved out and erased before it runs, so the event may schedule others or throw without being
    // run twice. The search then starts again from the earliest event.
    const HostEvent event = std::move(next->second.event);
    host_events_.erase(next);
    event(*events_);
  }
  LookAtQueue();
  // The try comes before the reports below, so a line that comes back here is told at this same
  // wait point, and a boundary search can follow at once.
  if (!holding_ && line_.TryDue(Now())) TryLine();
  ReportLine();
  ReportBoundary();
}

// The request is cleared before the throw, so wait points during the shutdown do not throw it
// again. Inside a wait for the line it is kept until that wait is over.
void FakePc::EndIfAsked() {
  if (!end_asked_ || AwaitingLine()) return;
  const platform::EndOfRun end = *end_asked_;
  end_asked_.reset();
  throw end;
}

void FakePc::WaitPoint() {
  if (wait_hook_) wait_hook_();
  ReportEventsDue();
  EndIfAsked();
}

// A test for a key does not move the clock, so a program that polls must also pause to reach a
// later key. Such a key also holds back the end of input.
bool FakePc::KeyPressed() {
  WaitPoint();
  if (keys_.empty() && now_ms_ >= end_of_input_ms_) EndInput();
  return !keys_.empty() && keys_.front().at_ms <= now_ms_;
}

uint8_t FakePc::ReadKey() {
  WaitPoint();
  if (keys_.empty()) {
    AdvanceTo(end_of_input_ms_);
    EndInput();
  }
  // Events on the way may change the screen or throw an asked end. The key is taken out only after
  // them, so the record shows the screen as it is at the read.
  if (keys_.front().at_ms > now_ms_) AdvanceTo(keys_.front().at_ms);
  const uint8_t code = keys_.front().code;
  keys_.pop_front();
  key_reads_.push_back(
      {code, now_ms_, screen_.CursorColumn(), screen_.CursorRow(), screen_.CursorShape()});
  if (key_watcher_) key_watcher_(code);
  return code;
}

void FakePc::Sound(uint16_t hertz) { tones_.push_back({hertz, now_ms_, -1}); }

void FakePc::NoSound() {
  if (!tones_.empty() && tones_.back().stopped_ms < 0) tones_.back().stopped_ms = now_ms_;
}

// The wait point comes first, so even a pause of 0 reports what is due.
void FakePc::Delay(uint16_t milliseconds) {
  WaitPoint();
  AdvanceTo(now_ms_ + milliseconds);
}

// Goes from one due item to the next. With an arrival at 30 and an event at 50, AdvanceTo(100)
// sets the clock to 30, 50 and then 100, so each item sees its own time.
void FakePc::AdvanceTo(long ms) {
  for (;;) {
    const long arrival = arrivals_.empty() ? LONG_MAX : arrivals_.begin()->first;
    const long event = std::min(NextHostEvent(), NextLineTime());
    if (std::min(arrival, event) > ms) break;
    // An item scheduled in the past is handled now; the clock never goes back.
    now_ms_ = std::max(now_ms_, std::min(arrival, event));
    // At equal times the arrival goes first, so an event finds the byte already received.
    if (arrival <= event) {
      // While the line is lost nothing is received.
      if (line_.Up() && receiving_) line_queue_.push_back(arrivals_.begin()->second);
      arrivals_.erase(arrivals_.begin());
      DeliverArrivals();
    } else {
      ReportEventsDue();
      EndIfAsked();
    }
  }
  // An event may have moved the clock past ms by a pause or a refused send, and that time is kept.
  now_ms_ = std::max(now_ms_, ms);
}

// --- The far end -------------------------------------------------------------

void FakePc::FarEndStops(size_t room) {
  // A closed far end stays closed until FarEndBack; a stop does not turn it into one that merely
  // refuses.
  if (far_end_ == FarEnd::kClosed) return;
  far_end_ = FarEnd::kStopped;
  room_ = room;
  take_left_ = 0;
}

void FakePc::FarEndCutsAFrame(size_t bytes) {
  if (far_end_ == FarEnd::kClosed) return;
  far_end_ = FarEnd::kStopped;
  room_ = 0;
  // With 2 here, two bytes of a five-byte frame reach the radio and the third is refused, as the
  // queue has no room.
  take_left_ = bytes;
}

void FakePc::FarEndCloses() {
  far_end_ = FarEnd::kClosed;
  // The receive thread sees the hang-up at once and wakes the main line.
  Move(platform::LineEvent::kHungUp);
  ReportLine();
}

void FakePc::FarEndBack() {
  far_end_ = FarEnd::kReading;
  // What was queued arrives all at one virtual time, so the radio sees a pause before the first
  // byte and none between the rest.
  while (!queue_.empty()) {
    Reach(queue_.front());
    queue_.pop_front();
  }
}

// A closed far end is not a refusal: ReadyToSend treats it as a hang-up before it asks here.
bool FakePc::FarEndRefuses() const {
  return far_end_ == FarEnd::kStopped && take_left_ == 0 && queue_.size() >= room_;
}

// The byte counts as sent either way. One that is only queued is not in reached_, and is lost if
// the line discards its output.
void FakePc::Write(uint8_t byte) {
  sent_.push_back(byte);
  line_.Took(1, Now());
  if (far_end_ == FarEnd::kReading) {
    Reach(byte);
  } else if (take_left_ > 0) {
    --take_left_;
    Reach(byte);
  } else {
    queue_.push_back(byte);
  }
}

// The radio reads the byte after the quiet since the last one reached it.
void FakePc::Reach(uint8_t byte) {
  reached_.push_back(byte);
  const long quiet = now_ms_ - last_reach_ms_;
  last_reach_ms_ = now_ms_;
  const std::optional<Bytes> frame = radio_.Read(byte, std::chrono::milliseconds(quiet));
  if (!frame) return;
  radio_frame_times_.push_back(now_ms_);
  if (testkit::IsFrame(*frame, cat::kOpReadSquelch)) screens_at_squelch_polls_.push_back(screen_);
  if (!responder_) return;
  const Bytes reply = responder_(*frame);
  if (!radio_.Answers(*frame)) return;  // a radio answers only a poll read whole
  // Drawn once for the whole reply, so its bytes arrive together and in order: a poll read at 1000
  // with a delay of 30 is answered at 1030.
  const long delay = ReplyDelay();
  for (uint8_t b : reply) arrivals_.emplace(now_ms_ + delay, b);
}

void FakePc::Move(platform::LineEvent event) {
  // The old state must be taken before the move, because Carry tells a new stall by the change
  // from up to stalled.
  const platform::LineState from = line_.State();
  Carry(from, line_.Move(event, Now()));
}

// The operating system's part: the kernel's queues and the receive side.
void FakePc::Carry(platform::LineState from, const platform::LineActions& actions) {
  if (from == platform::LineState::kUp && line_.State() == platform::LineState::kStalled) {
    if (const auto since = line_.RefusedSince()) stalls_.push_back(Ms(*since));
  }
  for (platform::LineAction action : actions) {
    switch (action) {
      case platform::LineAction::kStopReceiving:
        receiving_ = false;
        break;
      case platform::LineAction::kDiscardOutput:
        queue_.clear();
        break;
      case platform::LineAction::kDiscardInput:
        line_queue_.clear();
        break;
      case platform::LineAction::kStartReceiving:
        receiving_ = true;
        break;
      case platform::LineAction::kNoteStalled:
        Trace("line lost: stalled");
        break;
      case platform::LineAction::kNoteGone:
        Trace("line lost: gone");
        break;
      case platform::LineAction::kNoteBack:
        Trace("line back");
        break;
      default:
        break;  // the device's own: threads, settings, descriptors
    }
  }
  // Done after the actions above, so the held part is in place before any byte is sent on the
  // returned line.
  if (actions.Has(platform::LineAction::kNoteBack) && hold_on_return_) {
    radio_.Hold(*hold_on_return_);
    last_reach_ms_ = now_ms_;  // read just now
    if (!hold_on_every_return_) hold_on_return_.reset();
  }
}

void FakePc::TryLine() {
  line_.Tried(Now());
  // A stalled line whose far end has closed is now gone, and comes back by being reopened, not by
  // taking bytes.
  if (line_.State() == platform::LineState::kStalled && far_end_ == FarEnd::kClosed) {
    Move(platform::LineEvent::kHungUp);
  }
  // A far end that stopped reading still holds what it took before the
  // stall, where no flush reaches: the line takes nothing until it reads.
  if (far_end_ != FarEnd::kReading) return;
  if (line_.State() == platform::LineState::kStalled) {
    Move(platform::LineEvent::kTakesBytes);
  } else if (line_.State() == platform::LineState::kGone && !scripted_gone_) {
    Move(platform::LineEvent::kReopened);
  }
}

// Compares the line with what the program was last told, so a loss and a return between two calls
// would go untold. Callers therefore report before they let the line change again.
void FakePc::ReportLine() {
  if (events_ == nullptr || holding_ || line_.Up() == line_shown_up_) return;
  // Updated before the callback, so a report made from inside it does not tell the same change
  // twice.
  line_shown_up_ = line_.Up();
  line_changes_.push_back({line_shown_up_, now_ms_, sent_.size(), radio_.Frames().size()});
  events_->LineChanged(line_shown_up_);
}

void FakePc::ReportBoundary() {
  const auto due = line_.BoundarySearchDue();
  if (events_ == nullptr || holding_ || !line_shown_up_ || !due || Ms(*due) > now_ms_) return;
  // Marked as started before the program is told. The callback may send and so lose the line,
  // hence the report after it.
  line_.BoundarySearchStarted(Now());
  events_->BoundaryUnknown();
  ReportLine();
}

platform::LineView FakePc::Line() {
  return line_.View(Now(), [](platform::LineTime at) { return static_cast<uint32_t>(Ms(at)); });
}

void FakePc::HoldLine(uint16_t milliseconds) {
  // Kept and put back, so that a hold inside another does not end the outer one.
  const bool was_holding = holding_;
  holding_ = true;
  AdvanceTo(now_ms_ + milliseconds);
  LookAtQueue();
  holding_ = was_holding;
  held_ms_ += milliseconds;
}

bool FakePc::AwaitLine(uint16_t milliseconds) {
  const long started = now_ms_;
  const long deadline = now_ms_ + milliseconds;
  const long step = Ms(line_.Timing().look_step);
  awaiting_line_ = true;
  ReportEventsDue();
  // Up is not enough: the program must also have been told. With a step of 20 and a limit of 50,
  // the clock is looked at after 20, 40 and 50.
  while (!(line_.Up() && line_shown_up_) && now_ms_ < deadline) {
    AdvanceTo(std::min(deadline, now_ms_ + step));
  }
  awaiting_line_ = false;
  awaited_line_ms_ += now_ms_ - started;
  return line_.Up();
}

bool FakePc::AwaitLineDrained() {
  auto delivered = [this] { return line_.Up() && line_.Delivered(Now()) >= line_.Written(); };
  LookAtQueue();
  // Without a visible queue delivery cannot be known, so the answer is no at once and no time
  // passes.
  if (!line_.Up() || !line_.QueueVisible()) return false;
  const long started = now_ms_;
  const long deadline = Ms(line_.DrainLimit(Now()));
  const long step = Ms(line_.Timing().look_step);
  awaiting_line_ = true;
  while (line_.Up() && !delivered() && now_ms_ < deadline) {
    AdvanceTo(std::min(deadline, now_ms_ + step));
    // Looked at after every step, because the count of delivered bytes rests on the queue size
    // last seen.
    LookAtQueue();
  }
  awaiting_line_ = false;
  awaited_drain_ms_ += now_ms_ - started;
  return delivered();
}

// --- Signals -------------------------------------------------------------------

void FakePc::AskToEnd(platform::EndOfRun end) {
  // end_told_ stays set after the end is thrown, so a second request is ignored even during the
  // shutdown.
  if (!end_told_) end_asked_ = std::move(end);
  end_told_ = true;
}

void FakePc::SuspendAndContinue() {
  if (events_ == nullptr || end_told_) return;
  ReportLine();
  std::string note = events_->Suspending();
  if (!note.empty()) stop_notes_.push_back(std::move(note));
  // The continued program tries a lost line at once.
  if (!line_.Up() && line_.NextTry()) TryLine();
  ReportLine();
}

void FakePc::DieOfAFault() {
  uint8_t words[platform::last_words::kLongestWords];
  const size_t size = platform::last_words::Compose(words);
  fault_words_.assign(words, words + size);
  size_t written = 0;
  // A gone line has no device; a stalled one takes what its queue has room
  // for, without waiting.
  const platform::LineState state = line_.State();
  const bool device = state == platform::LineState::kUp || state == platform::LineState::kStalled;
  // No time passes here: writing stops at the first refusal. With an empty queue and room for 3,
  // three bytes are written and the words count as cut.
  while (device && written < size && far_end_ != FarEnd::kClosed && !FarEndRefuses()) {
    const uint8_t byte = words[written++];
    if (line_.Up()) {
      Write(byte);
    } else {
      queue_.push_back(byte);
    }
  }
  fault_written_whole_ = written == size;
  throw Death{};
}

// A byte leaves the queue only once the port has taken it, so those refused wait in their order
// for reception to be turned on.
void FakePc::DeliverArrivals() {
  while (!line_queue_.empty() && com1_.Deliver(line_queue_.front())) line_queue_.pop_front();
}

void FakePc::ReceptionChanged(bool enabled) {
  if (enabled) DeliverArrivals();
}

FakePc& FakePc::Receive(const Bytes& bytes, long at_ms) {
  const long at = at_ms < 0 ? now_ms_ : at_ms;
  for (uint8_t b : bytes) arrivals_.emplace(at, b);
  // Bytes due now are handed over before the call returns, along with any host event that is due.
  if (at <= now_ms_) AdvanceTo(now_ms_);
  return *this;
}

FakePc& FakePc::Respond(Responder responder, long reply_delay_ms) {
  responder_ = std::move(responder);
  reply_delay_ms_ = reply_delay_ms;
  // ReplyDelay prefers the function, so one left from an earlier call would override the fixed
  // delay.
  reply_delay_ = nullptr;
  return *this;
}

FakePc& FakePc::Respond(Responder responder, std::function<long()> reply_delay) {
  responder_ = std::move(responder);
  reply_delay_ = std::move(reply_delay);
  return *this;
}

std::vector<Bytes> FakePc::RadioCommandsSinceBack() const {
  size_t from = 0;
  for (const LineChange& change : line_changes_) {
    // The last return wins: with returns at 4 and 9 frames, commands count from frame 9. With no
    // return they count from 0.
    if (change.up) from = change.radio_frames;
  }
  return RadioCommands(from);
}

FakePc& FakePc::SetRadio(const testkit::RadioModel& model) {
  radio_ = testkit::StrictRadio(model);
  return *this;
}

std::vector<Bytes> FakePc::SentFrames() const {
  std::vector<Bytes> frames;
  // Frames are cut in fives from the first byte kept; of 12 bytes, the last 2 are left out.
  for (size_t i = 0; i + 5 <= sent_.size(); i += 5) {
    frames.emplace_back(sent_.begin() + static_cast<long>(i),
                        sent_.begin() + static_cast<long>(i + 5));
  }
  return frames;
}

std::vector<Bytes> FakePc::CommandFrames() const {
  std::vector<Bytes> frames = SentFrames();
  std::erase_if(frames, [](const Bytes& frame) {
    return frame == Bytes{0, 0, 0, 0, cat::kOpReadSquelch} ||
           frame == Bytes{0, 0, 0, 0, cat::kOpReadSMeter};
  });
  return frames;
}

// The order of the tests matters: a lost or closed line must answer ready, or the sender would
// wait for ever. A scripted busy read takes no time, while a refusal moves the clock directly, so
// no event or arrival breaks into the send.
bool FakePc::ReadyToSend() {
  ++transmitter_polls_;
  if (!line_.Up()) return true;  // a lost line takes every byte and drops it
  if (far_end_ == FarEnd::kClosed) {
    Move(platform::LineEvent::kHungUp);  // the write would fail: gone
    return true;
  }
  if (busy_reads_ > 0) {
    --busy_reads_;
    return false;
  }
  if (!FarEndRefuses()) return true;
  // Refused: the device waits a little before it answers "not yet", and
  // the line calls a stall once its writes have been refused long enough.
  now_ms_ += Ms(line_.Timing().transmitter_wait);
  const platform::LineState from = line_.State();
  Carry(from, line_.Refused(Now()));
  // Once the line calls a stall, the answer turns to ready and Send drops the byte.
  return !line_.Up();
}

void FakePc::Send(uint8_t byte) {
  if (!line_.Up()) {
    dropped_.push_back(byte);
    return;
  }
  Write(byte);
}

void FakePc::SendAtOnce(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Ends because each refusal costs time until the line stalls; the remaining bytes are then
    // dropped.
    while (!ReadyToSend()) {
    }
    Send(bytes[i]);
  }
}

void FakePc::SetClock(long long epoch_seconds, int zone_offset_minutes) {
  epoch_seconds_ = epoch_seconds;
  zone_offset_minutes_ = zone_offset_minutes;
}

void FakePc::SetLocalTime(int hour, int minute, int second, int zone_offset_minutes) {
  // A day far from the epoch, so that a zone ahead of UTC stays positive.
  constexpr long long kSomeDay = 20000LL * 86400;
  // In a zone 60 minutes ahead, 00:30 local is 23:30 UTC on the day before, which the large day
  // number keeps above zero.
  const long long local = kSomeDay + hour * 3600LL + minute * 60LL + second;
  SetClock(local - zone_offset_minutes * 60LL, zone_offset_minutes);
}

platform::TimeReading FakePc::GetTime() {
  const long long utc_ms = epoch_seconds_ * 1000 + now_ms_;
  const long long local_ms = utc_ms + zone_offset_minutes_ * 60000LL;
  auto clock_of = [](long long ms) {
    // Keeps the result within one day for times before the epoch too: -1 ms becomes 86399999, or
    // 23:59:59.99.
    const long long day_ms = ((ms % 86400000) + 86400000) % 86400000;
    platform::ClockTime t;
    t.hour = static_cast<uint16_t>(day_ms / 3600000);
    t.minute = static_cast<uint16_t>(day_ms / 60000 % 60);
    t.second = static_cast<uint16_t>(day_ms / 1000 % 60);
    t.hundredths = static_cast<uint16_t>(day_ms / 10 % 100);
    return t;
  };
  return {clock_of(local_ms), clock_of(utc_ms)};
}

int RunProgram(FakePc& pc) {
  // Needed when another fake was made after this one, since each installs itself when constructed.
  platform::SetPc(&pc);
  return shell::RunSkeldavo();
}

}  // namespace fake
