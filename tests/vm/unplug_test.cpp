// The USB serial adapter taken out while SKELDAVO runs, through QEMU's
// monitor, and put back: the COMM PORT cell says the line is lost, the port
// is opened again as it was, and what the radio was last told of PTT is
// put right first.
#include <algorithm>
#include <string>
#include <vector>

#include "vm/guest_run.h"

namespace vm {
namespace {

using e2e::kBlue;
using e2e::kRed;
using e2e::kYellow;
using std::chrono::seconds;

// The COMM PORT cell, row 14 from column 67.
constexpr int kCommPortColumn = 67;
constexpr int kCommPortRow = 14;
const std::string kCommPortLost = "   LOST    ";
const std::string kCommPortUp = "     1     ";

class UsbUnplug : public GuestRun {
 protected:
  // The COMM PORT cell's characters and colours.
  std::vector<e2e::TerminalCell> CommPortCell() {
    std::vector<e2e::TerminalCell> cells;
    for (int c = kCommPortColumn; c < kCommPortColumn + 11; ++c) cells.push_back(G().Cell(c, kCommPortRow));
    return cells;
  }
  static bool Same(const std::vector<e2e::TerminalCell>& a, const std::vector<e2e::TerminalCell>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.character == y.character && x.foreground == y.foreground &&
             x.background == y.background;
    });
  }

  bool WaitForLost() {
    return G().WaitUntil([&] { return Shows(kCommPortColumn, kCommPortRow, kCommPortLost, kRed); },
                         "the COMM PORT cell to show the line lost",
                         test_clock::kStretch * seconds(10));
  }

  // Puts the adapter back; the radio bytes from the returned offset on came
  // through the new one.
  size_t PlugBack() {
    G().Pump(Clock::duration::zero());
    const size_t mark = Radio().Bytes().size();
    EXPECT_TRUE(G().PlugAdapter());
    return mark;
  }

  // A Read squelch and a Read S-meter among the frames from byte `mark` on.
  bool WaitForPollsFrom(size_t mark) {
    return G().WaitUntil([&] { return e2e::HoldsAPass(Radio().Frames(mark)); },
                         "the polls through the adapter put back",
                         test_clock::kStretch * seconds(15));
  }
};

TEST_F(UsbUnplug, LostWhileUnpluggedThenOpenedAgainAsBeforeAndPollsResume) {
  ASSERT_TRUE(Start(LineKind::kUsb, 0x80, 100));
  ASSERT_EQ(G().RowText(kCommPortRow, kCommPortColumn, 11), kCommPortUp) << G().ScreenDump();
  const std::vector<e2e::TerminalCell> up = CommPortCell();
  ASSERT_TRUE(G().UnplugAdapter());
  ASSERT_TRUE(WaitForLost());

  const size_t mark = PlugBack();
  ASSERT_TRUE(G().WaitUntil([&] { return Same(CommPortCell(), up); },
                            "the COMM PORT cell as the frame draws it",
                            test_clock::kStretch * seconds(10)));
  ASSERT_TRUE(WaitForPollsFrom(mark));
  // A whole frame first: the line is opened again only where the program
  // waits, never within a frame. Which poll it is depends on the wait that
  // found the adapter back: the pause after a Read squelch that the lost
  // line dropped leaves the Read S-meter to go first.
  EXPECT_TRUE(e2e::IsPoll(Radio().Frames(mark).front())) << Hex(Radio().Frames(mark).front());
  EXPECT_TRUE(G().WaitUntil([&] { return Shows(56, 6, "OPEN  ", kYellow); },
                            "the answers read through the adapter put back"));

  // Opened again with the same hold, settings and modem lines.
  std::map<std::string, std::string> port = Probe(LineKind::kUsb);
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"ospeed", "4800"}, {"data", "8"}, {"parity", "none"},
                                          {"stop", "2"}, {"crtscts", "0"}, {"ixon", "0"},
                                          {"icanon", "0"}, {"dtr", "1"}, {"rts", "1"},
                                          {"open-as-other-user", "EBUSY"}, {"lock", "held"}}) {
    EXPECT_EQ(port[name], value) << name;
  }
  std::optional<LineParameters> parameters;
  for (const LineEvent& event : UsbEvents(G().UsbCapture())) {
    if (event.kind == LineEvent::Kind::kParameters) parameters = event.parameters;
  }
  ASSERT_TRUE(parameters) << "QEMU saw no line parameters set on the adapter put back";
  EXPECT_EQ(Describe(*parameters), Describe(kCatLine));

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
}

// F5 while the line is lost: the screen shows RX though the radio was last
// told PTT on, so PTT off is the first frame once the adapter is back.
TEST_F(UsbUnplug, PttOffIsTheFirstFrameWhenTheAdapterIsBack) {
  ASSERT_TRUE(Start(LineKind::kUsb, 0x00, 0));
  G().Press(Key::kF5);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " TX ", kYellow); }, "PTT keyed"));
  ASSERT_TRUE(WaitForIdlePass());
  ASSERT_TRUE(G().UnplugAdapter());
  ASSERT_TRUE(WaitForLost());
  G().Press(Key::kF5);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " RX ", kBlue); }, "the PTT cell at RX"));

  const size_t mark = PlugBack();
  ASSERT_TRUE(G().WaitUntil([&] { return Radio().Bytes().size() >= mark + 5; },
                            "a frame through the adapter put back",
                            test_clock::kStretch * seconds(15)));
  EXPECT_EQ(Hex(Radio().Frames(mark).front()), Hex(kPttOffFrame));
  ASSERT_TRUE(WaitForPollsFrom(mark));

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
}  // namespace vm
