/*
 * Gathers bytes into fives without looking for a frame's start, so a stray byte shifts the frames
 * after it. A completed frame sets the keyed and CAT state by its last byte alone, while the poll
 * test also wants four zeros before it.
 */
#include "testkit/strict_radio.h"

#include <cstdio>

namespace testkit {

std::string RadioModel::Name() const {
  switch (kind) {
    case Kind::kKeepsPartFrame:
      return "(a)";
    case Kind::kDropsPartFrame:
      return "(b) T=" + std::to_string(drop_after.count()) + " ms";
    case Kind::kAnswersNothing:
      return "(c)";
  }
  return "?";
}

bool IsFrame(const RadioBytes& frame, uint8_t opcode) {
  if (frame.size() != kRadioFrameLength || frame.back() != opcode) return false;
  for (size_t i = 0; i + 1 < kRadioFrameLength; ++i) {
    if (frame[i] != 0) return false;
  }
  return true;
}

bool IsCommand(uint8_t command) {
  return command != kOpCatOn && command != kOpReadSquelch && command != kOpReadSMeter;
}

bool IsPollFrame(const RadioBytes& frame) {
  return IsFrame(frame, kOpReadSquelch) || IsFrame(frame, kOpReadSMeter);
}

std::string Hex(const RadioBytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    // Room for a space, two digits and the closing null.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
    text += hex;
  }
  return text;
}

void StrictRadio::Hold(const RadioBytes& part) {
  // Cut to four bytes, so that the next byte completes the frame at exactly five.
  part_.assign(part.begin(), part.begin() + static_cast<long>(std::min(part.size(), kRadioFrameLength - 1)));
}

std::optional<RadioBytes> StrictRadio::Read(uint8_t byte, std::chrono::milliseconds quiet) {
  // Checked before the byte is added: with drop_after 50 ms, a pause of 50 drops the part and this
  // byte starts a new frame, while 49 keeps it.
  if (model_.kind == RadioModel::Kind::kDropsPartFrame && !part_.empty() &&
      quiet >= model_.drop_after) {
    part_.clear();
  }
  part_.push_back(byte);
  if (part_.size() < kRadioFrameLength) return std::nullopt;
  RadioBytes frame;
  // The swap also empties part_ for the next frame.
  frame.swap(part_);
  if (frame.back() == kOpPttOn) keyed_ = true;
  if (frame.back() == kOpPttOff) keyed_ = false;
  if (frame.back() == kOpCatOn) cat_on_ = true;
  if (frame.back() == kOpCatOff) cat_on_ = false;
  frames_.push_back(frame);
  return frame;
}

std::vector<RadioBytes> StrictRadio::CommandsSince(size_t n) const {
  std::vector<RadioBytes> commands;
  for (size_t i = n; i < frames_.size(); ++i) {
    if (IsCommand(frames_[i].back())) commands.push_back(frames_[i]);
  }
  return commands;
}

}  // namespace testkit
