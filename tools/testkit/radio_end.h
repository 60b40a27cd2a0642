// The far end of a real radio line, as the end-to-end harness and the vm
// guest's radio play it: what comes is read through a StrictRadio, each
// pause measured as the time the reader spent idle waiting for bytes (not
// from the times of its reads, so that a reader kept from running by load
// makes no pause that was not on the line), and a poll that the radio reads
// whole is answered as the test says, at once or after a delay.
//
// Pure: the reader hands in what it read and how long it waited.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/strict_radio.h"

namespace testkit {

using RadioClock = std::chrono::steady_clock;

class RadioEnd {
 public:
  // What the radio says to a frame it has read: "" for nothing.
  using Answerer = std::function<std::string(const std::string& frame)>;

  explicit RadioEnd(RadioModel model = {}) : radio_(model) {}

  const StrictRadio& Radio() const { return radio_; }
  // The bytes that came on the present line, and the frames the radio read
  // from its first byte on, as the radio read them (the first may end a part
  // frame held from before).
  const std::string& Bytes() const { return bytes_; }
  std::vector<std::string> Frames(size_t from = 0) const;

  // Every frame the radio reads from now on is handed to `answer`; what it
  // says is written back only for a poll read whole, and never by a radio
  // whose answers do not reach the computer.
  void Answer(Answerer answer) { answer_ = std::move(answer); }
  // How long after the poll's last byte its answer goes back.
  void SetAnswerDelay(RadioClock::duration delay) { delay_ = delay; }
  // While held, frames read go unanswered.
  void HoldAnswers(bool hold) { holding_ = hold; }

  // The reader waited `idle` and nothing came from the line meanwhile.
  void Idle(RadioClock::duration idle) { quiet_ += idle; }
  // `bytes` came in one read at `now`: only the first of them after a pause.
  void Read(std::string_view bytes, RadioClock::time_point now);

  // The answers due by `now`, in order; they are then no longer due.
  std::string TakeDueAnswers(RadioClock::time_point now);
  std::optional<RadioClock::time_point> NextAnswerAt() const;

  // The line replaced (an adapter back under a new node): what came on the
  // old line is forgotten, with the answers not yet written to it. The
  // radio keeps the part frame it holds, or, given `held`, holds those
  // bytes, read just before the first byte that comes on the new line.
  void NewLine(std::optional<RadioBytes> held = std::nullopt);
  // A radio just switched on, of `model`, on a line that has carried nothing.
  void Reset(RadioModel model);

 private:
  StrictRadio radio_;
  size_t first_frame_ = 0;  // radio_.Frames() from here on came on the present line
  std::string bytes_;
  RadioClock::duration quiet_{};
  bool no_pause_before_next_ = false;  // held bytes were read just before it
  Answerer answer_;
  RadioClock::duration delay_{};
  bool holding_ = false;
  struct Due {
    RadioClock::time_point at;
    std::string bytes;
  };
  std::deque<Due> due_;
};

}  // namespace testkit
