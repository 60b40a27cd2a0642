// Frequencies in MHz: their nine-character display text, the four
// packed-decimal bytes of a frequency frame, and the radio's bands.
#pragma once

#include <array>

#include "texts/text.h"

namespace cat {

struct Band {
  double lowest_mhz;
  double highest_mhz;  // 10 Hz below a whole MHz
};

// Both ends included, tested in this order.
inline constexpr std::array<Band, 4> kBands = {{
    {50.0, 53.99999},
    {144.0, 147.99999},
    {430.0, 449.99999},
    {1240.0, 1299.99999},
}};

// From here on the frame's digit places move one up and its first byte is 0Ch.
inline constexpr double kUpperLayoutMhz = 1240.0;
inline constexpr uint8_t kUpperLayoutFirstByte = 0x0C;
inline constexpr size_t kFrequencyTextLength = 9;

// The display text: nine characters for every in-band value (digits beyond
// the ninth character cut off, not rounded).
texts::Text FrequencyText(double mhz);
// The four parameter bytes P1 to P4 for an in-band value.
texts::Text FrequencyCommand(double mhz);
bool FrequencyInBand(double mhz);

}  // namespace cat
