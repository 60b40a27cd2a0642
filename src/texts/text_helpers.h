// Numbers to text and back, and short texts made or changed. Pure functions.
#pragma once

#include <cstdint>

#include "texts/text.h"

namespace texts {

// The shortest decimal text of a value: rounded once, at the tenth decimal
// or at the eleventh significant digit, whichever comes first; no trailing
// zeros after the point, no trailing point, no leading blanks.
Text FormatReal(double value);
// The text FormatReal gives.
Text RealToStr(double value);
// The value a text spells when the whole text is one decimal number (leading
// blanks, an optional sign, digits, optionally a point and digits, optionally
// an exponent); 0 for any other text.
double StrToReal(const Text& text);
// `count` blanks.
Text Spaces(uint8_t count);
// The text with a to z made capital; every other code unchanged.
Text UpperStr(const Text& text);
// `count` copies of `character`.
Text CharStr(uint8_t character, uint8_t count);

}  // namespace texts
