#include "cat/frames.h"
#include "commands/menus.h"
#include "commands/message_box.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "serial/com1.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 6;
constexpr uint8_t kBoxBlanking = 70;  // columns 6 to 75

constexpr std::array<texts::Text, 5> kMenuBox = {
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

// Each choice that sends a frame is refused while the line is lost, and
// one whose frame a loss cuts, or finds not delivered, is put back.
void ChooseCtcssMode(uint8_t opcode, const char* shown) {
  const texts::Text frame = cat::ConstantCommand(opcode);
  if (!LineTakes(frame)) return;
  const CellAsShown before(screen::kCtcssModeCell);
  if (!Tell(frame, [before] { before.Show(); })) {
    RefuseCommand();
    return;
  }
  WriteAt(screen::kCtcssModeCell, shown);
}

void CtcssEncodeDecode() { ChooseCtcssMode(cat::kOpCtcssEncodeDecode, "Enc/Dec"); }

void CtcssEncodeOnly() { ChooseCtcssMode(cat::kOpCtcssEncode, "  Enc  "); }

void ShowCtcss() { WriteAt(screen::kCtcssCell, CtcssOn ? " Enc " : " OFF "); }

void ToggleCtcss() {
  const bool was = CtcssOn;
  const texts::Text frame = cat::ConstantCommand(was ? cat::kOpCtcssOff : cat::kOpCtcssEncode);
  if (!LineTakes(frame)) return;
  CtcssOn = !was;
  ShowCtcss();
  if (!Tell(frame, [was] {
        CtcssOn = was;
        ShowCtcss();
      })) {
    RefuseCommand();
  }
}

// The tone-code choice is offered but sends nothing.
void EnterToneCode() {}

void CtcssMenu() {
  // Drawn in the colour the main loop set before reading the key: blue.
  DrawBox(kBoxColumn, screen::kMessageTopRow, kMenuBox);
  platform::TextColor(platform::kBlue);
  platform::GotoXY(1, 1);
  Key = console::GetKey();
  switch (Key) {
    case console::kKeyF2:
      CtcssEncodeDecode();
      break;
    case console::kKeyF3:
      CtcssEncodeOnly();
      break;
    case console::kKeyF4:
      ToggleCtcss();
      break;
    case console::kKeyF5:
      EnterToneCode();
      break;
    default:
      break;
  }
  BlankBox(kBoxColumn, screen::kMessageTopRow, static_cast<int>(kMenuBox.size()), kBoxBlanking);
}

}  // namespace commands
