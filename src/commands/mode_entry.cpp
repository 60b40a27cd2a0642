// The mode entries: one algorithm over three variables.
#include "cat/codes.h"
#include "cat/frames.h"
#include "commands/entries.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "screen/screen.h"

namespace commands {

namespace {

constexpr uint8_t kBell = 7;
constexpr int16_t kModeFieldWidth = 3;

struct ModeEntry {
  // A reference, so copies of the entry still read and write the same mode variable.
  uint8_t& variable;
  screen::ScreenCell field;
  texts::Text (*command)(uint8_t mode);
};

void ShowMode(const ModeEntry& entry) {
  platform::GotoXY(entry.field.column, entry.field.row);
  // The added space wipes the last letter of a name one letter longer.
  platform::Write((cat::ModeName(entry.variable) + texts::Text(" ")).view());
}

// Edits the mode's name in its cell until Enter gives a known name or Esc is pressed. The variable
// changes only on an accepted Enter, so after Esc the closing ShowMode replaces the typed text
// with the mode still in force.
void RunModeEntry(const ModeEntry& entry) {
  // The letters of the six mode names, in either case.
  static const texts::CharSet kAllowed = texts::CharSetOf(
      {'B', 'C', 'F', 'L', 'M', 'N', 'S', 'U', 'W', 'b', 'c', 'f', 'l', 'm', 'n', 's', 'u', 'w'});
  static const texts::CharSet kTerminators =
      texts::CharSetOf({console::kKeyEnter, console::kKeyEsc});

  console::ShowCursor();
  texts::Text working = cat::ModeName(entry.variable);
  bool done = false;
  uint8_t last_key = 0;
  do {
    working = console::EditField(static_cast<int16_t>(entry.field.column),
                                 static_cast<int16_t>(entry.field.row), kModeFieldWidth,
                                 working, kAllowed, kTerminators, last_key);
    // Lower-case letters are let in, so the text is raised before it is looked up as a mode name.
    working = texts::UpperStr(working);
    if (last_key == console::kKeyEnter) {
      const uint8_t code = cat::ModeCode(working);
      if (code != cat::kUnknownCode) {
        // Refused, the mode stays as it was, shown again before the Beep;
        // one whose frame a loss cuts, or finds not delivered, is put back.
        const texts::Text frame = entry.command(code);
        if (const char* why = Refusal(frame)) {
          ShowMode(entry);
          Refuse(frame, why);
        } else {
          const uint8_t before = entry.variable;
          // Set before Tell: set after it, the new code could overwrite a value that the undo had
          // already put back.
          entry.variable = code;
          // Captured by value, so the undo does not depend on this function's locals and can still
          // run after it has returned.
          if (!Tell(frame, [entry, before] {
                entry.variable = before;
                ShowMode(entry);
              })) {
            RefuseCommand();
          }
        }
        done = true;
      } else {
        platform::WriteChar(kBell);
        // An unknown name is dropped, and editing starts again from the name of the current mode.
        working = cat::ModeName(entry.variable);
      }
    }
  } while (last_key != console::kKeyEsc && !done);
  ShowMode(entry);
  console::HideCursor();
}

}  // namespace

void EnterMode() { RunModeEntry({Mode, screen::kModeCell, cat::ModeCommand}); }

void EnterSatTxMode() { RunModeEntry({SatTxMode, screen::kSatTxModeCell, cat::SatTxModeCommand}); }

void EnterSatRxMode() { RunModeEntry({SatRxMode, screen::kSatRxModeCell, cat::SatRxModeCommand}); }

}  // namespace commands
