// The repeater-shift entry: a one-key choice read raw from the keyboard.
#include "cat/codes.h"
#include "cat/frames.h"
#include "commands/entries.h"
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

constexpr int kBoxColumn = 8;
constexpr int kBoxTopRow = 17;
constexpr uint8_t kBoxBlanking = 64;  // columns 8 to 71

constexpr std::array<texts::Text, 3> kChoiceBox = {
    texts::Cp437(u8"╔══════════════════════════════════════════════════════════╗"),
    texts::Cp437(u8"║ Your options are (+) Pos  or  (-) Neg   or   (S) Simplex ║"),
    texts::Cp437(u8"╚══════════════════════════════════════════════════════════╝"),
};

void ShowOffset() {
  platform::GotoXY(screen::kOffsetCell.column, screen::kOffsetCell.row);
  platform::Write(cat::OffsetName(Offset).view());
}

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
    Key = texts::UpCase(platform::ReadKey());
    chosen = Key == console::kKeyMinus || Key == console::kKeyPlus || Key == console::kKeyS;
    if (chosen) {
      BlankChoiceBox();
      // Refused, the shift stays as it was; one whose frame a loss cuts,
      // or finds not delivered, is put back.
      const uint8_t shift = cat::OffsetCode(texts::Text{Key});
      const texts::Text frame = cat::OffsetCommand(shift);
      if (LineTakes(frame)) {
        const uint8_t before = Offset;
        Offset = shift;
        if (!Tell(frame, [before] {
              Offset = before;
              ShowOffset();
            })) {
          RefuseCommand();
        }
      }
    }
  } while (!chosen && Key != console::kKeyEsc);
  if (!chosen) BlankChoiceBox();

  ShowOffset();
  console::HideCursor();
}

}  // namespace commands
