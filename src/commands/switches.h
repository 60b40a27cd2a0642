// The on/off switches: each inverts its flag, shows the new state in its
// cell and sends one frame.
#pragma once

#include <cstdint>

#include "cat/frames.h"
#include "commands/settings.h"
#include "screen/screen.h"

namespace commands {

struct Switch {
  bool& flag;              // what the operator last commanded
  const char* on_text;     // written in yellow
  const char* off_text;    // written in blue
  const char* start_text;  // written by start-up, in the frame's colours
  uint8_t on_opcode;       // the frame sent when the flag becomes true
  uint8_t off_opcode;
  screen::ScreenCell cell;
};

// The switches. Each row: the flag, its texts when on, when off and at
// start-up, then the frames it sends and its cell. A new switch is a row
// here, its routine below and its row in the start-up table (settings.cpp).
inline constexpr Switch kPttSwitch{
    PttOn,        " TX ", " RX ",  " RX ",
    cat::kOpPttOn,        cat::kOpPttOff,        screen::kPttCell};
inline constexpr Switch kAqsSwitch{
    AqsOn,        " ON ", " OFF ", " OFF ",
    cat::kOpAqsOn,        cat::kOpAqsOff,        screen::kAqsCell};
inline constexpr Switch kCatSwitch{
    CatOn,        " ON ", " OFF ", " OFF ",
    cat::kOpCatOn,        cat::kOpCatOff,        screen::kCatCell};
inline constexpr Switch kFullDuplexSwitch{
    FullDuplexOn, " ON ", " OFF",  "OFF ",
    cat::kOpFullDuplexOn, cat::kOpFullDuplexOff, screen::kFullDuplexCell};

void TogglePtt();         // F5
void ToggleAqs();         // F8
void ToggleCat();         // F10
void ToggleFullDuplex();  // F10 in the satellite menu

// Writes the PTT cell for PttOn as TogglePtt does, sending nothing.
void ShowPtt();

}  // namespace commands
