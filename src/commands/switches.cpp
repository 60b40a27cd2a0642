#include "commands/switches.h"

#include "commands/radio_told.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"

namespace commands {

namespace {

// Every switch's cell is written here, and the title told with it.
void Show(const Switch& s) {
  if (s.title_word) platform::ShowInTitle(*s.title_word, s.flag);
  platform::GotoXY(s.cell.column, s.cell.row);
  if (s.flag) {
    platform::TextColor(platform::kYellow);
    platform::Write(s.on_text);
    // What the title tells of stands apart from the other yellow states.
    if (s.title_word) platform::DrawApart(s.cell.column, s.cell.row, s.cell.width);
  } else {
    platform::TextColor(platform::kBlue);
    platform::Write(s.off_text);
  }
}

// While the line is lost the switch is refused and stays as it is; one
// whose frame a loss cuts, or finds not delivered, is put back.
void Toggle(const Switch& s) {
  const bool was = s.flag;
  const texts::Text frame = cat::ConstantCommand(was ? s.off_opcode : s.on_opcode);
  if (!LineTakes(frame)) return;
  s.flag = !was;
  Show(s);
  if (!Tell(frame, [&s, was] {
        s.flag = was;
        Show(s);
      })) {
    RefuseCommand();
  }
}

}  // namespace

void TogglePtt() { Toggle(kPttSwitch); }
void ToggleAqs() { Toggle(kAqsSwitch); }
void ToggleCat() { Toggle(kCatSwitch); }
void ToggleFullDuplex() { Toggle(kFullDuplexSwitch); }

void ShowPtt() { Show(kPttSwitch); }

}  // namespace commands
