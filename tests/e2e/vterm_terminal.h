// A terminal for tests: libvterm fed with what a program writes, read back
// cell by cell in the PC's terms (code points, PC colour numbers, 1-based
// positions). Used by the end-to-end harness and by the renderer's tests.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace e2e {

// A cell colour that is the terminal's own (SGR 39 / 49), not a PC colour.
inline constexpr int kTerminalColour = -1;
// A colour that no PC colour maps to (an RGB value or an index above 15
// that none of the PC's colours is sent as).
inline constexpr int kOtherColour = -2;

struct TerminalCell {
  char32_t character = U' ';  // an erased cell reads as a blank
  int foreground = kTerminalColour;
  int background = kTerminalColour;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

class VtermTerminal {
 public:
  VtermTerminal(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Enabled only so that an attempt to use the alternate screen is seen.
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = &VtermTerminal::OnTermProp;
    callbacks_.bell = &VtermTerminal::OnBell;
    callbacks_.sb_pushline = &VtermTerminal::OnPushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_output_set_callback(vt_, &VtermTerminal::OnOutput, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermTerminal() { vterm_free(vt_); }
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  // libvterm 0.1 garbles a UTF-8 sequence split between two writes when
  // more follows it: it is given whole sequences only, and an incomplete one
  // at the end waits for the rest.
  void Feed(std::string_view bytes) {
    std::string text = std::move(pending_utf8_) + std::string(bytes);
    pending_utf8_ = text.substr(CompleteUtf8(text));
    text.resize(text.size() - pending_utf8_.size());
    if (!text.empty()) vterm_input_write(vt_, text.data(), text.size());
  }

  // Where the terminal's answers to queries go (the program's input).
  void SetReplyHandler(std::function<void(std::string_view)> handler) {
    reply_ = std::move(handler);
  }

  // The terminal's window changed size; what it shows is kept.
  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
  }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // `column` and `row` are 1-based.
  TerminalCell Cell(int column, int row) const {
    TerminalCell result;
    VTermScreenCell cell{};
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell)) return result;
    if (cell.chars[0] != 0) result.character = cell.chars[0];
    result.foreground = PcColour(cell.fg, true);
    result.background = PcColour(cell.bg, false);
    return result;
  }

  // The characters of cells `column` to `column + width - 1` of `row`, UTF-8.
  std::string RowText(int row, int column = 1, int width = -1) const {
    if (width < 0) width = columns_ - column + 1;
    std::string text;
    for (int c = column; c < column + width && c <= columns_; ++c) {
      AppendUtf8(text, Cell(c, row).character);
    }
    return text;
  }

  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreenSeen() const { return alt_screen_seen_; }
  // Lines that scrolled off the top.
  int ScrolledLines() const { return scrolled_lines_; }
  int Bells() const { return bells_; }

  // 1-based column and row.
  std::pair<int, int> CursorPosition() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }

  // The PC colour number of a libvterm colour, in whichever form the program
  // sent it: a 16-colour SGR through the inverse of the PC-to-SGR table, a
  // 256-colour index through the indexes nearest the PC's colours, 24 bits
  // through the PC's own palette.
  static int PcColour(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return kTerminalColour;
    }
    if (VTERM_COLOR_IS_RGB(&colour)) {
      const uint32_t rgb = uint32_t{colour.rgb.red} << 16 | uint32_t{colour.rgb.green} << 8 |
                           uint32_t{colour.rgb.blue};
      for (int pc = 0; pc < 16; ++pc) {
        if (kVgaColours[static_cast<size_t>(pc)] == rgb) return pc;
      }
      return kOtherColour;
    }
    const int index = colour.indexed.idx;
    if (index > 15) {
      for (int pc = 0; pc < 16; ++pc) {
        if (kNearest256[static_cast<size_t>(pc)] == index) return pc;
      }
      return kOtherColour;
    }
    static constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    return (index & 8) + kPcOfAnsi[index & 7];
  }

  // The PC's colours as its VGA text mode showed them, and the indexes of
  // xterm's 256-colour palette nearest each (16-255, Euclidean in RGB).
  static constexpr std::array<uint32_t, 16> kVgaColours = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  static constexpr std::array<int, 16> kNearest256 = {16,  19,  34,  37,  124, 127, 130, 248,
                                                      240, 63,  83,  87,  203, 207, 227, 231};

  // How a cell's colour was sent: "default", "index N" (0-255) or "#RRGGBB".
  std::string ColourForm(int column, int row, bool foreground) const {
    VTermScreenCell cell{};
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell)) return "none";
    const VTermColor& colour = foreground ? cell.fg : cell.bg;
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return "default";
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) return "index " + std::to_string(colour.indexed.idx);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.rgb.red, colour.rgb.green,
                  colour.rgb.blue);
    return text;
  }

 private:
  // The length of `text` without an incomplete UTF-8 sequence at its end.
  static size_t CompleteUtf8(std::string_view text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      const auto byte = static_cast<unsigned char>(text[text.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? text.size() - back : text.size();
    }
    return text.size();
  }

  static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->alt_screen_seen_ = true;
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<VtermTerminal*>(user)->bells_;
    return 1;
  }
  static int OnPushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<VtermTerminal*>(user)->scrolled_lines_;
    return 1;
  }
  static void OnOutput(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<VtermTerminal*>(user);
    if (self->reply_) self->reply_(std::string_view(bytes, length));
  }

  int columns_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> reply_;
  std::string pending_utf8_;  // the start of a sequence whose rest has not come
  bool cursor_visible_ = true;
  bool alt_screen_seen_ = false;
  int scrolled_lines_ = 0;
  int bells_ = 0;
};

}  // namespace e2e
