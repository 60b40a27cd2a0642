#include "commands/switches.h"

#include "cat/frames.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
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

void Show(const Switch& s) {
  platform::GotoXY(s.cell.column, s.cell.row);
  if (s.flag) {
    platform::TextColor(platform::kYellow);
    platform::Write(s.on_text);
  } else {
    platform::TextColor(platform::kBlue);
    platform::Write(s.off_text);
  }
}

// While the line is lost the switch is refused and stays as it is.
void Toggle(const Switch& s) {
  if (!LineTakesCommands()) return;
  s.flag = !s.flag;
  Show(s);
  Tell(cat::ConstantCommand(s.flag ? s.on_opcode : s.off_opcode));
}

Switch Ptt() { return {PttOn, cat::kOpPttOn, cat::kOpPttOff, screen::kPttCell, " TX ", " RX "}; }

}  // namespace

void TogglePtt() { Toggle(Ptt()); }

void ShowPtt() { Show(Ptt()); }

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
