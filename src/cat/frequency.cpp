/*
 * Turns a frequency in MHz into its display text and its packed parameter bytes, and tests it
 * against the bands. The bytes are packed from the text, not from the number, so the frame carries
 * the digits the screen shows.
 */
#include "cat/frequency.h"

#include "texts/text_helpers.h"

namespace cat {

namespace {
constexpr size_t kDigitCount = 8;
constexpr uint8_t PackedPair(uint8_t high_digit, uint8_t low_digit) {
  return static_cast<uint8_t>(16 * (high_digit - '0') + (low_digit - '0'));
}
}  // namespace

texts::Text FrequencyText(double mhz) {
  texts::Text text = texts::RealToStr(mhz);
  size_t point = 0;  // 1-based position of the point, 0 when there is none
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      point = i + 1;
      break;
    }
  }
  if (point == 0) {
    text.push_back('.');
    point = text.size();
  }
  // A point in third place means two whole digits: "29.6" becomes "029.6", then zeros fill it up.
  if (point <= 3) text = texts::Text("0") + text;
  text += texts::Text("000000000");
  // Surplus decimals are cut off, not rounded.
  text.truncate(kFrequencyTextLength);
  return text;
}

texts::Text FrequencyCommand(double mhz) {
  texts::Text digits;
  for (uint8_t c : FrequencyText(mhz)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() < kDigitCount) digits.insert(0, '0');
  // Anything that is not a digit (no in-band value has one) counts as 0.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') digits[i] = '0';
  }
  // For 1296.5 the digits are 12965000; the marker replaces the leading 12, giving 0C 96 50 00.
  const uint8_t first = mhz >= kUpperLayoutMhz ? kUpperLayoutFirstByte
                                               : PackedPair(digits[0], digits[1]);
  return {first, PackedPair(digits[2], digits[3]), PackedPair(digits[4], digits[5]),
          PackedPair(digits[6], digits[7])};
}

bool FrequencyInBand(double mhz) {
  for (const Band& band : kBands) {
    // Both edges belong to the band; NaN fails every comparison and so is in none.
    if (mhz >= band.lowest_mhz && mhz <= band.highest_mhz) return true;
  }
  return false;
}

}  // namespace cat
