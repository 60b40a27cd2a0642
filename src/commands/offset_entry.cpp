// The repeater-shift entry: a one-key choice read raw from the keyboard.
#include "cat/codes.h"
#include "cat/frames.h"
#include "commands/entries.h"
#include "commands/message_box.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 8;
constexpr int kBoxTopRow = 17;
constexpr uint8_t kBoxBlanking = 64;  // columns 8 to 71

constexpr texts::Text kChoiceBox[] = {
    texts::Cp437(u8"╔══════════════════════════════════════════════════════════╗"),
    texts::Cp437(u8"║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║"),
    texts::Cp437(u8"╚══════════════════════════════════════════════════════════╝"),
};

void ShowOffset() {
  platform::GotoXY(screen::kOffsetCell.column, screen::kOffsetCell.row);
  platform::Write(cat::OffsetName(Offset).view());
}

// Refused, the shift stays as it was; one whose frame a loss cuts, or finds
// not delivered, is put back.
void ChooseShift() {
  const uint8_t shift = cat::OffsetCode(texts::Text{Key});
  const texts::Text frame = cat::OffsetCommand(shift);
  if (!LineTakes(frame)) return;
  const uint8_t before = Offset;
  Offset = shift;
  if (!Tell(frame, [before] {
        Offset = before;
        ShowOffset();
      })) {
    RefuseCommand();
  }
}

constexpr MenuChoice kChoices[] = {
    {console::kKeyPlus, ChooseShift},
    {console::kKeyMinus, ChooseShift},
    {console::kKeyS, ChooseShift},
};

// Read raw: Del, whose scan code reads as 'S', chooses simplex too.
constexpr Menu kShiftMenu{.column = kBoxColumn,
                          .top_row = kBoxTopRow,
                          .box = kChoiceBox,
                          .blanking = kBoxBlanking,
                          .box_colour = platform::kYellow,
                          .key_background = platform::kLightGrey,
                          .keys = MenuKeys::kRawUntilChosen,
                          .choices = kChoices};

}  // namespace

void EnterOffset() {
  console::ShowCursor();
  RunMenu(kShiftMenu);
  ShowOffset();
  console::HideCursor();
}

}  // namespace commands
