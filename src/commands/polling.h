// The receiver status polls: the squelch state and the signal strength, the
// only things the system reads back from the radio.
#pragma once

#include "console/text.h"

namespace commands {

// How long a poll waits after its request before it takes the answer.
inline constexpr int kPollPauseMs = 400;

// Sends `request`, pauses, and takes every byte waiting in the receive
// buffer as the reply (bytes past 255 are taken but dropped).
console::Text Exchange(const console::Text& request);

// Shows OPEN (yellow) or CLOSED (blue) and leaves that colour set.
void PollSquelch();
// Shows the S reading and the signal bar in the current colour.
void PollSMeter();

}  // namespace commands
