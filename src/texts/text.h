// Length-prefixed texts of at most 255 characters, and sets of characters.
//
// A Text holds code page 437 bytes (frames hold raw CAT bytes): a length and
// up to 255 characters, with no allocation. Appending past the capacity drops
// the character, as the PC's string type does.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"

namespace texts {

class Text {
 public:
  static constexpr size_t kCapacity = 255;

  constexpr Text() = default;
  // From bytes as they stand; anything past 255 is cut off.
  constexpr Text(std::string_view bytes) {  // NOLINT: texts are written as literals
    for (char c : bytes) push_back(static_cast<uint8_t>(c));
  }
  constexpr Text(const char* bytes) : Text(std::string_view(bytes)) {}  // NOLINT
  constexpr Text(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) push_back(b);
  }

  constexpr size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr bool full() const { return length_ == kCapacity; }
  constexpr uint8_t operator[](size_t i) const { return data_[i]; }
  constexpr uint8_t& operator[](size_t i) { return data_[i]; }
  constexpr const uint8_t* begin() const { return data_.data(); }
  constexpr const uint8_t* end() const { return data_.data() + length_; }
  constexpr uint8_t back() const { return data_[length_ - 1]; }

  // Appends; a character that does not fit is dropped. Returns whether it fit.
  constexpr bool push_back(uint8_t c) {
    if (full()) return false;
    data_[length_++] = c;
    return true;
  }
  constexpr void pop_back() {
    if (length_ > 0) --length_;
  }
  constexpr Text& operator+=(const Text& other) {
    for (uint8_t c : other) push_back(c);
    return *this;
  }
  friend constexpr Text operator+(Text left, const Text& right) { return left += right; }

  // Inserts `c` before position `at` (0-based); nothing if the text is full.
  constexpr void insert(size_t at, uint8_t c) {
    if (full() || at > length_) return;
    for (size_t i = length_; i > at; --i) data_[i] = data_[i - 1];
    data_[at] = c;
    ++length_;
  }
  // Removes `count` characters from position `at`.
  constexpr void erase(size_t at, size_t count = 1) {
    if (at >= length_) return;
    if (count > length_ - at) count = length_ - at;
    for (size_t i = at; i + count < length_; ++i) data_[i] = data_[i + count];
    length_ = static_cast<uint8_t>(length_ - count);
  }
  constexpr void truncate(size_t new_length) {
    if (new_length < length_) length_ = static_cast<uint8_t>(new_length);
  }
  // `count` characters from position `at` (fewer at the end of the text).
  constexpr Text substr(size_t at, size_t count = kCapacity) const {
    Text part;
    for (size_t i = at; i < length_ && part.size() < count; ++i) part.push_back(data_[i]);
    return part;
  }
  constexpr bool contains(uint8_t c) const {
    for (uint8_t x : *this) {
      if (x == c) return true;
    }
    return false;
  }

  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(data_.data()), length_);
  }
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const Text& a, const Text& b) {
    if (a.length_ != b.length_) return false;
    for (size_t i = 0; i < a.length_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }

 private:
  std::array<uint8_t, kCapacity> data_{};
  uint8_t length_ = 0;
};

// Upper-cases a character code: a to z become A to Z, every other code is
// unchanged.
constexpr uint8_t UpCase(uint8_t code) {
  return (code >= 'a' && code <= 'z') ? static_cast<uint8_t>(code - ('a' - 'A')) : code;
}

// A set of the 256 character codes; code n is member n.
using CharSet = std::bitset<256>;

// A set built from single codes and inclusive ranges of codes.
inline CharSet CharSetOf(std::initializer_list<uint8_t> codes,
                         std::initializer_list<std::pair<uint8_t, uint8_t>> ranges = {}) {
  CharSet set;
  for (uint8_t c : codes) set.set(c);
  for (auto [low, high] : ranges) {
    for (int c = low; c <= high; ++c) set.set(static_cast<size_t>(c));
  }
  return set;
}

// A screen text written in UTF-8 in the source (box-drawing characters and
// all), converted to code page 437 when compiled. A character that code page
// 437 lacks becomes '?'.
constexpr Text Cp437(std::u8string_view utf8) {
  Text text;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    char32_t code_point = lead;
    size_t length = 1;
    if (lead >= 0xF0) {
      code_point = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      code_point = lead & 0x1F;
      length = 2;
    }
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code_point = (code_point << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    }
    const int code = platform::Cp437FromUnicode(code_point);
    text.push_back(code < 0 ? '?' : static_cast<uint8_t>(code));
    i += length;
  }
  return text;
}

}  // namespace texts
