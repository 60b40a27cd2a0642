// Number texts and frequencies: StrToReal and FormatReal never fail, and for
// every in-band value the display text is nine characters, the frame's bytes
// are the packed digits of that text, and the text reads back in band.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cat/frequency.h"
#include "texts/text.h"
#include "texts/text_helpers.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFrequency(double mhz) {
  const texts::Text text = cat::FrequencyText(mhz);
  (void)texts::FormatReal(mhz);
  if (!cat::FrequencyInBand(mhz)) return;
  Check(text.size() == 9);
  texts::Text digits;
  for (uint8_t c : text) {
    if (c != '.') digits.push_back(c);
  }
  Check(digits.size() == 8);
  for (uint8_t c : digits) Check(c >= '0' && c <= '9');
  const texts::Text bytes = cat::FrequencyCommand(mhz);
  Check(bytes.size() == 4);
  const bool upper = mhz >= cat::kUpperLayoutMhz;
  Check(bytes[0] == (upper ? cat::kUpperLayoutFirstByte : (digits[0] - '0') * 16 + digits[1] - '0'));
  for (size_t i = 1; i < 4; ++i) {
    Check(bytes[i] == (digits[2 * i] - '0') * 16 + (digits[2 * i + 1] - '0'));
  }
  Check(cat::FrequencyInBand(texts::StrToReal(text)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as a typed text.
  texts::Text typed;
  for (size_t i = 0; i < size && i < texts::Text::kCapacity; ++i) typed.push_back(data[i]);
  const double value = texts::StrToReal(typed);
  CheckFrequency(value);

  // The bytes as a stored value, and as a value inside the bands.
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckFrequency(raw);
    if (std::isfinite(raw)) {
      const auto& band = cat::kBands[data[0] % cat::kBands.size()];
      const double fraction = std::fabs(std::fmod(raw, 1.0));
      CheckFrequency(band.lowest_mhz + fraction * (band.highest_mhz - band.lowest_mhz));
    }
  }
  return 0;
}
