// What the vm tests share: a run of SKELDAVO in the shared guest on one of
// its radio lines, with the test as the radio, and what the guest's side
// and QEMU's record say about the line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pc_terms.h"
#include "vm/guest.h"

namespace vm {

using e2e::Frames;
using e2e::Hex;

inline constexpr LineParameters kCatLine{4800, 'N', 8, 2};

// A whole frame of each kind that the tests send or expect.
inline const std::string kPttOffFrame = e2e::Frame(e2e::kOpPttOff);

class GuestRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Guest& G() { return *guest_; }
  RadioLine& Radio() { return guest_->Line(line_); }

  // Starts SKELDAVO on `line` (with `options`, shell words); true once its
  // first idle pass has written both status cells. Every poll is answered
  // with `squelch` and `smeter` unless they are empty.
  bool Start(LineKind line, std::optional<uint8_t> squelch = std::nullopt,
             std::optional<uint8_t> smeter = std::nullopt, std::string_view options = "");
  void AnswerPolls(std::optional<uint8_t> squelch, std::optional<uint8_t> smeter);
  // A Read squelch and then a Read S-meter arrive after what has come so far.
  bool WaitForIdlePass();
  size_t FrameCount() { return Radio().Frames().size(); }
  // The frames sent from frame number `mark` on, the status polls left out.
  Frames CommandsSince(size_t mark);
  // Waits for the run to end; its exit status, or -1.
  int Finish();
  // The port's state as the guest's driver has it (port-probe's lines), the
  // modem lines as the program left them ("held-dtr", "held-rts") among
  // them.
  std::map<std::string, std::string> Probe(LineKind line);
  // What the guest did to the line's device since Start(), from QEMU.
  std::vector<LineEvent> Events();
  // `text` at `column`, `row` with every cell in `colour`.
  bool Shows(int column, int row, std::string_view text, int colour);

  Guest* guest_ = nullptr;
  LineKind line_ = LineKind::kUart;
  size_t trace_mark_ = 0;      // the UART's trace from here on is this run's
  size_t usb_event_mark_ = 0;  // the adapter's events from here on are this run's
};

}  // namespace vm
