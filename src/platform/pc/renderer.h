// Brings a terminal up to date with the screen model, sending only what
// changed.
//
// The renderer keeps a shadow of what the terminal shows, where the
// terminal's cursor stands and which colours (the pen) it writes in. A flush
// compares the model's changed rows with the shadow and sends, for each cell
// that differs, a cursor position (CUP) only when the cell is not where the
// cursor already is, colours (SGR) only when the pen changes, and the
// character, the colours in the terminal's 16, 256 or 24-bit form as the
// host chose. Nothing else is ever sent: no alternate screen, no scrolling
// region, no line feed, so that what the program leaves on the screen stays.
//
// The model's 25 rows go to the terminal's top left when it has at least 80
// columns and 25 rows. With exactly 24 rows the model's first row, the top
// border, is left out: model rows 2-25 are terminal rows 1-24, for the cells
// and the cursor alike. A smaller terminal shows one centred line saying how
// large it must be, and gets the whole screen again once it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/colours.h"
#include "platform/pc/screen_model.h"

namespace platform {

// How the terminal takes characters: UTF-8, or ASCII with stand-ins for the
// box-drawing characters.
enum class Charset { kUtf8, kAscii };

// The smallest terminal the screen can be shown on.
inline constexpr int kLeastColumns = kScreenColumns;
inline constexpr int kLeastRows = kScreenRows - 1;

// What a terminal too small for the screen shows, centred.
inline constexpr std::string_view kTooSmallText = "SKELDAVO needs a terminal of at least 80 x 24";

// A cell as the terminal is to show it. A blank in the PC console's own
// colours, white on black (those the system gives the screen back in at the
// end), is a blank in the terminal's own colours, so that a light terminal
// stays light; a screen of nothing else is cleared as the terminal clears
// (SGR 0, ED 2).
Cell AsShown(Cell cell);

// The bytes that show code page 437 character `character` on a terminal that
// takes `charset`.
std::string GlyphBytes(uint8_t character, Charset charset);

class Renderer {
 public:
  // Each cell goes out with the pen that `scheme` gives its colours.
  // `rewrite_written_cells` is the bench's interface: the renderer then sends
  // every cell the system wrote (the model's written marks), whether or not
  // the terminal already shows it, so that the bench can compare what
  // sending only the changes saves.
  explicit Renderer(Charset charset, ColourMode colours = ColourMode::kSixteen,
                    ColourScheme scheme = ColourScheme::kPc, bool rewrite_written_cells = false);

  // The bytes that bring the terminal up to date with `model`; takes the
  // model's changed rows and bells. The shadow then holds what the terminal
  // shows once it has received these bytes.
  std::string Update(ScreenModel& model);

  // As Update(model), and the terminal's cursor ends where the model's is
  // even while it is hidden: for the last update, after which the cursor is
  // shown and lines may follow.
  std::string UpdatePlacingCursor(ScreenModel& model);

  // The bytes that put the terminal's cursor in column 1 below what the
  // screen shows (on the last row when there is no row below it), for the
  // shell that takes the terminal over. The terminal is then unknown.
  std::string Park();

  // The terminal's size, from its window size; at start it is taken to be
  // 80 x 25. A change of layout makes the terminal unknown.
  void SetTerminalSize(int columns, int rows);
  // The terminal row of a model row (0 for a row that is not shown).
  int TerminalRow(int model_row) const {
    return model_row > hidden_rows_ ? model_row - hidden_rows_ : 0;
  }

  // The terminal's contents, cursor and pen are unknown (at start, after a
  // resize): the next update resets the colours, clears the terminal and
  // paints every cell that is not a blank in the terminal's own colours.
  void Invalidate() { terminal_known_ = false; }

  // A bell to send with the next update, besides those written in the model.
  void Bell() { ++extra_bells_; }

 private:
  std::string Render(ScreenModel& model, bool place_cursor);
  void ShowTooSmall(std::string& out);
  void Reset(std::string& out);
  void MoveTo(std::string& out, int column, int row);
  void SetPen(std::string& out, Pen pen);
  void AppendColour(std::string& out, uint8_t colour, bool foreground) const;

  Charset charset_;
  ColourMode colours_;
  ColourScheme scheme_;
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> shadow_{};
  bool terminal_known_ = false;
  // The terminal's cursor; unknown after a character in column 80, where the
  // terminal holds a pending wrap.
  bool cursor_known_ = false;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  bool pen_known_ = false;
  Pen pen_;
  bool visibility_known_ = false;
  bool cursor_visible_ = true;
  int extra_bells_ = 0;
  int terminal_columns_ = kScreenColumns;
  int terminal_rows_ = kScreenRows;
  bool fits_ = true;
  int hidden_rows_ = 0;  // model rows above the terminal's first
  bool rewrite_written_cells_;
};

}  // namespace platform
