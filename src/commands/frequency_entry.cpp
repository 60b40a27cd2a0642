// The frequency entries: one algorithm over three variables.
#include "cat/frames.h"
#include "cat/frequency.h"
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
constexpr int16_t kFrequencyFieldWidth = static_cast<int16_t>(cat::kFrequencyTextLength);

struct FrequencyEntry {
  double& variable;
  screen::ScreenCell field;
  uint8_t opcode;
};

void ShowFrequency(const FrequencyEntry& entry, double mhz) {
  platform::GotoXY(entry.field.column, entry.field.row);
  platform::Write(cat::FrequencyText(mhz).view());
}

// Esc cancels: the variable keeps the value it had when the entry opened,
// the cell shows that value again and nothing is sent, so the screen never
// shows a frequency that was not handed to the line. An Enter while the
// line is lost is refused the same way.
void RunFrequencyEntry(const FrequencyEntry& entry) {
  static const texts::CharSet kAllowed = texts::CharSetOf({'.'}, {{'0', '9'}});
  static const texts::CharSet kTerminators =
      texts::CharSetOf({console::kKeyEnter, console::kKeyEsc});

  console::ShowCursor();
  texts::Text working = cat::FrequencyText(entry.variable);
  uint8_t last_key = 0;
  for (;;) {
    working = console::EditField(static_cast<int16_t>(entry.field.column),
                                 static_cast<int16_t>(entry.field.row), kFrequencyFieldWidth,
                                 working, kAllowed, kTerminators, last_key);
    if (last_key == console::kKeyEsc) {
      ShowFrequency(entry, entry.variable);
      break;
    }
    const double typed = texts::StrToReal(working);
    if (cat::FrequencyInBand(typed)) {
      const texts::Text frame = cat::FrequencyFrame(typed, entry.opcode);
      if (const char* why = Refusal(frame)) {
        // Refused: the value from before the entry is back before the Beep.
        ShowFrequency(entry, entry.variable);
        Refuse(frame, why);
        break;
      }
      const double before = entry.variable;
      entry.variable = typed;
      ShowFrequency(entry, entry.variable);
      if (!Tell(frame, [entry, before] {
            entry.variable = before;
            ShowFrequency(entry, before);
          })) {
        RefuseCommand();
      }
      break;
    }
    platform::WriteChar(kBell);
    working = cat::FrequencyText(typed);
  }
  console::HideCursor();
}

}  // namespace

void EnterFrequency() {
  RunFrequencyEntry({Frequency, screen::kFrequencyCell, cat::kOpSetFrequency});
}

void EnterSatTxFrequency() {
  RunFrequencyEntry({SatTxFrequency, screen::kSatTxFrequencyCell, cat::kOpSetSatTxFrequency});
}

void EnterSatRxFrequency() {
  RunFrequencyEntry({SatRxFrequency, screen::kSatRxFrequencyCell, cat::kOpSetSatRxFrequency});
}

}  // namespace commands
