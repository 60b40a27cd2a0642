/*
 * Builds five-byte frames from values and turns frames back into words. Going back, CommandOfFrame
 * picks the first catalogue entry that both opcode and parameters fit, DecodeFrame adds the value
 * those bytes carry, and DescribeFrame joins name and value. A frame that fits no entry gives an
 * empty result, not an error.
 */
#include "cat/frames.h"

#include "cat/codes.h"
#include "cat/frequency.h"

namespace cat {

namespace {

texts::Text Frame(uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t opcode) {
  return {p1, p2, p3, p4, opcode};
}

// Both halves must be 0 to 9: 46h passes, 4Ah does not.
bool IsPackedDecimal(uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

// The frequency that a frame's parameter bytes spell, as its display text,
// or empty when they are not packed decimal.
std::string FrequencyOfFrame(const texts::Text& frame) {
  std::string digits;
  // 0Ch is not packed decimal, so this marker cannot be mistaken for a pair of digits; the loop
  // then starts after it.
  const bool upper = frame[0] == kUpperLayoutFirstByte;
  for (size_t i = upper ? 1 : 0; i < 4; ++i) {
    if (!IsPackedDecimal(frame[i])) return "";
    digits.push_back(static_cast<char>('0' + (frame[i] >> 4)));
    digits.push_back(static_cast<char>('0' + (frame[i] & 0x0F)));
  }
  // P1 0Ch stands for the 1000 MHz and 100 MHz digits, 1 and 2.
  if (upper) return "12" + digits.substr(0, 2) + "." + digits.substr(2);
  // 14 65 20 00 gives the digits 14652000 and so "146.52000".
  return digits.substr(0, 3) + "." + digits.substr(3);
}

bool KnownMode(uint8_t code) {
  for (const CodeName& mode : kModes) {
    if (mode.code == code) return true;
  }
  return false;
}

bool KnownOffset(uint8_t code) {
  for (const CodeName& offset : kOffsets) {
    if (offset.code == code) return true;
  }
  return false;
}

// The default stands for simplex alone, as CommandOfFrame lets only the three known offset codes
// through.
const char* OffsetWord(uint8_t code) {
  switch (code) {
    case kOffsetMinus:
      return "minus";
    case kOffsetPlus:
      return "plus";
    default:
      return "simplex";
  }
}

// The catalogue's command that a frame is, or nullptr.
const Command* CommandOfFrame(const texts::Text& frame) {
  // Must come first: the code below, FrequencyOfFrame included, indexes the bytes without checking
  // the length.
  if (frame.size() != kFrameLength) return nullptr;
  const uint8_t opcode = frame[kOpcodeIndex];
  const bool zero_parameters = frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0;
  for (const Command& command : kCatalogue) {
    switch (command.parameters) {
      case Parameters::kNone:
        if (opcode == command.opcode && zero_parameters) return &command;
        break;
      case Parameters::kFrequency:
        if (opcode == command.opcode && !FrequencyOfFrame(frame).empty()) return &command;
        break;
      case Parameters::kMode:
        if (opcode == command.opcode && frame[1] == 0 && frame[2] == 0 && frame[3] == 0 &&
            KnownMode(frame[0])) {
          return &command;
        }
        break;
      case Parameters::kOffset:
        // The entry's own opcode, 0, is not compared, because here the frame's last byte is the
        // value. An all-zero frame is therefore CAT on, and 88h, which is no offset code, is left
        // to PTT off.
        if (zero_parameters && KnownOffset(opcode)) return &command;
        break;
    }
  }
  return nullptr;
}

}  // namespace

texts::Text ConstantCommand(uint8_t opcode) { return Frame(0, 0, 0, 0, opcode); }

texts::Text FrequencyFrame(double mhz, uint8_t opcode) {
  texts::Text frame = FrequencyCommand(mhz);
  // FrequencyCommand gives exactly four bytes, so the opcode lands at kOpcodeIndex.
  frame.push_back(opcode);
  return frame;
}

texts::Text ModeCommand(uint8_t mode) { return Frame(mode, 0, 0, 0, kOpSetMode); }
texts::Text SatTxModeCommand(uint8_t mode) { return Frame(mode, 0, 0, 0, kOpSetSatTxMode); }
texts::Text SatRxModeCommand(uint8_t mode) { return Frame(mode, 0, 0, 0, kOpSetSatRxMode); }
texts::Text OffsetCommand(uint8_t offset) { return Frame(0, 0, 0, 0, offset); }

std::optional<DecodedFrame> DecodeFrame(const texts::Text& frame) {
  // Points into the constant catalogue, so the pointer in the result stays valid after the frame
  // is gone.
  const Command* command = CommandOfFrame(frame);
  if (command == nullptr) return std::nullopt;
  switch (command->parameters) {
    case Parameters::kNone:
      return DecodedFrame{command, ""};
    case Parameters::kFrequency:
      return DecodedFrame{command, FrequencyOfFrame(frame) + " MHz"};
    case Parameters::kMode:
      return DecodedFrame{command, ModeName(frame[0]).str()};
    case Parameters::kOffset:
      return DecodedFrame{command, OffsetWord(frame[kOpcodeIndex])};
  }
  return std::nullopt;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string DescribeFrame(const DecodedFrame& decoded) {
  std::string words = decoded.command->name;
  if (!decoded.value.empty()) words += " " + decoded.value;
  return words;
}

std::string DescribeFrame(const texts::Text& frame) {
  const std::optional<DecodedFrame> decoded = DecodeFrame(frame);
  // Empty can only mean an unknown frame, since each catalogue entry has a name.
  return decoded ? DescribeFrame(*decoded) : "";
}

}  // namespace cat
