// The radio's frame boundary, found again after a loss.
//
// A loss may leave the radio holding 0 to 4 bytes of a frame that it cut,
// whatever the program wrote; a radio that times its frames may also drop
// such a part frame during any pause. Until the program knows where the
// radio's frames start it writes only 00h and frames whose four parameter
// bytes are 00h, so that a frame read out of place ends on one of their 00h
// bytes and is CAT on, never a frequency's or a mode's byte taken for a
// command. Within that it can still:
// - land a frame: its landing form puts it whole on the radio's boundary
//   exactly once, wherever that is, and every other frame read meanwhile
//   ends on 00h;
// - learn how many bytes the radio holds from how many polls of a probe it
//   answers (a radio answers a poll only when it reads one whole), and then
//   check it, allowing for a radio that dropped its part frame while the
//   program waited for the answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "texts/text.h"

namespace cat {

// Five 00h, then the frame of four 00h and `opcode` followed by one 00h,
// five times over: 35 bytes, a multiple of five, so the radio holds as many
// bytes after it as before.
texts::Text LandingForm(uint8_t opcode);

// The probe: polls in groups of one to five, each group followed by one 00h.
// Group g starts g - 1 bytes past a multiple of five, so a radio that holds
// k bytes reads whole the polls of group (5 - k) % 5 + 1 alone, and answers
// them, and no other. 80 bytes: the radio holds as many after it as before.
texts::Text BoundaryProbe();
inline constexpr size_t kMostProbeAnswers = 5;
// What a radio that answered `answers` of the probe's polls held when it
// began, and holds still if it kept its part frame; none for a count that no
// radio answers.
std::optional<size_t> HeldBeforeProbe(size_t answers);

// The check after the probe's wait, for a radio that held `held` bytes: a
// bare poll (read whole by a radio that dropped its part frame while the
// program waited), the 00h that complete the part frame of one that kept
// it, then two polls (read whole by that one). Where `held` is 0 it is three
// polls, read whole either way.
texts::Text BoundaryCheck(size_t held);
inline constexpr size_t kMostCheckAnswers = 3;

enum class CheckOutcome : uint8_t {
  kAligned,       // the check's last polls were read whole: the boundary is here
  kDroppedParts,  // only its first poll was: the radio drops part frames while
                  // the program waits, and it will have dropped the check's
                  // before the next write
  kNotFound,      // no radio answers so: look again later
};
CheckOutcome CheckResult(size_t held, size_t answers);

// After kDroppedParts and a wait: one bare poll, read whole once the radio
// has dropped its part frame.
texts::Text BoundaryConfirm();

}  // namespace cat
