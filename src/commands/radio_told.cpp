#include "commands/radio_told.h"

#include <optional>

#include "cat/frames.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "console/keyboard.h"
#include "platform/pc/pc_services.h"
#include "serial/com1.h"

namespace commands {

namespace {

const texts::Text kPttOff = cat::ConstantCommand(cat::kOpPttOff);

// One of the two flags: set when its "on" frame is handed to the line,
// cleared only once its "off" frame, handed to a line that was up, has
// left the kernel's queue with no loss in between.
struct MayBeOn {
  bool on = false;
  bool off_on_its_way = false;

  void HandedOn() {
    on = true;
    off_on_its_way = false;
  }
  void HandedOff(bool whole) {
    if (on && whole) off_on_its_way = true;
  }
  void Settle() {
    if (off_on_its_way && platform::LineDrained()) {
      on = false;
      off_on_its_way = false;
    }
  }
};

MayBeOn keyed;
MayBeOn cat_on;
// A PTT on has been handed to the line since start-up.
bool ever_keyed = false;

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
// a PTT off is known to have left.
void TellLastWords() {
  if (keyed.on) {
    platform::SetLastWords(kPttOff.begin(), kPttOff.size());
  } else {
    platform::SetLastWords(nullptr, 0);
  }
}

void Settle() {
  keyed.Settle();
  cat_on.Settle();
  TellLastWords();
}

// Writes the PTT cell for PttOn, keeping the cursor and the colours.
void ShowPttAside() {
  const auto kept = platform::SaveConsoleState();
  ShowPtt();
  platform::RestoreConsoleState(kept);
}

}  // namespace

void Tell(const texts::Text& command) {
  const std::optional<uint8_t> opcode = SwitchOpcode(command);
  const bool line_up = platform::LineUp();
  if (opcode == cat::kOpPttOn && line_up) {
    keyed.HandedOn();
    ever_keyed = true;
    TellLastWords();  // before the first byte goes
  }
  if (opcode == cat::kOpCatOn && line_up) cat_on.HandedOn();
  serial::SendCommand(command);
  // Handed whole to a line that stayed up: on its way.
  const bool whole = line_up && platform::LineUp();
  if (opcode == cat::kOpPttOff) keyed.HandedOff(whole);
  if (opcode == cat::kOpCatOff) cat_on.HandedOff(whole);
  Settle();
}

bool RadioMayBeKeyed() {
  Settle();
  return keyed.on;
}

bool CatMayBeOn() {
  Settle();
  return cat_on.on;
}

bool LineTakesCommands() {
  if (platform::LineUp()) return true;
  RefuseCommand();
  return false;
}

void RefuseCommand() { console::Beep(); }

void UnkeyOnItsOwn() {
  if (!PttOn && !RadioMayBeKeyed()) return;
  const bool line_up = platform::LineUp();
  Tell(kPttOff);
  if (!line_up || !platform::LineUp()) return;
  PttOn = false;
  ShowPttAside();
}

void LineLost() {
  keyed.off_on_its_way = false;
  cat_on.off_on_its_way = false;
}

void LineBack() {
  if (serial::CompleteCutCommand() != 0) {
    platform::Trace("completed the frame that the loss cut with 00h");
  }
  if (!ever_keyed) return;
  Tell(kPttOff);
  if (!platform::LineUp()) return;
  PttOn = false;
  ShowPttAside();
}

void ResetWhatTheRadioMayHave() {
  keyed = MayBeOn{};
  cat_on = MayBeOn{};
  ever_keyed = false;
  TellLastWords();
}

}  // namespace commands
