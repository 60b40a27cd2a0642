// What the radio may have got.
//
// A byte handed to the line may or may not reach the radio: a lost line
// drops it, a stall's flush throws away what waits in the kernel's queue,
// and an adapter that goes takes its own buffer with it. So a frame counts
// as the radio's only once it is shown delivered: by the line itself where
// it can show it (the kernel's queue seen empty and the bytes' time on the
// wire passed), or else by an answer to a poll written after it. Until then:
// - a command whose frame is cut, dropped, or not yet shown delivered when a
//   loss is found has its setting and its cell put back as they were (the
//   cell may be drawn first, and drawn back);
// - the transmitter may be keyed from the moment a PTT on is handed to the
//   line until a PTT off is shown delivered with no loss in between (CAT
//   may be on likewise, between CAT on and CAT off);
// - once a PTT on has been handed to the line, whenever the line comes back
//   from a loss PTT off goes first, in a form that lands whatever the
//   radio's frame boundary (cat/alignment.h), and the PTT cell shows RX.
// While the line is lost no command is taken; while the radio's frame
// boundary is unknown, none whose frame has a parameter byte other than 00h.
#pragma once

#include <cstdint>
#include <functional>

#include "texts/text.h"

namespace commands {

// Puts a command's setting and cell back as they were before it. Run drawn
// aside, in the colours the commands write their cells in (blue on light
// grey); the switches set their own.
using PutBack = std::function<void()>;

// Whether a command that sends `frame` may go now: the line is up, and the
// frame is one that cannot be misread while the radio's frame boundary is
// unknown. If not, the command is refused with Beep (and a line in the
// trace saying why), and must change no setting and no cell.
bool LineTakes(const texts::Text& frame);
// The same in two steps, for a command that puts its cell back before the
// Beep: why the line refuses `frame` (null when it takes it), then the
// refusal itself.
const char* Refusal(const texts::Text& frame);
void Refuse(const texts::Text& frame, const char* why);
// The Beep of a refused command, or of one whose frame a loss cut.
void RefuseCommand();

// Hands a command's frame to the line; every frame but the polls goes
// through here. It keeps the flags above (PTT, CAT); a PTT off goes in its
// landing form while the boundary is unknown. Returns whether the frame went
// out whole. If it did not, `put_back` is run at once; if it did, it is run
// should a loss be found before the frame is shown delivered, but for a
// PTT on: the radio may then be keyed, and the cell shows TX.
bool Tell(const texts::Text& frame, PutBack put_back = nullptr);

// The transmitter may be keyed; CAT may be on.
bool RadioMayBeKeyed();
bool CatMayBeOn();
// Takes in what the line and the radio's answers have shown delivered since
// (the idle polls call it): flags cleared, the last words named anew.
void TakeInDeliveries();

// The program unkeys the transmitter on its own (a stop, Ctrl-C, the end,
// the line back) if it is keyed or may be. With the line up the PTT cell
// shows RX as F5 writes it; with it lost the frame is dropped and the cell
// stays TX: the radio may still be transmitting. Drawn aside: whatever is
// open goes on.
void UnkeyOnItsOwn();

// Waits, until `deadline` (Ticks) at the latest, for the last PTT off to be
// shown delivered: by the line where it can show it, else by an answer to a
// poll written after it (and, with the frame boundary unknown, by the
// search for it). Returns false when the radio may still be keyed and that
// was due to be shown: the line lost, a line that shows delivery and did
// not, or a radio that has answered since the line was found up and did not
// now.
bool AwaitPttOffShown(uint32_t deadline);
// Whether a PTT off not shown delivered is worth a word: the line is lost,
// it can show delivery, or the radio has answered since the line was found
// up (a radio silent since then has its own note).
bool DeliveryWasDue();

// The line was lost: frames not shown delivered count as cut.
void LineLost();
// The line is back: if a PTT on was ever handed to the line, PTT off goes
// first and the PTT cell shows RX. Nothing else dropped while it was lost
// is sent again.
void LineBack();
// The radio's frame boundary was found again (the search, boundary_search.h).
void BoundaryBack();

// At start-up: nothing handed to the line yet.
void ResetWhatTheRadioMayHave();

}  // namespace commands
