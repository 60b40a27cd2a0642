#include "cat/codes.h"

#include <gtest/gtest.h>

namespace cat {
namespace {

struct NamedCode {
  const char* text;
  uint8_t code;
};

TEST(ModeCodes, EachNameGivesItsCodeAndBack) {
  const NamedCode modes[] = {{"LSB", 0x00}, {"USB", 0x01}, {"CW", 0x02},
                             {"FMW", 0x08}, {"CWN", 0x82}, {"FMN", 0x88}};
  for (const NamedCode& mode : modes) {
    EXPECT_EQ(ModeCode(mode.text), mode.code) << mode.text;
    EXPECT_EQ(ModeName(ModeCode(mode.text)).str(), mode.text);
  }
}

TEST(ModeCodes, OnlyTheExactNameCounts) {
  // No case folding, no trimming: the entries upper-case before they ask.
  for (const char* text : {"cw", "CW ", " CW", "C", "", "fmw", "Usb", "LSBB", "FM"}) {
    EXPECT_EQ(ModeCode(text), kUnknownCode) << '"' << text << '"';
  }
}

TEST(ShiftCodes, SimplexIs89h) {
  const NamedCode shifts[] = {{"S", 0x89}, {"+", 0x49}, {"-", 0x09}};
  for (const NamedCode& shift : shifts) EXPECT_EQ(OffsetCode(shift.text), shift.code);
  for (const char* text : {"s", "P", "M", "", "SS", "88"}) {
    EXPECT_EQ(OffsetCode(text), kUnknownCode) << '"' << text << '"';
  }
  // The names are what the cell shows, not what was typed.
  EXPECT_EQ(OffsetName(0x89).str(), "SIM");
  EXPECT_EQ(OffsetName(0x49).str(), " + ");
  EXPECT_EQ(OffsetName(0x09).str(), " - ");
}

}  // namespace
}  // namespace cat
