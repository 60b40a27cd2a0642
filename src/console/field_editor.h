// The one line editor: a text in a field of fixed width, insert-only editing.
#pragma once

#include <cstdint>

#include "texts/text.h"

namespace console {

// Shows `text` in the field of `width` columns at `column`, `row` and lets the
// operator edit it. Only printable characters in `allowed` can be typed; a
// key in `terminators` (compared upper-cased) ends the edit and is stored,
// upper-cased, in `last_key`. The first character typed replaces the whole
// text; any other key first makes the edit one in place. May write one blank
// in the column after the field.
texts::Text EditField(int16_t column, int16_t row, int16_t width, texts::Text text, texts::CharSet allowed,
               texts::CharSet terminators, uint8_t& last_key);

}  // namespace console
