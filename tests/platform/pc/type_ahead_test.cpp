// The keyboard's type-ahead: the PC buffer's fifteen keys, and the two keys
// that always get in.
#include "platform/pc/type_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

constexpr PcKey Char(int character) { return {static_cast<uint8_t>(character), 0}; }
constexpr PcKey Ext(int scan_code) { return {0, static_cast<uint8_t>(scan_code)}; }
constexpr PcKey kEsc = Char(27);
constexpr PcKey kCtrlC = Char(3);
constexpr PcKey kF5 = Ext(scan::kF1 + 4);

// Every raw read until nothing waits.
std::vector<int> ReadAll(TypeAhead& keys) {
  std::vector<int> codes;
  while (keys.KeyWaiting()) codes.push_back(keys.Read());
  return codes;
}

TEST(TypeAhead, HoldsFifteenKeysAndDropsTheSixteenth) {
  TypeAhead keys;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(Char('a' + i))) << i;
  EXPECT_FALSE(keys.Push(Char('z')));
  EXPECT_FALSE(keys.Push(Ext(scan::kRight)));
  EXPECT_EQ(keys.Keys(), 15u);
  std::vector<int> expected;
  for (int i = 0; i < 15; ++i) expected.push_back('a' + i);
  EXPECT_EQ(ReadAll(keys), expected);
}

TEST(TypeAhead, AnExtendedKeyIsOneKeyReadAsZeroThenItsScanCode) {
  TypeAhead keys;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(kF5)) << i;
  EXPECT_FALSE(keys.Push(kF5));
  EXPECT_EQ(keys.Read(), 0);
  EXPECT_TRUE(keys.KeyWaiting()) << "the scan code waits";
  // Its slot is free once the 0 has been read.
  EXPECT_TRUE(keys.Push(Char('x')));
  EXPECT_EQ(keys.Read(), scan::kF1 + 4);
  EXPECT_EQ(keys.Keys(), 15u);
}

TEST(TypeAhead, EscAndCtrlCTakeTheLastKeysPlaceInAFullBuffer) {
  for (const PcKey always : {kEsc, kCtrlC}) {
    TypeAhead keys;
    for (int i = 0; i < 15; ++i) keys.Push(Ext(scan::kRight));
    EXPECT_TRUE(keys.Push(always));
    EXPECT_EQ(keys.Keys(), 15u);
    std::vector<int> codes = ReadAll(keys);
    ASSERT_EQ(codes.size(), 29u);  // fourteen Rights of two codes, then the key
    EXPECT_EQ(codes.back(), always.character);
    EXPECT_EQ(codes[26], 0);
    EXPECT_EQ(codes[27], scan::kRight);
  }
}

TEST(TypeAhead, KeysComeOutInTheOrderTypedAcrossTheRing) {
  TypeAhead keys;
  std::vector<int> read;
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    while (keys.Keys() < 10) keys.Push(Char('A' + next++ % 26));
    for (int i = 0; i < 7; ++i) read.push_back(keys.Read());
  }
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], 'A' + static_cast<int>(i) % 26) << i;
}

}  // namespace
}  // namespace platform
