#include "shell/clock.h"

#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"

namespace shell {

namespace {

void WriteClock(const platform::ClockTime& time) {
  platform::WriteInt(LeadingZero(time.hour));
  platform::Write(":");
  platform::WriteInt(LeadingZero(time.minute));
  platform::Write(":");
  platform::WriteInt(LeadingZero(time.second));
}

}  // namespace

uint16_t LeadingZero(uint16_t value) {
  if (value < 10) platform::Write("0");
  return value;
}

// UTC is the same instant as the local time, in UTC, as the system clock and
// time zone give it (not the local time less a fixed offset).
void ShowClock() {
  const platform::TimeReading now = platform::GetTime();
  platform::GotoXY(screen::kLocalTimeCell.column, screen::kLocalTimeCell.row);
  platform::TextColor(platform::kBlack);
  WriteClock(now.local);
  platform::GotoXY(screen::kUtcTimeCell.column, screen::kUtcTimeCell.row);
  WriteClock(now.utc);
}

}  // namespace shell
