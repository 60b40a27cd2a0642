#include "commands/polling.h"

#include "cat/frames.h"
#include "console/text_helpers.h"
#include "platform/pc_services.h"
#include "platform/screen_model.h"
#include "serial/com1.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr uint8_t kSquelchOpen = 0x80;
// The S-meter's first byte: 48 reads S0, 173 and above the top of the scale.
constexpr double kSMeterZeroByte = 48;
constexpr double kSMeterSpan = 125;
constexpr double kTopReading = 13;
constexpr double kS9PlusFrom = 10;
constexpr double kS9Plus20From = 11;
constexpr uint8_t kBarCharacter = 0xCD;  // double horizontal line

}  // namespace

console::Text Exchange(const console::Text& request) {
  serial::SendCommand(request);
  platform::Delay(kPollPauseMs);
  console::Text reply;
  while (serial::ByteReady()) reply.push_back(serial::ReadByte());
  return reply;
}

void PollSquelch() {
  const console::Text reply = Exchange(cat::ConstantCommand(cat::kOpReadSquelch));
  const bool open = reply.contains(kSquelchOpen);
  platform::GotoXY(screen::kSquelchCell.column, screen::kSquelchCell.row);
  if (open) {
    platform::TextColor(platform::kYellow);
    platform::Write("OPEN  ");
  } else {
    platform::TextColor(platform::kBlue);
    platform::Write("CLOSED");
  }
}

void PollSMeter() {
  double Reading = 0;
  const console::Text reply = Exchange(cat::ConstantCommand(cat::kOpReadSMeter));
  if (!reply.empty()) {
    const double FirstByte = reply[0];
    Reading = (FirstByte - kSMeterZeroByte) / kSMeterSpan * kTopReading;
  }
  if (Reading < 0) Reading = 0;
  if (Reading > kTopReading) Reading = kTopReading;

  platform::GotoXY(screen::kSMeterCell.column, screen::kSMeterCell.row);
  if (Reading < kS9PlusFrom) {
    platform::Write("S ");
    platform::WriteReal(Reading, 4, 1);
    platform::Write("  ");
  } else if (Reading < kS9Plus20From) {
    platform::Write("S9+");
    platform::WriteReal((Reading - 9) * 10, 4, 1);
  } else {
    platform::Write("S9+");
    platform::WriteReal((Reading - 10) * 20, 4, 1);
  }

  const auto BarLength = static_cast<uint8_t>(Reading / kTopReading * screen::kSMeterBar.width);
  platform::GotoXY(screen::kSMeterBar.column, screen::kSMeterBar.row);
  platform::Write(console::CharStr(kBarCharacter, BarLength).view());
  platform::Write(
      console::Spaces(static_cast<uint8_t>(screen::kSMeterBar.width - BarLength)).view());
}

}  // namespace commands
