// The PC's 80 x 25 colour text screen, held in memory.
//
// Both PCs write into this model through the console operations; LinuxPc's
// renderer then brings the terminal up to date with it, and tests read it.
// Coordinates are 1-based, as on the PC console.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Colour numbers of the text-mode palette that the system uses.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightRed = 12,
  kYellow = 14,
  kWhite = 15,
};

// The colours the terminal had when the program started: until the system
// sets a colour it writes (and clears) in these.
inline constexpr uint8_t kDefaultForeground = 16;
inline constexpr uint8_t kDefaultBackground = 8;

// The cursor shape that the video service reports at start (scan lines 6-7),
// and the bit of the start line that makes a shape invisible.
inline constexpr uint16_t kStartCursorShape = 0x0607;
inline constexpr uint16_t kCursorHiddenBit = 0x2000;

struct Cell {
  uint8_t character = ' ';  // code page 437
  uint8_t foreground = kDefaultForeground;
  uint8_t background = kDefaultBackground;
  // Drawn apart from cells of the same colours where the terminal's colours
  // allow (the high-contrast choice): not a colour of the PC's, and gone
  // when the cell is written again.
  bool apart = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  ScreenModel();

  // Console operations, as the PC console performs them.
  void ClearScreen();                // whole window, current colours; cursor to 1,1
  void GotoXY(int column, int row);  // relative to the window; ignored outside it
  void SetTextColour(uint8_t colour);
  void SetBackground(uint8_t colour);
  void LowVideo();                   // text colour 8-15 becomes 0-7
  void WriteChar(uint8_t character); // with the controls 7, 8, 10, 13
  void Write(std::string_view bytes);
  void WriteLine();                  // CR LF
  void ClearToEndOfLine();
  void SetWindow(int left, int top, int right, int bottom);
  // Sets the cells from `column` on (absolute), `width` of them, apart.
  void SetApart(int column, int row, int width);

  // Video service: cursor shape (high byte start line, low byte end line).
  uint16_t CursorShape() const { return cursor_shape_; }
  void SetCursorShape(uint16_t shape) { cursor_shape_ = shape; }
  bool CursorVisible() const { return (cursor_shape_ & kCursorHiddenBit) == 0; }

  // The cursor and the colours, to be put back as they were.
  struct WritingState {
    int column;
    int row;
    uint8_t text_colour;
    uint8_t background;
  };
  WritingState State() const { return {cursor_column_, cursor_row_, text_colour_, background_}; }
  void Restore(const WritingState& state) {
    cursor_column_ = state.column;
    cursor_row_ = state.row;
    text_colour_ = state.text_colour;
    background_ = state.background;
  }

  // State, for the renderer and for tests. Column and row are absolute.
  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  int CursorColumn() const { return cursor_column_; }
  int CursorRow() const { return cursor_row_; }
  uint8_t TextColour() const { return text_colour_; }
  uint8_t Background() const { return background_; }
  // The characters of one row from `column`, `width` long, as code page 437.
  std::string RowText(int row, int column = 1, int width = kScreenColumns) const;

  // Bells written since the last TakeBells().
  int TakeBells();
  // Rows changed since the last TakeDirtyRows().
  std::bitset<kScreenRows> TakeDirtyRows();
  // How many times the screen scrolled; the system never makes it scroll.
  long Scrolls() const { return scrolls_; }
  // Cells written since the last TakeWrittenCells(), equal or not: bit
  // (row - 1) * 80 + column - 1. Only the bench's full-rewrite renderer
  // (renderer.h) and tests read these marks.
  std::bitset<kScreenColumns * kScreenRows> TakeWrittenCells();

 private:
  void Put(uint8_t character);
  void NewLine();
  void ScrollUp();

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int cursor_column_ = 1;  // absolute
  int cursor_row_ = 1;
  uint8_t text_colour_ = kDefaultForeground;
  uint8_t background_ = kDefaultBackground;
  int window_left_ = 1, window_top_ = 1;
  int window_right_ = kScreenColumns, window_bottom_ = kScreenRows;
  uint16_t cursor_shape_ = kStartCursorShape;
  int bells_ = 0;
  long scrolls_ = 0;
  std::bitset<kScreenRows> dirty_rows_;
  std::bitset<kScreenColumns * kScreenRows> written_cells_;
};

}  // namespace platform
