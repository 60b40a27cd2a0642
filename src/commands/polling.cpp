/*
 * Asks the radio for its squelch and S-meter and draws the answers. Both polls go through
 * Exchange, which sends the request, waits a fixed pause, collects the bytes that came and reports
 * the outcome to the answer tracking, the poll counts and the COMM PORT cell. Only then do the
 * polls turn the reply into text, so a silent radio still gets its cells redrawn.
 */
#include "commands/polling.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "cat/frames.h"
#include "commands/answers.h"
#include "commands/comm_port.h"
#include "commands/radio_told.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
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

// "Read squelch answered 80h (+31 ms)", "Read S-meter: no answer", then
// what the screen shows for it.
void TraceReply(const texts::Text& request, const Reply& reply, std::string_view shown) {
  // Reads an arrival time for each byte, so the reply must have been collected with tracing on.
  std::string line = cat::DescribeFrame(request);
  if (!reply.line_up) {
    line += ": no answer, the line is lost";
  } else if (reply.bytes.empty()) {
    line += ": no answer";
  } else {
    line += " answered";
    for (size_t i = 0; i < reply.bytes.size(); ++i) {
      char part[48];
      std::snprintf(part, sizeof part, "%s %02Xh (%+d ms)", i == 0 ? "" : ",", reply.bytes[i],
                    reply.arrivals[i]);
      line += part;
    }
  }
  line += ": ";
  line += shown;
  platform::Trace(line);
}

}  // namespace

// Counts only exchanges with the line up at both ends, so a lost line does not lower the share
// answered.
PollCounts Polls;

Reply Exchange(const texts::Text& request) {
  Reply reply;
  const bool tracing = platform::Tracing();
  reply.line_up = platform::LineUp();
  // An answer may come before the write is seen to end.
  const uint32_t writing = platform::Ticks();
  const serial::Handed handed = serial::SendCommand(request);
  const uint32_t sent = platform::Ticks();
  if (handed.whole) PollWritten(handed.end, writing);
  platform::Delay(kPollPauseMs);
  while (serial::ByteReady()) {
    const uint32_t arrived = serial::NextByteArrival();
    // The full check comes before the push, so no time is kept for a byte beyond the reply's
    // capacity. The signed cast lets a byte that arrived before the send was seen to end show as
    // negative: arrived 990, sent 1000 gives -10.
    if (tracing && !reply.bytes.full()) reply.arrivals.push_back(static_cast<int32_t>(arrived - sent));
    AnswerByte(arrived);
    reply.bytes.push_back(serial::ReadByte());
  }
  reply.line_up = reply.line_up && platform::LineUp();
  if (reply.line_up) {
    ++Polls.asked;
    if (!reply.bytes.empty()) ++Polls.answered;
  }
  NotePoll(reply.line_up, !reply.bytes.empty());
  TakeInDeliveries();
  return reply;
}

void PollSquelch() {
  const texts::Text request = cat::ConstantCommand(cat::kOpReadSquelch);
  const Reply reply = Exchange(request);
  // The open byte counts wherever it stands in the reply; no answer at all reads as CLOSED.
  const bool open = reply.bytes.contains(kSquelchOpen);
  if (platform::Tracing()) TraceReply(request, reply, open ? "OPEN" : "CLOSED");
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
  const texts::Text request = cat::ConstantCommand(cat::kOpReadSMeter);
  const Reply reply = Exchange(request);
  if (!reply.bytes.empty()) {
    const double FirstByte = reply.bytes[0];
    // A byte of 98 gives (98 - 48) / 125 * 13 = 5.2, shown as "S 5.2".
    Reading = (FirstByte - kSMeterZeroByte) / kSMeterSpan * kTopReading;
  }
  // Bytes below 48 come out negative and those above 173 beyond 13; without the clamps the bar
  // length below could leave its range. With no answer the reading stays 0.
  if (Reading < 0) Reading = 0;
  if (Reading > kTopReading) Reading = kTopReading;

  // S0 to S9 in S units, then dB over S9: 10 dB a unit up to S9+10, 20 dB a
  // unit above.
  const bool over_s9 = Reading >= kS9PlusFrom;
  // The two upper formulas meet at 11, where both give 20. A byte of 150 reads 10.608 and shows as
  // S9+16.1; 173 reads 13 and shows as S9+60.0.
  const double shown = !over_s9                   ? Reading
                       : Reading < kS9Plus20From ? (Reading - 9) * 10
                                                 : (Reading - 10) * 20;
  platform::GotoXY(screen::kSMeterCell.column, screen::kSMeterCell.row);
  platform::Write(over_s9 ? "S9+" : "S ");
  platform::WriteReal(shown, 4, 1);
  // The S9+ form is one character longer, so the spaces cover its last digit.
  if (!over_s9) platform::Write("  ");
  if (platform::Tracing()) {
    char text[24];
    std::snprintf(text, sizeof text, "%s%.1f", over_s9 ? "S9+" : "S ", shown);
    TraceReply(request, reply, text);
  }

  // Rounded down, and at most the bar's width because Reading is clamped, so the count of blanks
  // after it cannot go negative. A reading of 5.2 fills 0.4 of the width.
  const auto BarLength = static_cast<uint8_t>(Reading / kTopReading * screen::kSMeterBar.width);
  platform::GotoXY(screen::kSMeterBar.column, screen::kSMeterBar.row);
  platform::Write(texts::CharStr(kBarCharacter, BarLength).view());
  platform::Write(
      texts::Spaces(static_cast<uint8_t>(screen::kSMeterBar.width - BarLength)).view());
}

}  // namespace commands
