#include "commands/radio_told.h"

#include <optional>

#include "cat/frames.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "platform/pc/pc_services.h"
#include "serial/com1.h"

namespace commands {

namespace {

const texts::Text kPttOff = cat::ConstantCommand(cat::kOpPttOff);

// The opcode of a frame with four zero parameter bytes, as every switch's
// frame is; none for any other.
std::optional<uint8_t> SwitchOpcode(const texts::Text& command) {
  if (command.size() != cat::kFrameLength) return std::nullopt;
  for (size_t i = 0; i < cat::kOpcodeIndex; ++i) {
    if (command[i] != 0) return std::nullopt;
  }
  return command[cat::kOpcodeIndex];
}

// If the program dies of a fault while the transmitter may be keyed, the PC
// still tells the radio PTT off: from before a PTT on starts to go out until
// PTT off has gone and the screen shows RX.
void TellLastWords(bool transmitter_may_be_keyed) {
  if (transmitter_may_be_keyed) {
    platform::SetLastWords(kPttOff.begin(), kPttOff.size());
  } else {
    platform::SetLastWords(nullptr, 0);
  }
}

// A CAT or PTT frame that went out becomes what the radio was last told.
void Keep(uint8_t opcode) {
  switch (opcode) {
    case cat::kOpCatOn:
      CatToldOn = true;
      break;
    case cat::kOpCatOff:
      CatToldOn = false;
      break;
    case cat::kOpPttOn:
      PttToldOn = true;
      break;
    case cat::kOpPttOff:
      PttToldOn = false;
      break;
    default:
      break;
  }
}

}  // namespace

void Tell(const texts::Text& command) {
  const std::optional<uint8_t> opcode = SwitchOpcode(command);
  if (opcode == cat::kOpPttOn) TellLastWords(true);
  serial::SendCommand(command);
  // The line comes back only where the program waits, never while a frame
  // is being sent: up now means up for every byte of it.
  if (opcode && platform::LineUp()) Keep(*opcode);
  TellLastWords(PttToldOn || PttOn);
}

bool RadioMayBeKeyed() { return PttToldOn; }

void LineBack() {
  if (PttToldOn && !PttOn) {
    Tell(cat::ConstantCommand(cat::kOpPttOff));
  } else if (!PttToldOn && PttOn) {
    PttOn = false;
    ShowPtt();
    TellLastWords(false);
  }
}

}  // namespace commands
