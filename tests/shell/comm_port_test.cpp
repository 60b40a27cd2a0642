// The COMM PORT cell and a silent radio: six polls in a row with no byte
// back on a line that is up show NO ANSWER, the first answered poll puts the
// frame's "1" back, and a lost line wins over both.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "platform/pc/screen_model.h"

namespace {

using fake::Bytes;
using namespace fake::keys;

const std::string kCommPortUp = "     1     ";
const std::string kNoAnswer = " NO ANSWER ";
const std::string kLost = "   LOST    ";

std::string CommPort(const platform::ScreenModel& screen) { return screen.RowText(14, 67, 11); }

// A change of the cell as the trace wrote it, and the ordinal (from 1) of
// the poll that made it.
struct Change {
  int poll;
  bool no_answer;
  friend bool operator==(const Change&, const Change&) = default;
};

void PrintTo(const Change& c, std::ostream* os) {
  *os << "poll " << c.poll << (c.no_answer ? ": NO ANSWER" : ": 1");
}

// Each poll traces its reply after the cell's change that it made.
std::vector<Change> Changes(const fake::FakePc& pc) {
  std::vector<Change> changes;
  int polls = 0;
  for (const std::string& line : pc.TraceLines()) {
    if (line.find("COMM PORT: ") != std::string::npos) {
      changes.push_back({polls + 1, line.find("NO ANSWER") != std::string::npos});
    } else if (line.find("Read squelch") != std::string::npos ||
               line.find("Read S-meter") != std::string::npos) {
      if (line.find("answer") != std::string::npos) ++polls;  // the reply, not the frame
    }
  }
  return changes;
}

struct SilenceCase {
  const char* name;
  std::function<bool(int poll)> answers;  // whether the poll of this ordinal gets a byte
  std::string keys;                       // pressed at 2 s
  std::vector<Change> changes;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class SilenceTest : public testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceTest, TheCellChangesAtThePollThatDecides) {
  const SilenceCase& c = GetParam();
  fake::FakePc pc;
  pc.StartTrace();
  int poll = 0;
  pc.Respond([&](const Bytes& frame) {
    if (frame[4] != 0xE7 && frame[4] != 0xF7) return Bytes{};
    return c.answers(++poll) ? Bytes{0} : Bytes{};
  });
  pc.PressKeys(c.keys, 2000);
  pc.EndInputAt(8000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(Changes(pc), c.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, SilenceTest,
    testing::Values(
        SilenceCase{"Silent", [](int) { return false; }, "", {{6, true}}},
        SilenceCase{"AnswersFromTheNinthPoll", [](int poll) { return poll >= 9; }, "",
                    {{6, true}, {9, false}}},
        SilenceCase{"FiveUnansweredAtATime", [](int poll) { return poll % 6 == 0; }, "", {}},
        // The first poll answered; F6, taken after the third pass, is the 7th.
        SilenceCase{"F6Counted", [](int poll) { return poll == 1; }, kF6, {{7, true}}},
        SilenceCase{"AnsweredByF6", [](int poll) { return poll == 7; }, kF6,
                    {{6, true}, {7, false}, {13, true}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CommPort, NoAnswerIsRedOnTheFrameAndKeepsWhatTheSystemWrites) {
  fake::FakePc pc;
  std::vector<platform::ScreenModel> shown;
  pc.AtWait(2500, [&](platform::PcEvents&) { shown.push_back(pc.Screen()); });
  // An entry while NO ANSWER shows: the value goes out, and only a poll
  // could change the cell.
  pc.PressKeys(kF2 + "146.52" + kEnter, 3000);
  pc.EndInputAt(3000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_EQ(shown.size(), 1u);
  const platform::ScreenModel& screen = shown[0];
  EXPECT_EQ(CommPort(screen), kNoAnswer);
  for (int column = 67; column <= 77; ++column) {
    EXPECT_EQ(screen.At(column, 14).foreground, platform::kRed) << column;
    EXPECT_EQ(screen.At(column, 14).background, platform::kLightGrey) << column;
  }
  // The S-meter after it still in the squelch's colour.
  EXPECT_EQ(screen.At(54, 10).foreground, platform::kBlue);
  EXPECT_EQ(screen.At(54, 10).background, platform::kLightGrey);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{{0x14, 0x65, 0x20, 0x00, 0x01},
                                                    {0, 0, 0, 0, 0x80}}));
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(10, 3, 9), "146.52000");
  EXPECT_EQ(CommPort(*pc.ScreenAtEndOfInput()), kNoAnswer);
}

TEST(CommPort, LostWinsAndALineBackCountsAnew) {
  fake::FakePc pc;
  pc.StartTrace();
  std::vector<platform::ScreenModel> shown;
  const auto look = [&](platform::PcEvents&) { shown.push_back(pc.Screen()); };
  pc.AtWait(2500, look);  // NO ANSWER
  pc.LoseLine(3000);
  pc.AtWait(4500, look);  // lost, the polls dropped
  pc.RestoreLine(5000);    // noticed as the poll from 4800 ends
  pc.AtWait(5300, look);  // back, nothing counted yet (the search's polls count for nothing)
  pc.AtWait(7700, look);  // five polls since the search ended at 5690
  pc.AtWait(8100, look);  // six
  pc.EndInputAt(8100);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(CommPort(shown[0]), kNoAnswer);
  EXPECT_EQ(CommPort(shown[1]), kLost);
  EXPECT_EQ(CommPort(shown[2]), kCommPortUp);
  EXPECT_EQ(shown[2].At(72, 14).foreground, platform::kBlue);
  EXPECT_EQ(CommPort(shown[3]), kCommPortUp);
  EXPECT_EQ(CommPort(shown[4]), kNoAnswer);
}

}  // namespace
