// The one way the tests and the bench wait: pump what the processes write
// until a condition holds, with a deadline, never a bare sleep.
#pragma once

#include <chrono>
#include <functional>

namespace testkit {

using Clock = std::chrono::steady_clock;

// Calls `pump` with the time left (it takes what has come, waiting at most
// that long) until `condition` holds: true. False once `limit` has passed,
// or once `finished` says nothing more can come; a finished source is pumped
// once more without waiting and the condition looked at a last time.
bool PumpUntil(const std::function<bool()>& condition,
               const std::function<void(Clock::duration)>& pump, Clock::duration limit,
               const std::function<bool()>& finished = nullptr);

}  // namespace testkit
