// The USB serial adapter taken out while SKELDAVO runs, through QEMU's
// monitor, and put back: the COMM PORT cell says the line is lost, the port
// is opened again as it was, and what the radio was last told of PTT is
// put right first. The adapter's own buffer dies with it, so the radio may
// hold part of a frame whatever the program wrote: it keeps it, as a radio
// does, and the program finds its frames again.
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

  // What the radio carried out through the adapter put back, CAT on and
  // the polls aside.
  Frames CarriedOut() { return e2e::CarriedOut(Radio().Frames()); }

  // The polls through the adapter put back read whole and answered: the
  // radio answers them otherwise than before the unplug (an open squelch,
  // S 5.4), and the cells show it. The answers to the program's search for
  // the radio's frames are not shown there.
  bool WaitForAnsweredPolls() {
    AnswerPolls(0x80, 100);
    return G().WaitUntil(
        [&] {
          return e2e::HoldsAPass(Radio().Frames()) && Shows(56, 6, "OPEN  ", kYellow) &&
                 Shows(54, 10, "S  5.4  ", kYellow);
        },
        "the polls through the adapter put back, read whole and answered",
        test_clock::kStretch * seconds(15));
  }
};

TEST_F(UsbUnplug, LostWhileUnpluggedThenOpenedAgainAsBeforeAndPollsResume) {
  ASSERT_TRUE(Start(LineKind::kUsb, 0x00, 0));
  ASSERT_EQ(G().RowText(kCommPortRow, kCommPortColumn, 11), kCommPortUp) << G().ScreenDump();
  const std::vector<e2e::TerminalCell> up = CommPortCell();
  ASSERT_TRUE(G().UnplugAdapter());
  ASSERT_TRUE(WaitForLost());

  ASSERT_TRUE(G().PlugAdapter());
  ASSERT_TRUE(G().WaitUntil([&] { return Same(CommPortCell(), up); },
                            "the COMM PORT cell as the frame draws it",
                            test_clock::kStretch * seconds(10)));
  ASSERT_TRUE(WaitForAnsweredPolls());
  // Nothing was ever keyed: until its frames were found again the program
  // wrote nothing that a radio carries out, and then CAT off, as the CAT
  // cell shows it.
  EXPECT_EQ(CarriedOut(), Frames{e2e::Hex(e2e::kCatOff)}) << e2e::Hex(Radio().Bytes());

  // Opened again with the same hold, settings and modem lines. The modem
  // lines as the new adapter had them when the first frame went out: the
  // probe's own open raises them again.
  std::map<std::string, std::string> port = Probe(LineKind::kUsb);
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"ospeed", "4800"}, {"data", "8"}, {"parity", "none"},
                                          {"stop", "2"}, {"crtscts", "0"}, {"ixon", "0"},
                                          {"icanon", "0"}, {"held-dtr", "1"}, {"held-rts", "1"},
                                          {"open-as-other-user", "EBUSY"},
                                          {"lock", "held"}}) {
    EXPECT_EQ(port[name], value) << name;
  }
  const std::vector<LineEvent> events = UsbEvents(G().UsbCapture());
  std::optional<LineParameters> parameters;
  for (const LineEvent& event : events) {
    if (event.kind == LineEvent::Kind::kParameters) parameters = event.parameters;
  }
  ASSERT_TRUE(parameters) << "QEMU saw no line parameters set on the adapter put back";
  EXPECT_EQ(Describe(*parameters), Describe(kCatLine));
  EXPECT_EQ(ModemLinesBeforeFirstByte(events), std::make_pair(true, true))
      << "DTR and RTS (true: raised) on the adapter put back when its first frame went out";

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
}

// Keyed when the adapter is taken out: the radio may be transmitting, so F5
// while the line is lost is refused with the bell and TX stays, and PTT off
// is the first command the radio reads once the adapter is back, whatever
// it held.
TEST_F(UsbUnplug, PttOffIsTheFirstCommandReadWhenTheAdapterIsBack) {
  ASSERT_TRUE(Start(LineKind::kUsb, 0x00, 0));
  G().Press(Key::kF5);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " TX ", kYellow); }, "PTT keyed"));
  ASSERT_TRUE(WaitForIdlePass());
  ASSERT_TRUE(G().UnplugAdapter());
  ASSERT_TRUE(WaitForLost());
  const int bells = G().Terminal().Bells();
  G().Press(Key::kF5);
  ASSERT_TRUE(G().WaitUntil([&] { return G().Terminal().Bells() > bells; }, "the bell"));
  EXPECT_TRUE(Shows(10, 6, " TX ", kYellow)) << G().ScreenDump();

  ASSERT_TRUE(G().PlugAdapter());
  EXPECT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " RX ", kBlue); }, "the PTT cell at RX"));
  EXPECT_TRUE(G().WaitUntil([&] { return !CarriedOut().empty(); }, "PTT off read"));
  EXPECT_FALSE(Radio().Radio().Keyed()) << e2e::Hex(Radio().Bytes());
  ASSERT_FALSE(CarriedOut().empty());
  EXPECT_EQ(CarriedOut().front(), Hex(kPttOffFrame)) << e2e::Hex(Radio().Bytes());
  ASSERT_TRUE(WaitForAnsweredPolls());

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
  EXPECT_FALSE(Radio().Radio().Keyed());
  EXPECT_EQ(Radio().Frames().back(), e2e::kCatOff) << "the end's CAT off read whole";
}

}  // namespace
}  // namespace vm
