/*
 * Runs the whole program on a fake PC whose local time and zone the test has set, then reads the
 * shell's two clock cells from the screen kept at the end of input. Row 10 holds local time and
 * row 6 holds UTC, both eight characters from column 67. Time and keys have to be set before
 * RunProgram, since the run uses them up. The last test calls the zero-padding helper directly,
 * without a run.
 */
#include "shell/clock.h"

#include <gtest/gtest.h>

#include "fake/fake_pc.h"
#include "platform/pc/screen_model.h"

namespace {

using namespace fake::keys;

// UTC is local time less zone_minutes, wrapped at midnight: 05:15:00 at 330 gives 23:45:00, and
// 20:01:02 at -300 gives 01:01:02.
struct ClockCase {
  int hour, minute, second;
  int zone_minutes;  // ahead of UTC
  const char* local;
  const char* utc;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.local << " at " << c.zone_minutes; }

class ClockTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, LocalAndTrueUtcOfTheSameInstant) {
  const ClockCase& c = GetParam();
  fake::FakePc pc;
  pc.SetLocalTime(c.hour, c.minute, c.second, c.zone_minutes);
  fake::RunProgram(pc);  // one idle pass, then the end of input
  const platform::ScreenModel& screen = *pc.ScreenAtEndOfInput();
  EXPECT_EQ(screen.RowText(10, 67, 8), c.local);
  EXPECT_EQ(screen.RowText(6, 67, 8), c.utc);
  for (int row : {6, 10}) {
    for (int column = 67; column < 75; ++column) {
      EXPECT_EQ(screen.At(column, row).foreground, platform::kBlack);
      EXPECT_EQ(screen.At(column, row).background, platform::kLightGrey);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, ClockTest,
                         testing::Values(
                             // Ten hours ahead without daylight saving: UTC is local less 10 h.
                             ClockCase{0, 0, 0, 600, "00:00:00", "14:00:00"},
                             ClockCase{9, 59, 59, 600, "09:59:59", "23:59:59"},
                             ClockCase{10, 0, 0, 600, "10:00:00", "00:00:00"},
                             ClockCase{23, 5, 9, 600, "23:05:09", "13:05:09"},
                             ClockCase{7, 3, 4, 600, "07:03:04", "21:03:04"},
                             // Elsewhere UTC is still true UTC, not local less 10 h.
                             ClockCase{0, 30, 0, 60, "00:30:00", "23:30:00"},
                             ClockCase{12, 0, 7, 60, "12:00:07", "11:00:07"},
                             ClockCase{10, 0, 0, 330, "10:00:00", "04:30:00"},
                             ClockCase{5, 15, 0, 330, "05:15:00", "23:45:00"},
                             ClockCase{20, 1, 2, -300, "20:01:02", "01:01:02"}));

TEST(Clock, StandsStillWhileACommandWaitsAndCatchesUp) {
  fake::FakePc pc;
  pc.SetLocalTime(10, 0, 0, 600);
  std::string local_at_dismissal, utc_at_dismissal;
  // Samples the cells as Esc (27) is read, 5.8 s into the run. A clock that ran on during the help
  // would already show 10:00:05 here; after the run that is the right answer.
  pc.WhenKeyRead([&](uint8_t code) {
    if (code != 27) return;
    local_at_dismissal = pc.Row(10, 67, 8);
    utc_at_dismissal = pc.Row(6, 67, 8);
  });
  pc.PressKeys(kF1).PressKeys(kEsc, 5800);  // the help waits 5 s for its key
  fake::RunProgram(pc);
  EXPECT_EQ(local_at_dismissal, "10:00:00");
  EXPECT_EQ(utc_at_dismissal, "00:00:00");
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(10, 67, 8), "10:00:05");
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(6, 67, 8), "00:00:05");
}

// The helper returns its argument and writes at most a "0" at the cursor, not the number itself: 9
// and 0 each leave one, 10 leaves none, hence "00" and a blank.
TEST(Clock, LeadingZeroWritesTheZeroOnlyBelowTen) {
  fake::FakePc pc;
  pc.Screen().GotoXY(1, 1);
  EXPECT_EQ(shell::LeadingZero(9), 9);
  EXPECT_EQ(shell::LeadingZero(10), 10);
  EXPECT_EQ(shell::LeadingZero(0), 0);
  EXPECT_EQ(pc.Row(1, 1, 3), "00 ");
}

}  // namespace
