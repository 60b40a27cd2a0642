// The simulated radio's protocol side, free of any device or clock: frames
// assembled from the bytes on the line, the radio's state as the frames
// command it, the signal it receives, and the answers to the two reads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cat/frames.h"

namespace sim {

using Millis = std::chrono::milliseconds;  // since any fixed origin

using Frame = std::array<uint8_t, cat::kFrameLength>;

// Five bytes make a frame; a pause of `kFrameGap` or more between two bytes
// starts a new one, so a lost byte costs one frame, not every frame after it.
class FrameAssembler {
 public:
  static constexpr Millis kFrameGap{100};

  struct Result {
    std::optional<Frame> frame;     // completed by this byte
    std::vector<uint8_t> dropped;   // an unfinished frame that the pause ended
  };

  Result Feed(uint8_t byte, Millis at);
  // The unfinished frame, once the line has been quiet for the gap by `now`;
  // empty otherwise. Lets the caller report it without waiting for a byte.
  std::vector<uint8_t> TakeStale(Millis now);
  // When TakeStale will have something to give, if anything is pending.
  std::optional<Millis> StaleAt() const;
  const std::vector<uint8_t>& Pending() const { return pending_; }

 private:
  std::vector<uint8_t> pending_;
  Millis last_byte_{0};
};

// The signal at the antenna: a cycle of S-meter values, one per Read
// S-meter. `quiet` is 0, `steady:N` is N, `sweep` a slow rise and fall over
// the whole scale, `file:PATH` the file's values in turn, from the top again
// after the last.
class Signal {
 public:
  explicit Signal(std::vector<uint8_t> cycle);

  static Signal Quiet();
  static Signal Steady(uint8_t value);
  static Signal Sweep();

  // What the next Read S-meter answers. Read squelch judges this value, so
  // the squelch and the S-meter of one poll pass agree.
  uint8_t Peek() const { return cycle_[next_]; }
  // That value; the signal moves on.
  uint8_t Take();
  const std::vector<uint8_t>& Cycle() const { return cycle_; }

 private:
  std::vector<uint8_t> cycle_;  // never empty
  size_t next_ = 0;
};

// The sweep: from 0 up to 180 in steps of 6, then down again.
inline constexpr uint8_t kSweepTop = 180;
inline constexpr uint8_t kSweepStep = 6;

inline constexpr uint8_t kSquelchOpenAnswer = 0x80;
inline constexpr uint8_t kSquelchClosedAnswer = 0x00;
inline constexpr int kDefaultSquelch = 80;

// A signal file is read only this far: a line longer than a few hundred
// bytes is no value, and more than the size is no list of values (whatever
// /dev/zero or a huge file gives would otherwise fill the memory).
inline constexpr size_t kMaxSignalLineBytes = 256;
inline constexpr size_t kMaxSignalFileBytes = 1 << 20;

// Values for `file:`: one whole number 0-255 a line; blank lines and lines
// starting with '#' are skipped. Empty with `error` set on a bad line (named
// by its number, its bytes escaped), a line or a file over its limit, or
// when there is no value at all.
std::vector<uint8_t> ParseSignalValues(std::istream& in, std::string* error);

// A --signal argument. Empty with `error` set when it is none of the forms
// or a file cannot be read.
std::optional<Signal> ParseSignal(std::string_view argument, std::string* error);

// Outside text (an argument, a path) for a message: quoted and escaped.
std::string Quoted(std::string_view text);

// A whole number from `lowest` to `highest`, nothing else in the text.
std::optional<long> ParseNumber(std::string_view text, long lowest, long highest);

// The radio, as far as the frames have told it anything. Values no frame
// has set yet are empty.
struct RadioState {
  enum class Ctcss { kOff, kEncodeDecode, kEncode };

  bool cat_on = false;
  bool ptt_on = false;
  bool aqs_on = false;
  bool full_duplex_on = false;
  Ctcss ctcss = Ctcss::kOff;
  std::string frequency;   // "146.52000 MHz"
  std::string mode;        // "USB"
  std::string offset;      // "plus", "minus", "simplex"
  std::string sat_rx_frequency;
  std::string sat_rx_mode;
  std::string sat_tx_frequency;
  std::string sat_tx_mode;

  uint64_t frames = 0;             // complete frames, known or not
  uint64_t unknown_frames = 0;
  uint64_t incomplete_frames = 0;  // ended by a pause before their fifth byte
  std::array<uint64_t, cat::kCatalogue.size()> by_command{};
};

class Radio {
 public:
  Radio(Signal signal, int squelch_threshold);

  struct Outcome {
    std::string words;             // the frame in words, for the log
    std::optional<uint8_t> answer; // the byte to send back, for the reads
    std::string answer_words;      // "2Ah", "80h (open)": the end of `words` for a read
  };

  // Obeys a frame, whether or not CAT is on.
  Outcome Apply(const Frame& frame);
  // Counts an unfinished frame that a pause ended.
  void CountIncomplete() { ++state_.incomplete_frames; }

  // Whether the squelch is open for `value` (at or above the threshold).
  bool SquelchOpen(uint8_t value) const { return value >= squelch_threshold_; }

  const RadioState& State() const { return state_; }
  // The state and the counts, a line each, without line ends.
  std::vector<std::string> Summary() const;

 private:
  Signal signal_;
  int squelch_threshold_;
  RadioState state_;
};

// Keeps a log readable: the two polls come two and a half times a second,
// and most of them answer as the one before. A poll whose answer is the same
// as the last of that poll is left out and counted; the next one that
// differs is written with the count. Every other frame is always written.
class PollThinner {
 public:
  // The words to write for `frame`, which the radio took with `outcome`, or
  // empty when the line is left out.
  std::optional<std::string> Words(const Frame& frame, const Radio::Outcome& outcome);
  // For each poll with answers left out since its last line, one line of
  // words saying how many; for the end of the log.
  std::vector<std::string> LeftOut();

 private:
  struct Poll {
    uint8_t opcode = 0;
    std::optional<uint8_t> answer;  // the last one
    std::string name;               // "Read S-meter"
    std::string answer_words;
    uint64_t left_out = 0;          // answers like it since it was written
  };
  std::vector<Poll> polls_;
};

// "14 65 20 00 01": bytes in hexadecimal, one blank between, padded to the
// width of a whole frame so that the words line up.
std::string HexBytes(const std::vector<uint8_t>& bytes);
// One log line without its line end: time, bytes, words.
std::string LogLine(std::string_view time, const std::vector<uint8_t>& bytes,
                    std::string_view words);

}  // namespace sim
