// CAT frames: four parameter bytes P1 to P4, then the opcode, and nothing
// else on the line. Every command the system sends is in the catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "texts/text.h"

namespace cat {

inline constexpr size_t kFrameLength = 5;
inline constexpr size_t kOpcodeIndex = 4;

inline constexpr uint8_t kOpCatOn = 0x00;
inline constexpr uint8_t kOpSetFrequency = 0x01;
inline constexpr uint8_t kOpSetMode = 0x07;
inline constexpr uint8_t kOpPttOn = 0x08;
inline constexpr uint8_t kOpCtcssEncodeDecode = 0x0A;
inline constexpr uint8_t kOpAqsOn = 0x0B;
inline constexpr uint8_t kOpFullDuplexOn = 0x0E;
inline constexpr uint8_t kOpSetSatRxMode = 0x17;
inline constexpr uint8_t kOpSetSatRxFrequency = 0x1E;
inline constexpr uint8_t kOpSetSatTxMode = 0x27;
inline constexpr uint8_t kOpSetSatTxFrequency = 0x2E;
inline constexpr uint8_t kOpCtcssEncode = 0x4A;
inline constexpr uint8_t kOpCatOff = 0x80;
inline constexpr uint8_t kOpPttOff = 0x88;
inline constexpr uint8_t kOpCtcssOff = 0x8A;
inline constexpr uint8_t kOpAqsOff = 0x8B;
inline constexpr uint8_t kOpFullDuplexOff = 0x8E;
inline constexpr uint8_t kOpReadSquelch = 0xE7;
inline constexpr uint8_t kOpReadSMeter = 0xF7;

// What the parameter bytes of a command carry.
enum class Parameters : uint8_t {
  kNone,       // four zero bytes
  kFrequency,  // packed-decimal frequency
  kMode,       // a mode code in P1, then zeros
  kOffset,     // four zero bytes; the offset code is the opcode
};

struct Command {
  const char* name;
  uint8_t opcode;
  Parameters parameters;
};

// The catalogue, by the names the operator commands use.
inline constexpr std::array<Command, 20> kCatalogue = {{
    {"CAT on", kOpCatOn, Parameters::kNone},
    {"CAT off", kOpCatOff, Parameters::kNone},
    {"Set frequency", kOpSetFrequency, Parameters::kFrequency},
    {"Set satellite receive frequency", kOpSetSatRxFrequency, Parameters::kFrequency},
    {"Set satellite transmit frequency", kOpSetSatTxFrequency, Parameters::kFrequency},
    {"Set mode", kOpSetMode, Parameters::kMode},
    {"Set satellite receive mode", kOpSetSatRxMode, Parameters::kMode},
    {"Set satellite transmit mode", kOpSetSatTxMode, Parameters::kMode},
    {"Set repeater shift", 0, Parameters::kOffset},
    {"PTT on", kOpPttOn, Parameters::kNone},
    {"PTT off", kOpPttOff, Parameters::kNone},
    {"CTCSS encode/decode", kOpCtcssEncodeDecode, Parameters::kNone},
    {"CTCSS encode", kOpCtcssEncode, Parameters::kNone},
    {"CTCSS off", kOpCtcssOff, Parameters::kNone},
    {"AQS on", kOpAqsOn, Parameters::kNone},
    {"AQS off", kOpAqsOff, Parameters::kNone},
    {"Full duplex on", kOpFullDuplexOn, Parameters::kNone},
    {"Full duplex off", kOpFullDuplexOff, Parameters::kNone},
    {"Read squelch", kOpReadSquelch, Parameters::kNone},
    {"Read S-meter", kOpReadSMeter, Parameters::kNone},
}};

// Each builder below gives a whole five-byte frame. The frequency's own
// encoding, FrequencyCommand (cat/frequency.h), gives only the four
// parameter bytes, as the frequency entries take them; FrequencyFrame adds
// the opcode.

// A frame of four zero parameter bytes and `opcode`.
texts::Text ConstantCommand(uint8_t opcode);
// Set frequency (01h), Set satellite receive (1Eh) or transmit (2Eh)
// frequency for an in-band value.
texts::Text FrequencyFrame(double mhz, uint8_t opcode);
// Set mode: m 00 00 00 07.
texts::Text ModeCommand(uint8_t mode);
// Set satellite transmit mode: m 00 00 00 27.
texts::Text SatTxModeCommand(uint8_t mode);
// Set satellite receive mode: m 00 00 00 17.
texts::Text SatRxModeCommand(uint8_t mode);
// Set repeater shift: 00 00 00 00 s, for an offset code s.
texts::Text OffsetCommand(uint8_t offset);

// A frame taken apart: the catalogue's command, and the value it carries
// in the words a person reads ("146.52000 MHz", "USB", "plus"; empty for a
// command without a value).
struct DecodedFrame {
  const Command* command;
  std::string value;
};

// The catalogue's command that a frame is, with its value, or nothing when
// it is none of them. Simplex (00 00 00 00 89) is Set repeater shift;
// 00 00 00 00 88 is PTT off.
std::optional<DecodedFrame> DecodeFrame(const texts::Text& frame);

// "14 65 20 00 01": bytes in hexadecimal, one blank between, as the
// trace and the simulator's log write frames.
std::string HexBytes(const uint8_t* bytes, size_t count);
inline std::string HexBytes(const texts::Text& bytes) {
  return HexBytes(bytes.begin(), bytes.size());
}

// A frame in words, as the radio would take it: "Set frequency 146.52000
// MHz", "Set mode USB", "PTT on". Empty when the frame is none of the
// catalogue's.
std::string DescribeFrame(const texts::Text& frame);
// The same words for a frame already taken apart.
std::string DescribeFrame(const DecodedFrame& decoded);

}  // namespace cat
