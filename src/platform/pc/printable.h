// Text from outside (a file's bytes, an argument, a path) as a message line
// may carry it: a stray escape sequence in a bad line must not reach the
// terminal that shows the message, so every byte that is not printable ASCII
// is written as an escape (\e, \t, \xNN), and a backslash as two.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline std::string Printable(std::string_view bytes) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  constexpr unsigned char kEscape = 0x1B;
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= kFirstPrintable && byte < kDelete) {
      text.push_back(c);
    } else if (byte == kEscape) {
      text += "\\e";
    } else if (byte == '\t') {
      text += "\\t";
    } else {
      constexpr char kHexDigits[] = "0123456789ABCDEF";
      text += "\\x";
      text.push_back(kHexDigits[byte >> 4]);
      text.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return text;
}

}  // namespace platform
