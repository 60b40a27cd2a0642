// The window title: the port made safe to put in an OSC string, and the
// transmitter and the line as a window in the background shows them.
#include "platform/pc/window_title.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The state first: tmux's status line keeps the first 21 characters.
TEST(WindowTitle, TxAndLostComeBeforeTheProgramAndThePort) {
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", false, false, true), "SKELDAVO /dev/ttyUSB0");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", true, false, true), "TX SKELDAVO /dev/ttyUSB0");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", false, true, true), "LOST SKELDAVO /dev/ttyUSB0");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", true, true, true), "TX LOST SKELDAVO /dev/ttyUSB0");
}

TEST(WindowTitle, ThePortLosesControlCharactersAndIsCutToSixty) {
  const struct {
    const char* name;
    std::string port;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"C0, ESC and BEL", "/dev/\x1b]0;x\x07tty\nS0", true, "/dev/]0;xttyS0"},
      {"DEL", "/dev/tty\x7fS0", true, "/dev/ttyS0"},
      {"C1 in UTF-8", "/dev/\xc2\x9b" "2J\xc2\x9cttyS0", true, "/dev/2JttyS0"},
      {"UTF-8 kept", "/dev/serial/by-id/caf\xc3\xa9", true, "/dev/serial/by-id/caf\xc3\xa9"},
      {"broken UTF-8", "/dev/\xc3(\xff\x9b" "a", true, "/dev/(a"},
      {"C1 in Latin-1", "/dev/\x9b" "caf\xe9", false, "/dev/caf\xe9"},
      {"sixty characters", std::string(70, 'a'), true, std::string(60, 'a')},
      {"sixty counted as characters", "/" + std::string(70, '\xe9'), false,
       "/" + std::string(59, '\xe9')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowTitle(c.port, false, false, c.utf8), "SKELDAVO " + c.shown) << c.name;
  }
  // Sixty UTF-8 characters of two bytes each.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(WindowTitle(accents, true, false, true), "TX SKELDAVO " + accents.substr(0, 120));
}

TEST(WindowTitle, IsSentAsOsc2EndedBySt) {
  EXPECT_EQ(TitleBytes("SKELDAVO /dev/ttyS0"), "\x1b]2;SKELDAVO /dev/ttyS0\x1b\\");
}

// Pushed once before the first title, sent again only on a change, popped
// when the terminal is given back and pushed anew, with what it was last
// told, on the next update.
TEST(TitleKeeper, PushesSetsOnChangeAndPops) {
  TitleKeeper title(true, "/dev/ttyS0", true);
  const std::string idle = TitleBytes("SKELDAVO /dev/ttyS0");
  EXPECT_EQ(title.Update(), std::string(kPushTitle) + idle);
  EXPECT_EQ(title.Update(), "");
  title.Show(TitleWord::kLineLost, true);
  EXPECT_EQ(title.Update(), TitleBytes("LOST SKELDAVO /dev/ttyS0"));
  title.Show(TitleWord::kTransmitting, true);
  title.Show(TitleWord::kTransmitting, false);
  EXPECT_EQ(title.Update(), "") << "told twice between two updates, with no change";
  EXPECT_EQ(title.Back(), kPopTitle);
  EXPECT_EQ(title.Back(), "");
  title.Show(TitleWord::kTransmitting, true);
  EXPECT_EQ(title.Update(), std::string(kPushTitle) + TitleBytes("TX LOST SKELDAVO /dev/ttyS0"));

  TitleKeeper unwanted(false, "/dev/ttyS0", true);
  unwanted.Show(TitleWord::kTransmitting, true);
  EXPECT_EQ(unwanted.Update(), "");
  EXPECT_EQ(unwanted.Back(), "");
}

}  // namespace
}  // namespace platform
