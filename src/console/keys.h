// The key codes that GetKey gives: a character key's code, or an extended
// key's scan code plus 128 (a scan code of 128 or more unchanged).
#pragma once

#include <cstdint>

namespace console {

inline constexpr uint8_t kKeyCtrlA = 1;
inline constexpr uint8_t kKeyCtrlC = 3;
inline constexpr uint8_t kKeyCtrlD = 4;
inline constexpr uint8_t kKeyCtrlF = 6;
inline constexpr uint8_t kKeyCtrlG = 7;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyCtrlS = 19;
inline constexpr uint8_t kKeyCtrlY = 25;
inline constexpr uint8_t kKeyEsc = 27;
inline constexpr uint8_t kFirstPrintable = 32;
inline constexpr uint8_t kLastPrintable = 126;
inline constexpr uint8_t kKeyPlus = '+';
inline constexpr uint8_t kKeyMinus = '-';
inline constexpr uint8_t kKeyS = 'S';

// Offset added to an extended key's scan code.
inline constexpr uint8_t kExtendedKeyOffset = 128;

inline constexpr uint8_t kKeyF1 = 187;
inline constexpr uint8_t kKeyF2 = 188;
inline constexpr uint8_t kKeyF3 = 189;
inline constexpr uint8_t kKeyF4 = 190;
inline constexpr uint8_t kKeyF5 = 191;
inline constexpr uint8_t kKeyF6 = 192;
inline constexpr uint8_t kKeyF7 = 193;
inline constexpr uint8_t kKeyF8 = 194;
inline constexpr uint8_t kKeyF9 = 195;
inline constexpr uint8_t kKeyF10 = 196;
inline constexpr uint8_t kKeyHome = 199;
inline constexpr uint8_t kKeyLeft = 203;
inline constexpr uint8_t kKeyRight = 205;
inline constexpr uint8_t kKeyEnd = 207;
inline constexpr uint8_t kKeyIns = 210;
inline constexpr uint8_t kKeyDel = 211;

// Upper-cases a key code: a to z become A to Z, every other code is unchanged.
constexpr uint8_t UpCase(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - ('a' - 'A')) : key;
}

}  // namespace console
