// The fixed-point text of a real number is the standard library's, character
// for character, whichever way it is worked out.
#include "platform/pc/fixed_chars.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "test_seed.h"

namespace {

// Both helpers turn a failed conversion into the same marker, so a refusal by one and not the
// other shows up as a mismatch. The largest double has 309 digits before the point, so 2048
// characters are ample for the places asked for here.
std::string Library(double value, int decimals) {
  char text[2048];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : "(too long)";
}

std::string Ours(double value, int decimals) {
  char text[2048];
  const auto [end, error] = platform::ToFixedChars(text, text + sizeof text, value, decimals);
  return error == std::errc() ? std::string(text, end) : "(too long)";
}

TEST(FixedCharsTest, RoundsTiesToEvenAndKeepsTheSign) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // 0.25, 0.75, 2.5 and 3.5 are exact in binary, so they are true ties and go to the even digit.
  // 0.05 is stored slightly above its decimal value and so rounds up to 0.1.
  const Case kCases[] = {
      {0.25, 1, "0.2"},   {0.75, 1, "0.8"},      {2.5, 0, "2"},         {3.5, 0, "4"},
      {0.05, 1, "0.1"},   {-0.04, 1, "-0.0"},    {-0.0, 1, "-0.0"},     {0.0, 0, "0"},
      {9.96, 1, "10.0"},  {12.999, 2, "13.00"},  {0.001, 3, "0.001"},   {60.0, 1, "60.0"},
      {1e-300, 4, "0.0000"}, {123456789.0, 10, "123456789.0000000000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Ours(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
    EXPECT_EQ(Ours(c.value, c.decimals), Library(c.value, c.decimals)) << c.value;
  }
}

TEST(FixedCharsTest, ValuesBeyondWholeNumbersAreTheLibrarysToo) {
  // The last value is 2^64, the first whole number that no longer fits in 64 unsigned bits.
  const double kValues[] = {1e30, -1e300, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 18446744073709551616.0};
  for (const double value : kValues) {
    // 10^19 still fits in 64 unsigned bits and 10^20 does not, so 19 and 20 stand on either side
    // of that limit.
    for (const int decimals : {0, 1, 5, 19, 20, 40}) {
      EXPECT_EQ(Ours(value, decimals), Library(value, decimals)) << value << " with " << decimals;
    }
  }
}

TEST(FixedCharsTest, ATooShortBufferIsRefusedAsTheLibraryRefusesIt) {
  char text[4];
  // "-12.5" needs five characters and the buffer has four.
  const auto ours = platform::ToFixedChars(text, text + sizeof text, -12.5, 1);
  EXPECT_EQ(ours.ec, std::errc::value_too_large);
  EXPECT_EQ(ours.ptr, text + sizeof text);
  const auto fits = platform::ToFixedChars(text, text + sizeof text, 12.5, 1);
  ASSERT_EQ(fits.ec, std::errc());
  // The text fills the buffer with no terminating zero, so its end comes from the returned
  // pointer.
  EXPECT_EQ(std::string(text, fits.ptr), "12.5");
}

// Random doubles of every size, and readings of the S-meter's kind (a byte
// scaled to 0-13 S units or dB), at every number of places.
TEST(FixedCharsTest, RandomValuesMatchTheLibrary) {
  std::mt19937_64 random(test_seed::Seed(736));
  std::uniform_int_distribution<int> exponent(-80, 80);
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    if (i % 2 == 0) {
      // The shift leaves 53 bits, which a double holds exactly; the scaling then puts the value
      // below 2^exponent.
      value = std::ldexp(static_cast<double>(random() >> 11), exponent(random) - 53);
    } else {
      // Any bit pattern may come up, infinities and NaN included; comparing texts still works
      // where NaN would not equal itself.
      value = std::bit_cast<double>(random());
    }
    if (i % 3 == 0) value = -value;
    const int decimals = static_cast<int>(random() % 21);
    ASSERT_EQ(Ours(value, decimals), Library(value, decimals)) << value << " with " << decimals;
  }
  for (int byte = 0; byte < 256; ++byte) {
    // Byte 48 reads 0 and byte 173 reads 13; lower bytes go negative, down to -4.992 for byte 0.
    const double reading = (byte - 48) / 125.0 * 13;
    // A reading of 13 also gives (13 - 9) * 10 = 40 and (13 - 10) * 20 = 60.
    for (const double shown : {reading, (reading - 9) * 10, (reading - 10) * 20}) {
      for (int decimals = 0; decimals <= 3; ++decimals) {
        ASSERT_EQ(Ours(shown, decimals), Library(shown, decimals)) << shown;
      }
    }
  }
}

}  // namespace
