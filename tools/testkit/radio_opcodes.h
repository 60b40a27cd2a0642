// The opcodes (the fifth byte) of the CAT frames that the tests and the
// bench look for and answer, written down once. They are the radio's
// documented values, not the program's own constants, so that a wrong one
// in the program is caught.
#pragma once

#include <cstdint>

namespace testkit {

inline constexpr uint8_t kOpCatOn = 0x00;
inline constexpr uint8_t kOpSetFrequency = 0x01;
inline constexpr uint8_t kOpPttOn = 0x08;
inline constexpr uint8_t kOpAqsOn = 0x0B;
inline constexpr uint8_t kOpCatOff = 0x80;
inline constexpr uint8_t kOpPttOff = 0x88;
inline constexpr uint8_t kOpReadSquelch = 0xE7;
inline constexpr uint8_t kOpReadSMeter = 0xF7;

}  // namespace testkit
