// The COMM PORT cell (row 14): the frame's "1" while the radio answers, LOST
// while the line to it is lost, NO ANSWER while it is up but nothing comes
// back. A radio that is off, on another port or at another line speed looks
// otherwise just like a quiet band.
#pragma once

namespace commands {

// How many polls in a row (three idle passes, F6 counted) must get no byte
// back on a line that is up before the cell shows NO ANSWER.
inline constexpr int kPollsUntilNoAnswer = 6;

// At start: the frame's "1", nothing counted yet.
void ResetCommPort();

// The line lost or back. Lost wins over a silent radio; back up, the cell
// is the frame's again and the polls are counted anew.
void ShowLine(bool up);

// One poll's outcome: whether the line was up for the whole exchange, and
// whether any byte came back. Only a poll turns NO ANSWER on or off.
void NotePoll(bool line_up, bool answered);

}  // namespace commands
