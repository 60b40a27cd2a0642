// The LOCAL Time and UTC Time cells.
#pragma once

#include <cstdint>

namespace shell {

// Reads the system time once and writes both clocks, black on light grey.
void ShowClock();
// Writes "0" when `value` is below 10; returns `value`.
uint16_t LeadingZero(uint16_t value);

}  // namespace shell
