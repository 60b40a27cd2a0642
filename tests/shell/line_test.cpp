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

namespace {

using fake::Bytes;
using namespace fake::keys;

Bytes Op(uint8_t opcode) { return {0, 0, 0, 0, opcode}; }
const Bytes kCatOn = Op(0x00);
const Bytes kCatOff = Op(0x80);
const Bytes kPttOn = Op(0x08);
const Bytes kPttOff = Op(0x88);

const std::string kPttNote =
    "skeldavo: the line to the radio was lost: it did not get PTT off and may still be "
    "transmitting";
const std::string kCatNote = "skeldavo: the line to the radio was lost: it did not get CAT off";

bool IsPoll(const Bytes& frame) { return frame == Op(0xE7) || frame == Op(0xF7); }

// The frames sent since the line last came back.
std::vector<Bytes> FramesSinceBack(const fake::FakePc& pc) {
  const auto& changes = pc.LineChanges();
  size_t from = 0;
  for (const auto& change : changes) {
    if (change.up) from = change.sent;
  }
  std::vector<Bytes> frames;
  const Bytes& sent = pc.Sent();
  for (size_t i = from; i + 5 <= sent.size(); i += 5) {
    const auto frame = sent.begin() + static_cast<long>(i);
    frames.emplace_back(frame, frame + 5);
  }
  return frames;
}

// --- Back up ------------------------------------------------------------------

// Keys and the line's changes, at virtual times (one key per idle pass of
// 800 ms); the run ends by the end of input at 6 s.
struct BackCase {
  const char* name;
  std::function<void(fake::FakePc&)> script;
  std::vector<Bytes> frames;  // besides the polls, the shutdown's CAT off included
  bool ptt_off_first;         // PTT off is the first frame once the line is back
  const char* ptt_cell;       // as the end of input found it
  uint8_t ptt_colour;
};

void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class LineBackTest : public testing::TestWithParam<BackCase> {};

TEST_P(LineBackTest, TheTransmitterFollowsTheScreen) {
  const BackCase& c = GetParam();
  fake::FakePc pc;
  c.script(pc);
  pc.EndInputAt(6000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_EQ(pc.LineChanges().size(), 2u);
  EXPECT_EQ(pc.CommandFrames(), c.frames);
  const std::vector<Bytes> since_back = FramesSinceBack(pc);
  ASSERT_FALSE(since_back.empty());
  if (c.ptt_off_first) {
    EXPECT_EQ(since_back.front(), kPttOff);
  } else {
    EXPECT_TRUE(IsPoll(since_back.front()));
  }
  const platform::ScreenModel& screen = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(screen.RowText(6, 10, 4), c.ptt_cell);
  EXPECT_EQ(screen.At(11, 6).foreground, c.ptt_colour);
  EXPECT_EQ(screen.At(11, 6).background, platform::kLightGrey);
  EXPECT_TRUE(pc.NotesBesidesSilentRadio().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBackTest,
    testing::Values(
        // Keyed, then lost: F5 is refused meanwhile; back, PTT off goes first.
        BackCase{"UnkeyRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kF5, 1500).RestoreLine(3000);
                 },
                 {kPttOn, kPttOff, kCatOff}, true, " RX ", platform::kBlue},
        // F5 refused while lost: nothing was ever keyed, nothing to unkey.
        BackCase{"KeyRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.LoseLine(500).PressKeys(kF5, 1000).RestoreLine(3000);
                 },
                 {kCatOff}, false, " RX ", platform::kBlue},
        // Keyed before the loss and shown TX: back, the transmitter is off.
        BackCase{"KeyedBeforeTheLoss",
                 [](fake::FakePc& pc) { pc.PressKeys(kF5, 0).LoseLine(1000).RestoreLine(3000); },
                 {kPttOn, kPttOff, kCatOff}, true, " RX ", platform::kBlue},
        // Keyed and unkeyed before the loss: PTT off again all the same.
        BackCase{"UnkeyedBeforeTheLoss",
                 [](fake::FakePc& pc) {
                   pc.PressKeys(kF5, 0).PressKeys(kF5, 800).LoseLine(2000).RestoreLine(3000);
                 },
                 {kPttOn, kPttOff, kPttOff, kCatOff}, true, " RX ", platform::kBlue},
        // Other commands are refused while lost and never sent later.
        BackCase{"CatAndAqsRefusedWhileLost",
                 [](fake::FakePc& pc) {
                   pc.LoseLine(500).PressKeys(kF10, 1000).PressKeys(kF8, 1800).RestoreLine(3000);
                 },
                 {kCatOff}, false, " RX ", platform::kBlue}),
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
  std::vector<Bytes> frames;  // besides the polls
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
  EXPECT_EQ(pc.CommandFrames(), c.frames);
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
                {kPttOn}, {kPttNote}, kWait, kWait + 50},
        // Back within the wait: PTT off, then CAT off, go out.
        EndCase{"EscWithPttKeyedLineBackInTime",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).RestoreLine(2500);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOn, kPttOff, kCatOff}, {}, 850, 1000},
        EndCase{"SecondEscEndsTheWaitAtOnce",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc + kEsc, 1500);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOn}, {kPttNote}, 0, 50},
        EndCase{"EndOfInputEndsTheWaitAtOnce",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kEsc, 1500).EndInputAt(2500);
                },
                {kPttOn}, {kPttNote}, 850, 1000},
        EndCase{"CtrlCWithPttKeyedWaitsToo",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kCtrlC, 1500).EndInputAt(kNoEnd);
                },
                {kPttOn}, {kPttNote}, kWait, kWait + 50},
        // Unkeyed while lost: the radio was last told PTT on all the same.
        EndCase{"PttUnkeyedWhileLost",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF5, 0).LoseLine(1000).PressKeys(kF5, 1500).PressKeys(kEsc, 2300);
                  pc.EndInputAt(kNoEnd);
                },
                {kPttOn}, {kPttNote}, kWait, kWait + 50},
        // No wait without PTT; CAT off is missed only once CAT on went out.
        EndCase{"EscWithCatOnSaysCatOffWasMissed",
                [](fake::FakePc& pc) {
                  pc.PressKeys(kF10, 0).LoseLine(1000).PressKeys(kEsc, 1500).EndInputAt(kNoEnd);
                },
                {kCatOn}, {kCatNote}, 0, 0},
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
