// What the tests expect the program to say and send, written down once for
// the unit tests on the fake PC and the end-to-end tests alike: the constant
// frames (four 00h, then the opcode) and the lines that standard error gets
// when the radio may not have read what it was told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/radio_opcodes.h"

namespace testkit {

// 00 00 00 00 `opcode`.
inline std::vector<uint8_t> Frame(uint8_t opcode) { return {0, 0, 0, 0, opcode}; }
inline const std::vector<uint8_t> kCatOffFrame = Frame(kOpCatOff);
inline const std::vector<uint8_t> kPttOnFrame = Frame(kOpPttOn);
inline const std::vector<uint8_t> kPttOffFrame = Frame(kOpPttOff);
inline const std::vector<uint8_t> kReadSquelchFrame = Frame(kOpReadSquelch);
inline const std::vector<uint8_t> kReadSMeterFrame = Frame(kOpReadSMeter);
// Set frequency 146.52 MHz, the tests' usual entry.
inline const std::vector<uint8_t> kSet146520Frame{0x14, 0x65, 0x20, 0x00, kOpSetFrequency};

inline const std::string kPttNote =
    "skeldavo: the line to the radio was lost: it did not get PTT off and may still be "
    "transmitting";
inline const std::string kCatNote =
    "skeldavo: the line to the radio was lost: it did not get CAT off";
inline const std::string kCatUnalignedNote =
    "skeldavo: after the line to the radio was lost the start of its frames was not found "
    "again: it may not have read CAT off";

}  // namespace testkit
