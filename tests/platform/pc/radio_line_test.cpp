// The radio's line as the PC keeps it: its table cell by cell, when refused
// writes make a stall, when a lost line is tried again, what is shown
// delivered, and the frame boundary a loss makes unknown.
#include "platform/pc/radio_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace platform;  // the line's states, events and actions
using std::chrono::milliseconds;
using A = LineAction;
using S = LineState;
using E = LineEvent;

const LineTime kStart = LineTime{} + std::chrono::hours(1);
LineTime At(int ms) { return kStart + milliseconds(ms); }

struct Cell {
  S from;
  E event;
  LineMove move;
};

// Every state x event, as the device must act, in order.
const Cell kTable[] = {
    // Up: a stall keeps the device open to see it take bytes again; a
    // hang-up closes it at once (the receive thread first); both drop what
    // waits.
    {S::kUp, E::kStalled, {S::kStalled, {A::kNoteStalled, A::kStopReceiving, A::kDiscardOutput}}},
    {S::kUp, E::kHungUp,
     {S::kGone,
      {A::kNoteGone, A::kStopReceiving, A::kDiscardOutput, A::kStopReceiver, A::kReleaseDevice}}},
    {S::kUp, E::kTakesBytes, {S::kUp, {}}},
    {S::kUp, E::kReopened, {S::kUp, {}}},
    // Only an up line lets the last frames leave, before its settings go back.
    {S::kUp, E::kClose,
     {S::kClosed,
      {A::kLetLastBytesLeave, A::kStopReceiver, A::kRestoreSettings, A::kReleaseDevice}}},

    {S::kStalled, E::kStalled, {S::kStalled, {}}},
    {S::kStalled, E::kHungUp,
     {S::kGone,
      {A::kNoteGone, A::kStopReceiving, A::kDiscardOutput, A::kStopReceiver, A::kReleaseDevice}}},
    // What came while it was lost answers nothing asked.
    {S::kStalled, E::kTakesBytes, {S::kUp, {A::kDiscardInput, A::kStartReceiving, A::kNoteBack}}},
    {S::kStalled, E::kReopened, {S::kStalled, {}}},
    {S::kStalled, E::kClose,
     {S::kClosed, {A::kStopReceiver, A::kRestoreSettings, A::kReleaseDevice}}},

    {S::kGone, E::kStalled, {S::kGone, {}}},
    {S::kGone, E::kHungUp, {S::kGone, {}}},
    {S::kGone, E::kTakesBytes, {S::kGone, {}}},
    {S::kGone, E::kReopened,
     {S::kUp, {A::kAdoptDevice, A::kStartReceiving, A::kStartReceiver, A::kNoteBack}}},
    // Nothing is open to release.
    {S::kGone, E::kClose, {S::kClosed, {}}},

    {S::kClosed, E::kStalled, {S::kClosed, {}}},
    {S::kClosed, E::kHungUp, {S::kClosed, {}}},
    {S::kClosed, E::kTakesBytes, {S::kClosed, {}}},
    {S::kClosed, E::kReopened, {S::kClosed, {}}},
    {S::kClosed, E::kClose, {S::kClosed, {}}},
};

TEST(RadioLineTable, EveryStateAndEventMovesAsTheTableSays) {
  for (const Cell& cell : kTable) {
    const LineMove move = MoveOf(cell.from, cell.event);
    const std::string where =
        "from " + std::to_string(static_cast<int>(cell.from)) + " on " +
        std::to_string(static_cast<int>(cell.event));
    EXPECT_EQ(move.next, cell.move.next) << where;
    EXPECT_TRUE(move.actions == cell.move.actions) << where;
  }
}

// Refusals at these times (ms), and whether each one calls the stall.
struct Refusals {
  const char* name;
  std::vector<int> at_ms;
  std::vector<bool> stalls;
  int taken_before = -1;  // a byte taken before this refusal (its index)
};

class StallTest : public ::testing::TestWithParam<Refusals> {};

TEST_P(StallTest, CallsAStallAfterTwoSecondsOfOneWait) {
  const Refusals& c = GetParam();
  RadioLine line;
  for (size_t i = 0; i < c.at_ms.size(); ++i) {
    if (static_cast<int>(i) == c.taken_before) line.Took(1, At(c.at_ms[i]));
    const bool stalled = line.Refused(At(c.at_ms[i])).Has(A::kDiscardOutput);
    EXPECT_EQ(stalled, c.stalls[i]) << "refusal " << i;
    // Back at once, so that the next refusals are a wait of their own.
    if (stalled) line.Move(E::kTakesBytes, At(c.at_ms[i]));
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
    Cases, StallTest,
    ::testing::Values(Steady("OneWaitOfTwoSeconds", 0, 2000, {2000}), AfterAGap(),
                      Steady("AByteTakenEndsTheWait", 0, 3000, {3000}, 1000),
                      Steady("AfterAStallAWaitStartsAgain", 0, 4050, {2000, 4050})),
    [](const ::testing::TestParamInfo<Refusals>& c) { return std::string(c.param.name); });

TEST(RadioLine, RefusalsAreCountedFromTheFirstUntilTheLineIsBack) {
  RadioLine line;
  EXPECT_FALSE(line.RefusedSince());
  line.Refused(At(0));
  line.Refused(At(50));
  EXPECT_EQ(line.RefusedSince(), At(0));
  for (int t = 100; t <= 2000; t += 50) line.Refused(At(t));
  EXPECT_EQ(line.State(), S::kStalled);
  EXPECT_EQ(line.RefusedSince(), At(0));  // the stall's, while lost
  line.Move(E::kHungUp, At(2500));
  EXPECT_EQ(line.RefusedSince(), At(0));  // found gone since: still the stall's
  line.Move(E::kReopened, At(3000));
  EXPECT_FALSE(line.RefusedSince());
  // Gone from up is no stall.
  line.Move(E::kHungUp, At(4000));
  EXPECT_FALSE(line.RefusedSince());
}

TEST(RadioLine, ALostLineIsTriedARetryAfterTheLossAndEachTry) {
  RadioLine line;
  EXPECT_FALSE(line.NextTry());
  line.Move(E::kHungUp, At(0));
  EXPECT_FALSE(line.TryDue(At(799)));
  EXPECT_TRUE(line.TryDue(At(800)));
  EXPECT_EQ(line.NextTry(), At(800 + 450));  // at the latest
  line.Tried(At(900));
  EXPECT_FALSE(line.TryDue(At(1600)));
  EXPECT_TRUE(line.TryDue(At(1700)));
  line.Move(E::kReopened, At(1700));
  EXPECT_FALSE(line.NextTry());
  EXPECT_FALSE(line.TryDue(At(5000)));
}

TEST(RadioLine, DeliveredOnceTheQueueWasSeenEmptyAndTheBytesHadTheirTimeOnTheWire) {
  RadioLine line;
  line.SetByteTime(milliseconds(2));
  line.Took(10, At(0));
  line.QueueSeen(4, At(5));
  EXPECT_EQ(line.Delivered(At(1000)), 0u);  // still queued: nothing known
  line.QueueSeen(0, At(10));
  EXPECT_EQ(line.Delivered(At(10 + 20 + 20 - 1)), 0u);  // 10 bytes of 2 ms, and 20 ms
  EXPECT_EQ(line.Delivered(At(10 + 20 + 20)), 10u);
  // A later sighting counts only what was written since, after what is
  // still on its way.
  line.Took(5, At(100));
  line.QueueSeen(0, At(100));
  line.Took(5, At(101));
  line.QueueSeen(0, At(101));
  EXPECT_EQ(line.Delivered(At(100 + 10 + 20)), 10u);
  EXPECT_EQ(line.Delivered(At(100 + 10 + 10 + 20)), 20u);
}

TEST(RadioLine, NothingIsDeliveredThatALossCameBeforeOrThatTheLineCannotShow) {
  RadioLine line;
  line.SetByteTime(milliseconds(2));
  line.Took(5, At(0));
  line.QueueSeen(0, At(0));
  line.Move(E::kStalled, At(10));
  EXPECT_EQ(line.Delivered(At(1000)), 0u);
  line.Move(E::kTakesBytes, At(1000));
  EXPECT_EQ(line.Delivered(At(2000)), 0u);
  // Back up, the driver's empty transmitter says nothing of bytes lost before.
  line.TransmitterEmpty();
  EXPECT_EQ(line.Delivered(At(2000)), 0u);

  RadioLine pty;
  pty.SetQueueVisible(false);
  pty.Took(5, At(0));
  pty.QueueSeen(0, At(0));
  pty.TransmitterEmpty();
  EXPECT_EQ(pty.Delivered(At(1000)), 0u);

  // The driver's empty transmitter shows it at once.
  RadioLine uart;
  uart.Took(5, At(0));
  uart.TransmitterEmpty();
  EXPECT_EQ(uart.Delivered(At(1)), 5u);
}

TEST(RadioLine, ALossMakesTheBoundaryUnknownUntilFoundAndTheSearchIsDueAtOnceThenEveryRetry) {
  RadioLine line;
  EXPECT_TRUE(line.BoundaryKnown());
  line.Took(7, At(0));
  EXPECT_EQ(line.BytesIntoFrame(), 2u);
  EXPECT_FALSE(line.BoundarySearchDue());
  line.Move(E::kHungUp, At(10));
  EXPECT_FALSE(line.BoundaryKnown());
  EXPECT_FALSE(line.BoundarySearchDue());  // not while lost
  line.Move(E::kReopened, At(1000));
  EXPECT_EQ(line.BoundarySearchDue(), At(1000));
  line.BoundarySearchStarted(At(1000));
  EXPECT_EQ(line.BoundarySearchDue(), At(6000));
  line.Took(3, At(1100));
  line.BoundaryFound();
  EXPECT_TRUE(line.BoundaryKnown());
  EXPECT_EQ(line.BytesIntoFrame(), 0u);
  EXPECT_FALSE(line.BoundarySearchDue());
  line.Took(6, At(1200));
  EXPECT_EQ(line.BytesIntoFrame(), 1u);
}

TEST(RadioLine, TheEndsWaitsShareOneLimitAndTheLastBytesGetTheirTimeOnTheWire) {
  RadioLine line;
  line.SetByteTime(milliseconds(2));
  EXPECT_FALSE(line.WireFreeAt(false, At(0)));  // nothing sent
  line.Took(5, At(0));
  EXPECT_EQ(line.WireFreeAt(false, At(1)), At(10 + 50));
  // Held by the kernel until now: from now.
  EXPECT_EQ(line.WireFreeAt(true, At(100)), At(100 + 10 + 50));
  EXPECT_EQ(line.DrainLimit(At(100)), At(1001));  // the first call above fixed it
  EXPECT_EQ(line.DrainLimit(At(900)), At(1001));
}

// Every length of time is the line's Timing(): a line built with others
// follows them.
TEST(RadioLine, FollowsTheTimingItIsGiven) {
  LineTiming timing;
  timing.stall = milliseconds(300);
  timing.refusal_gap = milliseconds(20);
  timing.retry = milliseconds(100);
  timing.boundary_retry = milliseconds(700);
  timing.drain_limit = milliseconds(40);
  RadioLine line(timing);
  for (int t = 0; t < 300; t += 15) EXPECT_TRUE(line.Refused(At(t)).empty()) << t;
  EXPECT_FALSE(line.Refused(At(300)).empty());
  EXPECT_TRUE(line.TryDue(At(400)));
  line.Move(E::kTakesBytes, At(400));
  line.BoundarySearchStarted(At(400));
  EXPECT_EQ(line.BoundarySearchDue(), At(1100));
  // Refusals 25 ms apart are no one wait.
  for (int t = 1000; t < 2000; t += 25) EXPECT_TRUE(line.Refused(At(t)).empty()) << t;
  EXPECT_EQ(line.DrainLimit(At(2000)), At(2040));
}

}  // namespace
