/*
 * Checks how a frequency in MHz turns into display text, a band decision and the four bytes sent
 * to the radio. A single parameterised test runs over one table: text and band are compared for
 * each case, and in-band cases go on to the bytes and to the text read back as a number. The table
 * sets each band edge beside the value 0.00001 MHz outside it, so an edge that moves by one
 * display step fails a case.
 */
#include "cat/frequency.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "texts/text_helpers.h"

namespace cat {
namespace {

using Bytes = std::vector<uint8_t>;

struct FrequencyCase {
  double mhz;
  const char* text;
  bool in_band;
  Bytes parameters;  // checked for in-band values only
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const FrequencyCase& c, std::ostream* os) { *os << c.text; }

class FrequencyTest : public testing::TestWithParam<FrequencyCase> {};

TEST_P(FrequencyTest, TextBytesAndBand) {
  const FrequencyCase& c = GetParam();
  EXPECT_EQ(FrequencyText(c.mhz).str(), c.text);
  EXPECT_EQ(FrequencyInBand(c.mhz), c.in_band);
  if (!c.in_band) return;
  const texts::Text bytes = FrequencyCommand(c.mhz);
  // Copied through iterators because the command contains zero bytes, which would cut a C string
  // short.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.parameters);
  // The display text typed back gives the same value: what the screen
  // shows is what the frame carries.
  const double typed = texts::StrToReal(texts::Text(c.text));
  EXPECT_EQ(FrequencyText(typed).str(), c.text);
  EXPECT_TRUE(FrequencyInBand(typed));
}

// Extra digits are cut off, not rounded: 144.123456 reads 144.12345, and 1299.99999 reads
// 1299.9999, so it does not climb to 1300 and out of the band. The bytes are the digits of the
// text, two to a byte: 145.91000 gives 14 59 10 00. From 1000 MHz up the leading 12 goes as the
// single value 0x0C, so 1296.1234 gives 0C 96 12 34.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamplesAndBandEdges, FrequencyTest,
    testing::Values(FrequencyCase{145.0, "145.00000", true, {0x14, 0x50, 0x00, 0x00}},
                    FrequencyCase{145.91, "145.91000", true, {0x14, 0x59, 0x10, 0x00}},
                    // 145.91 carrying the error of arithmetic still reads 145.91, never 145.90999.
                    FrequencyCase{145.0 + 0.91, "145.91000", true, {0x14, 0x59, 0x10, 0x00}},
                    FrequencyCase{145.91 - 1e-11, "145.91000", true, {0x14, 0x59, 0x10, 0x00}},
                    FrequencyCase{435.91, "435.91000", true, {0x43, 0x59, 0x10, 0x00}},
                    FrequencyCase{146.52, "146.52000", true, {0x14, 0x65, 0x20, 0x00}},
                    FrequencyCase{144.123456, "144.12345", true, {0x14, 0x41, 0x23, 0x45}},
                    FrequencyCase{50.0, "050.00000", true, {0x05, 0x00, 0x00, 0x00}},
                    FrequencyCase{53.99999, "053.99999", true, {0x05, 0x39, 0x99, 0x99}},
                    FrequencyCase{144.0, "144.00000", true, {0x14, 0x40, 0x00, 0x00}},
                    FrequencyCase{147.99999, "147.99999", true, {0x14, 0x79, 0x99, 0x99}},
                    FrequencyCase{430.0, "430.00000", true, {0x43, 0x00, 0x00, 0x00}},
                    FrequencyCase{449.99999, "449.99999", true, {0x44, 0x99, 0x99, 0x99}},
                    FrequencyCase{1240.0, "1240.0000", true, {0x0C, 0x40, 0x00, 0x00}},
                    FrequencyCase{1296.0, "1296.0000", true, {0x0C, 0x96, 0x00, 0x00}},
                    FrequencyCase{1296.12345, "1296.1234", true, {0x0C, 0x96, 0x12, 0x34}},
                    FrequencyCase{1299.99999, "1299.9999", true, {0x0C, 0x99, 0x99, 0x99}},
                    // Out of band, each just past an edge, and the texts the entry shows
                    // after refusing a value.
                    FrequencyCase{49.99999, "049.99999", false, {}},
                    FrequencyCase{54.0, "054.00000", false, {}},
                    FrequencyCase{143.99999, "143.99999", false, {}},
                    FrequencyCase{148.0, "148.00000", false, {}},
                    FrequencyCase{429.99999, "429.99999", false, {}},
                    FrequencyCase{450.0, "450.00000", false, {}},
                    FrequencyCase{1239.99999, "1239.9999", false, {}},
                    FrequencyCase{1300.0, "1300.0000", false, {}},
                    FrequencyCase{100.0, "100.00000", false, {}},
                    FrequencyCase{0.0, "00.000000", false, {}},
                    FrequencyCase{5.0, "05.000000", false, {}},
                    FrequencyCase{12345.0, "12345.000", false, {}},
                    FrequencyCase{123456789.0, "123456789", false, {}}));

}  // namespace
}  // namespace cat
