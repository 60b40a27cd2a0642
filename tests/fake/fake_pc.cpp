/*
 * Plays the PC for the program under test on a clock of its own, now_ms_, which moves when the
 * program waits, reads a key or is refused a write, not with real time. Scripted keys, host events
 * and incoming bytes wait in queues with their times, and AdvanceTo takes bytes and events as they
 * fall due. A sent byte goes from Send through Write to Reach, where five make a frame whose reply
 * is queued as new arrivals. The program hears of the line through ReportLine, and the run is
 * ended by exceptions thrown out of the calls it waits in.
 */
#include "fake/fake_pc.h"

#include <algorithm>
#include <climits>

#include "cat/frames.h"
#include "platform/pc/last_words.h"
#include "shell/skeldavo.h"

namespace fake {

namespace {

// As the serial device on Linux: a lost line is tried again this often, a
// refused write waits this long before it is tried again, and writes
// refused this long make a stall.
constexpr long kRetryMs = 800;
constexpr long kRefusedWriteWaitMs = 10;
constexpr long kStallMs = 2000;
constexpr long kAwaitStepMs = 10;
constexpr long kDrainLimitMs = 1000;

}  // namespace

FakePc::FakePc() {
  platform::SetPc(this);
  platform::last_words::ResetCount();
}

FakePc::~FakePc() {
  // A second fake may have taken over and gone already: none may be set.
  if (platform::InstalledPc() == this) platform::SetPc(nullptr);
}

// A negative time puts a key at the time of the last one still queued, or at now when none is:
// after one pressed for 500, the next with -1 is due at 500 too.
long FakePc::KeyTime(long at_ms) const {
  if (at_ms >= 0) return at_ms;
  return keys_.empty() ? now_ms_ : keys_.back().at_ms;
}

// An extended key goes in as two bytes with the same time, a 0 and then the code less the offset;
// ReadKey hands them out one at a time.
FakePc& FakePc::Press(uint8_t key_code, long at_ms) {
  if (key_code >= console::kExtendedKeyOffset) {
    return RawKeys({0, static_cast<uint8_t>(key_code - console::kExtendedKeyOffset)}, at_ms);
  }
  return RawKeys({key_code}, at_ms);
}

FakePc& FakePc::Type(const std::string& characters, long at_ms) {
  Bytes bytes(characters.begin(), characters.end());
  return RawKeys(bytes, at_ms);
}

// Keys stay in the order they were added, not sorted by time, and the readers look at the front
// one alone: a key for 100 added behind one for 500 is not seen before 500.
FakePc& FakePc::RawKeys(const Bytes& bytes, long at_ms) {
  const long at = KeyTime(at_ms);
  for (uint8_t b : bytes) keys_.push_back({at, b});
  return *this;
}

FakePc& FakePc::PressKeys(std::string_view codes, long at_ms) {
  const long at = KeyTime(at_ms);
  for (char c : codes) Press(static_cast<uint8_t>(c), at);
  return *this;
}

void FakePc::EndInput() {
  screen_at_end_of_input_ = screen_;
  throw platform::EndOfRun{platform::EndReason::kEndOfInput, 0, {}};
}

FakePc& FakePc::AtWait(long at_ms, HostEvent event, bool of_the_line) {
  host_events_.emplace(at_ms, ScheduledEvent{std::move(event), of_the_line});
  return *this;
}

// A scripted loss is not retried, as NextTryDue gives LONG_MAX for it: the line stays down until
// RestoreLine's event runs.
FakePc& FakePc::LoseLine(long at_ms) {
  return AtWait(
      at_ms,
      [this](platform::PcEvents&) {
        Lose(LostBy::kScript);
        ReportLine();
      },
      true);
}

FakePc& FakePc::RestoreLine(long at_ms) {
  return AtWait(
      at_ms,
      [this](platform::PcEvents&) {
        line_up_ = true;
        lost_by_ = LostBy::kNothing;
        ReportLine();
      },
      true);
}

// LONG_MAX stands for no event. While the program awaits the line, events that do not concern it
// are passed over and stay queued for a later wait.
long FakePc::NextHostEvent() const {
  if (events_ == nullptr) return LONG_MAX;
  for (const auto& [at, scheduled] : host_events_) {
    if (!awaiting_line_ || scheduled.of_the_line) return at;
  }
  return LONG_MAX;
}

void FakePc::ReportEventsDue() {
  // A loss found while sending is reported before anything else, so that
  // the system hears of every loss before the line can be back.
  ReportLine();
  for (;;) {
    // The search starts afresh each time round, since the event just run may have changed the
    // queue.
    auto next = host_events_.begin();
    while (next != host_events_.end() && awaiting_line_ && !next->second.of_the_line) ++next;
    if (events_ == nullptr || next == host_events_.end() || next->first > now_ms_) break;
    // Taken out of the queue before it runs, so that an event which schedules others or waits
    // itself cannot be run twice.
    const HostEvent event = std::move(next->second.event);
    host_events_.erase(next);
    event(*events_);
  }
  if (!line_up_ && now_ms_ >= NextTryDue()) TryLine();
  ReportLine();
}

// An end asked for while the line is awaited is held until that wait is over. The request is
// cleared before the throw, so it is thrown once.
void FakePc::EndIfAsked() {
  if (!end_asked_ || awaiting_line_) return;
  const platform::EndOfRun end = *end_asked_;
  end_asked_.reset();
  throw end;
}

void FakePc::WaitPoint() {
  // The hook goes first, so that what it schedules for now or asks for takes effect at this same
  // wait.
  if (wait_hook_) wait_hook_();
  ReportEventsDue();
  EndIfAsked();
}

bool FakePc::KeyPressed() {
  WaitPoint();
  // A key still to come keeps the input open even past end_of_input_ms_; the input ends once the
  // queue is empty as well.
  if (keys_.empty() && now_ms_ >= end_of_input_ms_) EndInput();
  return !keys_.empty() && keys_.front().at_ms <= now_ms_;
}

uint8_t FakePc::ReadKey() {
  WaitPoint();
  if (keys_.empty()) {
    AdvanceTo(end_of_input_ms_);
    EndInput();
  }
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
  // Closes the last tone alone, and -1 marks one not stopped: a tone replaced by another without a
  // NoSound between keeps its -1.
  if (!tones_.empty() && tones_.back().stopped_ms < 0) tones_.back().stopped_ms = now_ms_;
}

void FakePc::Delay(uint16_t milliseconds) {
  WaitPoint();
  AdvanceTo(now_ms_ + milliseconds);
}

void FakePc::AdvanceTo(long ms) {
  for (;;) {
    const long arrival = arrivals_.empty() ? LONG_MAX : arrivals_.begin()->first;
    const long event = std::min(NextHostEvent(), line_up_ ? LONG_MAX : NextTryDue());
    if (std::min(arrival, event) > ms) break;
    // The clock may already be past what is due, as a refused write moves it without coming
    // through here; it must not go back.
    now_ms_ = std::max(now_ms_, std::min(arrival, event));
    if (arrival <= event) {
      // A byte that arrives while the line is down is lost. At equal times the byte goes before
      // the event, so one due at the moment of a loss still gets in.
      if (line_up_) line_queue_.push_back(arrivals_.begin()->second);
      arrivals_.erase(arrivals_.begin());
      DeliverArrivals();
    } else {
      ReportEventsDue();
      EndIfAsked();
    }
  }
  now_ms_ = std::max(now_ms_, ms);
}

// --- The far end -------------------------------------------------------------

void FakePc::FarEndStops(size_t room) {
  if (far_end_ == FarEnd::kClosed) return;
  far_end_ = FarEnd::kStopped;
  room_ = room;
  take_left_ = 0;
}

// The far end takes this many more bytes and then refuses: with 3, a five-byte frame has its last
// two refused.
void FakePc::FarEndCutsAFrame(size_t bytes) {
  if (far_end_ == FarEnd::kClosed) return;
  far_end_ = FarEnd::kStopped;
  room_ = 0;
  take_left_ = bytes;
}

void FakePc::FarEndCloses() {
  far_end_ = FarEnd::kClosed;
  // The receive thread sees the hang-up at once and wakes the main line.
  if (line_up_ || lost_by_ == LostBy::kStall) Lose(LostBy::kGone);
  ReportLine();
}

// Bytes that waited in the queue now arrive in order and may complete frames that are answered. A
// line that is down stays down until its next try.
void FakePc::FarEndBack() {
  far_end_ = FarEnd::kReading;
  while (!queue_.empty()) {
    Reach(queue_.front());
    queue_.pop_front();
  }
}

bool FakePc::FarEndRefuses() const {
  return far_end_ == FarEnd::kStopped && take_left_ == 0 && queue_.size() >= room_;
}

void FakePc::Write(uint8_t byte) {
  sent_.push_back(byte);
  platform::last_words::CountSent(1);
  // One accepted byte ends the refusal, so only an unbroken run of refusals can add up to a stall.
  refused_since_.reset();
  if (far_end_ == FarEnd::kReading) {
    Reach(byte);
  } else if (take_left_ > 0) {
    --take_left_;
    Reach(byte);
  } else {
    queue_.push_back(byte);
  }
}

void FakePc::Reach(uint8_t byte) {
  reached_.push_back(byte);
  frame_.push_back(byte);
  if (frame_.size() == 5) {
    if (frame_ == Bytes{0, 0, 0, 0, cat::kOpReadSquelch}) {
      screens_at_squelch_polls_.push_back(screen_);
    }
    if (responder_) {
      const Bytes reply = responder_(frame_);
      for (uint8_t b : reply) arrivals_.emplace(now_ms_ + reply_delay_ms_, b);
    }
    frame_.clear();
  }
}

// What waits in the kernel's queue is discarded (TCOFLUSH).
void FakePc::Lose(LostBy why) {
  // A loss that began with refused writes keeps their start until the line
  // is back, though the line be found gone meanwhile.
  if (why == LostBy::kStall) {
    stall_refused_since_ = refused_since_.value_or(now_ms_);
    stalls_.push_back(*stall_refused_since_);
  }
  // LineRefusedSince would otherwise give an earlier stall's start for this loss. A line already
  // down keeps it, as when a stalled line is then found gone.
  if (line_up_ && why != LostBy::kStall) stall_refused_since_.reset();
  line_up_ = false;
  lost_by_ = why;
  queue_.clear();
  refused_since_.reset();
  if (why == LostBy::kScript) frame_.clear();
  next_try_ms_ = now_ms_ + kRetryMs;
}

long FakePc::NextTryDue() const {
  return lost_by_ == LostBy::kStall || lost_by_ == LostBy::kGone ? next_try_ms_ : LONG_MAX;
}

void FakePc::TryLine() {
  next_try_ms_ = now_ms_ + kRetryMs;
  if (lost_by_ == LostBy::kStall && far_end_ == FarEnd::kClosed) lost_by_ = LostBy::kGone;
  // A far end that stopped reading still holds what it took before the
  // stall, where no flush reaches: the line takes nothing until it reads.
  if (far_end_ != FarEnd::kReading) return;
  line_up_ = true;
  lost_by_ = LostBy::kNothing;
}

void FakePc::ReportLine() {
  if (events_ == nullptr || line_up_ == line_shown_up_) return;
  // Set before the call, so that a ReportLine reached from within LineChanged does not tell of the
  // same change again.
  line_shown_up_ = line_up_;
  line_changes_.push_back({line_up_, now_ms_, sent_.size()});
  events_->LineChanged(line_up_);
}

std::optional<uint32_t> FakePc::LineRefusedSince() {
  if (line_up_ && refused_since_) return static_cast<uint32_t>(*refused_since_);
  if (!line_up_ && stall_refused_since_) return static_cast<uint32_t>(*stall_refused_since_);
  return std::nullopt;
}

// Waits for the line to be up and the program told of it. With the far end reading and a stall
// just begun, the retry comes after 800 ms: a wait of 500 returns false, one of 1000 returns true
// after 800.
bool FakePc::AwaitLine(uint16_t milliseconds) {
  const long started = now_ms_;
  const long deadline = now_ms_ + milliseconds;
  awaiting_line_ = true;
  ReportEventsDue();
  while (!(line_up_ && line_shown_up_) && now_ms_ < deadline) {
    AdvanceTo(std::min(deadline, now_ms_ + kAwaitStepMs));
  }
  awaiting_line_ = false;
  awaited_line_ms_ += now_ms_ - started;
  return line_up_;
}

bool FakePc::AwaitLineDrained() {
  const long started = now_ms_;
  const long deadline = now_ms_ + kDrainLimitMs;
  awaiting_line_ = true;
  ReportEventsDue();
  // A line lost meanwhile ends the wait early, as its queue has been discarded.
  while (line_up_ && !LineDrained() && now_ms_ < deadline) {
    AdvanceTo(std::min(deadline, now_ms_ + kAwaitStepMs));
  }
  awaiting_line_ = false;
  awaited_drain_ms_ += now_ms_ - started;
  return LineDrained();
}

// --- Signals -------------------------------------------------------------------

void FakePc::AskToEnd(platform::EndOfRun end) {
  // The first request wins, and end_told_ stays set after the end is thrown, so later ones are
  // ignored.
  if (!end_told_) end_asked_ = std::move(end);
  end_told_ = true;
}

void FakePc::SuspendAndContinue() {
  if (events_ == nullptr || end_told_) return;
  ReportLine();
  std::string note = events_->Suspending();
  if (!note.empty()) stop_notes_.push_back(std::move(note));
  // On continuing, the line is tried at once rather than at its next due time, but not after a
  // scripted loss.
  if (!line_up_ && NextTryDue() != LONG_MAX) TryLine();
  ReportLine();
}

void FakePc::DieOfAFault() {
  uint8_t words[platform::last_words::kLongestWords];
  const size_t size = platform::last_words::Compose(words);
  fault_words_.assign(words, words + size);
  size_t written = 0;
  // A gone line has no device; a stalled one takes what its queue has room
  // for, without waiting.
  const bool device = line_up_ || lost_by_ == LostBy::kStall;
  while (device && written < size && far_end_ != FarEnd::kClosed && !FarEndRefuses()) {
    const uint8_t byte = words[written++];
    // On a stalled line the bytes go straight into the queue, past Write, so they are neither
    // recorded in sent_ nor counted.
    if (line_up_) {
      Write(byte);
    } else {
      queue_.push_back(byte);
    }
  }
  fault_written_whole_ = written == size;
  throw Death{};
}

void FakePc::DeliverArrivals() {
  while (!line_queue_.empty() && com1_.Deliver(line_queue_.front())) line_queue_.pop_front();
}

// Bytes the port would not take wait in line_queue_ in their order, and go in once reception is
// enabled.
void FakePc::ReceptionChanged(bool enabled) {
  if (enabled) DeliverArrivals();
}

FakePc& FakePc::Receive(const Bytes& bytes, long at_ms) {
  const long at = at_ms < 0 ? now_ms_ : at_ms;
  for (uint8_t b : bytes) arrivals_.emplace(at, b);
  // Moves no time, but delivers bytes already due now instead of leaving them to the next wait.
  if (at <= now_ms_) AdvanceTo(now_ms_);
  return *this;
}

FakePc& FakePc::Respond(Responder responder, long reply_delay_ms) {
  responder_ = std::move(responder);
  reply_delay_ms_ = reply_delay_ms;
  return *this;
}

std::vector<Bytes> FakePc::SentFrames() const {
  std::vector<Bytes> frames;
  // Cuts from the first byte sent and leaves out an unfinished frame at the end: 12 bytes give two
  // frames.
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

bool FakePc::ReadyToSend() {
  ++transmitter_polls_;
  if (!line_up_) return true;  // a lost line takes every byte and drops it
  if (far_end_ == FarEnd::kClosed) {
    Lose(LostBy::kGone);  // the write would fail: gone
    return true;
  }
  if (busy_reads_ > 0) {
    --busy_reads_;
    return false;
  }
  if (!FarEndRefuses()) return true;
  // Refused: the device waits a little before it answers "not yet", and
  // calls a stall once its writes have been refused long enough.
  if (!refused_since_) refused_since_ = now_ms_;
  // If nothing else moves the clock, refusals that began at 0 take 10 ms each, and the call at
  // 2000 finds a stall. It answers true, so that the caller goes on to Send, which drops the byte.
  if (now_ms_ - *refused_since_ >= kStallMs) {
    Lose(LostBy::kStall);
    return true;
  }
  now_ms_ += kRefusedWriteWaitMs;
  return false;
}

void FakePc::Send(uint8_t byte) {
  if (!line_up_) {
    dropped_.push_back(byte);
    return;
  }
  Write(byte);
}

// The time given is that of now_ms_ 0, not of this call: GetTime adds the whole of now_ms_ to it.
void FakePc::SetClock(long long epoch_seconds, int zone_offset_minutes) {
  epoch_seconds_ = epoch_seconds;
  zone_offset_minutes_ = zone_offset_minutes;
}

void FakePc::SetLocalTime(int hour, int minute, int second, int zone_offset_minutes) {
  // A day far from the epoch, so that a zone ahead of UTC stays positive.
  constexpr long long kSomeDay = 20000LL * 86400;
  const long long local = kSomeDay + hour * 3600LL + minute * 60LL + second;
  SetClock(local - zone_offset_minutes * 60LL, zone_offset_minutes);
}

platform::TimeReading FakePc::GetTime() {
  const long long utc_ms = epoch_seconds_ * 1000 + now_ms_;
  const long long local_ms = utc_ms + zone_offset_minutes_ * 60000LL;
  auto clock_of = [](long long ms) {
    // The second remainder brings a time before the epoch into the day: -1000 ms becomes 86399000,
    // or 23:59:59.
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
  // Set again because a fake made after this one would have taken its place.
  platform::SetPc(&pc);
  return shell::RunSkeldavo();
}

}  // namespace fake
