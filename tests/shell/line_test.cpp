// The line to the radio lost and back: after any loss the transmitter is
// off, the end waits a little for the line and says what the radio did not
// get, and a port that does not take the line's settings ends the run
// before anything is drawn or sent.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "platform/pc/screen_model.h"
#include "serial/com1.h"
#include "testkit/radio_words.h"

namespace {

using fake::Bytes;
using fake::QuietBand;
using namespace fake::keys;
using testkit::kCatNote;
using testkit::kCatOffFrame;
using testkit::kPttNote;
using testkit::kPttOffFrame;
using testkit::kPttOnFrame;

// --- Back up ------------------------------------------------------------------

// Keys and the line's changes, at virtual times (one key per idle pass of
// 800 ms); the run ends by the end of input at 6 s. The radio answers polls.
struct BackCase {
  const char* name;
  std::function<void(fake::FakePc&)> script;
  // What the radio carried out (polls and CAT on aside): after the line is
  // back, its frame boundary found, CAT off for the CAT cell's OFF, and the
  // shutdown's CAT off at the end.
  std::vector<Bytes> commands;
  bool ptt_off_first;  // PTT off is the first command once the line is back
  const char* ptt_cell;  // as the end of input found it
  uint8_t ptt_colour;
};

void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class LineBackTest : public testing::TestWithParam<BackCase> {};

TEST_P(LineBackTest, TheTransmitterFollowsTheScreen) {
  const BackCase& c = GetParam();
  fake::FakePc pc;
  pc.Respond(QuietBand);
  c.script(pc);
  pc.EndInputAt(6000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_EQ(pc.LineChanges().size(), 2u);
  EXPECT_EQ(pc.RadioCommands(), c.commands);
  const std::vector<Bytes> since_back = pc.RadioCommandsSinceBack();
  ASSERT_FALSE(since_back.empty());
  EXPECT_EQ(since_back.front() == kPttOffFrame, c.ptt_off_first);
  EXPECT_TRUE(pc.TheLine().BoundaryKnown());
  const platform::ScreenModel& screen = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(screen.RowText(6, 10, 4), c.ptt_cell);
  EXPECT_EQ(screen.At(11, 6).foreground, c.ptt_colour);
  EXPECT_EQ(screen.At(11, 6).background, platform::kLightGrey);
  EXPECT_TRUE(pc.NotesAfterScreen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBackTest,
    testing::Values(
        // Keyed, then lost: F5 is refused meanwhile; back, PTT off goes first.
        BackCase{"UnkeyRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kF5, 1500).RestoreLine(3000);
                 },
                 {kPttOnFrame, kPttOffFrame, kCatOffFrame, kCatOffFrame}, true, " RX ",
                 platform::kBlue},
        // F5 refused while lost: nothing was ever keyed, nothing to unkey.
        BackCase{"KeyRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.LoseLine(500).PressKeys(kF5, 1000).RestoreLine(3000);
                 },
                 {kCatOffFrame, kCatOffFrame}, false, " RX ", platform::kBlue},
        // Keyed before the loss and shown TX: back, the transmitter is off.
        BackCase{"KeyedBeforeTheLoss",
                 [](fake::FakePc& pc) { pc.PressKeys(kF5, 0).LoseLine(1000).RestoreLine(3000); },
                 {kPttOnFrame, kPttOffFrame, kCatOffFrame, kCatOffFrame}, true, " RX ",
                 platform::kBlue},
        // Keyed and unkeyed before the loss: PTT off again all the same.
        BackCase{"UnkeyedBeforeTheLoss",
                 [](fake::FakePc& pc) {
                   pc.PressKeys(kF5, 0).PressKeys(kF5, 800).LoseLine(2000).RestoreLine(3000);
                 },
                 {kPttOnFrame, kPttOffFrame, kPttOffFrame, kCatOffFrame, kCatOffFrame}, true,
                 " RX ", platform::kBlue},
        // Other commands are refused while lost and never sent later.
        BackCase{"CatAndAqsRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.LoseLine(500).PressKeys(kF10, 1000).PressKeys(kF8, 1800).RestoreLine(3000);
                 },
                 {kCatOffFrame, kCatOffFrame}, false, " RX ", platform::kBlue}),
    [](const testing::TestParamInfo<BackCase>& param) { return param.param.name; });

TEST(LineBack, NothingIsReceivedWhileTheLineIsLost) {
  fake::FakePc pc;
  pc.LoseLine(500).Receive({0x80, 0x80, 0x80}, 1000).RestoreLine(2000).EndInputAt(3300);
  fake::RunProgram(pc);
  EXPECT_EQ(pc.WaitingOnLine(), 0u);
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 56, 6), "CLOSED");
}

// --- Ending while the line is lost --------------------------------------------

struct EndCase {
  const char* name;
  std::function<void(fake::FakePc&)> script;
  std::vector<Bytes> frames;  // what the radio carried out, polls and CAT on aside
  std::vector<std::string> notes;
  // How long after the last key read the run ended, in ms.
  long ended_after_min;
  long ended_after_max;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndWhileLostTest : public testing::TestWithParam<EndCase> {};

TEST_P(EndWhileLostTest, WaitsForPttOffAndSaysWhatTheRadioMissed) {
  const EndCase& c = GetParam();
  fake::FakePc pc;
  c.script(pc);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.RadioCommands(), c.frames);
  EXPECT_EQ(pc.NotesBesidesSilentRadio(), c.notes);
  ASSERT_FALSE(pc.KeyReads().empty());
  const long ended_after = pc.NowMs() - pc.KeyReads().back().at_ms;
  EXPECT_GE(ended_after, c.ended_after_min);
  EXPECT_LE(ended_after, c.ended_after_max);
}

constexpr long kWait = 2000;  // what the end gives a lost line
constexpr long kNoEnd = 60000;

INSTANTIATE_TEST_SUITE_P(
    Cases, EndWhileLostTest,
    testing::Values(
        EndCase{"EscWithPttKeyedWaitsThenSaysSo",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).EndInputAt(kNoEnd);
                },
                {kPttOnFrame}, {kPttNote}, kWait, kWait + 50},
        // Back within the wait: PTT off goes out, and CAT off once the
        // radio's frame boundary is found.
        EndCase{"EscWithPttKeyedLineBackInTime",
                [](fake::FakePc& pc) {
                  pc.Respond(QuietBand);
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).RestoreLine(2500);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOnFrame, kPttOffFrame, kCatOffFrame, kCatOffFrame}, {}, 850, 2000},
        // A radio that answers nothing: its boundary is never found, and CAT
        // off is written once all the same.
        EndCase{"EscWithPttKeyedLineBackToASilentRadio",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).RestoreLine(2500);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOnFrame, kPttOffFrame, kCatOffFrame}, {testkit::kCatUnalignedNote}, 850,
                kWait + 50},
        EndCase{"SecondEscEndsTheWaitAtOnce",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc + kEsc, 1500);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOnFrame}, {kPttNote}, 0, 50},
        EndCase{"EndOfInputEndsTheWaitAtOnce",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).EndInputAt(2500);
                },
                {kPttOnFrame}, {kPttNote}, 850, 1000},
        EndCase{"CtrlCWithPttKeyedWaitsToo",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kCtrlC, 1500).EndInputAt(kNoEnd);
                },
                {kPttOnFrame}, {kPttNote}, kWait, kWait + 50},
        // Unkeyed while lost: the radio was last told PTT on all the same.
        EndCase{"PttUnkeyedWhileLost",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kF5, 1500).PressKeys(kEsc, 2300);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOnFrame}, {kPttNote}, kWait, kWait + 50},
        // No wait without PTT; CAT off is missed only once CAT on went out.
        EndCase{"EscWithCatOnSaysCatOffWasMissed",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF10, 0).LoseLine(1000).PressKeys(kEsc, 1500).EndInputAt(kNoEnd);
                },
                {}, {kCatNote}, 0, 0},
        EndCase{"EscWithNothingOnSaysNothing",
                [](fake::FakePc& pc) {
                  pc.LoseLine(500).PressKeys(kF10, 1000).PressKeys(kF5, 1800);
                  pc.PressKeys(kEsc, 2600).EndInputAt(kNoEnd);
                },
                {}, {}, 0, 0}),
    [](const testing::TestParamInfo<EndCase>& param) { return param.param.name; });

TEST(EndWhileLost, CtrlCLeavesItsMessageAndTheNote) {
  fake::FakePc pc;
  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kCtrlC, 1500).EndInputAt(kNoEnd);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.Row(25, 1, 27), "Program terminated by user.");
  EXPECT_EQ(pc.NotesBesidesSilentRadio(), std::vector<std::string>{kPttNote});
}

// --- Refused at start ---------------------------------------------------------

TEST(PortRefused, EndsBeforeAnythingIsDrawnOrSentAndSaysWhatThePortTook) {
  fake::FakePc pc;
  const std::string took = "settings mismatch on /dev/ttyUSB0: asked for 4800 8N2 (took 4800 8N1)";
  pc.RefuseSetup(took);
  pc.PressKeys(kF10 + kF5);
  EXPECT_EQ(fake::RunProgram(pc), 1);
  EXPECT_EQ(pc.NotesAfterScreen(), std::vector<std::string>{"skeldavo: " + took});
  EXPECT_EQ(pc.SetupCalls(), 1);
  EXPECT_TRUE(pc.Sent().empty());
  EXPECT_TRUE(pc.Dropped().empty());
  EXPECT_TRUE(pc.KeyReads().empty());
  EXPECT_FALSE(serial::ReceiveInterruptInstalled());
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    EXPECT_EQ(pc.Row(row), std::string(platform::kScreenColumns, ' ')) << "row " << row;
  }
}

}  // namespace

namespace {

// --- The fake's line is the PC's own ------------------------------------------

// The fake PC keeps no rule or time of the line's: built with other timings,
// its line stalls, is tried again, drains and looks for the frame boundary
// as they say.
TEST(FakeLine, FollowsTheTimingItsRadioLineIsGiven) {
  platform::LineTiming timing;
  timing.stall = std::chrono::milliseconds(500);
  timing.refusal_gap = std::chrono::milliseconds(30);
  timing.retry = std::chrono::milliseconds(300);
  timing.retry_leeway = std::chrono::milliseconds(0);
  timing.drain_limit = std::chrono::milliseconds(200);
  timing.boundary_retry = std::chrono::milliseconds(3000);
  fake::FakePc pc(timing);
  pc.StartTrace();
  pc.AtWait(1000, [&](platform::PcEvents&) { pc.FarEndStops(0); }, true);
  pc.AtWait(2500, [&](platform::PcEvents&) { pc.FarEndBack(); }, true);
  pc.AtWait(6000, [&](platform::PcEvents&) { pc.FarEndStops(4096); }, true);
  pc.PressKeys(kF10, 5200).PressKeys(kEsc, 6000).EndInputAt(60000);
  EXPECT_EQ(fake::RunProgram(pc), 0);

  // Stalled after 500 ms of refusals, back at the first try after the far
  // end reads again (tries 300 ms apart).
  ASSERT_EQ(pc.Stalls().size(), 1u);
  const auto& changes = pc.LineChanges();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[0].at_ms - pc.Stalls()[0], 500);
  EXPECT_GE(changes[1].at_ms, 2500);
  EXPECT_LT(changes[1].at_ms, 2500 + 300 + 10);
  // A silent radio's boundary is looked for again every 3 s, at the first
  // wait point then (a poll's pause at the latest).
  std::vector<long> looks;
  for (const std::string& line : pc.TraceLines()) {
    if (line.find("frame boundary not found") != std::string::npos) looks.push_back(std::stol(line));
  }
  ASSERT_GE(looks.size(), 2u);
  EXPECT_GE(looks[1] - looks[0], 3000);
  EXPECT_LE(looks[1] - looks[0], 3000 + 400);
  // The end's CAT off waits in the held queue for the 200 ms drain limit.
  EXPECT_EQ(pc.AwaitedDrainMs(), 200);
}

}  // namespace
