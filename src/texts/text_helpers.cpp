#include "texts/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace texts {

namespace {

constexpr int kDecimalPlaces = 10;
constexpr int kSignificantDigits = 11;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Enough decimals to write any double exactly: the smallest has 1074.
constexpr int kExactDecimals = 1080;

// The fixed-point text of `value` with ten decimal places, rounded once at
// the tenth decimal or the eleventh significant digit, whichever comes first,
// a following digit of 5 or more rounding up. The rounding works on the
// value's exact decimal digits, so that a tie rounds up as well (printf would
// round it to even).
std::string FixedText(double value) {
  char exact[kExactDecimals + 320];
  const int length = std::snprintf(exact, sizeof exact, "%.*f", kExactDecimals, std::fabs(value));
  if (length <= 0 || !IsDigit(static_cast<uint8_t>(exact[0]))) {
    return value < 0 ? std::string("-") + exact : exact;  // inf or nan
  }
  const std::string_view text(exact, static_cast<size_t>(length));
  const size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  digits.append(text.substr(point + 1));

  // The place of the last digit kept: the tenth decimal, or the eleventh
  // significant digit if that comes first.
  const size_t first_significant = digits.find_first_not_of('0');
  size_t last = point + kDecimalPlaces - 1;
  if (first_significant != std::string::npos) {
    last = std::min(last, first_significant + kSignificantDigits - 1);
  }
  const bool round_up = digits[last + 1] >= '5';
  digits.resize(last + 1);
  size_t integer_digits = point;
  if (round_up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++integer_digits;
    } else {
      ++digits[i - 1];
    }
  }
  digits.resize(integer_digits + kDecimalPlaces, '0');

  // A value that rounds to zero is written without a sign.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string fixed = value < 0 && !zero ? "-" : "";
  fixed.append(digits, 0, integer_digits);
  fixed.push_back('.');
  fixed.append(digits, integer_digits, kDecimalPlaces);
  return fixed;
}

}  // namespace

Text FormatReal(double value) {
  std::string text = FixedText(value);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return Text(std::string_view(text));
}

Text RealToStr(double value) { return FormatReal(value); }

double StrToReal(const Text& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t number_start = i;
  auto digits = [&] {
    const size_t from = i;
    while (i < n && IsDigit(text[i])) ++i;
    return i > from;
  };
  if (!digits()) return 0;
  if (i < n && text[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  if (i != n) return 0;
  // from_chars takes no leading plus and reads the point whatever the locale.
  const auto bytes = text.view();
  double value = 0;
  const auto result = std::from_chars(bytes.data() + number_start, bytes.data() + n, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the type's range; no entry can type such a number.
    value = std::strtod(std::string(bytes.substr(number_start)).c_str(), nullptr);
  }
  return negative ? -value : value;
}

Text Spaces(uint8_t count) { return CharStr(' ', count); }

Text UpperStr(const Text& text) {
  Text upper;
  for (uint8_t c : text) upper.push_back(UpCase(c));
  return upper;
}

Text CharStr(uint8_t character, uint8_t count) {
  Text text;
  for (int i = 0; i < count; ++i) text.push_back(character);
  return text;
}

}  // namespace texts
