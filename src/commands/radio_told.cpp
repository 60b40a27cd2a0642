#include "commands/radio_told.h"

#include "cat/frames.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "platform/pc_services.h"
#include "serial/com1.h"

namespace commands {

void Tell(const console::Text& command) {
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

bool RadioMayBeKeyed() { return PttToldOn; }

void LineBack() {
  if (PttToldOn && !PttOn) {
    Tell(cat::ConstantCommand(cat::kOpPttOff));
  } else if (!PttToldOn && PttOn) {
    PttOn = false;
    ShowPtt();
  }
}

}  // namespace commands
