// Scan codes that the PC keyboard service reports for extended keys (after
// the leading 0 of the raw read).
#pragma once

#include <cstdint>

namespace platform::scan {

inline constexpr uint8_t kCtrlAt = 3;  // Ctrl-@ (byte 0) arrives as 0, 3
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59;     // F1 to F10: 59 to 68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kShiftF1 = 84;  // Shift-F1 to Shift-F10: 84 to 93
inline constexpr uint8_t kCtrlF1 = 94;   // Ctrl-F1 to Ctrl-F10: 94 to 103
inline constexpr uint8_t kAltF1 = 104;   // Alt-F1 to Alt-F10: 104 to 113
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPageDown = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kCtrlPageUp = 132;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
inline constexpr uint8_t kShiftF11 = 135;
inline constexpr uint8_t kShiftF12 = 136;
inline constexpr uint8_t kCtrlF11 = 137;
inline constexpr uint8_t kCtrlF12 = 138;
inline constexpr uint8_t kAltF11 = 139;
inline constexpr uint8_t kAltF12 = 140;
inline constexpr uint8_t kCtrlUp = 141;
inline constexpr uint8_t kCtrlDown = 145;
inline constexpr uint8_t kCtrlIns = 146;
inline constexpr uint8_t kCtrlDel = 147;
inline constexpr uint8_t kAltHome = 151;
inline constexpr uint8_t kAltUp = 152;
inline constexpr uint8_t kAltPageUp = 153;
inline constexpr uint8_t kAltLeft = 155;
inline constexpr uint8_t kAltRight = 157;
inline constexpr uint8_t kAltEnd = 159;
inline constexpr uint8_t kAltDown = 160;
inline constexpr uint8_t kAltPageDown = 161;
inline constexpr uint8_t kAltIns = 162;
inline constexpr uint8_t kAltDel = 163;

// Alt with a letter gives the letter key's scan code; Alt with a digit 120
// (Alt-1) to 128 (Alt-9) and 129 (Alt-0).
inline constexpr uint8_t kAltLetter[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
};
inline constexpr uint8_t kAlt1 = 120;
inline constexpr uint8_t kAlt0 = 129;

}  // namespace platform::scan
