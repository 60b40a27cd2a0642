// The on/off switches: each inverts its flag, shows the new state in its
// cell and sends one frame.
#pragma once

namespace commands {

void TogglePtt();         // F5
void ToggleAqs();         // F8
void ToggleCat();         // F10
void ToggleFullDuplex();  // F10 in the satellite menu

// Writes the PTT cell for PttOn as TogglePtt does, sending nothing.
void ShowPtt();

}  // namespace commands
