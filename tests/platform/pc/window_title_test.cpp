// The window title: the port made safe to put in an OSC string, and the
// transmitter and the line as a window in the background shows them.
#include "platform/pc/window_title.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(WindowTitle, NamesThePortThenTxAndLost) {
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", false, false, true), "SKELDAVO /dev/ttyUSB0");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", true, false, true), "SKELDAVO /dev/ttyUSB0 TX");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", false, true, true), "SKELDAVO /dev/ttyUSB0 LOST");
  EXPECT_EQ(WindowTitle("/dev/ttyUSB0", true, true, true), "SKELDAVO /dev/ttyUSB0 TX LOST");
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
  EXPECT_EQ(WindowTitle(accents, true, false, true), "SKELDAVO " + accents.substr(0, 120) + " TX");
}

TEST(WindowTitle, IsSentAsOsc2EndedBySt) {
  EXPECT_EQ(TitleBytes("SKELDAVO /dev/ttyS0"), "\x1b]2;SKELDAVO /dev/ttyS0\x1b\\");
}

TEST(WindowTitle, PttCellReadsTx) {
  ScreenModel screen;
  screen.GotoXY(10, 6);
  screen.Write(" RX ");
  EXPECT_FALSE(PttCellShowsTx(screen));
  screen.GotoXY(10, 6);
  screen.Write(" TX ");
  EXPECT_TRUE(PttCellShowsTx(screen));
}

// Pushed once before the first title, sent again only on a change, popped
// when the terminal is given back and pushed anew on the next update.
TEST(TitleKeeper, PushesSetsOnChangeAndPops) {
  ScreenModel screen;
  TitleKeeper title(true, "/dev/ttyS0", true);
  const std::string idle = TitleBytes("SKELDAVO /dev/ttyS0");
  EXPECT_EQ(title.Update(screen, false), std::string(kPushTitle) + idle);
  EXPECT_EQ(title.Update(screen, false), "");
  EXPECT_EQ(title.Update(screen, true), TitleBytes("SKELDAVO /dev/ttyS0 LOST"));
  EXPECT_EQ(title.Back(), kPopTitle);
  EXPECT_EQ(title.Back(), "");
  EXPECT_EQ(title.Update(screen, false), std::string(kPushTitle) + idle);

  TitleKeeper unwanted(false, "/dev/ttyS0", true);
  EXPECT_EQ(unwanted.Update(screen, false), "");
  EXPECT_EQ(unwanted.Back(), "");
}

}  // namespace
}  // namespace platform
