/*
 * Paints and wipes rows of text by moving the console cursor; neither function puts the cursor or
 * colours back, and an empty box or a row count of zero writes nothing.
 */
#include "commands/message_box.h"

#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"

namespace commands {

void DrawBox(int column, int top_row, std::span<const texts::Text> lines) {
  int row = top_row;
  for (const texts::Text& line : lines) {
    platform::GotoXY(column, row++);
    platform::Write(line.view());
  }
}

void BlankBox(int column, int top_row, int rows, uint8_t width) {
  const texts::Text blanks = texts::Spaces(width);
  for (int row = top_row; row < top_row + rows; ++row) {
    platform::GotoXY(column, row);
    platform::Write(blanks.view());
  }
}

}  // namespace commands
