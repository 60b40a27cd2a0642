/*
 * Runs the satellite menu: one key picks a frequency entry, a mode entry or the full-duplex
 * switch, whose work is done by functions declared elsewhere. The box stays on the screen while
 * the chosen entry runs and is blanked once it returns.
 */
#include "commands/entries.h"
#include "commands/menus.h"
#include "commands/message_box.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 8;
// The widest rows take 62 columns (8 to 69), so the blanks reach past them.
constexpr uint8_t kBoxBlanking = 70;  // columns 8 to 77

constexpr std::array<texts::Text, 5> kMenuBox = {
    texts::Cp437(u8"╔════════════════════╦══════════════╗"),
    texts::Cp437(u8"║ F2 - Tx Frequency  ║ F3 - Tx Mode ║   ╔════════════════════╗"),
    texts::Cp437(u8"╠════════════════════╬══════════════╣   ║  F10 - Full Duplex ║"),
    texts::Cp437(u8"║ F4 - Rx Frequency  ║ F5 - Rx Mode ║   ╚════════════════════╝"),
    texts::Cp437(u8"╚════════════════════╩══════════════╝"),
};

}  // namespace

void SatelliteMenu() {
  platform::TextColor(platform::kYellow);
  DrawBox(kBoxColumn, screen::kMessageTopRow, kMenuBox);
  // Set before the choice runs, so that its texts do not come out in the box's yellow.
  platform::TextColor(platform::kBlue);
  platform::GotoXY(1, 1);
  Key = console::GetKey();
  switch (Key) {
    case console::kKeyF2:
      EnterSatTxFrequency();
      break;
    case console::kKeyF3:
      EnterSatTxMode();
      break;
    case console::kKeyF4:
      EnterSatRxFrequency();
      break;
    case console::kKeyF5:
      EnterSatRxMode();
      break;
    case console::kKeyF10:
      ToggleFullDuplex();
      break;
    // Any other key just closes the menu.
    default:
      break;
  }
  // In whatever colour the chosen operation left.
  BlankBox(kBoxColumn, screen::kMessageTopRow, static_cast<int>(kMenuBox.size()), kBoxBlanking);
}

}  // namespace commands
