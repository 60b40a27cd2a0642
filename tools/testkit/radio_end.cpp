/*
 * Feeds the line's bytes one at a time to a StrictRadio and queues the answers to whole polls
 * until they are due. Idle time adds up in quiet_ until the next byte spends it, so waits must be
 * reported before the bytes that end them.
 */
#include "testkit/radio_end.h"

namespace testkit {

std::vector<std::string> RadioEnd::Frames(size_t from) const {
  std::vector<std::string> frames;
  const std::vector<RadioBytes>& read = radio_.Frames();
  // `from` counts from the present line: with first_frame_ 3 and `from` 1, copying starts at index
  // 4.
  for (size_t i = first_frame_ + from; i < read.size(); ++i) {
    frames.emplace_back(read[i].begin(), read[i].end());
  }
  return frames;
}

void RadioEnd::Read(std::string_view bytes, RadioClock::time_point now) {
  for (char byte : bytes) {
    bytes_.push_back(byte);
    const auto quiet = no_pause_before_next_
                           ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(quiet_);
    no_pause_before_next_ = false;
    // Spent by the first byte, so the rest of the same read follow without a pause.
    quiet_ = {};
    const std::optional<RadioBytes> frame = radio_.Read(static_cast<uint8_t>(byte), quiet);
    if (!frame || !answer_) continue;
    const std::string answer = answer_(std::string(frame->begin(), frame->end()));
    // The answerer has already seen the frame; while holding, its answer is dropped, not kept for
    // later.
    if (answer.empty() || holding_ || !radio_.Answers(*frame)) continue;
    due_.push_back({now + delay_, answer});
  }
}

std::string RadioEnd::TakeDueAnswers(RadioClock::time_point now) {
  std::string bytes;
  while (!due_.empty() && due_.front().at <= now) {
    bytes += due_.front().bytes;
    due_.pop_front();
  }
  return bytes;
}

std::optional<RadioClock::time_point> RadioEnd::NextAnswerAt() const {
  if (due_.empty()) return std::nullopt;
  return due_.front().at;
}

void RadioEnd::NewLine(std::optional<RadioBytes> held) {
  bytes_.clear();
  first_frame_ = radio_.Frames().size();
  due_.clear();
  if (held) {
    radio_.Hold(*held);
    // Otherwise idle time before the next byte could make a dropping radio discard the held part.
    no_pause_before_next_ = true;
  }
}

void RadioEnd::Reset(RadioModel model) {
  radio_ = StrictRadio(model);
  first_frame_ = 0;
  bytes_.clear();
  quiet_ = {};
  no_pause_before_next_ = false;
  due_.clear();
  holding_ = false;
}

}  // namespace testkit
