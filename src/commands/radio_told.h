// What the radio may have got.
//
// A byte handed to the line may or may not reach the radio: a lost line
// drops it, and a stall's flush throws away what waits in the kernel's
// queue. So no account is kept of what the radio was told. Two rules need
// no such knowledge:
// - the transmitter may be keyed from the moment a PTT on is handed to the
//   line until a PTT off has left the kernel's queue with the line up all
//   the while (CAT may be on likewise, between CAT on and CAT off);
// - once a PTT on has been handed to the line, whenever the line comes back
//   from a loss the first frame written is PTT off, and the PTT cell shows
//   RX: after any loss the transmitter is off.
// And while the line is lost no command is taken: the cells show what was
// last handed to the line.
#pragma once

#include "texts/text.h"

namespace commands {

// Sends a switch frame (CAT, PTT, AQS, full duplex) and keeps the flags
// above. Every switch frame goes through here.
void Tell(const texts::Text& command);

// The transmitter may be keyed; CAT may be on.
bool RadioMayBeKeyed();
bool CatMayBeOn();

// Whether a command that sends a frame may go now: the line is up. If it is
// lost the command is refused with Beep, and must change no setting and no
// cell.
bool LineTakesCommands();
// The Beep of a refused command, for one that puts its cell back first.
void RefuseCommand();

// The program unkeys the transmitter on its own (a stop, Ctrl-C, the end)
// if it is keyed or may be. With the line up the PTT cell shows RX as F5
// writes it; with it lost the frame is dropped and the cell stays TX: the
// radio may still be transmitting. Drawn aside: whatever is open goes on.
void UnkeyOnItsOwn();

// The line was lost: a PTT off or CAT off not yet known to have left is
// not known to have reached the radio either.
void LineLost();

// The line is back: a frame cut by the loss is completed, then, if a PTT on
// was ever handed to the line, PTT off goes first and the PTT cell shows
// RX. Nothing else dropped while it was lost is sent again.
void LineBack();

// At start-up: nothing handed to the line yet.
void ResetWhatTheRadioMayHave();

}  // namespace commands
