// The one screen: its fixed frame, drawn once, and the table of every place
// that is written afterwards.
#pragma once

#include <array>

#include "texts/text.h"

namespace screen {

struct ScreenCell {
  int column;  // where the cursor is placed before writing
  int row;
  int width;   // columns written (the widest text)
};

inline constexpr ScreenCell kCatCell{3, 6, 5};
inline constexpr ScreenCell kPttCell{10, 6, 4};
inline constexpr ScreenCell kCtcssModeCell{17, 6, 7};   // "Enc/Dec" or "  Enc  "
inline constexpr ScreenCell kCtcssCell{19, 6, 5};       // " OFF " or " Enc "
inline constexpr ScreenCell kAqsCell{27, 6, 5};
inline constexpr ScreenCell kSquelchCell{56, 6, 6};
inline constexpr ScreenCell kUtcTimeCell{67, 6, 8};
inline constexpr ScreenCell kFrequencyCell{3, 10, 9};
inline constexpr ScreenCell kModeCell{15, 10, 4};
inline constexpr ScreenCell kOffsetCell{31, 10, 3};
inline constexpr ScreenCell kFullDuplexCell{43, 10, 4};
inline constexpr ScreenCell kSMeterCell{54, 10, 8};
inline constexpr ScreenCell kLocalTimeCell{67, 10, 8};
inline constexpr ScreenCell kSatRxFrequencyCell{26, 12, 9};
inline constexpr ScreenCell kSatRxModeCell{58, 12, 4};
inline constexpr ScreenCell kSatTxFrequencyCell{26, 14, 9};
inline constexpr ScreenCell kSatTxModeCell{58, 14, 4};
inline constexpr ScreenCell kSMeterBar{2, 16, 76};
// The COMM PORT cell between its lines: the frame's "1" in column 72, the
// lost line's LOST in columns 70 to 73, or a silent radio's NO ANSWER in all
// eleven.
inline constexpr ScreenCell kCommPortCell{67, 14, 11};

// The top row of the message area inside the frame (rows 16 to 20).
inline constexpr int kMessageTopRow = 16;

inline constexpr int kFrameRows = 25;

// The frame, row by row, in code page 437.
extern const std::array<texts::Text, kFrameRows> kFrame;

// Clears the screen and draws the frame; leaves blue on light grey set.
void DrawScreen();

}  // namespace screen
