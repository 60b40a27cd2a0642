// The key codes that GetKey gives: a character key's code, or an extended
// key's scan code plus 128 (a scan code of 128 or more unchanged). The
// extended keys are spelt here once, from their scan codes; the fake PC and
// the end-to-end tests take their keys from this table.
#pragma once

#include <cstdint>

#include "platform/pc/scan_codes.h"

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

// The code GetKey gives for an extended key with `scan_code`.
constexpr uint8_t ExtendedKey(uint8_t scan_code) {
  return scan_code < kExtendedKeyOffset ? static_cast<uint8_t>(scan_code + kExtendedKeyOffset)
                                        : scan_code;
}

inline constexpr uint8_t kKeyF1 = ExtendedKey(platform::scan::kF1);
inline constexpr uint8_t kKeyF2 = ExtendedKey(platform::scan::kF1 + 1);
inline constexpr uint8_t kKeyF3 = ExtendedKey(platform::scan::kF1 + 2);
inline constexpr uint8_t kKeyF4 = ExtendedKey(platform::scan::kF1 + 3);
inline constexpr uint8_t kKeyF5 = ExtendedKey(platform::scan::kF1 + 4);
inline constexpr uint8_t kKeyF6 = ExtendedKey(platform::scan::kF1 + 5);
inline constexpr uint8_t kKeyF7 = ExtendedKey(platform::scan::kF1 + 6);
inline constexpr uint8_t kKeyF8 = ExtendedKey(platform::scan::kF1 + 7);
inline constexpr uint8_t kKeyF9 = ExtendedKey(platform::scan::kF1 + 8);
inline constexpr uint8_t kKeyF10 = ExtendedKey(platform::scan::kF10);
inline constexpr uint8_t kKeyHome = ExtendedKey(platform::scan::kHome);
inline constexpr uint8_t kKeyUp = ExtendedKey(platform::scan::kUp);
inline constexpr uint8_t kKeyLeft = ExtendedKey(platform::scan::kLeft);
inline constexpr uint8_t kKeyRight = ExtendedKey(platform::scan::kRight);
inline constexpr uint8_t kKeyEnd = ExtendedKey(platform::scan::kEnd);
inline constexpr uint8_t kKeyDown = ExtendedKey(platform::scan::kDown);
inline constexpr uint8_t kKeyIns = ExtendedKey(platform::scan::kIns);
inline constexpr uint8_t kKeyDel = ExtendedKey(platform::scan::kDel);
static_assert(kKeyF1 == 187 && kKeyF10 == 196 && kKeyDel == 211);

}  // namespace console
