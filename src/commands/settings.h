// The radio's settings as the system last handed them to the line,
// program-wide, and the values and texts they start from. They are never
// read back from the radio; while the line is lost no command changes them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "screen/screen.h"
#include "texts/text.h"

namespace commands {

extern double Frequency;       // MHz, main operating frequency
extern uint8_t Mode;           // mode code
extern uint8_t Offset;         // repeater-shift code
extern double SatTxFrequency;  // MHz
extern double SatRxFrequency;  // MHz
extern uint8_t SatTxMode;
extern uint8_t SatRxMode;
extern bool CatOn;
extern bool PttOn;
extern bool AqsOn;
extern bool FullDuplexOn;
extern bool CtcssOn;
// The key last read by the dispatch phase, a menu or the shift entry.
extern uint8_t Key;

// One setting at start-up: its start-up value, and the text that start-up
// writes for it, once the screen is drawn, at its cell.
struct StartUpRow {
  std::function<void()> give_start_value;
  std::function<texts::Text()> start_text;  // for the value just given
  screen::ScreenCell cell;
};

// Every radio setting that the screen shows, in the order start-up writes
// them.
extern const std::span<const StartUpRow> kStartUp;

}  // namespace commands
