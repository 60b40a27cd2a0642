#include "commands/switches.h"

#include "cat/frames.h"
#include "commands/settings.h"
#include "platform/pc_services.h"
#include "platform/screen_model.h"
#include "serial/com1.h"
#include "screen/screen.h"

namespace commands {

namespace {

struct Switch {
  bool& flag;
  uint8_t on_opcode;
  uint8_t off_opcode;
  screen::ScreenCell cell;
  const char* on_text;
  const char* off_text;
};

void Toggle(const Switch& s) {
  s.flag = !s.flag;
  platform::GotoXY(s.cell.column, s.cell.row);
  if (s.flag) {
    platform::TextColor(platform::kYellow);
    platform::Write(s.on_text);
  } else {
    platform::TextColor(platform::kBlue);
    platform::Write(s.off_text);
  }
  serial::SendCommand(cat::ConstantCommand(s.flag ? s.on_opcode : s.off_opcode));
}

// If the program dies of a fault while the transmitter may be keyed, the PC
// still tells the radio PTT off: from before PTT on starts to go out until
// PTT off has gone.
void TellLastWords(bool transmitter_may_be_keyed) {
  const console::Text ptt_off = cat::ConstantCommand(cat::kOpPttOff);
  if (transmitter_may_be_keyed) {
    platform::SetLastWords(ptt_off.begin(), ptt_off.size());
  } else {
    platform::SetLastWords(nullptr, 0);
  }
}

}  // namespace

void TogglePtt() {
  if (!PttOn) TellLastWords(true);
  Toggle({PttOn, cat::kOpPttOn, cat::kOpPttOff, screen::kPttCell, " TX ", " RX "});
  if (!PttOn) TellLastWords(false);
}

void ToggleAqs() {
  Toggle({AqsOn, cat::kOpAqsOn, cat::kOpAqsOff, screen::kAqsCell, " ON ", " OFF "});
}

void ToggleCat() {
  Toggle({CatOn, cat::kOpCatOn, cat::kOpCatOff, screen::kCatCell, " ON ", " OFF "});
}

void ToggleFullDuplex() {
  Toggle({FullDuplexOn, cat::kOpFullDuplexOn, cat::kOpFullDuplexOff, screen::kFullDuplexCell,
          " ON ", " OFF"});
}

}  // namespace commands
