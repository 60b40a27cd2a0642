// A key script run through the whole program on the fake PC, and what it
// should leave: the frames sent besides the polls, the cells on the screen
// as the end of input found them (before the shutdown cleared it), the
// bells and the error tones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "platform/pc/screen_model.h"
#include "testkit/radio_words.h"

namespace commands_test {

using fake::Bytes;
using namespace fake::keys;

using testkit::Frame;
inline Bytes Op(uint8_t opcode) { return Frame(opcode); }
inline const Bytes& kCatOff = testkit::kCatOffFrame;

struct CellText {
  int column;
  int row;
  const char* text;
  int colour = -1;  // foreground, when it matters
};

struct ScriptCase {
  const char* name;
  std::string keys;
  std::vector<Bytes> frames;  // the shutdown's CAT off included
  std::vector<CellText> cells;
  int bells = 0;
  size_t beeps = 0;
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const testing::TestParamInfo<ScriptCase>& param) {
  return param.param.name;
}

inline void ExpectCells(const platform::ScreenModel& screen, const std::vector<CellText>& cells) {
  for (const CellText& cell : cells) {
    const int width = static_cast<int>(std::string(cell.text).size());
    EXPECT_EQ(screen.RowText(cell.row, cell.column, width), cell.text)
        << "at " << cell.column << "," << cell.row;
    if (cell.colour < 0) continue;
    for (int column = cell.column; column < cell.column + width; ++column) {
      EXPECT_EQ(screen.At(column, cell.row).foreground, cell.colour) << column << "," << cell.row;
    }
  }
}

// Runs the script; ends by the end of input.
inline void RunScript(fake::FakePc& pc, const ScriptCase& c) {
  pc.PressKeys(c.keys);
  EXPECT_EQ(fake::RunProgram(pc), 0);
  EXPECT_EQ(pc.CommandFrames(), c.frames);
  ASSERT_TRUE(pc.ScreenAtEndOfInput().has_value()) << "the script should end by running out";
  ExpectCells(*pc.ScreenAtEndOfInput(), c.cells);
  EXPECT_EQ(pc.Screen().TakeBells(), c.bells);
  EXPECT_EQ(pc.Tones().size(), c.beeps);
}

}  // namespace commands_test
