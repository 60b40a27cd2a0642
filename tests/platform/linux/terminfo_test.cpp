// The terminal's entry and environment: which colour form the renderer is
// given and whether a window title is set.
#include "platform/linux/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace platform {
namespace {

// Checks how a terminal's environment and its terminfo entry decide the colour mode, the window
// title and the changing of the palette. Tables of cases feed ChooseColourMode, TitleWanted and
// PaletteWanted with traits built by hand, so their results do not hang on the host's entries. A
// fixture compiles entries of its own and points TERMINFO at them before ReadEntryTraits looks
// them up. The remaining tests read xterm, xterm-256color and linux from the host's terminfo, so
// these must be installed.
struct ModeCase {
  const char* name;
  TerminalEnvironment environment;
  EntryTraits entry;
  ColourMode mode;
  bool title;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by name instead of
// by the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ChooseTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ChooseTest, ColourModeAndTitle) {
  EXPECT_EQ(ChooseColourMode(GetParam().environment, GetParam().entry), GetParam().mode);
  EXPECT_EQ(TitleWanted(GetParam().environment, GetParam().entry), GetParam().title);
}

// The first three values are rgb, colours and titles; ccc and initc keep their defaults. kTmux256
// and kScreen256 differ in titles alone, and 0x1000000 is 2 to the 24th, one colour for each
// 24-bit value.
const EntryTraits kXterm{false, 8, true};
const EntryTraits kXterm256{false, 256, true};
const EntryTraits kDirect{true, 0x1000000, true};
const EntryTraits kTmux256{false, 256, true};
const EntryTraits kScreen256{false, 256, false};
const EntryTraits kLinux{false, 8, false};
const EntryTraits kUnknown{};

// COLORTERM raises a 256-colour entry to RGB for truecolor or 24bit, but not for yes, and it does
// not raise an entry of 8 colours. GNU screen and the Linux console stop at 256 colours and get no
// title even with kDirect, which claims both; inside tmux the same screen-256color reaches RGB
// with a title. Rxvt gets its title although its entry has none.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ChooseTest,
    testing::Values(
        ModeCase{"Xterm", {"xterm", {}, false}, kXterm, ColourMode::kSixteen, true},
        ModeCase{"XtermTruecolorButEightColours", {"xterm", "truecolor", false}, kXterm,
                 ColourMode::kSixteen, true},
        ModeCase{"Xterm256", {"xterm-256color", {}, false}, kXterm256, ColourMode::k256, true},
        ModeCase{"Xterm256Truecolor", {"xterm-256color", "truecolor", false}, kXterm256,
                 ColourMode::kRgb, true},
        ModeCase{"Xterm256TwentyFourBit", {"xterm-256color", "24bit", false}, kXterm256,
                 ColourMode::kRgb, true},
        ModeCase{"Xterm256OtherColorterm", {"xterm-256color", "yes", false}, kXterm256,
                 ColourMode::k256, true},
        ModeCase{"EntryWithRgb", {"xterm-direct", {}, false}, kDirect, ColourMode::kRgb, true},
        ModeCase{"TmuxTruecolor", {"tmux-256color", "truecolor", true}, kTmux256, ColourMode::kRgb,
                 true},
        ModeCase{"ScreenInsideTmux", {"screen-256color", "truecolor", true}, kScreen256,
                 ColourMode::kRgb, true},
        ModeCase{"GnuScreenTruecolor", {"screen-256color", "truecolor", false}, kScreen256,
                 ColourMode::k256, false},
        ModeCase{"GnuScreenEntryWithRgb", {"screen-direct", {}, false}, kDirect, ColourMode::k256,
                 false},
        ModeCase{"LinuxConsole", {"linux", "truecolor", false}, kLinux, ColourMode::kSixteen,
                 false},
        ModeCase{"LinuxConsoleEntryWithRgb", {"linux", {}, false}, kDirect, ColourMode::k256,
                 false},
        ModeCase{"Rxvt", {"rxvt", {}, false}, EntryTraits{false, 8, false}, ColourMode::kSixteen,
                 true},
        ModeCase{"Unknown", {"dumb-thing", "truecolor", false}, kUnknown, ColourMode::kSixteen,
                 false}),
    [](const auto& test) { return std::string(test.param.name); });

// Entries compiled for the test, each with RGB or Tc in another form.
class EntryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run at the same time out of each other's
    // directories.
    directory_ = testing::TempDir() + "terminfo-" + std::to_string(getpid());
    std::filesystem::create_directories(directory_);
    const std::string source = directory_ + "/entries.src";
    // The stream is a temporary, flushed and closed at the end of this statement, so tic finds the
    // whole file. Entries with use= take what they do not set themselves from the host's
    // xterm-256color.
    std::ofstream(source) << "glance-rgb-flag|RGB_as_a_flag,\n\tRGB, colors#256, use=xterm-256color,\n"
                             "glance-rgb-number|RGB_as_a_number,\n\tRGB#8, colors#256, use=xterm-256color,\n"
                             "glance-rgb-string|RGB_as_a_string,\n\tRGB=8/8/8, use=xterm-256color,\n"
                             "glance-tc|Tc_as_tmux_has_it,\n\tTc, use=xterm-256color,\n"
                             "glance-plain|no_colours_of_its_own,\n\tcolors#8, cols#80, lines#24,\n";
    // Without -x tic would drop RGB and Tc, which are not standard capabilities.
    const std::string command = "tic -x -o " + directory_ + " " + source + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char* old = std::getenv("TERMINFO");
    // Copied, because the setenv below may invalidate the pointer getenv gave.
    if (old != nullptr) old_terminfo_ = old;
    setenv("TERMINFO", directory_.c_str(), 1);
  }
  void TearDown() override {
    if (old_terminfo_) {
      setenv("TERMINFO", old_terminfo_->c_str(), 1);
    } else {
      // Left set, TERMINFO would name a directory that is deleted next, for any test run later in
      // this process.
      unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(directory_);
  }

  std::string directory_;
  std::optional<std::string> old_terminfo_;
};

TEST_F(EntryTest, RgbOrTcInAnyFormAndTheColoursAndTitles) {
  // glance-rgb-string and glance-tc set no colours themselves: their 256 comes through use=, as
  // titles do for all four.
  for (const char* name : {"glance-rgb-flag", "glance-rgb-number", "glance-rgb-string", "glance-tc"}) {
    const EntryTraits traits = ReadEntryTraits(name);
    EXPECT_TRUE(traits.rgb) << name;
    EXPECT_EQ(traits.colours, 256) << name;
    EXPECT_TRUE(traits.titles) << name << ": xterm's XT";
  }
  const EntryTraits plain = ReadEntryTraits("glance-plain");
  EXPECT_FALSE(plain.rgb);
  EXPECT_EQ(plain.colours, 8);
  EXPECT_FALSE(plain.titles);
  const EntryTraits unknown = ReadEntryTraits("no-such-terminal-here");
  EXPECT_FALSE(unknown.rgb);
  EXPECT_EQ(unknown.colours, -1);
}

// The palette is set where the 16 colours are used and the terminal can
// change them: by its entry (ccc, initc) or as xterm's kin; never on the
// Linux console, in GNU screen or in tmux.
TEST(PaletteWanted, WhereTheSixteenColoursCanBeChanged) {
  // Used again in the Linux console and GNU screen rows, where the answer is no although the entry
  // can change colours: there the environment outranks the entry.
  EntryTraits can_change{false, 8, false};
  can_change.ccc = true;
  can_change.initc = "\x1b]4;%p1%d;rgb:%p2%d/%p3%d/%p4%d\x1b\\";
  const struct {
    const char* name;
    TerminalEnvironment environment;
    EntryTraits entry;
    ColourMode mode;
    bool wanted;
  } cases[] = {
      {"PlainXterm", {"xterm", {}, false}, kXterm, ColourMode::kSixteen, true},
      {"Rxvt", {"rxvt", {}, false}, EntryTraits{false, 8, false}, ColourMode::kSixteen, true},
      {"EntryThatCanChange", {"someterm", {}, false}, can_change, ColourMode::kSixteen, true},
      {"EntryThatCannot", {"someterm", {}, false}, EntryTraits{false, 8, false}, ColourMode::kSixteen,
       false},
      {"Xterm256", {"xterm-256color", {}, false}, kXterm256, ColourMode::k256, false},
      {"XtermRgb", {"xterm-256color", "truecolor", false}, kXterm256, ColourMode::kRgb, false},
      {"LinuxConsole", {"linux", {}, false}, can_change, ColourMode::kSixteen, false},
      {"GnuScreen", {"screen", {}, false}, can_change, ColourMode::kSixteen, false},
      {"Tmux", {"xterm", {}, true}, kXterm, ColourMode::kSixteen, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PaletteWanted(c.environment, c.entry, c.mode), c.wanted) << c.name;
}

// Palette entry n is the terminal's: entry 1 (red, SGR 31) gets the PC's
// colour 4, AA0000, entry 3 (yellow, SGR 33) its brown, AA5500.
TEST(PaletteWanted, TheVgaShadesByOsc4OrTheEntrysInitcAndBackByOcOrOsc104) {
  const PaletteBytes xterm = VgaPaletteBytes(ReadEntryTraits("xterm"));
  // The pairs run in the PC's colour order but carry the terminal's numbers, in which red and blue
  // trade bits: PC colour 1, binary 001, is entry 4, binary 100, and PC colour 6, brown, is entry
  // 3.
  EXPECT_EQ(xterm.set,
            "\x1b]4;0;rgb:00/00/00;4;rgb:00/00/aa;2;rgb:00/aa/00;6;rgb:00/aa/aa;1;rgb:aa/00/00;"
            "5;rgb:aa/00/aa;3;rgb:aa/55/00;7;rgb:aa/aa/aa;8;rgb:55/55/55;12;rgb:55/55/ff;"
            "10;rgb:55/ff/55;14;rgb:55/ff/ff;9;rgb:ff/55/55;13;rgb:ff/55/ff;11;rgb:ff/ff/55;"
            "15;rgb:ff/ff/ff\x1b\\");
  EXPECT_EQ(xterm.back, "\x1b]104\x1b\\");
  // xterm-256color's initc, on the 0-1000 scale, comes back to the shades.
  const PaletteBytes by_entry = VgaPaletteBytes(ReadEntryTraits("xterm-256color"));
  // The entry's initc multiplies by 255 and divides by 1000, dropping the remainder. AA is 170,
  // which comes back from 667 but as 169 from 666; 55 is 85, which needs 334, not 333. A shade
  // rounded down on its way to the 0-1000 scale would come back one short.
  EXPECT_NE(by_entry.set.find("\x1b]4;1;rgb:AA/00/00\x1b\\"), std::string::npos) << by_entry.set;
  EXPECT_NE(by_entry.set.find("\x1b]4;3;rgb:AA/55/00\x1b\\"), std::string::npos) << by_entry.set;
  EXPECT_NE(by_entry.set.find("\x1b]4;11;rgb:FF/FF/55\x1b\\"), std::string::npos) << by_entry.set;
  EXPECT_EQ(by_entry.back, "\x1b]104\x07") << "its oc";
}

TEST(Entry, TheSystemsOwnEntries) {
  EXPECT_EQ(ReadEntryTraits("xterm-256color").colours, 256);
  EXPECT_FALSE(ReadEntryTraits("xterm-256color").rgb);
  EXPECT_EQ(ReadEntryTraits("xterm").colours, 8);
  EXPECT_TRUE(ReadEntryTraits("xterm").titles);
  EXPECT_FALSE(ReadEntryTraits("linux").titles);
}

}  // namespace
}  // namespace platform
