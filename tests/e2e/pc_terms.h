// The PC's colour numbers and the CAT frames that the end-to-end tests look
// for, written down once. They are the documented values, not the program's
// own constants, so that a test catches a wrong one in the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/radio_opcodes.h"
#include "testkit/strict_radio.h"

namespace e2e {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// The opcodes, shared with the bench.
using testkit::kOpAqsOn;
using testkit::kOpCatOff;
using testkit::kOpCatOn;
using testkit::kOpPttOff;
using testkit::kOpPttOn;
using testkit::kOpReadSMeter;
using testkit::kOpReadSquelch;
using testkit::kOpSetFrequency;

// "00 00 00 00 80": frames are compared in this form so that a failure
// shows them as they are written down; the test radio's own form.
inline std::string Hex(std::string_view bytes) {
  return testkit::Hex(testkit::RadioBytes(bytes.begin(), bytes.end()));
}

using Frames = std::vector<std::string>;  // each in the form of Hex()

// A frame with four zero parameter bytes.
inline std::string Frame(uint8_t opcode) { return std::string(4, '\0') + static_cast<char>(opcode); }

inline const std::string kCatOff = Frame(kOpCatOff);
inline const std::string kReadSquelch = Frame(kOpReadSquelch);
inline const std::string kReadSMeter = Frame(kOpReadSMeter);

inline bool IsPoll(const std::string& frame) { return frame == kReadSquelch || frame == kReadSMeter; }

// The frames from number `from` on, status polls left out.
inline Frames CommandsIn(const std::vector<std::string>& frames, size_t from) {
  Frames commands;
  for (size_t i = from; i < frames.size(); ++i) {
    if (!IsPoll(frames[i])) commands.push_back(Hex(frames[i]));
  }
  return commands;
}

// What a radio carried out among the frames it read from number `from` on:
// every frame but CAT on and the polls, as their last bytes name them (a
// frame read out of place that ends on a 00h byte is CAT on).
inline Frames CarriedOut(const std::vector<std::string>& frames, size_t from = 0) {
  Frames commands;
  for (size_t i = from; i < frames.size(); ++i) {
    if (testkit::IsCommand(static_cast<uint8_t>(frames[i].back()))) commands.push_back(Hex(frames[i]));
  }
  return commands;
}

// Among the frames from number `from` on, a Read squelch and then a Read
// S-meter: the polls of one pass of the main loop.
inline bool HoldsAPass(const std::vector<std::string>& frames, size_t from = 0) {
  bool squelch = false;
  for (size_t i = from; i < frames.size(); ++i) {
    if (frames[i] == kReadSquelch) squelch = true;
    if (squelch && frames[i] == kReadSMeter) return true;
  }
  return false;
}

}  // namespace e2e
