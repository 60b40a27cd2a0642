// The on/off switches: each inverts its flag, shows the new state in its
// cell and sends one frame.
#pragma once

#include <cstdint>
#include <optional>

#include "cat/frames.h"
#include "commands/settings.h"
#include "platform/pc/pc.h"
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
  // The word of the window title that shows the flag, for the switch whose
  // cell a window in the background must still tell.
  std::optional<platform::TitleWord> title_word;
};

// The switches. Each row: the flag, its texts when on, when off and at
// start-up, then the frames it sends, its cell and its title word. A new switch is a row
// here, its routine below and its row in the start-up table (settings.cpp).
inline constexpr Switch kPttSwitch{
    PttOn,        " TX ", " RX ",  " RX ",
    cat::kOpPttOn,        cat::kOpPttOff,        screen::kPttCell,
    platform::TitleWord::kTransmitting};
inline constexpr Switch kAqsSwitch{
    AqsOn,        " ON ", " OFF ", " OFF ",
    cat::kOpAqsOn,        cat::kOpAqsOff,        screen::kAqsCell,
    std::nullopt};
inline constexpr Switch kCatSwitch{
    CatOn,        " ON ", " OFF ", " OFF ",
    cat::kOpCatOn,        cat::kOpCatOff,        screen::kCatCell,
    std::nullopt};
inline constexpr Switch kFullDuplexSwitch{
    FullDuplexOn, " ON ", " OFF",  "OFF ",
    cat::kOpFullDuplexOn, cat::kOpFullDuplexOff, screen::kFullDuplexCell,
    std::nullopt};

void TogglePtt();         // F5
void ToggleAqs();         // F8
void ToggleCat();         // F10
void ToggleFullDuplex();  // F10 in the satellite menu

// Writes the PTT cell for PttOn as TogglePtt does, and tells the title,
// sending nothing.
void ShowPtt();

}  // namespace commands
