/*
 * Describes the satellite menu as constant data, a drawn box and a table pairing keys with
 * routines, and hands it to the shared RunMenu.
 */
#include "commands/entries.h"
#include "commands/menus.h"
#include "commands/message_box.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "console/keys.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 8;
// The widest box rows take 62 columns, 8 to 69, so blanking 70 clears past their right edge.
constexpr uint8_t kBoxBlanking = 70;  // columns 8 to 77

// The labels are plain text, tied to kChoices only by hand: change a key in both places.
constexpr texts::Text kMenuBox[] = {
    texts::Cp437(u8"╔════════════════════╦══════════════╗"),
    texts::Cp437(u8"║ F2 - Tx Frequency  ║ F3 - Tx Mode ║   ╔════════════════════╗"),
    texts::Cp437(u8"╠════════════════════╬══════════════╣   ║  F10 - Full Duplex ║"),
    texts::Cp437(u8"║ F4 - Rx Frequency  ║ F5 - Rx Mode ║   ╚════════════════════╝"),
    texts::Cp437(u8"╚════════════════════╩══════════════╝"),
};

// F10 here switches full duplex, not CAT; while the line is lost ToggleFullDuplex only beeps,
// leaving flag and cell alone.
constexpr MenuChoice kChoices[] = {
    {console::kKeyF2, EnterSatTxFrequency}, {console::kKeyF3, EnterSatTxMode},
    {console::kKeyF4, EnterSatRxFrequency}, {console::kKeyF5, EnterSatRxMode},
    {console::kKeyF10, ToggleFullDuplex},
};

// The box is blanked in whatever colour the chosen operation left.
constexpr Menu kSatelliteMenu{.column = kBoxColumn,
                              .top_row = screen::kMessageTopRow,
                              .box = kMenuBox,
                              .blanking = kBoxBlanking,
                              .box_colour = platform::kYellow,
                              .keys = MenuKeys::kOneKey,
                              .choices = kChoices};

}  // namespace

void SatelliteMenu() { RunMenu(kSatelliteMenu); }

}  // namespace commands
