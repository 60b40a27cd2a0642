#include "cat/frames.h"
#include "commands/menus.h"
#include "commands/message_box.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/keys.h"
#include "platform/pc/pc_services.h"
#include "serial/com1.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 6;
constexpr uint8_t kBoxBlanking = 70;  // columns 6 to 75

constexpr texts::Text kMenuBox[] = {
    texts::Cp437(u8"╔═════════════════╤═════════════╤═══════════════╤═════════════════╗"),
    texts::Cp437(u8"║       F2        │     F3      │      F4       │        F5       ║"),
    texts::Cp437(u8"╟─────────────────┼─────────────┼───────────────┼─────────────────╢"),
    texts::Cp437(u8"║ Encode - Decode │ Encode Only │ Toggle On/Off │ Enter Tone Code ║"),
    texts::Cp437(u8"╚═════════════════╧═════════════╧═══════════════╧═════════════════╝"),
};

void WriteAt(const screen::ScreenCell& cell, const char* text) {
  platform::GotoXY(cell.column, cell.row);
  platform::Write(text);
}

}  // namespace

// Each choice that sends a frame is refused while the line is lost.
void CtcssEncodeDecode() {
  if (!LineTakesCommands()) return;
  serial::SendCommand(cat::ConstantCommand(cat::kOpCtcssEncodeDecode));
  WriteAt(screen::kCtcssModeCell, "Enc/Dec");
}

void CtcssEncodeOnly() {
  if (!LineTakesCommands()) return;
  serial::SendCommand(cat::ConstantCommand(cat::kOpCtcssEncode));
  WriteAt(screen::kCtcssModeCell, "  Enc  ");
}

// Not a row of the switch table (switches.h): its texts are written in the
// menu's blue whichever the state, and its "on" frame is the encode-only
// choice's. Nor is it one of Tell's frames: a tone keys nothing and switches
// no CAT, so the may-be-on flags have nothing to keep for it.
void ToggleCtcss() {
  if (!LineTakesCommands()) return;
  CtcssOn = !CtcssOn;
  if (CtcssOn) {
    WriteAt(screen::kCtcssCell, " Enc ");
    serial::SendCommand(cat::ConstantCommand(cat::kOpCtcssEncode));
  } else {
    WriteAt(screen::kCtcssCell, " OFF ");
    serial::SendCommand(cat::ConstantCommand(cat::kOpCtcssOff));
  }
}

// The tone-code choice is offered but sends nothing.
void EnterToneCode() {}

namespace {

constexpr MenuChoice kChoices[] = {
    {console::kKeyF2, CtcssEncodeDecode},
    {console::kKeyF3, CtcssEncodeOnly},
    {console::kKeyF4, ToggleCtcss},
    {console::kKeyF5, EnterToneCode},
};

// Drawn in the colour the main loop set before reading the key: blue.
constexpr Menu kCtcssMenu{.column = kBoxColumn,
                          .top_row = screen::kMessageTopRow,
                          .box = kMenuBox,
                          .blanking = kBoxBlanking,
                          .keys = MenuKeys::kOneKey,
                          .choices = kChoices};

}  // namespace

void CtcssMenu() { RunMenu(kCtcssMenu); }

}  // namespace commands
