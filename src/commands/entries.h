// The typed entries: frequencies and modes through the field editor, and the
// one-key repeater-shift choice.
#pragma once

namespace commands {

void EnterFrequency();       // F2
void EnterSatTxFrequency();  // F2 in the satellite menu
void EnterSatRxFrequency();  // F4 in the satellite menu
void EnterMode();            // F3
void EnterSatTxMode();       // F3 in the satellite menu
void EnterSatRxMode();       // F5 in the satellite menu
void EnterOffset();          // F4

}  // namespace commands
