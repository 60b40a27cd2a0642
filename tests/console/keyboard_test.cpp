/*
 * Feeds raw keyboard bytes to GetKey and checks the one code it makes of them, then checks that
 * Beep sounds one tone and returns only when it has ended. Both work on the fake PC's keys and
 * clock, so the FakePc is made before either call.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "fake/fake_pc.h"

namespace console {
namespace {

struct KeyCase {
  const char* key;
  // One byte for a plain key, or 0 and a scan code for an extended one; each byte counts as one
  // read.
  fake::Bytes raw;  // as the keyboard service gives it
  // A plain key keeps its code. An extended one gives its scan code with bit 7 set: 59 gives 187,
  // and 200, which has the bit already, stays 200.
  uint8_t code;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

class GetKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(GetKeyTest, GivesOneCode) {
  fake::FakePc pc;
  pc.RawKeys(GetParam().raw);
  EXPECT_EQ(GetKey(), GetParam().code);
  EXPECT_EQ(pc.KeyReads().size(), GetParam().raw.size()) << "an extended key is taken whole";
}

INSTANTIATE_TEST_SUITE_P(KeyTable, GetKeyTest,
                         testing::Values(KeyCase{"F1", {0, 59}, 187}, KeyCase{"F2", {0, 60}, 188},
                                         KeyCase{"F3", {0, 61}, 189}, KeyCase{"F4", {0, 62}, 190},
                                         KeyCase{"F5", {0, 63}, 191}, KeyCase{"F6", {0, 64}, 192},
                                         KeyCase{"F7", {0, 65}, 193}, KeyCase{"F8", {0, 66}, 194},
                                         KeyCase{"F9", {0, 67}, 195}, KeyCase{"F10", {0, 68}, 196},
                                         KeyCase{"Del", {0, 83}, 211}, KeyCase{"Ins", {0, 82}, 210},
                                         KeyCase{"Home", {0, 71}, 199},
                                         KeyCase{"End", {0, 79}, 207},
                                         KeyCase{"Left", {0, 75}, 203},
                                         KeyCase{"Right", {0, 77}, 205}, KeyCase{"Enter", {13}, 13},
                                         KeyCase{"Esc", {27}, 27}, KeyCase{"a", {97}, 97},
                                         KeyCase{"Backspace", {8}, 8},
                                         // Only the character code 3 aborts.
                                         KeyCase{"extended scan code 3", {0, 3}, 131},
                                         KeyCase{"scan code above 127", {0, 200}, 200}));

TEST(Beep, SoundsTwoHundredMillisecondsAt220HzAndWaits) {
  fake::FakePc pc;
  // Starting at 1000 rather than 0 shows that the tone runs from the current time: 1000 + 200 =
  // 1200.
  pc.Delay(1000);
  Beep();
  EXPECT_EQ(pc.NowMs(), 1200) << "the caller continues only after the tone";
  // Fatal on failure, as the lines below index the first tone.
  ASSERT_EQ(pc.Tones().size(), 1u);
  EXPECT_EQ(pc.Tones()[0].hertz, 220);
  EXPECT_EQ(pc.Tones()[0].started_ms, 1000);
  EXPECT_EQ(pc.Tones()[0].stopped_ms, 1200);
}

}  // namespace
}  // namespace console
