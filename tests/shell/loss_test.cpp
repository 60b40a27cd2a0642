// The rules of a lost line, one at a time on the fake PC: a lost line takes
// no command, nor one with parameters while the radio's frame boundary is
// unknown; a PTT off that a stall's flush may have thrown away leaves the
// transmitter perhaps keyed; back from a stall that cut a frame the radio
// acts on PTT off first and its boundary is found; a stop with the line lost
// waits for it and says so; and the program's own unkey while lost leaves TX
// showing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "testkit/radio_words.h"

namespace {

using fake::Bytes;
using fake::QuietBand;
using namespace fake::keys;
using testkit::kCatOffFrame;
using testkit::kPttNote;
using testkit::kSet146520Frame;
const Bytes kPttOn = testkit::kPttOnFrame;
const Bytes kPttOff = testkit::kPttOffFrame;
constexpr uint16_t kBeepHertz = 220;

// The rows that show settings, without the clocks, the squelch and the
// S-meter.
std::vector<std::string> SettingCells(const platform::ScreenModel& screen) {
  return {screen.RowText(6, 1, 50), screen.RowText(10, 1, 50), screen.RowText(12, 1, 60),
          screen.RowText(14, 1, 60)};
}

size_t Beeps(const fake::FakePc& pc) {
  return static_cast<size_t>(std::count_if(pc.Tones().begin(), pc.Tones().end(),
                                           [](const fake::Tone& t) { return t.hertz == kBeepHertz; }));
}

// --- A lost line takes no command ------------------------------------------------

struct Refused {
  const char* name;
  std::string keys;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedWhileLost : public testing::TestWithParam<Refused> {};

TEST_P(RefusedWhileLost, SendsNothingChangesNoCellAndBeeps) {
  fake::FakePc untouched;
  untouched.LoseLine(500).EndInputAt(3000);
  fake::RunProgram(untouched);

  fake::FakePc pc;
  pc.LoseLine(500).PressKeys(GetParam().keys, 1000).EndInputAt(3000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), std::vector<Bytes>{});
  EXPECT_TRUE(pc.Dropped().size() % 5 == 0);
  EXPECT_EQ(Beeps(pc), 1u);
  EXPECT_EQ(SettingCells(*pc.ScreenAtEndOfInput()), SettingCells(*untouched.ScreenAtEndOfInput()));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedWhileLost,
    testing::Values(Refused{"Ptt", kF5}, Refused{"Aqs", kF8}, Refused{"Cat", kF10},
                    Refused{"Frequency", kF2 + "146.52" + kEnter},
                    Refused{"Mode", kF3 + "usb" + kEnter}, Refused{"Shift", kF4 + "+"},
                    Refused{"CtcssEncodeDecode", kF7 + kF2}, Refused{"CtcssEncodeOnly", kF7 + kF3},
                    Refused{"CtcssOnOff", kF7 + kF4}, Refused{"FullDuplex", kF9 + kF10},
                    Refused{"SatTxFrequency", kF9 + kF2 + "145.95" + kEnter},
                    Refused{"SatRxMode", kF9 + kF5 + "lsb" + kEnter}),
    [](const testing::TestParamInfo<Refused>& param) { return param.param.name; });

// An entry opened while the line was up and ended after it came back sends
// as usual once the radio's frame boundary is found; one whose Enter comes
// while the line is lost, or while the boundary of a radio that does not
// answer is still unknown, keeps the old value and beeps.
TEST(RefusedWhileLost, AnEntryFollowsTheLineAtItsEnter) {
  fake::FakePc back;
  back.Respond(QuietBand);
  back.PressKeys(kF2, 0).Type("146.52", 900).LoseLine(1000).RestoreLine(1500);
  back.PressKeys(kEnter, 2000).EndInputAt(4000);
  fake::RunProgram(back);
  // CAT off first: the search for the boundary may have been read as CAT on.
  EXPECT_EQ(back.RadioCommands(), (std::vector<Bytes>{kCatOffFrame, kSet146520Frame, kCatOffFrame}));
  EXPECT_EQ(back.ScreenAtEndOfInput()->RowText(10, 3, 9), "146.52000");
  EXPECT_EQ(Beeps(back), 0u);

  for (const bool silent : {false, true}) {
    fake::FakePc refused;
    if (silent) {
      refused.RestoreLine(1500);
    } else {
      refused.Respond(QuietBand);
    }
    refused.PressKeys(kF2, 0).Type("146.52", 900).LoseLine(1000).PressKeys(kEnter, 3000);
    refused.EndInputAt(4000);
    fake::RunProgram(refused);
    EXPECT_EQ(refused.RadioCommands(), silent ? std::vector<Bytes>{kCatOffFrame}
                                              : std::vector<Bytes>{})
        << (silent ? "silent" : "lost");
    EXPECT_EQ(refused.ScreenAtEndOfInput()->RowText(10, 3, 9), "145.00000");
    EXPECT_EQ(Beeps(refused), 1u);
  }
}

// --- What a stall throws away --------------------------------------------------

// PTT off handed to a line whose far end has stopped waits in the kernel's
// queue, and the stall throws it away: the radio may still be keyed, so the
// end waits for the line and says so; back, PTT off goes first.
TEST(Stall, APttOffItThrewAwayLeavesTheTransmitterPerhapsKeyed) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0);
  pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndStops(10); }, true);
  pc.PressKeys(kF5, 1000).PressKeys(kEsc, 6000).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_FALSE(pc.LineUp());
  EXPECT_EQ(pc.Stalls().size(), 1u);
  EXPECT_EQ(pc.NotesBesidesSilentRadio(), std::vector<std::string>{kPttNote});
  const Bytes& reached = pc.Reached();
  EXPECT_EQ(std::search(reached.begin(), reached.end(), kPttOff.begin(), kPttOff.end()),
            reached.end())
      << "PTT off never reached the radio";

  fake::FakePc back;
  back.PressKeys(kF5, 0);
  back.AtWait(1000, [&](platform::PcEvents&) { back.FarEndStops(10); }, true);
  back.PressKeys(kF5, 1000);
  back.AtWait(5000, [&](platform::PcEvents&) { back.FarEndBack(); }, true);
  back.EndInputAt(8000);
  fake::RunProgram(back);
  const std::vector<fake::FakePc::LineChange>& changes = back.LineChanges();
  ASSERT_EQ(changes.size(), 2u);
  const std::vector<Bytes> since_back = back.RadioCommandsSinceBack();
  ASSERT_FALSE(since_back.empty());
  EXPECT_EQ(since_back.front(), kPttOff);
  EXPECT_EQ(back.ScreenAtEndOfInput()->RowText(6, 10, 4), " RX ");
}

// A stall that cuts a frame leaves the radio holding part of it, whatever
// the program wrote: back, the radio acts on PTT off before anything else,
// the boundary is found, and the end's CAT off is read whole.
TEST(Stall, AFrameItCutLeavesNoFrameReadOutOfPlace) {
  fake::FakePc pc;
  pc.Respond(QuietBand);
  pc.StartTrace();
  pc.PressKeys(kF5, 0);
  pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndCutsAFrame(2); }, true);
  pc.AtWait(4000, [&](platform::PcEvents&) { pc.FarEndBack(); }, true);
  pc.EndInputAt(6000);
  fake::RunProgram(pc);
  ASSERT_EQ(pc.LineChanges().size(), 2u);
  EXPECT_EQ(pc.RadioCommandsSinceBack(), (std::vector<Bytes>{kPttOff, kCatOffFrame, kCatOffFrame}));
  EXPECT_EQ(pc.Radio().Frames().back(), kCatOffFrame);
  EXPECT_TRUE(pc.TheLine().BoundaryKnown());
  const auto& trace = pc.TraceLines();
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& line) {
                           return line.find("frame boundary found: the radio held 2 bytes") !=
                                  std::string::npos;
                         }),
            trace.end());
}

// --- A last frame that never leaves the queue ----------------------------------

// The far end stops reading with room to spare, so that no write is refused
// and the line is not called lost: the end's PTT off (or CAT off) waits in
// the kernel's queue, the end gives it the drain limit, and what is still
// queued then is thrown away at the close, so standard error says so. A far
// end that reads again within the limit gets it, and nothing is said.
struct HeldEnd {
  const char* name;
  std::string keys;  // before the far end stops
  std::string end;
  bool keyed;  // PTT off goes at the end
  std::vector<std::string> notes;
};

void PrintTo(const HeldEnd& c, std::ostream* os) { *os << c.name; }

class HeldQueueAtTheEnd : public testing::TestWithParam<HeldEnd> {};

constexpr size_t kRoomToSpare = 4096;
constexpr long kDrainLimitMs = 1000;
using testkit::kCatNote;

TEST_P(HeldQueueAtTheEnd, SaysWhatTheRadioMayNotGetUnlessItReadsWithinTheLimit) {
  const HeldEnd& c = GetParam();
  auto run = [&](fake::FakePc& pc) {
    pc.PressKeys(c.keys, 0);
    pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndStops(kRoomToSpare); }, true);
    pc.PressKeys(c.end, 1500).EndInputAt(60000);
    EXPECT_EQ(fake::RunProgram(pc), 0);
  };
  fake::FakePc held;
  run(held);
  EXPECT_TRUE(held.LineUp());
  EXPECT_TRUE(held.Stalls().empty());
  EXPECT_GT(held.Queued(), 0u);
  EXPECT_EQ(held.AwaitedDrainMs(), kDrainLimitMs);
  EXPECT_EQ(held.NotesBesidesSilentRadio(), c.notes);

  // The same run, the far end reading again during the end's drain.
  const long drain_began = held.NowMs() - kDrainLimitMs;
  fake::FakePc read;
  read.AtWait(drain_began + 300, [&](platform::PcEvents&) { read.FarEndBack(); }, true);
  run(read);
  EXPECT_EQ(read.Queued(), 0u);
  EXPECT_LT(read.AwaitedDrainMs(), kDrainLimitMs);
  EXPECT_EQ(read.NotesBesidesSilentRadio(), std::vector<std::string>{});
  const Bytes& reached = read.Reached();
  EXPECT_EQ(std::search(reached.begin(), reached.end(), kPttOff.begin(), kPttOff.end()) !=
                reached.end(),
            c.keyed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HeldQueueAtTheEnd,
    testing::Values(HeldEnd{"KeyedEsc", kF10 + kF5, kEsc, true, {kPttNote}},
                    HeldEnd{"KeyedCtrlC", kF5, kCtrlC, true, {kPttNote}},
                    HeldEnd{"CatOnEsc", kF10, kEsc, false, {kCatNote}}),
    [](const testing::TestParamInfo<HeldEnd>& param) { return param.param.name; });

// A line that drains as a real one does waits only for the last bytes'
// time on the wire, and gets no note.
TEST(HeldQueueAtTheEnd, ADrainedEndWaitsForNothingAndSaysNothing) {
  fake::FakePc pc;
  pc.PressKeys(kF10 + kF5, 0).PressKeys(kEsc, 1500).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_LE(pc.AwaitedDrainMs(), 50);
  EXPECT_EQ(pc.NotesBesidesSilentRadio(), std::vector<std::string>{});
}

// --- A stop with the line lost ---------------------------------------------------

TEST(StopWhileLost, WaitsForTheLineThenSaysTheRadioMayTransmit) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0).LoseLine(1000);
  pc.AtWait(1500, [&](platform::PcEvents&) { pc.SuspendAndContinue(); });
  pc.EndInputAt(5000);
  fake::RunProgram(pc);
  EXPECT_EQ(pc.AwaitedLineMs(), 2000);
  EXPECT_EQ(pc.StopNotes(), std::vector<std::string>{kPttNote});
  // The unkey was dropped: TX stays.
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 10, 4), " TX ");
}

TEST(StopWhileLost, ALineBackWithinTheWaitGetsPttOffAndTheStopSaysNothing) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0).LoseLine(1000).RestoreLine(2500);
  pc.AtWait(1500, [&](platform::PcEvents&) { pc.SuspendAndContinue(); });
  pc.EndInputAt(5000);
  fake::RunProgram(pc);
  EXPECT_LT(pc.AwaitedLineMs(), 2000);
  EXPECT_TRUE(pc.StopNotes().empty());
  EXPECT_EQ(pc.RadioCommands(), (std::vector<Bytes>{kPttOn, kPttOff, kCatOffFrame}));
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 10, 4), " RX ");
}

// --- The program's own unkey while lost ------------------------------------------

TEST(UnkeyWhileLost, CtrlCLeavesTxShowing) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kCtrlC, 1500).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.Row(6, 10, 4), " TX ");
  EXPECT_EQ(pc.CommandFrames(), std::vector<Bytes>{kPttOn});
}

// The abort's screen stays: a loss found while it waits for its PTT off to
// be shown delivered is shown, and the PTT cell goes back to TX.
TEST(UnkeyWhileLost, CtrlCShowsALossFoundWhileItsPttOffWasOnItsWay) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0);
  pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndStops(kRoomToSpare); }, true);
  pc.PressKeys(kCtrlC, 1500).LoseLine(2000).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{kPttOn, kPttOff}));
  EXPECT_EQ(pc.Row(6, 10, 4), " TX ");
  EXPECT_EQ(pc.Row(14, 67, 11), "   LOST    ");
  EXPECT_EQ(pc.Row(25, 1, 27), "Program terminated by user.");
}

}  // namespace

namespace {

// --- Where the line cannot show what has left it ---------------------------------

// A pseudo-terminal: a PTT off counts as delivered once a poll written after
// it is answered, so the end sends no PTT off of its own after a radio that
// answers.
TEST(NoVisibleQueue, AnAnsweredPollAfterPttOffShowsItDelivered) {
  fake::FakePc pc;
  pc.SetShowsDelivery(false);
  pc.Respond(QuietBand, 1);
  pc.PressKeys(kF5 + kF5 + kEsc, 0).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.RadioCommands(), (std::vector<Bytes>{kPttOn, kPttOff, kCatOffFrame}));
  EXPECT_TRUE(pc.NotesAfterScreen().empty());
}

// Past the most commands kept for a loss to put back, the PTT off that
// would show TX again is kept still: the radio may be keyed.
TEST(NoVisibleQueue, ManyCommandsAfterAnUnshownPttOffLeaveItToPutBack) {
  constexpr int kMoreThanKept = 40;
  constexpr long kPass = 800;  // a silent radio's polls take a pass; a key each
  fake::FakePc pc;
  pc.SetShowsDelivery(false);  // and the radio answers nothing
  pc.PressKeys(kF5 + kF5, 0);
  for (int i = 0; i < kMoreThanKept; ++i) pc.PressKeys(kF10, (i + 3) * kPass);
  pc.LoseLine((kMoreThanKept + 4) * kPass).EndInputAt((kMoreThanKept + 6) * kPass);
  fake::RunProgram(pc);
  ASSERT_EQ(pc.CommandFrames().size(), 2u + kMoreThanKept);
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 10, 4), " TX ");
}

}  // namespace

namespace {

// A stop asked for just before a stall is called (the program waits on
// refused writes meanwhile) counts its wait from the first refused write: it
// stops within 2.5 s of being asked, saying the radio may transmit.
TEST(StopNearAStall, StopsWithinTwoAndAHalfSecondsOfBeingAsked) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0);
  pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndStops(0); }, true);
  long stopped_at = -1;
  constexpr long kAskedAt = 3000;  // the refusals began at about 1200
  pc.AtWait(kAskedAt, [&](platform::PcEvents&) {
    pc.SuspendAndContinue();
    stopped_at = pc.NowMs();
  });
  pc.EndInputAt(8000);
  fake::RunProgram(pc);
  ASSERT_EQ(pc.Stalls().size(), 1u);
  ASSERT_GE(stopped_at, kAskedAt);
  EXPECT_LE(stopped_at - kAskedAt, 2500);
  EXPECT_EQ(pc.StopNotes(), std::vector<std::string>{kPttNote});
}

// Every refused command leaves a line in the trace that says why.
TEST(RefusedWhileLost, TheTraceSaysWhy) {
  fake::FakePc pc;
  pc.StartTrace();
  pc.LoseLine(500).PressKeys(kF5, 1000).EndInputAt(3000);
  fake::RunProgram(pc);
  const auto& trace = pc.TraceLines();
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& line) {
                           return line.find("refused: PTT on: the line is lost") != std::string::npos;
                         }),
            trace.end());
}

}  // namespace

namespace {

// A PTT on handed whole but not yet shown delivered when the line is lost
// may have keyed the radio: the cell keeps TX, and the line's return sends
// PTT off first.
TEST(PutBack, APttOnNotShownDeliveredKeepsTxAsTheRadioMayBeKeyed) {
  fake::FakePc pc;
  pc.Respond(QuietBand);
  pc.AtWait(500, [&](platform::PcEvents&) { pc.FarEndStops(kRoomToSpare); }, true);
  pc.PressKeys(kF5, 500);
  pc.AtWait(2500, [&](platform::PcEvents&) { pc.FarEndCloses(); }, true);
  pc.AtWait(3000, [&](platform::PcEvents&) {
    EXPECT_EQ(pc.Row(6, 10, 4), " TX ") << "lost";
  });
  pc.AtWait(3500, [&](platform::PcEvents&) { pc.FarEndBack(); }, true);
  pc.EndInputAt(6000);
  fake::RunProgram(pc);
  ASSERT_EQ(pc.LineChanges().size(), 2u);
  const std::vector<Bytes> since_back = pc.RadioCommandsSinceBack();
  ASSERT_FALSE(since_back.empty());
  EXPECT_EQ(since_back.front(), kPttOff);
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 10, 4), " RX ");
}

}  // namespace
