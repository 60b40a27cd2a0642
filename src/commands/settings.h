// The radio's settings as the system last handed them to the line,
// program-wide. They start from built-in values and are never read back
// from the radio; while the line is lost no command changes them.
#pragma once

#include <cstdint>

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

}  // namespace commands
