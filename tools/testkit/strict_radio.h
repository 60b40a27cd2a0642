// A test radio exactly as strict as a radio: it reads the line in frames of
// five bytes, acts on a frame at its fifth byte as the command its last byte
// names, and answers a poll (one byte) only when a frame is a poll whole:
// its opcode last and its four parameter bytes 00h. It never looks for a
// frame anywhere else. A part frame is kept until the rest comes, or, for a
// radio that times its frames, dropped after a pause between two bytes.
//
// Pure: the caller hands it each byte with the quiet before it, as its
// reader measured it (the fake PC in virtual time, the end-to-end harness and
// the vm guest as the time their reader spent waiting with nothing to read).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/radio_opcodes.h"

namespace testkit {

using RadioBytes = std::vector<uint8_t>;

inline constexpr size_t kRadioFrameLength = 5;

// How a radio reads its line.
struct RadioModel {
  enum class Kind : uint8_t {
    kKeepsPartFrame,   // a part frame is kept for ever
    kDropsPartFrame,   // ... dropped once the line is quiet for `drop_after` between bytes
    kAnswersNothing,   // keeps a part frame, and no answer reaches the computer
  };
  Kind kind = Kind::kKeepsPartFrame;
  std::chrono::milliseconds drop_after{0};

  static RadioModel KeepsPartFrame() { return {}; }
  static RadioModel DropsPartFrameAfter(std::chrono::milliseconds pause) {
    return {Kind::kDropsPartFrame, pause};
  }
  static RadioModel AnswersNothing() { return {Kind::kAnswersNothing, {}}; }
  bool Answers() const { return kind != Kind::kAnswersNothing; }
  // "(a)", "(b) T=50 ms", "(c)": as the tests name them.
  std::string Name() const;
};

// A frame as the radio read it: 00 00 00 00 E7 is a poll, 14 65 20 00 01 a
// frequency; its command is its last byte.
bool IsPollFrame(const RadioBytes& frame);
bool IsFrame(const RadioBytes& frame, uint8_t opcode);  // four 00h, then `opcode`
// Whether a frame whose last byte is `command` is one the radio carries out
// as a command: not CAT on (00h, where a frame read out of place ends) and
// not a poll.
bool IsCommand(uint8_t command);
// "14 65 20 00 01"
std::string Hex(const RadioBytes& bytes);

class StrictRadio {
 public:
  explicit StrictRadio(RadioModel model = {}) : model_(model) {}

  const RadioModel& Model() const { return model_; }

  // The radio holds `part` (fewer than five bytes) of a frame that a loss
  // cut, read just now.
  void Hold(const RadioBytes& part);
  const RadioBytes& Part() const { return part_; }

  // Reads one byte after `quiet` with nothing on the line. Returns the frame
  // that this byte completed, if it did; it is then in Frames().
  std::optional<RadioBytes> Read(uint8_t byte, std::chrono::milliseconds quiet);

  // Whether the radio answers `frame`, one it has acted on: a poll read
  // whole, by a radio whose answers reach the computer.
  bool Answers(const RadioBytes& frame) const { return model_.Answers() && IsPollFrame(frame); }

  // Every frame acted on, in order.
  const std::vector<RadioBytes>& Frames() const { return frames_; }

  // The transmitter as the frames left it: PTT on keys it, PTT off unkeys it.
  bool Keyed() const { return keyed_; }
  // CAT as the frames left it: CAT on (a frame read out of place is one)
  // switches it on, CAT off off.
  bool CatOn() const { return cat_on_; }
  // Frames acted on since the n-th (as Frames() numbers them) that are not
  // a poll or CAT on: the commands the radio carried out.
  std::vector<RadioBytes> CommandsSince(size_t n) const;

 private:
  RadioModel model_;
  RadioBytes part_;
  std::vector<RadioBytes> frames_;
  bool keyed_ = false;
  bool cat_on_ = false;
};

}  // namespace testkit
