#include "fake/fake_pc.h"

#include <algorithm>

#include "cat/frames.h"
#include "shell/skeldavo.h"

namespace fake {

FakePc::FakePc() { platform::SetPc(this); }

FakePc::~FakePc() {
  if (&platform::ThePc() == this) platform::SetPc(nullptr);
}

long FakePc::KeyTime(long at_ms) const {
  if (at_ms >= 0) return at_ms;
  return keys_.empty() ? now_ms_ : keys_.back().at_ms;
}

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

FakePc& FakePc::AtWait(long at_ms, HostEvent event) {
  host_events_.emplace(at_ms, std::move(event));
  return *this;
}

FakePc& FakePc::LoseLine(long at_ms) {
  return AtWait(at_ms, [this](platform::PcEvents& events) {
    line_up_ = false;
    frame_.clear();
    line_changes_.push_back({false, now_ms_, sent_.size()});
    events.LineChanged(false);
  });
}

FakePc& FakePc::RestoreLine(long at_ms) {
  return AtWait(at_ms, [this](platform::PcEvents& events) {
    line_up_ = true;
    line_changes_.push_back({true, now_ms_, sent_.size()});
    events.LineChanged(true);
  });
}

void FakePc::ReportEventsDue() {
  while (events_ != nullptr && !host_events_.empty() && host_events_.begin()->first <= now_ms_) {
    const HostEvent event = std::move(host_events_.begin()->second);
    host_events_.erase(host_events_.begin());
    event(*events_);
  }
}

bool FakePc::KeyPressed() {
  ReportEventsDue();
  if (keys_.empty() && now_ms_ >= end_of_input_ms_) EndInput();
  return !keys_.empty() && keys_.front().at_ms <= now_ms_;
}

uint8_t FakePc::ReadKey() {
  ReportEventsDue();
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
  if (!tones_.empty() && tones_.back().stopped_ms < 0) tones_.back().stopped_ms = now_ms_;
}

void FakePc::Delay(uint16_t milliseconds) { AdvanceTo(now_ms_ + milliseconds); }

void FakePc::AdvanceTo(long ms) {
  for (;;) {
    const long arrival = arrivals_.empty() ? ms + 1 : arrivals_.begin()->first;
    const long event = host_events_.empty() || events_ == nullptr ? ms + 1
                                                                   : host_events_.begin()->first;
    if (std::min(arrival, event) > ms) break;
    now_ms_ = std::max(now_ms_, std::min(arrival, event));
    if (arrival <= event) {
      if (line_up_) line_queue_.push_back(arrivals_.begin()->second);
      arrivals_.erase(arrivals_.begin());
      DeliverArrivals();
    } else {
      ReportEventsDue();
    }
  }
  now_ms_ = std::max(now_ms_, ms);
}

void FakePc::DeliverArrivals() {
  while (!line_queue_.empty() && com1_.Deliver(line_queue_.front())) line_queue_.pop_front();
}

void FakePc::ReceptionChanged(bool enabled) {
  if (enabled) DeliverArrivals();
}

FakePc& FakePc::Receive(const Bytes& bytes, long at_ms) {
  const long at = at_ms < 0 ? now_ms_ : at_ms;
  for (uint8_t b : bytes) arrivals_.emplace(at, b);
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
  if (busy_reads_ > 0) {
    --busy_reads_;
    return false;
  }
  return true;
}

void FakePc::Send(uint8_t byte) {
  if (!line_up_) {
    dropped_.push_back(byte);
    return;
  }
  sent_.push_back(byte);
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
  platform::SetPc(&pc);
  return shell::RunSkeldavo();
}

}  // namespace fake
