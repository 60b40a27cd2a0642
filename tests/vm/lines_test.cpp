// SKELDAVO on the kernel's own serial drivers: the 8250 driver on an
// emulated 16550 and ftdi_sio on an emulated USB serial adapter. Each check
// runs on both lines, in one guest booted for all of them.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/guest_run.h"

namespace vm {
namespace {

using e2e::kBlue;
using e2e::kYellow;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct LineCase {
  const char* name;
  LineKind kind;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

// A line of QEMU's trace for `event` that ends with `detail`.
bool HasTraceLine(const std::string& trace, std::string_view event, std::string_view detail) {
  for (size_t at = trace.find(event); at != std::string::npos; at = trace.find(event, at + 1)) {
    const size_t end = std::min(trace.find('\n', at), trace.size());
    if (std::string_view(trace).substr(at, end - at).ends_with(detail)) return true;
  }
  return false;
}

class Lines : public GuestRun, public ::testing::WithParamInterface<LineCase> {
 protected:
  LineKind Kind() const { return GetParam().kind; }
};

// The guest's driver has the port as SKELDAVO asked, and so has the device
// behind it: QEMU saw the line programmed for 4800 baud 8N2 with DTR and
// RTS raised. Nobody else can open the port meanwhile.
//
// The probe's own open raises DTR and RTS again, which would hide a program
// that let them down: the modem lines are read as the program left them,
// by the probe through the program's descriptor before its open, and from
// QEMU's record as the device had them when the first poll went out.
TEST_P(Lines, PortIsHeldAt4800Baud8N2RawWithDtrAndRtsRaised) {
  ASSERT_TRUE(Start(Kind()));
  std::map<std::string, std::string> port = Probe(Kind());
  const std::map<std::string, std::string> expected = {
      {"ispeed", "4800"}, {"ospeed", "4800"}, {"data", "8"},      {"parity", "none"},
      {"stop", "2"},      {"crtscts", "0"},   {"ixon", "0"},      {"ixoff", "0"},
      {"clocal", "1"},    {"cread", "1"},     {"icanon", "0"},    {"echo", "0"},
      {"isig", "0"},      {"iexten", "0"},    {"opost", "0"},     {"icrnl", "0"},
      {"istrip", "0"},    {"held-dtr", "1"},  {"held-rts", "1"},
      // root, whom TIOCEXCL lets through, is kept out by the lock
      {"open-as-other-user", "EBUSY"}, {"lock", "held"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(port[name], value) << name;

  const std::vector<LineEvent> events = Events();
  std::optional<LineParameters> parameters;
  for (const LineEvent& event : events) {
    if (event.kind == LineEvent::Kind::kParameters) parameters = event.parameters;
  }
  ASSERT_TRUE(parameters) << "QEMU saw no line parameters set";
  EXPECT_EQ(Describe(*parameters), Describe(kCatLine)) << "as QEMU's device has the line";
  EXPECT_EQ(ModemLinesBeforeFirstByte(events), std::make_pair(true, true))
      << "DTR and RTS (true: raised) as QEMU's device had them when the first poll went out";
  if (Kind() == LineKind::kUsb) {
    // QEMU's adapter model names what it took from the requests.
    const std::string trace = G().Trace(trace_mark_);
    EXPECT_TRUE(HasTraceLine(trace, "usb_serial_set_baud ", "baud rate 4800")) << trace;
    EXPECT_TRUE(HasTraceLine(trace, "usb_serial_set_data ", "parity N, data bits 8, stop bits 2"))
        << trace;
  }

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
}

// With no answer, every pass asks for the squelch and then the S-meter and
// shows a closed squelch and a zero reading; answers then move both cells.
TEST_P(Lines, EveryPassPollsAndTheAnswersMoveTheStatusCells) {
  ASSERT_TRUE(Start(Kind()));
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;
  Radio().Answer([&](const std::string& frame) {
    // From the start of a pass on.
    if (!arrivals.empty() || frame == e2e::kReadSquelch) arrivals.emplace_back(frame, Clock::now());
    return std::string();
  });
  ASSERT_TRUE(G().WaitUntil([&] { return arrivals.size() >= 8; }, "four passes"));
  for (size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_EQ(Hex(arrivals[i].first), Hex(i % 2 == 0 ? e2e::kReadSquelch : e2e::kReadSMeter))
        << "frame " << i;
  }
  // Every pass reaches the host: no pass is lost on the way (generous
  // bounds; the pass's own rhythm is the end-to-end tests' business).
  for (size_t i = 0; i + 2 < arrivals.size(); i += 2) {
    const auto to_next_pass =
        std::chrono::duration_cast<milliseconds>(arrivals[i + 2].second - arrivals[i].second);
    EXPECT_GE(to_next_pass.count(), 400) << "pass " << i / 2;
    EXPECT_LE(to_next_pass.count(), 2000) << "pass " << i / 2;
  }
  EXPECT_TRUE(Shows(56, 6, "CLOSED", kBlue)) << G().ScreenDump();
  EXPECT_TRUE(Shows(54, 10, "S  0.0  ", kBlue)) << G().ScreenDump();

  // Squelch open (80h), S-meter byte 100: S 5.4, both in the squelch's yellow.
  AnswerPolls(0x80, 100);
  EXPECT_TRUE(G().WaitUntil(
      [&] { return Shows(56, 6, "OPEN  ", kYellow) && Shows(54, 10, "S  5.4  ", kYellow); },
      "the open squelch and S 5.4 in yellow"));

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
}

// Frames of a switch and of an entry reach the radio whole, in the order
// the keys were pressed, and leave the guest's device as the host gets
// them.
TEST_P(Lines, F10AndF2FramesArriveWholeAndInOrder) {
  ASSERT_TRUE(Start(Kind(), 0x00, 0));
  G().Press(Key::kF10);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(3, 6, " ON ", kYellow); }, "CAT on"));
  G().Press(Key::kF2);
  ASSERT_TRUE(G().WaitUntil(
      [&] { return G().Terminal().CursorVisible() && G().Terminal().CursorPosition() == std::pair{3, 10}; },
      "the frequency entry"));
  G().SendKeys("146.52\r");
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(3, 10, "146.52000", kBlue); }, "146.52000 entered"));
  G().Press(Key::kF10);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(3, 6, " OFF ", kBlue); }, "CAT off"));
  ASSERT_TRUE(WaitForIdlePass());

  EXPECT_EQ(CommandsSince(0), (Frames{"00 00 00 00 00", "14 65 20 00 01", "00 00 00 00 80"}));

  G().Press(Key::kEsc);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(Radio().Bytes().size() % 5, 0u) << "whole frames only";
  // What the guest's driver handed the device, byte for byte.
  std::string sent;
  for (const LineEvent& event : Events()) {
    if (event.kind == LineEvent::Kind::kByte) sent.push_back(static_cast<char>(event.byte));
  }
  EXPECT_EQ(Hex(sent), Hex(Radio().Bytes()));
}

// Esc with the transmitter keyed: PTT off, then CAT off, and only after
// both have left the guest's device are the port's own settings put back.
TEST_P(Lines, EscWithPttKeyedSendsPttOffAndCatOffBeforeTheLineIsSetBack) {
  ASSERT_TRUE(Start(Kind(), 0x00, 0));
  G().Press(Key::kF5);
  ASSERT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " TX ", kYellow); }, "PTT keyed"));
  ASSERT_TRUE(WaitForIdlePass());
  G().Press(Key::kEsc);
  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(CommandsSince(0), (Frames{"00 00 00 00 08", "00 00 00 00 88", "00 00 00 00 80"}));

  // The device's record: set up for the radio, the run's bytes, set back.
  const std::vector<LineEvent> events = Events();
  size_t set_up = events.size();
  for (size_t i = 0; i < events.size() && set_up == events.size(); ++i) {
    if (events[i].kind == LineEvent::Kind::kParameters && events[i].parameters == kCatLine) {
      set_up = i;
    }
  }
  ASSERT_LT(set_up, events.size()) << "QEMU never saw the line set to " << Describe(kCatLine);
  size_t set_back = events.size();
  for (size_t i = set_up; i < events.size() && set_back == events.size(); ++i) {
    if (events[i].kind == LineEvent::Kind::kParameters && events[i].parameters != kCatLine) {
      set_back = i;
    }
  }
  ASSERT_LT(set_back, events.size()) << "QEMU never saw the line set back";
  std::string before_set_back;
  std::string after_set_back;
  for (size_t i = set_up; i < events.size(); ++i) {
    if (events[i].kind != LineEvent::Kind::kByte) continue;
    (i < set_back ? before_set_back : after_set_back).push_back(static_cast<char>(events[i].byte));
  }
  const std::string last_two = e2e::Frame(e2e::kOpPttOff) + e2e::kCatOff;
  ASSERT_GE(before_set_back.size(), last_two.size());
  EXPECT_EQ(Hex(before_set_back.substr(before_set_back.size() - last_two.size())), Hex(last_two))
      << "PTT off and CAT off, the last bytes before the line is set to "
      << Describe(events[set_back].parameters);
  EXPECT_EQ(Hex(after_set_back), "") << "nothing after the line is set back";
  EXPECT_EQ(Hex(before_set_back), Hex(Radio().Bytes())) << "every byte of the run, in order";
}

INSTANTIATE_TEST_SUITE_P(Vm, Lines,
                         ::testing::Values(LineCase{"Uart8250", LineKind::kUart},
                                           LineCase{"UsbFtdiSio", LineKind::kUsb}),
                         [](const ::testing::TestParamInfo<LineCase>& line) {
                           return std::string(line.param.name);
                         });

// The last bytes leave the UART before the port's own settings are put
// back. QEMU's UART takes every byte at once, so the radio end makes it
// wait: from just before Esc, QEMU's side of the line is full, so the UART
// keeps what it has and the guest's driver the rest, and it is read again a
// while after the program has written CAT off (as its own trace says),
// within the time the program gives its last bytes to leave (1 s). While
// the radio holds them the guest finds the transmitter busy, and the line
// is not set back; once it reads, every frame arrives.
//
// Keyed, the end first waits for PTT off to be delivered; with nothing
// keyed and CAT never on, only the wait for the last bytes stands between
// CAT off and the settings put back.
struct HoldCase {
  const char* name;
  bool keyed;
  Frames commands;  // the run's, polls aside
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class Uart8250Line : public GuestRun, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(Uart8250Line, LastBytesLeaveBeforeTheLineIsSetBackThoughTheRadioHoldsThem) {
  constexpr auto kHold = milliseconds(200);
  constexpr uint8_t kTransmitterEmpty = 0x40;  // LSR's TEMT
  constexpr const char* kTrace = "/run/trace";

  ASSERT_TRUE(Start(LineKind::kUart, 0x00, 0, std::string("--trace ") + kTrace));
  if (GetParam().keyed) {
    G().Press(Key::kF5);
    ASSERT_TRUE(G().WaitUntil([&] { return Shows(10, 6, " TX ", kYellow); }, "PTT keyed"));
  }
  ASSERT_TRUE(WaitForIdlePass());
  const size_t held_from = G().TraceSize();
  ASSERT_TRUE(G().TraceReads(true));
  ASSERT_TRUE(Radio().PushBack());
  G().Press(Key::kEsc);
  ASSERT_TRUE(G().WaitUntil(
      [&] {
        const std::optional<Reply> sent = G().Run(std::string("grep -q ' CAT off$' ") + kTrace);
        return sent && sent->status == 0;
      },
      "the program's trace to show CAT off sent", seconds(10)));
  const Clock::time_point seen_at = Clock::now();
  const Clock::time_point hold_until = seen_at + kHold;
  while (Clock::now() < hold_until) G().Pump(hold_until - Clock::now());
  const size_t resumed_at = G().TraceSize();
  Radio().Resume();
  const auto held_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - seen_at).count();
  G().TraceReads(false);

  const std::vector<LineEvent> while_held = UartEvents(G().Trace(held_from, resumed_at));
  EXPECT_TRUE(std::ranges::any_of(while_held, [&](const LineEvent& event) {
    return event.kind == LineEvent::Kind::kLineStatus && (event.byte & kTransmitterEmpty) == 0;
  })) << "the guest never found the UART's transmitter busy while the radio held it";
  const auto set_early = std::ranges::find(while_held, LineEvent::Kind::kLineControl, &LineEvent::kind);
  if (set_early != while_held.end()) {
    const size_t at = held_from + set_early->at;
    ADD_FAILURE() << "the line was set back while the radio still held the last bytes (its line "
                     "control or divisor written before the radio read again, "
                  << held_ms << " ms after CAT off was seen sent):\n"
                  << G().Trace(at, at + 400);
  }

  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(CommandsSince(0), GetParam().commands)
      << "every frame reaches the radio once it reads again";
  bool set_back = false;
  for (const LineEvent& event : UartEvents(G().Trace(resumed_at))) {
    set_back = set_back || event.kind == LineEvent::Kind::kLineControl;
  }
  EXPECT_TRUE(set_back) << "the line set back once the radio read again";
}

INSTANTIATE_TEST_SUITE_P(
    Held, Uart8250Line,
    ::testing::Values(HoldCase{"PttKeyed", true,
                               {"00 00 00 00 08", "00 00 00 00 88", "00 00 00 00 80"}},
                      HoldCase{"NothingKeyedCatNeverOn", false, {"00 00 00 00 80"}}),
    [](const ::testing::TestParamInfo<HoldCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vm
