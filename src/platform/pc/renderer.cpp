#include "platform/pc/renderer.h"

#include <algorithm>

#include "platform/pc/cp437.h"

namespace platform {

namespace {

int ForegroundParameter(uint8_t colour) {
  const int index = TerminalIndex(colour);
  return index < 8 ? 30 + index : 90 + index - 8;  // the bright colours 8-15
}

int BackgroundParameter(uint8_t colour) { return 40 + TerminalIndex(colour & 0x07); }

// SGR 39 and 49: the terminal's own colours, in every mode.
constexpr int kDefaultForegroundParameter = 39;
constexpr int kDefaultBackgroundParameter = 49;
// SGR 38 and 48 take an extended colour: 5 and an index, or 2 and R;G;B.
constexpr int kExtendedForeground = 38;
constexpr int kExtendedBackground = 48;
constexpr int kIndexedForm = 5;
constexpr int kRgbForm = 2;

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (length > 0) out.push_back(digits[--length]);
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The ASCII stand-in for a character outside ASCII.
char AsciiStandIn(char32_t code_point) {
  switch (code_point) {
    case 0x2550:  // double horizontal
      return '=';
    case 0x2500:  // single horizontal
      return '-';
    case 0x2502:  // single and double vertical
    case 0x2551:
      return '|';
    default:
      // Code page 437 has nothing else in the box-drawing block but corners,
      // tees and crossings.
      return code_point >= 0x2500 && code_point <= 0x257F ? '+' : '?';
  }
}

constexpr Cell kBlank{};  // a blank in the terminal's own colours

}  // namespace

Cell AsShown(Cell cell) {
  if (cell.character == ' ' && cell.foreground == kWhite && cell.background == kBlack) {
    cell.foreground = kDefaultForeground;
    cell.background = kDefaultBackground;
  }
  return cell;
}

namespace {

// Whether every cell of the model is a blank in the terminal's own colours,
// as after the end's clear.
bool AllBlank(const ScreenModel& model) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (AsShown(model.At(column, row)) != kBlank) return false;
    }
  }
  return true;
}

}  // namespace

std::string GlyphBytes(uint8_t character, Charset charset) {
  std::string out;
  const char32_t code_point = kCp437ToUnicode[character];
  if (code_point < 0x20 || code_point == 0x7F) {
    out.push_back('?');  // a control byte must never reach the terminal
  } else if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (charset == Charset::kUtf8) {
    AppendUtf8(out, code_point);
  } else {
    out.push_back(AsciiStandIn(code_point));
  }
  return out;
}

Renderer::Renderer(Charset charset, ColourMode colours, ColourScheme scheme, bool rewrite_written_cells)
    : charset_(charset), colours_(colours), scheme_(scheme), rewrite_written_cells_(rewrite_written_cells) {}

std::string Renderer::Update(ScreenModel& model) { return Render(model, false); }

std::string Renderer::UpdatePlacingCursor(ScreenModel& model) { return Render(model, true); }

void Renderer::SetTerminalSize(int columns, int rows) {
  const bool fits = columns >= kLeastColumns && rows >= kLeastRows;
  const int hidden = fits && rows < kScreenRows ? kScreenRows - rows : 0;
  if (fits != fits_ || hidden != hidden_rows_ || (!fits && (columns != terminal_columns_ ||
                                                           rows != terminal_rows_))) {
    terminal_known_ = false;
  }
  terminal_columns_ = columns;
  terminal_rows_ = rows;
  fits_ = fits;
  hidden_rows_ = hidden;
}

std::string Renderer::Park() {
  std::string out;
  cursor_known_ = false;
  const int below = kScreenRows - hidden_rows_ + 1;
  MoveTo(out, 1, fits_ ? std::min(below, terminal_rows_) : std::max(terminal_rows_, 1));
  terminal_known_ = false;
  return out;
}

void Renderer::ShowTooSmall(std::string& out) {
  Reset(out);
  out += "\x1b[?25l";  // DECTCEM reset: the cursor would stand in the text
  visibility_known_ = true;
  cursor_visible_ = false;
  const int width = std::max(terminal_columns_, 1);
  const std::string_view text = kTooSmallText.substr(0, static_cast<size_t>(width));
  const int column = (width - static_cast<int>(text.size())) / 2 + 1;
  MoveTo(out, column, (std::max(terminal_rows_, 1) + 1) / 2);
  out += text;
  cursor_known_ = false;
}

std::string Renderer::Render(ScreenModel& model, bool place_cursor) {
  std::string out;
  std::bitset<kScreenRows> rows = model.TakeDirtyRows();
  const auto written = model.TakeWrittenCells();
  if (!fits_) {
    // Only the model is kept until the terminal is large enough again,
    // which repaints it whole.
    if (!terminal_known_) ShowTooSmall(out);
    const int bells = model.TakeBells() + extra_bells_;
    extra_bells_ = 0;
    out.append(static_cast<size_t>(bells), '\a');
    return out;
  }
  if (!terminal_known_) {
    Reset(out);
    rows.set();
  } else if (rows.all() && AllBlank(model)) {
    // A screen cleared whole in the console's colours is cleared as the
    // terminal clears, in its own colours, rather than blank by blank; the
    // cursor's visibility is as it was.
    const bool visibility_known = visibility_known_;
    Reset(out);
    visibility_known_ = visibility_known;
  }

  const bool visible = model.CursorVisible();
  if (!visible && (!visibility_known_ || cursor_visible_)) {
    out += "\x1b[?25l";  // DECTCEM reset: hide the cursor
    visibility_known_ = true;
    cursor_visible_ = false;
  }

  for (int row = hidden_rows_ + 1; row <= kScreenRows; ++row) {
    if (!rows.test(row - 1)) continue;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = AsShown(model.At(column, row));
      Cell& shown = shadow_[row - 1][column - 1];
      if (cell == shown &&
          !(rewrite_written_cells_ && written.test((row - 1) * kScreenColumns + column - 1))) {
        continue;
      }
      MoveTo(out, column, TerminalRow(row));
      SetPen(out, SchemePen(scheme_, Pen{cell.foreground, cell.background}, cell.apart));
      out += GlyphBytes(cell.character, charset_);
      shown = cell;
      if (column < kScreenColumns) {
        cursor_column_ = column + 1;
      } else {
        // The terminal now holds a pending wrap: the next character would
        // go to the next row, and on the last row scroll the screen. Only a
        // CUP puts the cursor anywhere definite again.
        cursor_known_ = false;
      }
    }
  }

  // A cursor on the row that is not shown stands on the first row shown.
  const int cursor_row = std::max(TerminalRow(model.CursorRow()), 1);
  if (visible) {
    MoveTo(out, model.CursorColumn(), cursor_row);
    if (!visibility_known_ || !cursor_visible_) {
      out += "\x1b[?25h";  // DECTCEM set: show the cursor
      visibility_known_ = true;
      cursor_visible_ = true;
    }
  } else if (!cursor_known_ || place_cursor) {
    // Never leave a pending wrap behind, whatever comes after this flush.
    MoveTo(out, model.CursorColumn(), cursor_row);
  }

  const int bells = model.TakeBells() + extra_bells_;
  extra_bells_ = 0;
  out.append(static_cast<size_t>(bells), '\a');
  return out;
}

void Renderer::Reset(std::string& out) {
  // SGR 0, then CUP to the home position and ED 2 (erase the whole display),
  // which erases in the default colours just set.
  out += "\x1b[0m\x1b[H\x1b[2J";
  for (auto& row : shadow_) row.fill(kBlank);
  terminal_known_ = true;
  cursor_known_ = true;
  cursor_column_ = 1;
  cursor_row_ = 1;
  pen_known_ = true;
  pen_ = Pen{};
  visibility_known_ = false;
}

void Renderer::MoveTo(std::string& out, int column, int row) {
  if (cursor_known_ && cursor_column_ == column && cursor_row_ == row) return;
  // CUP - ECMA-48 8.3.21; the parameters default to 1.
  out += "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(out, row);
    out.push_back(';');
    AppendNumber(out, column);
  }
  out.push_back('H');
  cursor_known_ = true;
  cursor_column_ = column;
  cursor_row_ = row;
}

void Renderer::SetPen(std::string& out, Pen pen) {
  if (pen_known_ && pen == pen_) return;
  // SGR - ECMA-48 8.3.117
  out += "\x1b[";
  if (pen == Pen{}) {
    out.push_back('0');
  } else {
    bool first = true;
    if (!pen_known_ || pen.foreground != pen_.foreground) {
      AppendColour(out, pen.foreground, true);
      first = false;
    }
    if (!pen_known_ || pen.background != pen_.background) {
      if (!first) out.push_back(';');
      AppendColour(out, pen.background, false);
    }
  }
  out.push_back('m');
  pen_known_ = true;
  pen_ = pen;
}

void Renderer::AppendColour(std::string& out, uint8_t colour, bool foreground) const {
  if (colour == (foreground ? kDefaultForeground : kDefaultBackground)) {
    AppendNumber(out, foreground ? kDefaultForegroundParameter : kDefaultBackgroundParameter);
    return;
  }
  switch (colours_) {
    case ColourMode::kSixteen:
      AppendNumber(out, foreground ? ForegroundParameter(colour) : BackgroundParameter(colour));
      return;
    case ColourMode::k256:
      AppendNumber(out, foreground ? kExtendedForeground : kExtendedBackground);
      out.push_back(';');
      AppendNumber(out, kIndexedForm);
      out.push_back(';');
      AppendNumber(out, Nearest256(colour));
      return;
    case ColourMode::kRgb: {
      const uint32_t rgb = kVgaPalette[colour & 0x0F];
      AppendNumber(out, foreground ? kExtendedForeground : kExtendedBackground);
      for (const int part : {kRgbForm, Red(rgb), Green(rgb), Blue(rgb)}) {
        out.push_back(';');
        AppendNumber(out, part);
      }
      return;
    }
  }
}

}  // namespace platform
