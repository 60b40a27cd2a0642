// The PC's 16 colours as a terminal shows them: the form they are sent in
// (ColourMode), the shades a terminal may give them, the high-contrast
// choice, and the contrast of text on its background (WCAG 2.x).
//
// The screen model keeps the PC's colours as the system writes them; a
// scheme only changes the pen that a cell is sent to the terminal with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/screen_model.h"

namespace platform {

// How the terminal is given the PC's 16 colours, as the host found it able.
enum class ColourMode {
  kSixteen,  // SGR 30-37, 90-97, 40-47: the terminal's own shades of them
  k256,      // SGR 38;5 / 48;5: the nearest of the 256-colour palette's 16-255
  kRgb,      // SGR 38;2 / 48;2: the PC's own VGA text palette
};

// The PC's colours as its VGA text mode showed them, 0xRRGGBB by number.
inline constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The channels of a 0xRRGGBB colour, 0-255 each.
constexpr int Red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
constexpr int Green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
constexpr int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// xterm's own shades of the 16 colours (its default resources), by the
// PC's numbers: what a terminal shows where its palette is left alone.
inline constexpr std::array<uint32_t, 16> kXtermPalette = {
    0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD, 0xCDCD00, 0xE5E5E5,
    0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The terminal's palette entry (0-7 black, red, green, yellow, blue,
// magenta, cyan, white; 8-15 their bright forms) that SGR gives PC colour
// `colour` as text; a background takes `colour & 7`'s.
constexpr int TerminalIndex(uint8_t colour) {
  constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiColour[colour & 0x07] + ((colour & 0x08) != 0 ? 8 : 0);
}

// The colour of index 16-255 in the 256-colour palette of xterm and its
// kin: a 6 x 6 x 6 cube (16-231), then 24 greys (232-255).
uint32_t PaletteColour(int index);
// The index 16-255 nearest PC colour `colour`'s VGA shade (Euclidean RGB).
uint8_t Nearest256(uint8_t colour);

// The choice of colours: the PC's own look, or one whose every text on its
// background reads at 4.5 : 1 or more in each colour form.
enum class ColourScheme { kPc, kHighContrast };
// By its name on the command line and in the environment: "pc",
// "high-contrast".
std::optional<ColourScheme> ColourSchemeNamed(std::string_view name);

// The colours a cell is sent with. High contrast keeps the blue and black
// texts on light grey, which read well already, and puts the others on
// black, each in its own hue (yellow, light red); a cell drawn apart (TX)
// is yellow on red, apart from the yellow of ON and OPEN. The pair is in
// the PC's numbers; the terminal's own colours (kDefaultForeground,
// kDefaultBackground) are never changed.
struct Pen {
  uint8_t foreground = kDefaultForeground;
  uint8_t background = kDefaultBackground;
  friend bool operator==(const Pen&, const Pen&) = default;
};
Pen SchemePen(ColourScheme scheme, Pen pen, bool apart);

// The shade a terminal shows PC colour `colour` in: the 24-bit form's VGA
// shade, the 256-colour form's nearest index, or the 16-colour form's
// palette entry in `sixteen` (kVgaPalette where the program set it or on
// the Linux console, kXtermPalette otherwise).
uint32_t ShownRgb(ColourMode mode, const std::array<uint32_t, 16>& sixteen, uint8_t colour,
                  bool foreground);

// WCAG 2.x contrast ratio of two colours, 1 to 21.
double ContrastRatio(uint32_t a, uint32_t b);

}  // namespace platform
