// What the shell does with the PC's events while a command runs: the
// transmitter unkeyed before a stop, and the COMM PORT cell following the
// radio line, each drawn aside so that the command goes on where it was.
#include <gtest/gtest.h>

#include <vector>

#include "fake/fake_pc.h"
#include "testkit/radio_words.h"
#include "platform/pc/screen_model.h"

namespace {

using fake::Bytes;
using namespace fake::keys;

const Bytes& kPttOn = testkit::kPttOnFrame;
const Bytes& kPttOff = testkit::kPttOffFrame;
const Bytes& kCatOff = testkit::kCatOffFrame;
const Bytes& kSet146520 = testkit::kSet146520Frame;

// F5 and F2 are taken one pass apart; "14" is typed into the open entry,
// then the event comes, then the rest of the frequency.
void TypeAroundAnEvent(fake::FakePc& pc, fake::FakePc::HostEvent event) {
  pc.PressKeys(kF5 + kF2, 0);
  pc.Type("14", 2000);
  pc.AtWait(2500, std::move(event));
  pc.Type("6.52", 3000).PressKeys(kEnter, 3000);
}

// The entry went on where it was: every typed digit at its place, in the
// colours of the first, and the last key read with the cursor in the field.
void ExpectEntryWentOn(const fake::FakePc& pc) {
  const platform::ScreenModel& screen = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(screen.RowText(10, 3, 9), "146.52000");
  for (int column = 4; column <= 11; ++column) {
    EXPECT_EQ(screen.At(column, 10).foreground, screen.At(3, 10).foreground) << column;
    EXPECT_EQ(screen.At(column, 10).background, screen.At(3, 10).background) << column;
  }
  const fake::KeyRead& six = pc.KeyReads()[pc.KeyReads().size() - 5];
  EXPECT_EQ(six.code, '6');
  EXPECT_EQ(six.cursor_column, 5);
  EXPECT_EQ(six.cursor_row, 10);
}

TEST(Events, SuspendUnkeysTheTransmitterAsF5AndTheEntryGoesOn) {
  fake::FakePc pc;
  TypeAroundAnEvent(pc, [](platform::PcEvents& events) { events.Suspending(); });
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{kPttOn, kPttOff, kSet146520, kCatOff}));
  const platform::ScreenModel& screen = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(screen.RowText(6, 10, 4), " RX ");
  EXPECT_EQ(screen.At(11, 6).foreground, platform::kBlue);
  ExpectEntryWentOn(pc);
}

TEST(Events, SuspendWithTheTransmitterUnkeyedSendsNothing) {
  fake::FakePc pc;
  pc.AtWait(500, [](platform::PcEvents& events) { events.Suspending(); });
  pc.EndInputAt(1000);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{kCatOff}));
}

TEST(Events, TheCommPortCellFollowsTheLineWhileAnEntryIsOpen) {
  fake::FakePc pc;
  std::vector<platform::ScreenModel> after;
  TypeAroundAnEvent(pc, [&](platform::PcEvents& events) {
    events.LineChanged(false);
    after.push_back(pc.Screen());
    events.LineChanged(true);
    after.push_back(pc.Screen());
  });
  EXPECT_EQ(fake::RunProgram(pc), 0);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].RowText(14, 66, 13), "\xB3   LOST    \xBA");
  for (int column = 67; column <= 77; ++column) {
    EXPECT_EQ(after[0].At(column, 14).foreground, platform::kRed) << column;
    EXPECT_EQ(after[0].At(column, 14).background, platform::kLightGrey) << column;
  }
  EXPECT_EQ(after[1].RowText(14, 66, 13), "\xB3     1     \xBA");
  EXPECT_EQ(after[1].At(72, 14).foreground, platform::kBlue);
  ExpectEntryWentOn(pc);
}

}  // namespace
