// Operating-mode and repeater-offset (shift) codes: the bytes that go into the CAT
// frames, and the names the screen shows for them.
#pragma once

#include <array>
#include <cstdint>

#include "texts/text.h"

namespace cat {

// Marks a typed text that names no mode or offset. Never stored or sent.
inline constexpr uint8_t kUnknownCode = 0xFF;

inline constexpr uint8_t kModeLsb = 0x00;
inline constexpr uint8_t kModeUsb = 0x01;
inline constexpr uint8_t kModeCw = 0x02;
inline constexpr uint8_t kModeFmw = 0x08;
inline constexpr uint8_t kModeCwn = 0x82;
inline constexpr uint8_t kModeFmn = 0x88;

// The offset commands share their low digit (09h, 49h, 89h), as the radio's
// on/off commands pair by the top bit (08h/88h is PTT on/off): simplex is
// 89h, so that choosing it can never be taken for PTT off.
inline constexpr uint8_t kOffsetMinus = 0x09;
inline constexpr uint8_t kOffsetPlus = 0x49;
inline constexpr uint8_t kOffsetSimplex = 0x89;

struct CodeName {
  uint8_t code;
  const char* name;     // what the screen shows
  const char* typed;    // what the operator types for it
};

// In the order the typed text is compared.
inline constexpr std::array<CodeName, 6> kModes = {{
    {kModeFmn, "FMN", "FMN"},
    {kModeFmw, "FMW", "FMW"},
    {kModeCwn, "CWN", "CWN"},
    {kModeCw, "CW", "CW"},
    {kModeUsb, "USB", "USB"},
    {kModeLsb, "LSB", "LSB"},
}};

inline constexpr std::array<CodeName, 3> kOffsets = {{
    {kOffsetSimplex, "SIM", "S"},
    {kOffsetPlus, " + ", "+"},
    {kOffsetMinus, " - ", "-"},
}};

// The name of a mode code: two or three characters.
texts::Text ModeName(uint8_t code);
// The code of a typed mode name (exact: same length, same case), or FFh.
uint8_t ModeCode(const texts::Text& text);
// The name of an offset code: three characters.
texts::Text OffsetName(uint8_t code);
// The code of a typed offset character ("S", "+", "-"), or FFh.
uint8_t OffsetCode(const texts::Text& text);

}  // namespace cat
