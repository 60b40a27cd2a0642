// A real number as fixed-point text: what std::to_chars writes with
// chars_format::fixed and `decimals` places, the same characters and the same
// result. When |value| times 10^decimals fits 64 bits (every reading the
// screen shows) it is worked out with whole numbers; the library's general
// conversion would bring some hundreds of KiB of its tables and code into
// memory, resident from then on, and is left for the other values.
#pragma once

#include <charconv>

namespace platform {

std::to_chars_result ToFixedChars(char* first, char* last, double value, int decimals);

}  // namespace platform
