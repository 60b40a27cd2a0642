// The two menus: a box in the message area, one key, the chosen operation.
#pragma once

namespace commands {

void CtcssMenu();  // F7
void CtcssEncodeDecode();
void CtcssEncodeOnly();
void ToggleCtcss();
void EnterToneCode();

void SatelliteMenu();  // F9

}  // namespace commands
