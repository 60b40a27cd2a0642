// The repeater-shift entry: a one-key choice read raw from the keyboard.
#include "cat/codes.h"
#include "cat/frames.h"
#include "commands/entries.h"
#include "commands/message_box.h"
#include "commands/settings.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "console/text_helpers.h"
#include "platform/pc_services.h"
#include "platform/screen_model.h"
#include "serial/com1.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr int kBoxColumn = 8;
constexpr int kBoxTopRow = 17;
constexpr uint8_t kBoxBlanking = 64;  // columns 8 to 71

constexpr std::array<console::Text, 3> kChoiceBox = {
    console::Cp437(u8"╔══════════════════════════════════════════════════════════╗"),
    console::Cp437(u8"║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║"),
    console::Cp437(u8"╚══════════════════════════════════════════════════════════╝"),
};

void BlankChoiceBox() {
  BlankBox(kBoxColumn, kBoxTopRow, static_cast<int>(kChoiceBox.size()), kBoxBlanking);
}

}  // namespace

void EnterOffset() {
  console::ShowCursor();
  platform::TextColor(platform::kYellow);
  DrawBox(kBoxColumn, kBoxTopRow, kChoiceBox);
  platform::TextColor(platform::kBlue);
  platform::TextBackground(platform::kLightGrey);

  bool chosen = false;
  do {
    // Raw: Ctrl-C is an ordinary key here, and an extended key's scan code
    // arrives as a key of its own.
    Key = console::UpCase(platform::ReadKey());
    chosen = Key == console::kKeyMinus || Key == console::kKeyPlus || Key == console::kKeyS;
    if (chosen) {
      BlankChoiceBox();
      const uint8_t shift = cat::OffsetCode(console::Text{Key});
      serial::SendCommand(cat::OffsetCommand(shift));
      Offset = shift;
    }
  } while (!chosen && Key != console::kKeyEsc);
  if (!chosen) BlankChoiceBox();

  platform::GotoXY(screen::kOffsetCell.column, screen::kOffsetCell.row);
  platform::Write(cat::OffsetName(Offset).view());
  console::HideCursor();
}

}  // namespace commands
