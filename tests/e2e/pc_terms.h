// The PC's colour numbers and the CAT frames that the end-to-end tests look
// for, written down once. They are the documented values, not the program's
// own constants, so that a test catches a wrong one in the program.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

inline constexpr uint8_t kOpCatOn = 0x00;
inline constexpr uint8_t kOpPttOn = 0x08;
inline constexpr uint8_t kOpCatOff = 0x80;
inline constexpr uint8_t kOpPttOff = 0x88;
inline constexpr uint8_t kOpReadSquelch = 0xE7;
inline constexpr uint8_t kOpReadSMeter = 0xF7;

// A frame with four zero parameter bytes.
inline std::string Frame(uint8_t opcode) { return std::string(4, '\0') + static_cast<char>(opcode); }

inline const std::string kCatOff = Frame(kOpCatOff);
inline const std::string kReadSquelch = Frame(kOpReadSquelch);
inline const std::string kReadSMeter = Frame(kOpReadSMeter);

inline bool IsPoll(const std::string& frame) { return frame == kReadSquelch || frame == kReadSMeter; }

}  // namespace e2e
