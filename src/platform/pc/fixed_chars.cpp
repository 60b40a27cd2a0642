#include "platform/pc/fixed_chars.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace platform {

namespace {

// IEEE 754 binary64: the stored mantissa's width, the exponent field and its
// bias, taking the mantissa as a whole number.
constexpr int kMantissaBits = 52;
constexpr uint64_t kExponentField = 0x7FF;
constexpr int kWholeMantissaBias = 1075;
constexpr int kSubnormalExponent = -1074;

// 10^19 is the largest power of ten within 64 bits.
constexpr int kMostDecimals = 19;
constexpr int kWordBits = 64;

// |value| times 10^decimals rounded to a whole number, a tie to the even one
// as to_chars rounds, when that product fits 64 bits; nothing otherwise.
std::optional<uint64_t> ScaledAndRounded(double value, int decimals) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto biased = static_cast<int>((bits >> kMantissaBits) & kExponentField);
  uint64_t mantissa = bits & ((uint64_t{1} << kMantissaBits) - 1);
  int exponent = kSubnormalExponent;
  if (biased != 0) {
    mantissa |= uint64_t{1} << kMantissaBits;
    exponent = biased - kWholeMantissaBias;
  }
  if (mantissa == 0) return 0;
  // |value| = mantissa * 2^exponent, the mantissa made odd.
  const int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  exponent += zeros;

  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  if (mantissa > std::numeric_limits<uint64_t>::max() / scale) return std::nullopt;
  const uint64_t product = mantissa * scale;
  if (exponent >= 0) {
    if (exponent >= kWordBits || product > (std::numeric_limits<uint64_t>::max() >> exponent)) {
      return std::nullopt;
    }
    return product << exponent;
  }
  const int shift = -exponent;
  if (shift > kWordBits) return 0;  // below half of one
  if (shift == kWordBits) return product > (uint64_t{1} << (kWordBits - 1)) ? 1 : 0;
  const uint64_t whole = product >> shift;
  const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (whole & 1) != 0);
  return whole + (up ? 1 : 0);
}

}  // namespace

std::to_chars_result ToFixedChars(char* first, char* last, double value, int decimals) {
  std::optional<uint64_t> scaled;
  if (std::isfinite(value) && decimals >= 0 && decimals <= kMostDecimals) {
    scaled = ScaledAndRounded(value, decimals);
  }
  if (!scaled) return std::to_chars(first, last, value, std::chars_format::fixed, decimals);

  char digits[std::numeric_limits<uint64_t>::digits10 + 1];
  const char* const digits_end = std::to_chars(digits, digits + sizeof digits, *scaled).ptr;
  const auto given = static_cast<int>(digits_end - digits);
  // At least one digit before the point, as to_chars writes "0.5".
  const int shown = given > decimals ? given : decimals + 1;
  const bool negative = std::signbit(value);  // -0.0 is written "-0.0" too
  const long length = (negative ? 1 : 0) + shown + (decimals > 0 ? 1 : 0);
  if (last - first < length) return {last, std::errc::value_too_large};
  char* out = first;
  if (negative) *out++ = '-';
  const int zeros = shown - given;
  for (int i = 0; i < shown; ++i) {
    if (i == shown - decimals) *out++ = '.';
    *out++ = i < zeros ? '0' : digits[i - zeros];
  }
  return {out, std::errc()};
}

}  // namespace platform
