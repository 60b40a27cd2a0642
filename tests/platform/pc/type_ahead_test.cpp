// The keyboard's type-ahead: the PC buffer's fifteen keys, the two keys
// that always get in, and Ctrl-C read before the keys typed ahead of it.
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

TEST(TypeAhead, EscTakesTheLastKeysPlaceInAFullBuffer) {
  TypeAhead keys;
  for (int i = 0; i < 15; ++i) keys.Push(Ext(scan::kRight));
  EXPECT_TRUE(keys.Push(kEsc));
  EXPECT_EQ(keys.Keys(), 15u);
  std::vector<int> codes = ReadAll(keys);
  ASSERT_EQ(codes.size(), 29u);  // fourteen Rights of two codes, then the key
  EXPECT_EQ(codes.back(), kEsc.character);
  EXPECT_EQ(codes[26], 0);
  EXPECT_EQ(codes[27], scan::kRight);
}

// Ctrl-C empties what waits before it, full or not, and is read next; what
// comes after it waits as usual. An extended key whose 0 was read is
// finished first.
TEST(TypeAhead, CtrlCGoesToTheFront) {
  struct Case {
    int waiting;             // F5s typed before Ctrl-C
    bool zero_read;          // the first one's 0 already read
    std::vector<int> codes;  // every read after Ctrl-C and a following 'x'
  };
  for (const Case& c : {Case{0, false, {3, 'x'}}, Case{3, false, {3, 'x'}},
                        Case{15, false, {3, 'x'}}, Case{20, false, {3, 'x'}},
                        Case{4, true, {scan::kF1 + 4, 3, 'x'}}}) {
    TypeAhead keys;
    for (int i = 0; i < c.waiting; ++i) keys.Push(kF5);
    if (c.zero_read) {
      EXPECT_EQ(keys.Read(), 0);
    }
    EXPECT_TRUE(keys.Push(kCtrlC));
    EXPECT_TRUE(keys.Push(Char('x')));
    EXPECT_EQ(ReadAll(keys), c.codes) << c.waiting << " waiting";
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
