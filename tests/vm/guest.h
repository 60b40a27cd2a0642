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
// The 16550's line is a pair of pipes, not a socket: QEMU's UART takes each
// byte at once, with no time on the wire, and a socket would take some
// 200 KB before it pushed back. A pipe of one page that the test fills
// makes the UART hold its bytes for as long as the test wants.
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
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/vterm_terminal.h"
#include "testkit/radio_end.h"
#include "testkit/strict_radio.h"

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
    kLineControl, // the 16550's line control or divisor latch written
    kLineStatus,  // the guest read the 16550's line status (`byte`)
  };
  Kind kind = Kind::kByte;
  uint8_t byte = 0;
  LineParameters parameters;
  bool dtr = false;
  bool rts = false;
  size_t at = 0;  // where the event's record starts in the text it was read from
};

// What the guest did to the emulated 16550 that carries the radio line (the
// PC's COM2 at 2F8h), from QEMU's trace: memory_region_ops_write gives each
// register write with its port, serial_update_parameters the parameters
// that QEMU's model works out from the registers right after, and
// memory_region_ops_read (traced only while Guest::TraceReads() is on) the
// reads of its line status.
std::vector<LineEvent> UartEvents(std::string_view trace);

// DTR and RTS as the guest had set them when its first byte went out: the
// last modem-line change in `events` before the first byte, if any. This is
// the program's own doing; any later open of the port (the probe's) raises
// both lines again, as Linux does on every open.
std::optional<std::pair<bool, bool>> ModemLinesBeforeFirstByte(const std::vector<LineEvent>& events);

// What the guest did to the emulated USB serial adapter, from the pcap file
// that QEMU writes of its traffic: the vendor requests that set the line
// (baud rate, data format, modem lines) and the bulk OUT data, in order.
std::vector<LineEvent> UsbEvents(std::string_view pcap);

// The radio end of one line: a radio as strict as a radio, which reads the
// line in five-byte frames (testkit::StrictRadio: a part frame kept for
// ever), each pause the time the test spent waiting with nothing from it.
class RadioLine {
 public:
  const testkit::StrictRadio& Radio() const { return end_.Radio(); }
  // What came on the line (since the adapter was last put back, on the
  // adapter's), and the frames the radio read from it, from frame number
  // `from` on, as the radio read them.
  const std::string& Bytes() const { return end_.Bytes(); }
  std::vector<std::string> Frames(size_t from = 0) const { return end_.Frames(from); }
  // Plays the radio: every frame it reads from now on is passed to
  // `answer`, and what that returns is written back at once for a poll
  // read whole.
  void Answer(std::function<std::string(const std::string& frame)> answer) {
    end_.Answer(std::move(answer));
  }
  void Write(std::string_view bytes);
  // Holds the answers back, or lets them go again: frames that come
  // meanwhile go unanswered.
  void HoldAnswers(bool hold) { end_.HoldAnswers(hold); }
  // How many of the bytes written to the line QEMU has not read yet; -1
  // when that cannot be told.
  int Unread() const;
  // Makes the line push back, as a radio that takes no more bytes: QEMU's
  // side of the line is filled, and nothing is read from it until Resume().
  // Only on a line that is a pipe (the 16550's); records a failure on any
  // other.
  bool PushBack();
  void Resume() { pushing_back_ = false; }
  // A radio just switched on, for a new run of the program: it holds
  // nothing, and nothing has come.
  void Clear() { end_.Reset({}); }

 private:
  friend class Guest;
  void Read();

  int fd_ = -1;        // what the guest sends comes here
  int write_fd_ = -1;  // and what the radio sends goes here (fd_ on a socket)
  bool pipe_ = false;
  bool pushing_back_ = false;
  size_t filler_left_ = 0;  // the bytes of PushBack()'s filler still to be read
  testkit::RadioEnd end_;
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
  // file; the USB line's Bytes() and Frames() start again with it, its radio
  // keeping what it held). Each waits until it has been done: QEMU has
  // removed the device, the guest has /dev/ttyUSB0 again.
  bool UnplugAdapter();
  bool PlugAdapter();
  bool AdapterPlugged() const { return adapter_plugged_; }

  // Whether QEMU still runs; when it has ended, how ("signal Segmentation
  // fault").
  bool QemuAlive() { return QemuRunning(); }
  const std::string& QemuStatus() const { return qemu_status_; }

  // --- QEMU's record ------------------------------------------------------
  // QEMU's trace log from byte `from` on (up to byte `to`), and its size now.
  std::string Trace(size_t from = 0, size_t to = std::string::npos) const;
  size_t TraceSize() const;
  // Traces the reads of the UART's registers too, or stops: they are many,
  // so only for a short while.
  bool TraceReads(bool on);
  bool TracingReads() const { return tracing_reads_; }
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
  // The 16550's line, PATH.out and PATH.in, ready for QEMU to open.
  bool OpenUartPipe(const std::string& path, std::string* why);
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
  bool tracing_reads_ = false;
  std::string problem_;
  std::string accelerator_;
  std::string boot_note_;
};

}  // namespace vm
