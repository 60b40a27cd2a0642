/*
 * Builds the byte strings that locate the radio's frame boundary and interprets how many polls it
 * answered. The probe's answer count becomes a held-byte count, which shapes the check and then
 * decides how its answers are read. No count is kept here, so the caller must pass the same one to
 * both.
 */
#include "cat/alignment.h"

#include "cat/frames.h"

namespace cat {

namespace {

constexpr uint8_t kFill = 0x00;
constexpr size_t kLandings = kFrameLength;  // one for each place of the boundary
constexpr size_t kGroups = kFrameLength;

void Append(texts::Text& to, const texts::Text& bytes) {
  for (uint8_t byte : bytes) to.push_back(byte);
}

void AppendFill(texts::Text& to, size_t count) {
  for (size_t i = 0; i < count; ++i) to.push_back(kFill);
}

const texts::Text& Poll() {
  static const texts::Text poll = ConstantCommand(kOpReadSquelch);
  return poll;
}

}  // namespace

texts::Text LandingForm(uint8_t opcode) {
  texts::Text landing;
  // A part frame the radio holds is completed by these, on a 00h.
  AppendFill(landing, kFrameLength);
  const texts::Text frame = ConstantCommand(opcode);
  for (size_t i = 0; i < kLandings; ++i) {
    Append(landing, frame);
    // Copy i starts at byte 5 + 6i: a radio holding 2 bytes reads copy 3 whole, as 2 + 23 = 25.
    AppendFill(landing, 1);  // the next copy one byte further on
  }
  return landing;
}

texts::Text BoundaryProbe() {
  texts::Text probe;
  for (size_t group = 1; group <= kGroups; ++group) {
    // Group sizes differ so that the answer count names the group.
    for (size_t i = 0; i < group; ++i) Append(probe, Poll());
    AppendFill(probe, 1);
  }
  return probe;
}

std::optional<size_t> HeldBeforeProbe(size_t answers) {
  if (answers == 0 || answers > kMostProbeAnswers) return std::nullopt;
  // Two answers mean (6 - 2) % 5 = 4 bytes held; one means 0.
  return (kFrameLength + 1 - answers) % kFrameLength;
}

texts::Text BoundaryCheck(size_t held) {
  texts::Text check = Poll();
  // Two held bytes need 3 fill bytes; the outer remainder makes it 0, not 5, when none are held.
  AppendFill(check, (kFrameLength - held % kFrameLength) % kFrameLength);
  Append(check, Poll());
  Append(check, Poll());
  return check;
}

CheckOutcome CheckResult(size_t held, size_t answers) {
  if (held % kFrameLength == 0) {
    return answers == kMostCheckAnswers ? CheckOutcome::kAligned : CheckOutcome::kNotFound;
  }
  if (answers == 2) return CheckOutcome::kAligned;
  if (answers == 1) return CheckOutcome::kDroppedParts;
  return CheckOutcome::kNotFound;
}

texts::Text BoundaryConfirm() { return Poll(); }

}  // namespace cat
