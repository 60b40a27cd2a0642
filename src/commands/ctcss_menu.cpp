#include <algorithm>
#include <array>

#include "cat/frames.h"
#include "commands/menus.h"
#include "commands/message_box.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/keys.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 6;
// The box is 67 columns wide (6 to 72), so the blanks cover it with three to spare. A wider box
// needs a larger value here.
constexpr uint8_t kBoxBlanking = 70;  // columns 6 to 75

constexpr texts::Text kMenuBox[] = {
    texts::Cp437(u8"╔═════════════════╤═════════════╤═══════════════╤═════════════════╗"),
    texts::Cp437(u8"║       F2        │     F3      │      F4       │        F5       ║"),
    texts::Cp437(u8"╟─────────────────┼─────────────┼───────────────┼─────────────────╢"),
    texts::Cp437(u8"║ Encode - Decode │ Encode Only │ Toggle On/Off │ Enter Tone Code ║"),
    texts::Cp437(u8"╚═════════════════╧═════════════╧═══════════════╧═════════════════╝"),
};

// A cell as it shows now, to be shown so again: for a cell that no setting
// holds (the CTCSS mode's).
class CellAsShown {
 public:
  explicit CellAsShown(const screen::ScreenCell& cell);
  void Show() const;

 private:
  static constexpr int kWidest = 16;
  screen::ScreenCell cell_;
  std::array<platform::Cell, kWidest> shown_{};
};

CellAsShown::CellAsShown(const screen::ScreenCell& cell) : cell_(cell) {
  for (int i = 0; i < std::min(cell_.width, kWidest); ++i) {
    shown_[static_cast<size_t>(i)] = platform::ReadCell(cell_.column + i, cell_.row);
  }
}

void CellAsShown::Show() const {
  const platform::DrawnAside aside;
  platform::GotoXY(cell_.column, cell_.row);
  for (int i = 0; i < std::min(cell_.width, kWidest); ++i) {
    const platform::Cell& cell = shown_[static_cast<size_t>(i)];
    platform::TextColor(cell.foreground);
    platform::TextBackground(cell.background);
    platform::WriteChar(cell.character);
  }
}

void WriteAt(const screen::ScreenCell& cell, const char* text) {
  platform::GotoXY(cell.column, cell.row);
  platform::Write(text);
}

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

void ShowCtcss() { WriteAt(screen::kCtcssCell, CtcssOn ? " Enc " : " OFF "); }

}  // namespace

void CtcssEncodeDecode() { ChooseCtcssMode(cat::kOpCtcssEncodeDecode, "Enc/Dec"); }

void CtcssEncodeOnly() { ChooseCtcssMode(cat::kOpCtcssEncode, "  Enc  "); }

// Not a row of the switch table (switches.h): its texts are written in the
// menu's blue whichever the state, and its "on" frame is the encode-only
// choice's. Its frame goes through Tell for what a loss puts back; a tone
// keys nothing and switches no CAT, so the may-be-on flags keep nothing for
// it.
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
