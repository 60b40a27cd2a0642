/*
 * Runs a one-line edit as a loop over keys from GetKey, working on its own copy of the text and an
 * insertion index into it. Each key is tried first as a terminator, then as a printable character,
 * then as an editing command. A change goes to both the copy and the screen at once, without a
 * full repaint, so the two must be kept in step.
 */
#include "console/field_editor.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"

namespace console {

namespace {

constexpr uint8_t kBackspaceControl = 8;  // moves the cursor left, erases nothing

void WriteText(const texts::Text& text) { platform::Write(text.view()); }

// `count` blanks, the count given as the width arithmetic gives it.
void WriteBlanks(int count) {
  // The cap keeps the cast from wrapping: a count of 256 would become 0.
  if (count > 0) WriteText(texts::Spaces(static_cast<uint8_t>(std::min(count, 255))));
}

}  // namespace

texts::Text EditField(int16_t column, int16_t row, int16_t width, texts::Text text, texts::CharSet allowed,
               texts::CharSet terminators, uint8_t& last_key) {
  const int field_width = std::clamp<int>(width, 1, static_cast<int>(texts::Text::kCapacity));
  texts::Text working = text;
  working.truncate(static_cast<size_t>(field_width));  // callers pass a text that fits
  bool first_key = true;

  platform::GotoXY(column, row);
  WriteText(working);
  WriteBlanks(std::max(field_width - static_cast<int>(working.size()), 1));
  size_t place = 0;

  for (;;) {
    platform::GotoXY(column + static_cast<int>(place), row);
    const uint8_t key = GetKey();
    const uint8_t upper = texts::UpCase(key);
    // Tested before anything else, so a terminator that is also printable or an editing key ends
    // the edit and never reaches the text.
    if (terminators.test(upper)) {
      place = working.size();
      platform::GotoXY(column + static_cast<int>(place), row);
      WriteBlanks(field_width - static_cast<int>(working.size()));
      last_key = upper;
      return working;
    }

    if (key >= kFirstPrintable && key <= kLastPrintable) {
      if (place >= static_cast<size_t>(field_width) || !allowed.test(key)) {
        Beep();
      } else {
        // No key has moved the cursor yet, so it stands at the field's start and the blanks cover
        // the whole field.
        if (first_key) {
          WriteBlanks(field_width);
          working = texts::Text();
          platform::GotoXY(column, row);
        }
        // A full field makes room by losing its last character: in width 4, X typed at index 1 of
        // ABCD gives AXBC.
        if (working.size() == static_cast<size_t>(field_width)) working.pop_back();
        working.insert(place, key);
        ++place;
        platform::GotoXY(column + static_cast<int>(place) - 1, row);
        WriteText(working.substr(place - 1, static_cast<size_t>(field_width)));
      }
    } else {
      switch (key) {
        case kKeyLeft:
        case kKeyCtrlS:
          if (place > 0) --place;
          break;
        case kKeyRight:
        case kKeyCtrlD:
          if (place < working.size()) ++place;
          break;
        case kKeyHome:
        case kKeyCtrlA:
          place = 0;
          break;
        case kKeyEnd:
        case kKeyCtrlF:
          place = working.size();
          break;
        case kKeyDel:
        case kKeyCtrlG:
          if (place < working.size()) {
            working.erase(place);
            WriteText(working.substr(place, static_cast<size_t>(field_width)));
            // The tail has moved one column left; this covers its old last character.
            WriteBlanks(1);
          }
          break;
        case kKeyBackspace:
          if (place > 0) {
            working.erase(place - 1);
            platform::WriteChar(kBackspaceControl);
            WriteText(working.substr(place - 1, static_cast<size_t>(field_width)));
            WriteBlanks(1);
            --place;
          }
          break;
        case kKeyCtrlY:
          WriteBlanks(std::max(field_width - static_cast<int>(place), 1));
          working.truncate(place);
          break;
        default:
          break;  // every other key is ignored, without a sound
      }
    }
    // A refused or ignored key counts too: after it, typing inserts instead of replacing the text.
    first_key = false;
  }
}

}  // namespace console
