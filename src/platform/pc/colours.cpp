/*
 * Works out which colours a terminal really shows and how readable they are together. The sixteen
 * PC colours are matched at compile time to their closest entries among indexes 16-255, so a
 * lookup at run time is one table read. A scheme may first swap a pen for a clearer one. The RGB
 * value shown under a colour mode can then be fed to the contrast calculation.
 */
#include "platform/pc/colours.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kLastIndex = 255;

// Needs an index from 16 to 255, since a lower one would index the levels with a negative number.
// Index 110 is cube 94, giving levels 2, 3 and 4, so 0x87AFD7. Greys run from 8 at index 232 to
// 238 at 255.
constexpr uint32_t CubeOrGrey(int index) {
  constexpr int kCubeLevels[] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  if (index >= kGreyStart) {
    const auto level = static_cast<uint32_t>(8 + 10 * (index - kGreyStart));
    return level << 16 | level << 8 | level;
  }
  const int cube = index - kCubeStart;
  return static_cast<uint32_t>(kCubeLevels[cube / 36]) << 16 |
         static_cast<uint32_t>(kCubeLevels[cube / 6 % 6]) << 8 |
         static_cast<uint32_t>(kCubeLevels[cube % 6]);
}

// Indexes 0-15 are left out: they are the very colours whose shades vary
// from terminal to terminal.
constexpr uint8_t NearestIndex(uint32_t rgb) {
  int best = kCubeStart;
  int best_distance = -1;
  for (int index = kCubeStart; index <= kLastIndex; ++index) {
    const uint32_t candidate = CubeOrGrey(index);
    const int red = Red(candidate) - Red(rgb);
    const int green = Green(candidate) - Green(rgb);
    const int blue = Blue(candidate) - Blue(rgb);
    const int distance = red * red + green * green + blue * blue;
    // Strictly less, so on a tie the lower index stays and a cube entry beats an equal grey.
    if (best_distance < 0 || distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

constexpr std::array<uint8_t, 16> kNearest256 = [] {
  std::array<uint8_t, 16> nearest{};
  for (size_t colour = 0; colour < nearest.size(); ++colour) nearest[colour] = NearestIndex(kVgaPalette[colour]);
  return nearest;
}();

// The high-contrast pens: what each pair the screen writes becomes. A pair
// not named here reads well as it is (blue or black on light grey, light
// grey on black).
struct PenMove {
  Pen from;
  bool apart;
  Pen to;
};
constexpr PenMove kHighContrast[] = {
    {{kYellow, kLightGrey}, false, {kYellow, kBlack}},    // ON, OPEN, the open S-meter, the boxes
    {{kYellow, kLightGrey}, true, {kYellow, kRed}},       // TX
    {{kRed, kLightGrey}, false, {kLightRed, kBlack}},     // LOST, NO ANSWER, the F1 text
    {{kRed, kLightGrey}, true, {kLightRed, kBlack}},
};

// Undoes the sRGB curve for a channel of 0-255; channels up to 10 fall on its straight part.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(uint32_t rgb) {
  return 0.2126 * Linear(Red(rgb)) + 0.7152 * Linear(Green(rgb)) + 0.0722 * Linear(Blue(rgb));
}

}  // namespace

uint32_t PaletteColour(int index) { return CubeOrGrey(index); }

uint8_t Nearest256(uint8_t colour) { return kNearest256[colour & 0x0F]; }

std::optional<ColourScheme> ColourSchemeNamed(std::string_view name) {
  if (name == "pc") return ColourScheme::kPc;
  if (name == "high-contrast") return ColourScheme::kHighContrast;
  return std::nullopt;
}

// Both the pen and `apart` must match an entry; otherwise the pen comes back unchanged.
Pen SchemePen(ColourScheme scheme, Pen pen, bool apart) {
  if (scheme == ColourScheme::kPc) return pen;
  for (const PenMove& move : kHighContrast) {
    if (move.from == pen && move.apart == apart) return move.to;
  }
  return pen;
}

uint32_t ShownRgb(ColourMode mode, const std::array<uint32_t, 16>& sixteen, uint8_t colour,
                  bool foreground) {
  // A background keeps only three bits, so colour 12 is shown as 4 there.
  const uint8_t shown = foreground ? static_cast<uint8_t>(colour & 0x0F) : static_cast<uint8_t>(colour & 0x07);
  switch (mode) {
    case ColourMode::kRgb:
      return kVgaPalette[shown];
    case ColourMode::k256:
      return PaletteColour(Nearest256(shown));
    case ColourMode::kSixteen:
      break;
  }
  return sixteen[shown];
}

// The order of the arguments does not matter: equal colours give 1, black and white 21.
double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace platform
