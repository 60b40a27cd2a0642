/*
 * Drives one run of the program in the shared guest and collects what a test can check it by: the
 * frames the radio end received, the guest's replies to shell commands, and QEMU's record of the
 * device. Start() picks the line and sets the marks that Events() later cuts by, so it has to come
 * before the other calls. Finish() waits for the end of the run, and TearDown() stops one that is
 * still going.
 */
#include "vm/guest_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "e2e/operator_session.h"

namespace vm {

using std::chrono::seconds;

void GuestRun::SetUp() {
  guest_ = Guest::Shared();
  ASSERT_TRUE(guest_->Problem().empty()) << "the guest did not come up: " << guest_->Problem();
  // Once QEMU has died the guest is gone for the tests after too.
  ASSERT_TRUE(guest_->QemuAlive()) << "QEMU ended earlier (" << guest_->QemuStatus() << ")";
  RecordProperty("accelerator", guest_->Accelerator());
}

void GuestRun::TearDown() {
  if (guest_ == nullptr || !guest_->Problem().empty() || !guest_->QemuAlive()) return;
  // A run that a failed test left going ends here, so that the next starts
  // clean, with the UART's line read again and its reads no longer traced.
  guest_->Line(LineKind::kUart).Resume();
  if (guest_->TracingReads()) guest_->TraceReads(false);
  guest_->Run("stop");
  Radio().Answer(nullptr);
  // And an adapter that it left out is put back.
  if (!guest_->AdapterPlugged()) guest_->PlugAdapter();
}

bool GuestRun::Start(LineKind line, std::optional<uint8_t> squelch, std::optional<uint8_t> smeter,
                     std::string_view options) {
  // Radio() looks its line up through line_, so this has to be set before the radio is cleared and
  // given its answers.
  line_ = line;
  G().Pump(Clock::duration::zero());
  trace_mark_ = G().TraceSize();
  // This mark counts decoded events, while trace_mark_ is a position in the trace text.
  usb_event_mark_ = line == LineKind::kUsb ? UsbEvents(G().UsbCapture()).size() : 0;
  G().NewTerminal();
  Radio().Clear();
  AnswerPolls(squelch, smeter);
  const std::optional<Reply> started =
      G().Run(std::string("start ") + GuestDevice(line) + (options.empty() ? "" : " ") +
              std::string(options));
  if (!started) return false;
  // Two frames are the squelch poll and the S-meter poll; the "S " on the screen shows that the
  // reading has been drawn too.
  return G().WaitUntil(
      [&] { return G().RowText(10, 54, 2) == "S " && Radio().Frames().size() >= 2; },
      "the first idle pass", test_clock::kStretch * seconds(20));
}

void GuestRun::AnswerPolls(std::optional<uint8_t> squelch, std::optional<uint8_t> smeter) {
  // The values are captured by copy because the radio keeps this function after the call returns.
  // A value of 0 is still an answer, one zero byte, while an empty optional gives no bytes at all.
  Radio().Answer([squelch, smeter](const std::string& frame) {
    if (frame == e2e::kReadSquelch && squelch) return std::string(1, static_cast<char>(*squelch));
    if (frame == e2e::kReadSMeter && smeter) return std::string(1, static_cast<char>(*smeter));
    return std::string();
  });
}

bool GuestRun::WaitForIdlePass() {
  const size_t from = FrameCount();
  return G().WaitUntil([&] { return e2e::HoldsAPass(Radio().Frames(), from); }, "an idle pass");
}

Frames GuestRun::CommandsSince(size_t mark) { return e2e::CommandsIn(Radio().Frames(), mark); }

int GuestRun::Finish() {
  // The host's time, to be set against the guest's own "date +%s" in the report.
  const auto asked_at = std::time(nullptr);
  const std::optional<Reply> reply = G().Run("finish 20", test_clock::kStretch * seconds(40));
  if (!reply) {
    // What the guest's processes were doing, for the failure's report.
    const char* what = "ps -o pid,stat,args; date +%s; stat -c '%Y %n' /run/pid /run/status";
    if (const std::optional<Reply> ps = G().Run(what, seconds(10))) {
      ADD_FAILURE() << "asked at " << asked_at << ", the guest's processes:\n" << ps->output;
    }
    return -1;
  }
  int status = -1;
  if (std::sscanf(reply->output.c_str(), "ended %d", &status) != 1) {
    ADD_FAILURE() << "the program has not ended: " << reply->output << "\n" << G().Report();
    return -1;
  }
  // What it sent last is on the host's side before its end is reported.
  G().Pump(Clock::duration::zero());
  return status;
}

std::map<std::string, std::string> GuestRun::Probe(LineKind line) {
  std::map<std::string, std::string> found;
  const std::optional<Reply> reply =
      G().Run(std::string("port-probe ") + GuestDevice(line) + " \"$(cat /run/pid)\"");
  if (!reply) return found;
  std::istringstream lines(reply->output);
  for (std::string entry; std::getline(lines, entry);) {
    // Split at the first space: "ispeed 4800" gives found["ispeed"] = "4800". A line without a
    // space is dropped.
    const size_t space = entry.find(' ');
    if (space != std::string::npos) found[entry.substr(0, space)] = entry.substr(space + 1);
  }
  if (reply->status != 0) ADD_FAILURE() << "port-probe failed: " << reply->output;
  return found;
}

std::vector<LineEvent> GuestRun::Events() {
  G().Pump(Clock::duration::zero());
  if (line_ == LineKind::kUart) return UartEvents(G().Trace(trace_mark_));
  std::vector<LineEvent> events = UsbEvents(G().UsbCapture());
  // With a mark of 12, 30 events leave 18; min() keeps the erase in range should the capture hold
  // fewer than the mark.
  events.erase(events.begin(),
               events.begin() + static_cast<std::ptrdiff_t>(std::min(usb_event_mark_, events.size())));
  return events;
}

bool GuestRun::Shows(int column, int row, std::string_view text, int colour) {
  return e2e::Shows(G().Terminal(), column, row, text, colour);
}

}  // namespace vm
