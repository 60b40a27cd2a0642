/*
 * Applies console writes to an in-memory grid of character cells and records what changed.
 * WriteChar handles four control codes itself and hands the rest to Put, which stores the cell,
 * advances the cursor and may go on through NewLine to ScrollUp. The cursor and the window bounds
 * are held as absolute 1-based positions, so array indexes subtract one. Code that changes a cell
 * also marks its row dirty, and the Take functions return such records and clear them.
 */
#include "platform/pc/screen_model.h"

#include <algorithm>

namespace platform {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

// Every row starts dirty, so the first TakeDirtyRows() reports the whole screen even if nothing
// was written.
ScreenModel::ScreenModel() { dirty_rows_.set(); }

void ScreenModel::ClearScreen() {
  for (int row = window_top_; row <= window_bottom_; ++row) {
    for (int column = window_left_; column <= window_right_; ++column) {
      cells_[row - 1][column - 1] = Cell{' ', text_colour_, background_};
    }
    dirty_rows_.set(row - 1);
  }
  cursor_column_ = window_left_;
  cursor_row_ = window_top_;
}

void ScreenModel::GotoXY(int column, int row) {
  // In a window whose left edge is 10, column 3 becomes absolute column 12.
  const int absolute_column = window_left_ + column - 1;
  const int absolute_row = window_top_ + row - 1;
  if (column < 1 || row < 1 || absolute_column > window_right_ || absolute_row > window_bottom_) {
    return;  // the PC console ignores a position outside the window
  }
  cursor_column_ = absolute_column;
  cursor_row_ = absolute_row;
}

// The mask keeps 0 to 15, so kDefaultForeground (16) would turn into 0 here; Restore can bring it
// back.
void ScreenModel::SetTextColour(uint8_t colour) { text_colour_ = colour & 0x0F; }

void ScreenModel::SetBackground(uint8_t colour) { background_ = colour & 0x07; }

void ScreenModel::LowVideo() {
  // The default foreground is 16, and masking it would give 0, black, so it is left alone; light
  // red, 12, becomes 4.
  if (text_colour_ != kDefaultForeground) text_colour_ &= 0x07;
}

void ScreenModel::WriteChar(uint8_t character) {
  switch (character) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursor_column_ > window_left_) --cursor_column_;
      return;
    case kCarriageReturn:
      cursor_column_ = window_left_;
      return;
    case kLineFeed:
      NewLine();
      return;
    default:
      Put(character);
  }
}

void ScreenModel::Write(std::string_view bytes) {
  for (char c : bytes) WriteChar(static_cast<uint8_t>(c));
}

void ScreenModel::WriteLine() {
  WriteChar(kCarriageReturn);
  WriteChar(kLineFeed);
}

void ScreenModel::ClearToEndOfLine() {
  for (int column = cursor_column_; column <= window_right_; ++column) {
    cells_[cursor_row_ - 1][column - 1] = Cell{' ', text_colour_, background_};
  }
  dirty_rows_.set(cursor_row_ - 1);
}

void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  window_left_ = left;
  window_top_ = top;
  window_right_ = right;
  window_bottom_ = bottom;
  cursor_column_ = left;
  cursor_row_ = top;
}

void ScreenModel::SetApart(int column, int row, int width) {
  if (row < 1 || row > kScreenRows) return;
  // Clips to the screen: column -1 with width 4 marks only columns 1 and 2.
  for (int c = std::max(column, 1); c < column + width && c <= kScreenColumns; ++c) {
    cells_[row - 1][c - 1].apart = true;
  }
  dirty_rows_.set(row - 1);
}

std::string ScreenModel::RowText(int row, int column, int width) const {
  std::string text;
  for (int c = column; c < column + width && c <= kScreenColumns; ++c) {
    text.push_back(static_cast<char>(At(c, row).character));
  }
  return text;
}

int ScreenModel::TakeBells() {
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

std::bitset<kScreenColumns * kScreenRows> ScreenModel::TakeWrittenCells() {
  const auto cells = written_cells_;
  written_cells_.reset();
  return cells;
}

std::bitset<kScreenRows> ScreenModel::TakeDirtyRows() {
  const auto rows = dirty_rows_;
  dirty_rows_.reset();
  return rows;
}

void ScreenModel::Put(uint8_t character) {
  cells_[cursor_row_ - 1][cursor_column_ - 1] = Cell{character, text_colour_, background_};
  dirty_rows_.set(cursor_row_ - 1);
  written_cells_.set(static_cast<size_t>((cursor_row_ - 1) * kScreenColumns + cursor_column_ - 1));
  // The wrap happens at once, not at the next character, so filling the window's bottom right cell
  // scrolls it.
  if (cursor_column_ < window_right_) {
    ++cursor_column_;
  } else {
    cursor_column_ = window_left_;
    NewLine();
  }
}

void ScreenModel::NewLine() {
  if (cursor_row_ < window_bottom_) {
    ++cursor_row_;
  } else {
    ScrollUp();
  }
}

void ScreenModel::ScrollUp() {
  ++scrolls_;
  // Goes from the top down so that each row is copied before it is overwritten; index row is the
  // row below, since the array counts from 0. Whole cells move, apart flag included.
  for (int row = window_top_; row < window_bottom_; ++row) {
    for (int column = window_left_; column <= window_right_; ++column) {
      cells_[row - 1][column - 1] = cells_[row][column - 1];
    }
    dirty_rows_.set(row - 1);
  }
  for (int column = window_left_; column <= window_right_; ++column) {
    cells_[window_bottom_ - 1][column - 1] = Cell{' ', text_colour_, background_};
  }
  dirty_rows_.set(window_bottom_ - 1);
}

}  // namespace platform
