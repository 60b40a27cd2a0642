#include "console/text_helpers.h"

#include <charconv>
#include <cstring>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/keys.h"

namespace console {

namespace {

constexpr int kDecimalPlaces = 10;
constexpr int kSignificantDigits = 11;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The fixed-point text of `value` with ten decimal places, rounded once at
// the tenth decimal or the eleventh significant digit, whichever comes first.
std::string FixedText(double value) {
  char scientific[40];
  std::snprintf(scientific, sizeof scientific, "%.*e", kSignificantDigits - 1, value);
  const char* e = std::strchr(scientific, 'e');
  if (e == nullptr) return scientific;  // inf or nan: no digits to place
  const int exponent = std::atoi(e + 1);
  if (exponent <= 0) {
    // Below 10 the tenth decimal place comes first.
    char fixed[40];
    std::snprintf(fixed, sizeof fixed, "%.*f", kDecimalPlaces, value);
    return fixed;
  }
  // The eleven significant digits, placed around the point; decimal places
  // beyond them are zeros.
  std::string digits;
  for (const char* p = scientific; p < e; ++p) {
    if (IsDigit(static_cast<uint8_t>(*p))) digits.push_back(*p);
  }
  std::string text = value < 0 ? "-" : "";
  const int integer_digits = exponent + 1;
  for (int i = 0; i < integer_digits; ++i) {
    text.push_back(i < kSignificantDigits ? digits[static_cast<size_t>(i)] : '0');
  }
  text.push_back('.');
  for (int i = integer_digits; i < integer_digits + kDecimalPlaces; ++i) {
    text.push_back(i < kSignificantDigits ? digits[static_cast<size_t>(i)] : '0');
  }
  return text;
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

}  // namespace console
