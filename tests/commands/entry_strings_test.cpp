// Control strings in the 8-bit form, typed (or answered by the terminal)
// while the frequency entry is open: swallowed whole as the 7-bit ones are,
// so that none of their text reaches the entry. The bytes go through the
// key decoder as the terminal sends them, then to the program on the fake
// PC as the keys they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/script_case.h"
#include "platform/pc/key_decoder.h"
#include "testkit/radio_words.h"

namespace commands_test {
namespace {

using testkit::kSet146520Frame;

struct StringCase {
  const char* name;
  bool utf8;               // the terminal's character set: UTF-8, else Latin-1
  std::string typed;       // after F2, before Enter
  const char* shown;       // the frequency cell afterwards
  Bytes frame;             // the frequency sent
  bool sz_key = false;     // ß reaches the program as its key (code page 437 E1h)
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class EntryString : public testing::TestWithParam<StringCase> {};

TEST_P(EntryString, LeavesNothingInTheEntry) {
  const StringCase& c = GetParam();
  const platform::KeyDecoder decoder({}, c.utf8);
  // One byte at a time, as a slow line brings them, and all at once.
  for (const size_t chunk : {size_t{1}, c.typed.size()}) {
    SCOPED_TRACE("in reads of " + std::to_string(chunk));
    platform::KeyStream stream(decoder);
    Bytes keys;
    auto sink = [&keys](platform::PcKey key) {
      keys.push_back(key.character);
      if (key.extended()) keys.push_back(key.scan);
    };
    for (size_t at = 0; at < c.typed.size(); at += chunk) stream.Add(c.typed.substr(at, chunk), sink);
    stream.Settle(sink);
    constexpr uint8_t kSz = 0xE1;
    EXPECT_EQ(std::find(keys.begin(), keys.end(), kSz) != keys.end(), c.sz_key);

    fake::FakePc pc;
    pc.PressKeys(kF2);
    pc.RawKeys(keys);
    pc.PressKeys(kEnter);
    EXPECT_EQ(fake::RunProgram(pc), 0);
    EXPECT_EQ(pc.CommandFrames(), (std::vector<Bytes>{c.frame, kCatOff}));
    ASSERT_TRUE(pc.ScreenAtEndOfInput().has_value());
    EXPECT_EQ(pc.ScreenAtEndOfInput()->RowText(10, 3, 9), c.shown);
    EXPECT_EQ(pc.Screen().TakeBells(), 0);
    EXPECT_EQ(pc.Tones().size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EntryString,
    testing::Values(
        // Where the locale is not UTF-8: one byte each, ended by 9Ch.
        StringCase{"OscByte", false, "146.52\x9d" "0;146\x9c", "146.52000", kSet146520Frame},
        StringCase{"DcsByte", false, "146.52\x90" "1146\x9c", "146.52000", kSet146520Frame},
        StringCase{"SosByte", false, "146.52\x98" "146\x9c", "146.52000", kSet146520Frame},
        StringCase{"PmByte", false, "146.52\x9e" "146\x9c", "146.52000", kSet146520Frame},
        StringCase{"ApcByte", false, "146.52\x9f" "146\x9c", "146.52000", kSet146520Frame},
        StringCase{"ByteEndedBySevenBitSt", false, "146.52\x9d" "0;146\x1b\\", "146.52000",
                   kSet146520Frame},
        StringCase{"ByteEndedByBel", false, "146.52\x9d" "0;146\x07", "146.52000", kSet146520Frame},
        // In UTF-8: the characters U+0090, U+0098, U+009D-U+009F and U+009C.
        StringCase{"OscCharacter", true, "146.52\xc2\x9d" "0;146\xc2\x9c", "146.52000", kSet146520Frame},
        StringCase{"DcsCharacter", true, "146.52\xc2\x90" "1146\xc2\x9c", "146.52000", kSet146520Frame},
        StringCase{"SosCharacter", true, "146.52\xc2\x98" "146\xc2\x9c", "146.52000", kSet146520Frame},
        StringCase{"PmCharacter", true, "146.52\xc2\x9e" "146\xc2\x9c", "146.52000", kSet146520Frame},
        StringCase{"ApcCharacter", true, "146.52\xc2\x9f" "146\xc2\x9c", "146.52000", kSet146520Frame},
        // ... or such a byte alone, part of no character.
        StringCase{"OscLoneByteInUtf8", true, "146.52\x9d" "0;146\x9c", "146.52000", kSet146520Frame},
        StringCase{"DcsLoneByteInUtf8", true, "146.52\x90" "1146\x9c", "146.52000", kSet146520Frame},
        StringCase{"LoneByteAfterABrokenCharacter", true, "146.52\xe2\x9d" "0;146\x9c",
                   "146.52000", kSet146520Frame},
        // A byte of a character is never one of them: ß is C3 9F, Ü C3 9C.
        StringCase{"SzAndUmlautInTheString", true, "146.52\xc2\x9d" "0;\xc3\x9f\xc3\x9c" "146\xc2\x9c",
                   "146.52000", kSet146520Frame},
        // ß outside a string is a key (one the entry takes no notice of).
        StringCase{"SzIsTypedAsSz", true, "146.5\xc3\x9f", "146.50000", {0x14, 0x65, 0, 0, 1},
                   true},
        StringCase{"SzInLatin1IsTypedAsSz", false, "146.5\xdf", "146.50000", {0x14, 0x65, 0, 0, 1},
                   true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace commands_test
