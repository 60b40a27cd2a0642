#include "commands/radio_told.h"

#include "cat/frames.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "platform/pc_services.h"
#include "serial/com1.h"

namespace commands {

namespace {

const console::Text kPttOff = cat::ConstantCommand(cat::kOpPttOff);

bool IsPttOn(const console::Text& command) { return command == cat::ConstantCommand(cat::kOpPttOn); }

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

// Sends `command`; a CAT or PTT frame that went out becomes what the radio
// was last told.
void SendAndKeep(const console::Text& command) {
  serial::SendCommand(command);
  // The line comes back only where the program waits, never while a frame
  // is being sent: up now means up for every byte of it.
  if (!platform::LineUp() || command.size() != cat::kFrameLength) return;
  for (size_t i = 0; i < cat::kOpcodeIndex; ++i) {
    if (command[i] != 0) return;  // the switches' frames have no parameters
  }
  switch (command[cat::kOpcodeIndex]) {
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

void Tell(const console::Text& command) {
  if (IsPttOn(command)) TellLastWords(true);
  SendAndKeep(command);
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
