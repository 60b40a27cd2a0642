// The CTCSS and satellite menus, run from the main loop.
#include <gtest/gtest.h>

#include "commands/script_case.h"
#include "commands/settings.h"
#include "texts/text.h"

namespace commands_test {
namespace {

// A full bar fills columns 2 to 77 of row 16, which makes 76 characters.
const std::string kBar(76, '\xCD');

class MenuTest : public testing::TestWithParam<ScriptCase> {};

// With a full S-meter bar on row 16 to see what the blanking leaves.
TEST_P(MenuTest, SendsAndShows) {
  fake::FakePc pc;
  // A reading of 255 draws the bar at full length. Other frames get no answer.
  pc.Respond([](const Bytes& frame) { return frame[4] == 0xF7 ? Bytes{255} : Bytes{}; });
  RunScript(pc, GetParam());
  // After the first menu, before the next pass: the box blanked, the ends
  // of the bar still there.
  const bool ctcss = GetParam().keys.substr(0, 1) == kF7;
  // Both menus blank 70 columns, 6 to 75 for CTCSS and 8 to 77 for the satellite. Of the old bar,
  // columns 2 to 5, 76 and 77 remain in the first case, and columns 2 to 7 in the second.
  const int from = ctcss ? 6 : 8;
  const int to = ctcss ? 75 : 77;
  // Screen 0 was kept at the poll after start-up and screen 1 at the next squelch poll, once the
  // first menu had closed. It is taken before the S-meter poll of that pass, which would draw the
  // bar again and hide the blanking.
  const platform::ScreenModel& after = pc.ScreensAtSquelchPolls().at(1);
  for (int row = 16; row <= 20; ++row) {
    for (int column = 2; column <= 77; ++column) {
      const bool bar = row == 16 && (column < from || column > to);
      EXPECT_EQ(after.At(column, row).character, bar ? 0xCD : ' ') << column << "," << row;
    }
  }
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(16, 2, 76), kBar) << "the idle pass redraws it";
}

// The toggle has a state of its own, which F4 alone changes. Encode only sends the same 0x4A as
// switching on, so the frames after a later F4 show which state the toggle was in: 0x4A if it was
// off, 0x8A if it was on. The texts overlap too: Enc/Dec fills columns 17 to 23, and the toggle
// writes five characters from column 19, which leaves the first two and reads "En Enc ". In the
// last case F10 is taken by the menu, so the CAT cell still says OFF.
INSTANTIATE_TEST_SUITE_P(
    Ctcss, MenuTest,
    testing::Values(
        ScriptCase{"ToggleOn", kF7 + kF4, {Op(0x4A), kCatOff}, {{19, 6, " Enc ", 1}}},
        ScriptCase{"ToggleOff",
                   kF7 + kF4 + kF7 + kF4,
                   {Op(0x4A), Op(0x8A), kCatOff},
                   {{19, 6, " OFF ", 1}}},
        ScriptCase{"EncodeDecode", kF7 + kF2, {Op(0x0A), kCatOff}, {{17, 6, "Enc/Dec", 1}}},
        ScriptCase{"ToggleAfterEncodeDecode",
                   kF7 + kF2 + kF7 + kF4,
                   {Op(0x0A), Op(0x4A), kCatOff},
                   {{17, 6, "En Enc "}}},
        ScriptCase{"EncodeOnly", kF7 + kF3, {Op(0x4A), kCatOff}, {{17, 6, "  Enc  ", 1}}},
        // Encode only leaves the toggle's state: the next toggle still turns it on.
        ScriptCase{"EncodeOnlyThenToggle",
                   kF7 + kF3 + kF7 + kF4,
                   {Op(0x4A), Op(0x4A), kCatOff},
                   {{17, 6, "   Enc "}}},
        ScriptCase{"ToggleEncodeOnlyToggle",
                   kF7 + kF4 + kF7 + kF3 + kF7 + kF4,
                   {Op(0x4A), Op(0x4A), Op(0x8A), kCatOff},
                   {{17, 6, "   OFF "}}},
        ScriptCase{"ToneCode", kF7 + kF5, {kCatOff}, {{17, 6, "   OFF  "}}},
        ScriptCase{"Esc", kF7 + kEsc, {kCatOff}, {{17, 6, "   OFF  "}}},
        ScriptCase{"OtherKey",
                   kF7 + "x" + kF7 + kF6 + kF7 + kF10,
                   {kCatOff},
                   {{17, 6, "   OFF  "}, {3, 6, " OFF "}}}),
    CaseName);

// The last byte tells the four entries apart: 0x2E and 0x1E for the transmit and receive
// frequency, 0x27 and 0x17 for the modes. The menu opens with 145.91 to transmit and 435.91 to
// receive, so Enter at once on the receive side sends 43 59 10 00. In the last case each F9 that
// opens the menu is followed by a key it does not offer, a second F9 among them.
INSTANTIATE_TEST_SUITE_P(
    Satellite, MenuTest,
    testing::Values(
        ScriptCase{"FullDuplex", kF9 + kF10, {Op(0x0E), kCatOff}, {{43, 10, " ON ", 14}}},
        ScriptCase{"TxFrequency",
                   kF9 + kF2 + "435.91" + kEnter,
                   {{0x43, 0x59, 0x10, 0x00, 0x2E}, kCatOff},
                   {{26, 14, "435.91000", 1}}},
        ScriptCase{"TxFrequencyEsc", kF9 + kF2 + "146" + kEsc, {kCatOff}, {{26, 14, "145.91000 "}}},
        ScriptCase{"RxFrequency",
                   kF9 + kF4 + "145.91" + kEnter,
                   {{0x14, 0x59, 0x10, 0x00, 0x1E}, kCatOff},
                   {{26, 12, "145.91000"}}},
        ScriptCase{"RxFrequencyUnchanged",
                   kF9 + kF4 + kEnter,
                   {{0x43, 0x59, 0x10, 0x00, 0x1E}, kCatOff},
                   {{26, 12, "435.91000"}}},
        ScriptCase{"TxMode",
                   kF9 + kF3 + "usb" + kEnter,
                   {{0x01, 0, 0, 0, 0x27}, kCatOff},
                   {{58, 14, "USB "}}},
        ScriptCase{"RxMode",
                   kF9 + kF5 + "lsb" + kEnter,
                   {{0x00, 0, 0, 0, 0x17}, kCatOff},
                   {{58, 12, "LSB "}}},
        ScriptCase{"Esc", kF9 + kEsc, {kCatOff}, {{43, 10, "OFF "}}},
        ScriptCase{"OtherKeys", kF9 + kF6 + kF9 + kF9 + kF9 + "x", {kCatOff}, {}}),
    CaseName);

TEST(Menus, TheBoxesAndTheirColours) {
  const texts::Text ctcss[] = {
      texts::Cp437(u8"╔═════════════════╤═════════════╤═══════════════╤═════════════════╗"),
      texts::Cp437(u8"║       F2        │     F3      │      F4       │        F5       ║"),
      texts::Cp437(u8"╟─────────────────┼─────────────┼───────────────┼─────────────────╢"),
      texts::Cp437(u8"║ Encode - Decode │ Encode Only │ Toggle On/Off │ Enter Tone Code ║"),
      texts::Cp437(u8"╚═════════════════╧═════════════╧═══════════════╧═════════════════╝")};
  const texts::Text satellite[] = {
      texts::Cp437(u8"╔════════════════════╦══════════════╗"),
      texts::Cp437(u8"║ F2 - Tx Frequency  ║ F3 - Tx Mode ║   ╔════════════════════╗"),
      texts::Cp437(u8"╠════════════════════╬══════════════╣   ║  F10 - Full Duplex ║"),
      texts::Cp437(u8"║ F4 - Rx Frequency  ║ F5 - Rx Mode ║   ╚════════════════════╝"),
      texts::Cp437(u8"╚════════════════════╩══════════════╝")};
  // The lines point into the arrays above, which outlive the loop.
  struct Menu {
    std::string key;
    const texts::Text* lines;
    int column;
    uint8_t colour;
  };
  for (const Menu& menu :
       {Menu{kF7, ctcss, 6, platform::kBlue}, Menu{kF9, satellite, 8, platform::kYellow}}) {
    fake::FakePc pc;
    int checked = 0;
    pc.WhenKeyRead([&](uint8_t code) {
      // Esc is pressed once, while the menu is open, so at this read the whole box must be on the
      // screen. The main loop's reads of F7 or F9 come before it is drawn.
      if (code != 27) return;  // the key the menu reads
      ++checked;
      for (int row = 16; row <= 20; ++row) {
        const texts::Text& line = menu.lines[row - 16];
        // The satellite rows differ in length because the Full Duplex box stands beside rows 17 to
        // 19 only, so each row is compared over its own width.
        const int width = static_cast<int>(line.size());
        EXPECT_EQ(pc.Row(row, menu.column, width), line.str()) << row;
        for (int column = menu.column; column < menu.column + width; ++column) {
          EXPECT_EQ(pc.Screen().At(column, row).foreground, menu.colour) << column << "," << row;
        }
      }
    });
    pc.PressKeys(menu.key + kEsc);
    fake::RunProgram(pc);
    // Proves that the comparisons in the hook ran, and ran once.
    EXPECT_EQ(checked, 1);
  }
}

// The satellite box stays on the screen while the chosen entry runs.
TEST(Menus, SatelliteBoxStaysWhileTheEntryRuns) {
  fake::FakePc pc;
  const std::string top = texts::Cp437(u8"╔════════════════════╦══════════════╗").str();
  std::vector<std::string> seen;  // row 16 at each key of the entry, and at its frame
  pc.WhenKeyRead([&](uint8_t) {
    // The start-up cursor shape is in force while an entry is open, so the keys read by the main
    // loop and the menu are left out.
    if (pc.Screen().CursorShape() == platform::kStartCursorShape) seen.push_back(pc.Row(16, 8, 37));
  });
  pc.Respond([&](const Bytes& frame) {
    if (frame[4] == 0x1E) seen.push_back(pc.Row(16, 8, 37));
    return Bytes{};
  });
  pc.PressKeys(kF9 + kF4 + "4" + kEnter + "435.92" + kEnter);  // 4 MHz is refused
  fake::RunProgram(pc);
  // Ten looks: the 4 and its Enter, the six characters of 435.92 and its Enter make nine key
  // reads, and the 0x1E frame is the tenth.
  EXPECT_EQ(seen, std::vector<std::string>(10, top));
  EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{{0x43, 0x59, 0x20, 0x00, 0x1E}, kCatOff}));
  EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(16, 8, 37), std::string(37, ' '))
      << "blanked, and no bar without a radio";
  EXPECT_EQ(pc.Screen().TakeBells(), 1);
}

// SentFrames includes the polls, unlike CommandFrames. One pair goes out before the menu key and
// one after the menu has closed, so a poll made by the menu itself would show as an extra frame.
TEST(Menus, AKeyNotOfferedRunsNothingNotEvenAPoll) {
  for (const std::string& keys : {kF9 + kF6, kF9 + kEsc, kF7 + kF6, kF7 + kEsc}) {
    fake::FakePc pc;
    pc.PressKeys(keys);
    fake::RunProgram(pc);
    EXPECT_EQ(pc.SentFrames(),
              (std::vector<Bytes>{Op(0xE7), Op(0xF7), Op(0xE7), Op(0xF7), kCatOff}));
  }
}

// Encode only sends the frame that switching on sends, yet the flag must stay false, or the next
// F4 would switch off instead of on.
TEST(Menus, EncodeOnlyLeavesTheToggleAlone) {
  fake::FakePc pc;
  pc.PressKeys(kF7 + kF3);
  fake::RunProgram(pc);
  EXPECT_FALSE(commands::CtcssOn);
}

}  // namespace
}  // namespace commands_test
