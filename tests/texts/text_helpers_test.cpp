/*
 * Checks the conversions between numbers and text, and the small string builders, against tables
 * of literal inputs and results. Formatting is tested through two functions that must agree on
 * every value, rounding to eleven significant digits and at most ten decimals. Parsing is tested
 * with texts that fit the number grammar and texts that just miss it; the latter give 0 rather
 * than an error. The helpers keep no state between calls here, so cases can be added or reordered
 * freely.
 */
#include "texts/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace texts {
namespace {

struct FormatCase {
  double value;
  const char* text;
};

// Each value goes through both FormatReal and RealToStr, so a change to one that the other does
// not follow fails here.
class FormatRealTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRealTest, GivesTheShortestText) {
  EXPECT_EQ(FormatReal(GetParam().value).str(), GetParam().text);
  EXPECT_EQ(RealToStr(GetParam().value).str(), GetParam().text);
}

// Two limits meet in these cases: eleven significant digits and ten decimals. 144.123456789012 has
// three digits before the point, which leaves eight decimals, 144.12345679; 0.00048828125 is cut
// by the ten decimals instead, and its final 5 rounds the last digit up to 3.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatRealTest,
    testing::Values(FormatCase{145, "145"}, FormatCase{145.91, "145.91"},
                    FormatCase{435.91, "435.91"}, FormatCase{0, "0"}, FormatCase{100, "100"},
                    FormatCase{0.5, "0.5"}, FormatCase{-2.5, "-2.5"},
                    // below 10 all ten decimals are kept, rounded at the tenth
                    FormatCase{1.23456789012345, "1.2345678901"},
                    FormatCase{0.00000000005, "0.0000000001"},
                    // the eleventh significant digit rounds; later places are zeros
                    FormatCase{144.123456789012, "144.12345679"},
                    FormatCase{1296.12345, "1296.12345"},
                    // a following 5 rounds up, also on an exact tie
                    FormatCase{0.00048828125, "0.0004882813"},
                    FormatCase{12345678900.5, "12345678901"},
                    FormatCase{9.99999999995, "10"},
                    // a value that rounds to zero has no sign
                    FormatCase{-0.0, "0"}, FormatCase{-1e-12, "0"},
                    // more than 20 characters: written in full
                    FormatCase{123456789012345678.0, "123456789010000000"},
                    FormatCase{-12345678901234567.0, "-12345678901000000"}));

TEST(FormatReal, NeverLeavesATrailingPointOrLeadingBlank) {
  for (double v : {1.0, 10.0, 50.0, 1240.0, 0.1, 99999.0}) {
    const std::string text = FormatReal(v).str();
    EXPECT_NE(text.back(), '.') << v;
    EXPECT_NE(text.front(), ' ') << v;
  }
}

struct ParseCase {
  const char* text;
  double value;
};

class StrToRealTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StrToRealTest, FollowsTheNumberGrammar) {
  EXPECT_DOUBLE_EQ(StrToReal(Text(GetParam().text)), GetParam().value) << GetParam().text;
}

// Leading blanks and a sign are accepted, but the rest must match to the last character: a
// trailing blank gives 0. A point needs digits on both sides, and an exponent needs digits and
// takes no fraction.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToRealTest,
    testing::Values(ParseCase{"145", 145}, ParseCase{"145.5", 145.5}, ParseCase{"  145", 145},
                    ParseCase{"+145", 145}, ParseCase{"-2.5", -2.5},
                    ParseCase{"1.4552E2", 145.52}, ParseCase{"5e-1", 0.5},
                    ParseCase{"145.", 0}, ParseCase{".5", 0}, ParseCase{"1.2.3", 0},
                    ParseCase{"", 0}, ParseCase{"   ", 0}, ParseCase{"145 ", 0},
                    ParseCase{"1e", 0}, ParseCase{"1e+", 0}, ParseCase{"1.5e2.0", 0},
                    ParseCase{"14a", 0}, ParseCase{"-", 0}));

// Too large a number becomes infinity and too small a one becomes 0, so a caller can get a value
// that is not finite.
TEST(StrToReal, NumbersBeyondTheRangeDoNotFail) {
  EXPECT_TRUE(std::isinf(StrToReal(Text("1e999"))));
  EXPECT_EQ(StrToReal(Text("1e-999")), 0);
}

TEST(TextHelpers, SpacesCharStrAndUpperStr) {
  EXPECT_TRUE(Spaces(0).empty());
  EXPECT_EQ(Spaces(255).str(), std::string(255, ' '));
  EXPECT_TRUE(CharStr('x', 0).empty());
  EXPECT_EQ(CharStr(0xCD, 3), (Text{0xCD, 0xCD, 0xCD}));
  EXPECT_EQ(UpperStr(Text("fmn")).str(), "FMN");
  // Only the letters a to z change. The codes 0x82 and 0xE1, above ASCII, and '{', which directly
  // follows 'z', must come through as they are.
  EXPECT_EQ(UpperStr(Text{'a', '1', ' ', 'z', 0x82, 0xE1, '{'}),
            (Text{'A', '1', ' ', 'Z', 0x82, 0xE1, '{'}));
}

}  // namespace
}  // namespace texts
