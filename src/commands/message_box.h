// The boxes that the menus and the shift entry show in the message area.
#pragma once

#include <cstdint>
#include <span>

#include "texts/text.h"

namespace commands {

// Writes each line of a box at `column`, one row after another from `top_row`,
// in the current colours.
void DrawBox(int column, int top_row, std::span<const texts::Text> lines);
// Writes `width` blanks at `column` on `rows` rows from `top_row`.
void BlankBox(int column, int top_row, int rows, uint8_t width);

}  // namespace commands
