// The line's states and moves, and when refused writes make a stall: the
// table as the serial device is to follow it, cell by cell.
#include "platform/linux/line_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace platform;  // the line states, events and action bits
using std::chrono::milliseconds;

constexpr LineState kUp = LineState::kUp;
constexpr LineState kStalled = LineState::kStalled;
constexpr LineState kGone = LineState::kGone;

struct Cell {
  LineState from;
  LineEvent event;
  LineMove move;
};

// Every state x event, as the device must act.
const Cell kTable[] = {
    // Up: a stall keeps the device open to see it take bytes again; a
    // hang-up closes it at once; both drop what waits and schedule a try.
    {kUp, LineEvent::kStalled,
     {kStalled, kNoteStalled | kStopReceiving | kDiscardOutput | kScheduleTry}},
    {kUp, LineEvent::kHungUp,
     {kGone, kNoteGone | kStopReceiving | kDiscardOutput | kReleaseDevice | kScheduleTry}},
    {kUp, LineEvent::kTakesBytes, {kUp, 0}},
    {kUp, LineEvent::kReopened, {kUp, 0}},
    // Only an up line lets the last frames leave before its settings go back.
    {kUp, LineEvent::kClose, {kUp, kLetLastBytesLeave | kRestoreSettings | kReleaseDevice}},

    {kStalled, LineEvent::kStalled, {kStalled, 0}},
    {kStalled, LineEvent::kHungUp,
     {kGone, kNoteGone | kStopReceiving | kDiscardOutput | kReleaseDevice | kScheduleTry}},
    // What came while it was lost answers nothing asked.
    {kStalled, LineEvent::kTakesBytes, {kUp, kDiscardInput | kStartReceiving | kNoteBack}},
    {kStalled, LineEvent::kReopened, {kStalled, 0}},
    {kStalled, LineEvent::kClose, {kStalled, kRestoreSettings | kReleaseDevice}},

    {kGone, LineEvent::kStalled, {kGone, 0}},
    {kGone, LineEvent::kHungUp, {kGone, 0}},
    {kGone, LineEvent::kTakesBytes, {kGone, 0}},
    {kGone, LineEvent::kReopened, {kUp, kAdoptDevice | kStartReceiving | kNoteBack}},
    // Nothing is open to release.
    {kGone, LineEvent::kClose, {kGone, 0}},
};

TEST(LineStates, EveryStateAndEventMovesAsTheTableSays) {
  for (const Cell& cell : kTable) {
    const LineMove move = platform::MoveOf(cell.from, cell.event);
    EXPECT_EQ(move.next, cell.move.next)
        << "from " << static_cast<int>(cell.from) << " on " << static_cast<int>(cell.event);
    EXPECT_EQ(move.actions, cell.move.actions)
        << "from " << static_cast<int>(cell.from) << " on " << static_cast<int>(cell.event);
  }
}

// Refusals at these times (ms), and whether each one calls the stall.
struct Refusals {
  const char* name;
  std::vector<int> at_ms;
  std::vector<bool> stalls;
  int taken_before = -1;  // a byte taken before this refusal (its index)
};

class StallWatchTest : public ::testing::TestWithParam<Refusals> {};

TEST_P(StallWatchTest, CallsAStallAfterTwoSecondsOfOneWait) {
  const Refusals& c = GetParam();
  platform::StallWatch watch(std::chrono::seconds(2), milliseconds(100));
  const auto start = platform::StallWatch::Clock::time_point{} + std::chrono::hours(1);
  for (size_t i = 0; i < c.at_ms.size(); ++i) {
    if (static_cast<int>(i) == c.taken_before) watch.Taken();
    EXPECT_EQ(watch.Refused(start + milliseconds(c.at_ms[i])), c.stalls[i]) << "refusal " << i;
  }
}

// Refused every 50 ms from `from_ms` to `until_ms`; stalls at the times named.
Refusals Steady(const char* name, int from_ms, int until_ms, std::vector<int> stall_ms,
                int taken_at_ms = -1) {
  Refusals c{name, {}, {}, -1};
  for (int t = from_ms; t <= until_ms; t += 50) {
    if (t == taken_at_ms) c.taken_before = static_cast<int>(c.at_ms.size());
    c.at_ms.push_back(t);
    c.stalls.push_back(std::find(stall_ms.begin(), stall_ms.end(), t) != stall_ms.end());
  }
  return c;
}

// Two refusals, a gap of 250 ms, then refusals every 50 ms.
Refusals AfterAGap() {
  Refusals c = Steady("AGapStartsTheWaitAgain", 300, 2300, {2300});
  c.at_ms.insert(c.at_ms.begin(), {0, 50});
  c.stalls.insert(c.stalls.begin(), {false, false});
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallWatchTest,
    ::testing::Values(Steady("OneWaitOfTwoSeconds", 0, 2000, {2000}), AfterAGap(),
                      Steady("AByteTakenEndsTheWait", 0, 3000, {3000}, 1000),
                      Steady("AfterAStallAWaitStartsAgain", 0, 4050, {2000, 4050})),
    [](const ::testing::TestParamInfo<Refusals>& c) { return std::string(c.param.name); });

}  // namespace
