/*
 * Alternates between testing a condition and pumping output until success, deadline or a finished
 * source.
 */
#include "testkit/wait.h"

namespace testkit {

bool PumpUntil(const std::function<bool()>& condition,
               const std::function<void(Clock::duration)>& pump, Clock::duration limit,
               const std::function<bool()>& finished) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so what the last pump brought still counts and a zero limit gets
    // one look.
    if (condition()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (finished && finished()) {
      pump(Clock::duration::zero());  // the last of what was written
      return condition();
    }
    pump(deadline - now);
  }
}

}  // namespace testkit
