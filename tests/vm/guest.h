// The test guest: a small Linux under QEMU that runs the real skeldavo on
// the kernel's own serial drivers, with the test on the other side of every
// line it has.
//
// - The console (the guest's /dev/ttyS0) is SKELDAVO's terminal: libvterm
//   reads it, and keys are typed into it.
// - Two radio lines, each played by the test as the other end-to-end tests
//   play the radio: an emulated 16550 (/dev/ttyS1, the 8250 driver) and an
//   emulated USB serial adapter on an xHCI controller (/dev/ttyUSB0,
//   ftdi_sio).
// - A control port (a PCI serial port, /dev/ttyS4) on which the guest's init
//   runs the test's commands: start SKELDAVO, probe a port, ...
// - QEMU's monitor (QMP), to unplug and plug the adapter.
// - QEMU's own record of what the guest did to the lines: its trace events
//   for the UART's registers and line parameters, and the adapter's USB
//   traffic (a pcap file per plug).
//
// As in the end-to-end harness, nothing sleeps: every wait is a poll() with
// a deadline, and a wait that runs out records a failure with the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/vterm_terminal.h"

namespace vm {

using Clock = std::chrono::steady_clock;
using e2e::Key;

// The two radio lines, as the guest names them.
enum class LineKind : uint8_t { kUart, kUsb };
const char* GuestDevice(LineKind kind);  // "/dev/ttyS1", "/dev/ttyUSB0"

// What a line's far end is set to, as QEMU's device model sees it.
struct LineParameters {
  int baud = 0;
  char parity = '?';  // 'N', 'O', 'E', 'M', 'S'
  int data_bits = 0;
  int stop_bits = 0;
  bool operator==(const LineParameters&) const = default;
};
std::string Describe(const LineParameters& parameters);  // "4800 8N2"

// One thing the guest did to a line, in the order the device model saw it.
struct LineEvent {
  enum class Kind : uint8_t {
    kByte,        // a byte the guest's driver handed the device to send
    kParameters,  // the device's line parameters, after a change of its registers
    kModemLines,  // the guest set DTR and RTS
  };
  Kind kind = Kind::kByte;
  uint8_t byte = 0;
  LineParameters parameters;
  bool dtr = false;
  bool rts = false;
};

// What the guest did to the emulated 16550 that carries the radio line (the
// PC's COM2 at 2F8h), from QEMU's trace: memory_region_ops_write gives each
// register write with its port, serial_update_parameters the parameters
// that QEMU's model works out from the registers right after.
std::vector<LineEvent> UartEvents(std::string_view trace);

// What the guest did to the emulated USB serial adapter, from the pcap file
// that QEMU writes of its traffic: the vendor requests that set the line
// (baud rate, data format, modem lines) and the bulk OUT data, in order.
std::vector<LineEvent> UsbEvents(std::string_view pcap);

// The radio end of one line.
class RadioLine {
 public:
  const std::string& Bytes() const { return bytes_; }
  // The bytes from `from` on cut into five-byte frames.
  std::vector<std::string> Frames(size_t from = 0) const;
  // Plays the radio: every whole frame from now on is passed to `answer`,
  // and what it returns is written back at once.
  void Answer(std::function<std::string(const std::string& frame)> answer) {
    answer_ = std::move(answer);
  }
  void Write(std::string_view bytes);
  // Holds the answers back, or lets them go again: frames that come
  // meanwhile go unanswered.
  void HoldAnswers(bool hold) { holding_ = hold; }
  // How many of the bytes written to the line QEMU has not read yet; -1
  // when that cannot be told.
  int Unread() const;
  // Forgets what has come so far (a new run of the program).
  void Clear() {
    bytes_.clear();
    frames_seen_ = 0;
    holding_ = false;
  }
  // Counts frames afresh from the next byte. The radio drops an unfinished
  // frame once the line has been quiet a while: the few bytes of a frame
  // that an unplug cut short must not take the first bytes of the next
  // frame to make a whole one, or every frame after it would be cut in the
  // wrong place and none answered.
  void StartFramesAfresh() { frames_seen_ = bytes_.size(); }

 private:
  friend class Guest;
  void Read();

  int fd_ = -1;
  std::string bytes_;
  size_t frames_seen_ = 0;
  bool holding_ = false;
  std::function<std::string(const std::string& frame)> answer_;
};

struct Reply {
  int status = -1;
  std::string output;
};

class Guest {
 public:
  Guest();
  ~Guest();
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // The guest of this test process, booted on first use. When it cannot
  // boot, every test that asks for it fails with the reason.
  static Guest* Shared();
  // Shuts the shared guest down; its files (QEMU's log, trace, pcap) are
  // kept when `keep_files`, and their folder named.
  static void EndShared(bool keep_files);

  // Boots the guest: KVM where /dev/kvm is usable and brings it up, QEMU's
  // TCG otherwise (SKELDAVO_VM_ACCEL=kvm or tcg chooses). False, with
  // Problem() saying why, when it does not come up.
  bool Boot();
  const std::string& Problem() const { return problem_; }
  // "KVM" or "TCG", and a line that says how the guest came up.
  const std::string& Accelerator() const { return accelerator_; }
  const std::string& BootNote() const { return boot_note_; }

  // --- The control port ---------------------------------------------------
  // Runs a shell command in the guest (the guest's init has functions for
  // SKELDAVO: start DEVICE, status, stop). Records a failure and gives
  // nothing when no answer comes in time.
  std::optional<Reply> Run(std::string_view command,
                           Clock::duration limit = test_clock::kStretch * std::chrono::seconds(20));

  // --- The console: SKELDAVO's terminal -----------------------------------
  // A fresh terminal, fed with what the console writes from now on.
  void NewTerminal();
  const e2e::VtermTerminal& Terminal() const { return *terminal_; }
  std::string RowText(int row, int column = 1, int width = -1) const {
    return terminal_->RowText(row, column, width);
  }
  e2e::TerminalCell Cell(int column, int row) const { return terminal_->Cell(column, row); }
  std::string ScreenDump() const;
  void SendKeys(std::string_view bytes);
  void Press(Key key) { SendKeys(e2e::KeyBytes(key)); }

  // --- The radio lines ----------------------------------------------------
  RadioLine& Line(LineKind kind) { return kind == LineKind::kUart ? uart_ : usb_; }

  // --- QEMU's monitor -----------------------------------------------------
  // Sends one QMP command (a JSON object) and gives its reply line, or
  // records a failure.
  std::optional<std::string> Monitor(const std::string& command,
                                     Clock::duration limit = test_clock::kStretch *
                                                             std::chrono::seconds(10));
  // Waits for a QMP event whose line contains `name` and `detail`.
  bool WaitForEvent(std::string_view name, std::string_view detail,
                    Clock::duration limit = test_clock::kStretch * std::chrono::seconds(10));
  // Takes the USB serial adapter out, and puts it back (with a fresh pcap
  // file). Each waits until it has been done: QEMU has removed the device,
  // the guest has /dev/ttyUSB0 again.
  bool UnplugAdapter();
  bool PlugAdapter();
  bool AdapterPlugged() const { return adapter_plugged_; }

  // Whether QEMU still runs; when it has ended, how ("signal Segmentation
  // fault").
  bool QemuAlive() { return QemuRunning(); }
  const std::string& QemuStatus() const { return qemu_status_; }

  // --- QEMU's record ------------------------------------------------------
  // QEMU's trace log from byte `from` on, and its size now.
  std::string Trace(size_t from = 0) const;
  size_t TraceSize() const;
  // The adapter's USB traffic since it was last plugged in (a pcap file).
  std::string UsbCapture() const;

  // --- Waiting ------------------------------------------------------------
  void Pump(Clock::duration limit);
  bool WaitUntil(const std::function<bool()>& condition, std::string_view what,
                 Clock::duration limit = e2e::kDefaultLimit);
  // The screen and the recent bytes, for failure messages.
  std::string Report() const;

 private:
  bool Start(bool kvm, Clock::duration ready_limit, std::string* why);
  void Kill();
  bool QemuRunning();
  std::string QemuLog() const;
  // ": QEMU ended (how): its log" once it has ended, for failure messages.
  std::string QemuEnded();
  void ReadConsole();
  void ReadControl();
  void ReadMonitor();

  std::string dir_;  // sockets, trace, pcap and QEMU's log
  bool keep_files_ = false;
  pid_t qemu_ = -1;
  int qemu_pid_fd_ = -1;
  bool qemu_ended_ = false;
  std::string qemu_status_;
  int console_fd_ = -1;
  int control_fd_ = -1;
  int monitor_fd_ = -1;
  RadioLine uart_;
  RadioLine usb_;
  std::unique_ptr<e2e::VtermTerminal> terminal_;
  std::string console_bytes_;  // since NewTerminal()
  std::string control_bytes_;
  std::string monitor_bytes_;  // not yet split into lines
  std::vector<std::string> monitor_replies_;
  std::vector<std::string> monitor_events_;
  int next_command_ = 1;
  int plugs_ = 1;
  bool adapter_plugged_ = true;
  std::string problem_;
  std::string accelerator_;
  std::string boot_note_;
};

}  // namespace vm
