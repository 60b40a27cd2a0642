// The receiver status polls: the squelch state and the signal strength, the
// only things the system reads back from the radio.
#pragma once

#include <cstdint>
#include <vector>

#include "texts/text.h"

namespace commands {

// How long a poll waits after its request before it takes the answer.
inline constexpr int kPollPauseMs = 400;

// A poll's reply: every byte waiting in the receive buffer after the pause
// (bytes past 255 are taken but dropped), and for the trace when each came,
// in milliseconds after the request (negative: it was already waiting).
struct Reply {
  texts::Text bytes;
  std::vector<int32_t> arrivals;  // kept only while a trace is written
  bool line_up = true;            // the line was up for the whole exchange
};

// Sends `request`, pauses, and takes the reply.
Reply Exchange(const texts::Text& request);

// The polls sent while the line was up, and how many of them got at least
// one byte back: a radio that never answered is told of at the end.
struct PollCounts {
  uint32_t asked = 0;
  uint32_t answered = 0;
};
extern PollCounts Polls;

// Shows OPEN (yellow) or CLOSED (blue) and leaves that colour set.
void PollSquelch();
// Shows the S reading and the signal bar in the current colour.
void PollSMeter();

}  // namespace commands
