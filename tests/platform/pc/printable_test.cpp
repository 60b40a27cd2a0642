// What a message may repeat of outside bytes: printable ASCII as it is,
// everything else escaped, so that no byte of it acts on the terminal.
#include "platform/pc/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTest, KeepsPrintableAsciiAndEscapesEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case kCases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"12 x", "12 x"},
      {"\x1b[2J\x1b]0;owned\x07", "\\e[2J\\e]0;owned\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\there\\x0D\\x0A"},
      {"back\\slash", "back\\\\slash"},
      {"\x7f\x80\x9b\xff", "\\x7F\\x80\\x9B\\xFF"},
      {"\xc3\xa9", "\\xC3\\xA9"},
  };
  for (const Case& c : kCases) {
    const std::string shown = platform::Printable(c.bytes);
    EXPECT_EQ(shown, c.shown);
    for (const char byte : shown) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "a raw byte in " << shown;
    }
  }
}

}  // namespace
