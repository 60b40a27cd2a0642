/*
 * Translates between codes and texts by linear search through the header's tables. The two
 * directions use different fields, so offsets do not round-trip: "S" gives 89h, whose name is
 * "SIM".
 */
#include "cat/codes.h"

namespace cat {

namespace {

template <size_t N>
texts::Text NameOf(const std::array<CodeName, N>& table, uint8_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return "???";  // no caller passes a code outside the table
}

template <size_t N>
uint8_t CodeOf(const std::array<CodeName, N>& table, const texts::Text& text) {
  uint8_t code = kUnknownCode;
  for (const CodeName& entry : table) {
    // The scan runs to the end, so the last match would win; the typed texts are all distinct.
    if (text == texts::Text(entry.typed)) code = entry.code;
  }
  return code;
}

}  // namespace

texts::Text ModeName(uint8_t code) { return NameOf(kModes, code); }
uint8_t ModeCode(const texts::Text& text) { return CodeOf(kModes, text); }
texts::Text OffsetName(uint8_t code) { return NameOf(kOffsets, code); }
uint8_t OffsetCode(const texts::Text& text) { return CodeOf(kOffsets, text); }

}  // namespace cat
