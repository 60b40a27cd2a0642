/*
 * Holds the fixed frame as 25 rows of text and paints it from top to bottom. The table and the
 * cell positions in screen.h describe one layout: a cell's row and column count from 1, the
 * table's index from 0. Moving a border or a label here therefore means moving the matching cell
 * there.
 */
#include "screen/screen.h"

#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"

namespace screen {

using texts::Cp437;

namespace {
// Blank from column 2 to column 77, the 76 columns that kSMeterBar spans.
constexpr texts::Text kMessageAreaRow =
    Cp437(u8"║                                                                            ║");
}  // namespace

// Each row is 78 characters wide. Screen row n is kFrame[n - 1]: kCatCell's row 6 is kFrame[5],
// and kMessageTopRow 16 is kFrame[15], the first of the five message rows.
const std::array<texts::Text, kFrameRows> kFrame = {
    Cp437(u8"╔═══════════╦═══════════════════════════════════════════════════════╦════════╗"),
    Cp437(u8"║ SKELDAVO  ║          FT-736R VHF/UHF Transceiver Control          ║  V1.0  ║"),
    Cp437(u8"╠══════╤════╩══╤════════╤═══════╤═══════════════════╤═════════╤═════╩════════╣"),
    Cp437(u8"║  CAT │  PTT  │  CTSS  │  AQS  │  Digital Squelch  │ Squelch │   UTC  Time  ║"),
    Cp437(u8"║──────┼───────┼────────┼───────┼───────────────────┼─────────┼──────────────╢"),
    Cp437(u8"║      │       │        │       │                   │         │              ║"),
    Cp437(u8"╠══════╧════╤══╧═══╤════╧══╤════╧═══╤═════════════╤═╧═════════╧╤═════════════╣"),
    Cp437(u8"║ FREQUENCY │ MODE │ SPLIT │ OFFSET │ FULL DUPLEX │ S - METER  │ LOCAL Time  ║"),
    Cp437(u8"║───────────┼──────┼───────┼────────┼─────────────┼────────────┼─────────────╢"),
    Cp437(u8"║           │      │       │        │             │            │             ║"),
    Cp437(u8"║═══════════╧══════╧╤══════╧════════╧══╤══════════╧════════════╧═╤═══════════╣"),
    Cp437(u8"║ SAT RX FREQUENCY  │                  │  SAT RX MODE :          │ COMM PORT ║"),
    Cp437(u8"╟───────────────────┼──────────────────┼─────────────────────────┼───────────╢"),
    Cp437(u8"║ SAT TX FREQUENCY  │                  │  SAT TX MODE :          │     1     ║"),
    Cp437(u8"╠═══════════════════╧══════════════════╧═════════════════════════╧═══════════╣"),
    kMessageAreaRow,
    kMessageAreaRow,
    kMessageAreaRow,
    kMessageAreaRow,
    kMessageAreaRow,
    Cp437(u8"╠═══════════╦═══════════╦═════════════╦══════════╦═════════════╦═════════════╣"),
    Cp437(u8"║ F2 - Freq ║ F3 - Mode ║ F4 - Offset ║ F5 - PTT ║ F6 - SMeter ║ F7 - CTCSS  ║"),
    Cp437(u8"╠═══════════╬═══════════╬═════════════╬══════════╬═════════════╬═════════════╣"),
    Cp437(u8"║ F8 - AQS  ║ F9 - Sat  ║ F10 - CAT   ║ Ins -    ║ Del - Split ║  <ESC>-Exit ║"),
    Cp437(u8"╚═══════════╩═══════════╩═════════════╩══════════╩═════════════╩═════════════╝"),
};

// Drawing again wipes what the cells showed and puts back the "1" under COMM PORT, so current
// values must then be rewritten.
void DrawScreen() {
  // No row is positioned with GotoXY, so the frame lands right only if writing starts at the top
  // left.
  platform::ClrScr();
  platform::TextColor(platform::kBlue);
  // ShowClock sets only the text colour and relies on this background still being set.
  platform::TextBackground(platform::kLightGrey);
  for (int row = 0; row < kFrameRows - 1; ++row) {
    platform::Write(kFrame[static_cast<size_t>(row)].view());
    // A row ends at column 78, short of the 80-column edge, so the cursor would not reach the next
    // line by itself.
    platform::WriteLn();
  }
  // No line end after the last row: the screen must not scroll.
  platform::Write(kFrame[kFrameRows - 1].view());
}

}  // namespace screen
