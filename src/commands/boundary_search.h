// The search for the radio's frame boundary after a loss (cat/alignment.h):
// a probe of polls, then a check, written each in one write, with the
// answers counted after each. The search's polls and answers are its own:
// they are not shown in the Squelch and S-METER cells and do not count
// toward NO ANSWER.
#pragma once

#include <cstdint>

namespace commands {

// How long after the line is found back the boundary is found at the latest
// (for a radio that answers), and the longest a search is given.
inline constexpr uint16_t kFindBoundaryWithinMs = 2000;

// Looks for the boundary, giving up at `deadline` (Ticks). Found: the PC is
// told, the trace says so, and CAT off is written if the CAT cell shows
// OFF. Returns whether the boundary is known.
bool LookForTheBoundary(uint32_t deadline);

}  // namespace commands
