// The contrast of every text on its background that the screen shows, in
// each colour form, computed from the shades the terminal shows: the PC's
// own look by default, and 4.5 : 1 or more with the high-contrast choice,
// TX standing apart from the yellow of ON and OPEN.
//
// The pairs come from the screen itself: the program is run through each of
// its screens (every menu, entry and message, the switches on, the squelch
// open, NO ANSWER, LOST, Ctrl-C's message), and every cell that holds a
// character is taken at every point where the program waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "fake/fake_pc.h"
#include "platform/pc/colours.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"
#include "testkit/radio_opcodes.h"

namespace {

using fake::Bytes;
using namespace fake::keys;
using platform::ColourMode;
using platform::ColourScheme;

struct Pair {
  uint8_t foreground;
  uint8_t background;
  bool apart;
  auto operator<=>(const Pair&) const = default;
};

// Every pair of colours a character is shown in, over the runs.
std::set<Pair> ScreenPairs() {
  std::set<Pair> pairs;
  auto take = [&pairs](const platform::ScreenModel& screen) {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const platform::Cell& cell = screen.At(column, row);
        if (cell.character == ' ' || cell.foreground == platform::kDefaultForeground) continue;
        pairs.insert({cell.foreground, cell.background, cell.apart});
      }
    }
  };
  const std::function<void(fake::FakePc&)> runs[] = {
      // A radio that answers, squelch open and a strong signal; every key.
      [](fake::FakePc& pc) {
        pc.Respond([](const Bytes& frame) { return Bytes{frame[4] == testkit::kOpReadSquelch ? uint8_t{0x80} : uint8_t{0xC0}}; });
        pc.PressKeys(kF10 + kF8 + kF5 + kF1 + "x" + kF2 + "146" + kEsc + kF3 + "u" + kEsc + kF4 +
                     kEsc + kF7 + kEsc + kF9 + kEsc + kDel + "x" + kCtrlC);
      },
      // A silent radio (NO ANSWER), then the line lost (LOST).
      [](fake::FakePc& pc) {
        pc.LoseLine(3500);
        pc.EndInputAt(5000);
      },
  };
  for (const auto& run : runs) {
    fake::FakePc pc;
    run(pc);
    pc.BeforeEachWait([&] { take(pc.Screen()); });
    fake::RunProgram(pc);
    take(pc.Screen());
  }
  return pairs;
}

struct Form {
  const char* name;
  ColourMode mode;
  const std::array<uint32_t, 16>* sixteen;
};
const Form kForms[] = {
    {"24-bit", ColourMode::kRgb, &platform::kVgaPalette},
    {"256 colours", ColourMode::k256, &platform::kVgaPalette},
    {"16 colours, the palette set (or the Linux console)", ColourMode::kSixteen, &platform::kVgaPalette},
    {"16 colours, xterm's own palette", ColourMode::kSixteen, &platform::kXtermPalette},
};

double Ratio(const Form& form, ColourScheme scheme, const Pair& pair) {
  const platform::Pen pen = platform::SchemePen(scheme, {pair.foreground, pair.background}, pair.apart);
  return platform::ContrastRatio(platform::ShownRgb(form.mode, *form.sixteen, pen.foreground, true),
                                 platform::ShownRgb(form.mode, *form.sixteen, pen.background, false));
}

const Pair kTx{platform::kYellow, platform::kLightGrey, true};
const Pair kOn{platform::kYellow, platform::kLightGrey, false};
const Pair kLost{platform::kRed, platform::kLightGrey, false};

TEST(Contrast, TheScreensPairsAreThoseOfTheFrameAndItsStates) {
  const std::set<Pair> pairs = ScreenPairs();
  for (const Pair& state : {kTx, kOn, kLost}) EXPECT_TRUE(pairs.contains(state));
  EXPECT_TRUE(pairs.contains({platform::kBlue, platform::kLightGrey, false}));   // the frame
  EXPECT_TRUE(pairs.contains({platform::kBlack, platform::kLightGrey, false}));  // the clocks
  EXPECT_TRUE(pairs.contains({platform::kLightGrey, platform::kBlack, false}));  // Ctrl-C's
}

TEST(Contrast, HighContrastReachesFourAndAHalfInEveryForm) {
  for (const Pair& pair : ScreenPairs()) {
    for (const Form& form : kForms) {
      EXPECT_GE(Ratio(form, ColourScheme::kHighContrast, pair), 4.5)
          << int{pair.foreground} << " on " << int{pair.background} << (pair.apart ? " apart" : "")
          << ", " << form.name;
    }
  }
}

// TX differs from ON and OPEN in its pen, and keeps its yellow.
TEST(Contrast, HighContrastSetsTxApart) {
  const platform::Pen tx = platform::SchemePen(ColourScheme::kHighContrast, {kTx.foreground, kTx.background}, true);
  const platform::Pen on = platform::SchemePen(ColourScheme::kHighContrast, {kOn.foreground, kOn.background}, false);
  EXPECT_NE(tx, on);
  EXPECT_EQ(tx.foreground, platform::kYellow);
  EXPECT_EQ(on.foreground, platform::kYellow);
}

// By default the PC's look: its own ratios in 24 bits and with the palette
// set, the nearest indexes' in 256 colours. Printed: the table of ratios.
TEST(Contrast, ByDefaultThePcsOwnRatios) {
  std::printf("%-52s %6s %6s %6s | high contrast %6s %6s %6s\n", "", "TX", "ON", "red", "TX", "ON", "red");
  std::map<std::string, std::tuple<double, double, double>> shown;
  for (const Form& form : kForms) {
    std::printf("%-52s %6.2f %6.2f %6.2f |               %6.2f %6.2f %6.2f\n", form.name,
                Ratio(form, ColourScheme::kPc, kTx), Ratio(form, ColourScheme::kPc, kOn),
                Ratio(form, ColourScheme::kPc, kLost), Ratio(form, ColourScheme::kHighContrast, kTx),
                Ratio(form, ColourScheme::kHighContrast, kOn), Ratio(form, ColourScheme::kHighContrast, kLost));
    // By default TX is exactly the yellow of ON.
    EXPECT_DOUBLE_EQ(Ratio(form, ColourScheme::kPc, kTx), Ratio(form, ColourScheme::kPc, kOn));
  }
  EXPECT_NEAR(Ratio(kForms[0], ColourScheme::kPc, kTx), 2.18, 0.005);
  EXPECT_NEAR(Ratio(kForms[0], ColourScheme::kPc, kLost), 3.34, 0.005);
  EXPECT_NEAR(Ratio(kForms[1], ColourScheme::kPc, kTx), 2.23, 0.005);
  EXPECT_NEAR(Ratio(kForms[1], ColourScheme::kPc, kLost), 3.13, 0.005);
  EXPECT_DOUBLE_EQ(Ratio(kForms[2], ColourScheme::kPc, kTx), Ratio(kForms[0], ColourScheme::kPc, kTx));
  EXPECT_NEAR(Ratio(kForms[3], ColourScheme::kPc, kTx), 1.17, 0.005);
}

}  // namespace
