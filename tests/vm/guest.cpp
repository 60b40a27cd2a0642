#include "vm/guest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vm {

namespace {

using e2e::ReadAvailable;
using e2e::WriteAll;
using std::chrono::seconds;

constexpr const char* kQemu = "qemu-system-x86_64";
// Quiet (loglevel=1: kernel messages would draw over SKELDAVO's screen),
// and room for the PCI control port after the four legacy ports.
constexpr const char* kKernelCommandLine =
    "console=ttyS0,115200 loglevel=1 8250.nr_uarts=5 panic=-1";
constexpr const char* kAdapterId = "usb-radio";
constexpr const char* kAdapterChardev = "radio-usb";
constexpr const char* kUartChardev = "radio-uart";
// The least a pipe holds: filled by one write, which is all or nothing.
constexpr int kUartPipeSize = 4096;
constexpr int kGuestMemoryMib = 256;

// Under KVM the guest's init is up within a few seconds; a KVM that cannot
// run this guest (it hangs early in nested set-ups) is given up after this.
constexpr Clock::duration kKvmReadyLimit = seconds(15);
// Also the limit when SKELDAVO_VM_ACCEL forces KVM, since there is then no fallback to hurry to.
constexpr Clock::duration kTcgReadyLimit = seconds(120);
// One deadline for all five sockets together, not for each.
constexpr Clock::duration kConnectLimit = seconds(20);

constexpr const char* kReady = "@@ready";
// The command's number and another space follow. The space after the number keeps the marker of
// command 1 from matching that of command 12.
constexpr const char* kDone = "@@done ";

// The guest's files, made by make-guest: kernel, initramfs.gz, and the
// accelerator that the tests found to work in this build tree.
std::string GuestFiles() { return SKELDAVO_VM_GUEST_DIR; }

// Intel's VT-x (vmx) or AMD-V (svm) among the processor's flags: without
// either, KVM cannot run a guest, however /dev/kvm answers.
bool ProcessorOffersVirtualization() {
  // If the file cannot be opened the loop does not run and the answer is false, which leads Boot
  // to TCG.
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    for (std::string flag; flags >> flag;) {
      if (flag == "vmx" || flag == "svm") return true;
    }
  }
  return false;
}

// Returns a listening socket at `path`, or -1. Start needs it in place before QEMU runs, because
// QEMU is the side that connects.
int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too: the copy below takes the terminating NUL along, which needs one
  // byte more than the path.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A second Start in the same directory (TCG after KVM) finds the socket file of the first, and
  // bind would fail on it.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A file that cannot be opened reads as empty. Boot counts on this: no verdict file and an empty
// one both mean that KVM has not been tried yet.
std::string ReadFile(const std::string& path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(static_cast<std::streamoff>(from));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last `count` bytes of `text`, without the line end after them.
std::string Tail(const std::string& text, size_t count) {
  // The cut is made before line ends are dropped, so they count towards `count`: Tail("abcdef\n",
  // 4) keeps "def\n" and returns "...def".
  std::string tail = text.size() <= count ? text : "..." + text.substr(text.size() - count);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  return tail;
}

}  // namespace

// Follows from how Start wires QEMU: the radio's UART is the second -serial, hence ttyS1, and the
// usb-serial adapter gives the guest its first USB port.
const char* GuestDevice(LineKind kind) {
  return kind == LineKind::kUart ? "/dev/ttyS1" : "/dev/ttyUSB0";
}

// For example 9600 baud, 8 data bits, parity N and 1 stop bit give "9600 8N1". One and a half stop
// bits show as 0, as UsbEvents stores them.
std::string Describe(const LineParameters& p) {
  return std::to_string(p.baud) + " " + std::to_string(p.data_bits) + p.parity +
         std::to_string(p.stop_bits);
}

// --- QEMU's record -----------------------------------------------------------

std::vector<LineEvent> UartEvents(std::string_view trace) {
  // The PC's second serial port, which the guest names ttyS1.
  constexpr unsigned long long kRadioUartBase = 0x2F8;
  constexpr unsigned long long kRegisterMask = 7;
  constexpr unsigned long long kData = 0;           // transmit register, or divisor low with DLAB
  constexpr unsigned long long kDivisorHigh = 1;    // with DLAB; the interrupt enables without
  constexpr unsigned long long kLineControl = 3;    // LCR
  constexpr unsigned long long kModemControl = 4;   // MCR
  constexpr unsigned long long kLineStatus = 5;     // LSR
  constexpr unsigned long long kDivisorLatch = 0x80;  // LCR's DLAB
  std::vector<LineEvent> events;
  bool divisor_latch = false;
  bool radio_uart_last = false;  // the last serial register written was the radio UART's
  size_t at = 0;
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    if (end == std::string_view::npos) end = trace.size();
    const std::string line(trace.substr(at, end - at));
    const size_t line_at = at;
    at = end + 1;
    if (end == trace.size()) break;  // a line QEMU is still writing
    const bool write = line.find("memory_region_ops_write ") != std::string::npos;
    const bool read = !write && line.find("memory_region_ops_read ") != std::string::npos;
    if ((write || read) && line.find("name 'serial'") != std::string::npos) {
      unsigned long long address = 0;
      unsigned long long value = 0;
      const char* fields = std::strstr(line.c_str(), " addr ");
      if (fields == nullptr ||
          std::sscanf(fields, " addr 0x%llx value 0x%llx", &address, &value) != 2) {
        continue;
      }
      if ((address & ~kRegisterMask) != kRadioUartBase) {
        if (write) radio_uart_last = false;
        continue;
      }
      const unsigned long long reg = address & kRegisterMask;
      LineEvent event;
      event.at = line_at;
      if (read) {
        if (reg != kLineStatus) continue;
        event.kind = LineEvent::Kind::kLineStatus;
        event.byte = static_cast<uint8_t>(value);
        events.push_back(event);
        continue;
      }
      radio_uart_last = true;
      if (reg == kData && !divisor_latch) {
        event.byte = static_cast<uint8_t>(value);
        events.push_back(event);
      } else if (reg == kLineControl || (divisor_latch && (reg == kData || reg == kDivisorHigh))) {
        if (reg == kLineControl) divisor_latch = (value & kDivisorLatch) != 0;
        event.kind = LineEvent::Kind::kLineControl;
        events.push_back(event);
      } else if (reg == kModemControl) {
        event.kind = LineEvent::Kind::kModemLines;
        event.dtr = (value & 1) != 0;
        event.rts = (value & 2) != 0;
        events.push_back(event);
      }
    } else if (line.find("serial_update_parameters ") != std::string::npos && radio_uart_last) {
      // QEMU works the parameters out right after the register write that
      // changed them, on the same (one) vCPU.
      LineEvent event;
      event.kind = LineEvent::Kind::kParameters;
      event.at = line_at;
      unsigned long long baud = 0;
      const char* fields = std::strstr(line.c_str(), "baudrate=");
      if (fields == nullptr ||
          std::sscanf(fields, "baudrate=%llu parity='%c' data=%d stop=%d", &baud,
                      &event.parameters.parity, &event.parameters.data_bits,
                      &event.parameters.stop_bits) != 4) {
        continue;
      }
      event.parameters.baud = static_cast<int>(baud);
      events.push_back(event);
    }
  }
  return events;
}

std::optional<std::pair<bool, bool>> ModemLinesBeforeFirstByte(const std::vector<LineEvent>& events) {
  std::optional<std::pair<bool, bool>> lines;
  for (const LineEvent& event : events) {
    if (event.kind == LineEvent::Kind::kByte) break;
    if (event.kind == LineEvent::Kind::kModemLines) lines = {event.dtr, event.rts};
  }
  return lines;
}

// Walks the capture record by record and keeps what the host sent towards the line: bulk data as
// bytes, vendor requests as modem line or parameter changes. `pcap` must be a whole capture from
// its file header on, as UsbCapture returns it.
std::vector<LineEvent> UsbEvents(std::string_view pcap) {
  // pcap with Linux usbmon records (the "mmapped" header of 64 bytes).
  constexpr size_t kFileHeader = 24;
  constexpr size_t kRecordHeader = 16;
  constexpr size_t kUsbHeader = 64;
  // Byte offsets within the usbmon header. The setup flag is 0 when the eight setup bytes at 40
  // are present.
  constexpr size_t kType = 8, kTransfer = 9, kEndpoint = 10, kSetupFlag = 14, kSetup = 40;
  constexpr uint8_t kControl = 2, kBulk = 3;
  constexpr uint8_t kBulkOut = 0x02;  // the adapter's data endpoint towards the line
  // The adapter's vendor requests (host to device, vendor type).
  constexpr uint8_t kVendorOut = 0x40;
  constexpr uint8_t kModemControl = 1, kSetBaudRate = 3, kSetData = 4;
  // Little-endian reads. The casts to uint8_t matter: a plain char of 0x80 or more could be
  // negative and would spread its sign over the upper bits. The caller checks the bounds.
  auto u16 = [](std::string_view b, size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(b[at]) |
                                 (static_cast<uint8_t>(b[at + 1]) << 8));
  };
  auto u32 = [&](std::string_view b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); };

  std::vector<LineEvent> events;
  // The adapter sets baud rate and data format in separate requests, so both are kept here and
  // each control event carries the latest of both. Until the first request of a kind, its fields
  // hold the defaults of LineParameters.
  LineParameters parameters;
  bool dtr = false, rts = false;
  size_t at = kFileHeader;
  while (at + kRecordHeader <= pcap.size()) {
    // The captured length is the third 32-bit field of the record header, after seconds and
    // microseconds.
    const size_t length = u32(pcap, at + 8);
    at += kRecordHeader;
    // QEMU may still be writing the capture, so a record that is not complete yet ends the walk;
    // those before it are kept.
    if (at + length > pcap.size()) break;
    const std::string_view record = pcap.substr(at, length);
    at += length;
    // A transfer is recorded when submitted and again when completed; taking both would double the
    // events. The size check also makes the fixed header offsets below valid.
    if (record.size() < kUsbHeader || record[kType] != 'S') continue;  // submissions only
    const auto transfer = static_cast<uint8_t>(record[kTransfer]);
    const auto endpoint = static_cast<uint8_t>(record[kEndpoint]);
    if (transfer == kBulk && endpoint == kBulkOut) {
      // The payload follows the 64-byte header, and each of its bytes becomes one event, as each
      // register write does in UartEvents.
      for (char byte : record.substr(kUsbHeader)) {
        LineEvent event;
        event.byte = static_cast<uint8_t>(byte);
        events.push_back(event);
      }
    } else if (transfer == kControl && record[kSetupFlag] == 0 &&
               static_cast<uint8_t>(record[kSetup]) == kVendorOut) {
      // Setup layout: request type at 0, request at 1, then value at 2 and index at 4, both 16
      // bits wide.
      const auto request = static_cast<uint8_t>(record[kSetup + 1]);
      const unsigned value = u16(record, kSetup + 2);
      const unsigned index = u16(record, kSetup + 4);
      LineEvent event;
      if (request == kModemControl) {
        // The high byte says which lines the request touches, the low byte their new state: 0x0101
        // raises DTR and leaves RTS alone, 0x0200 lowers RTS and leaves DTR alone. Hence the state
        // kept across records.
        if ((value & 0x100) != 0) dtr = (value & 1) != 0;
        if ((value & 0x200) != 0) rts = (value & 2) != 0;
        event.kind = LineEvent::Kind::kModemLines;
        event.dtr = dtr;
        event.rts = rts;
      } else if (request == kSetBaudRate) {
        // The chip's clock over its divisor, in eighths (as QEMU's model).
        static constexpr int kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
        int divisor = static_cast<int>(value & 0x3FFF);
        // The fraction's code has three bits: the top two of `value` and bit 0 of `index` above
        // them. Example: value 0x4138, index 0 give divisor 312 and code 1, so 4 eighths; 24000000
        // / (8 * 312 + 4) is 9600 baud.
        int eighths = kEighths[((value >> 14) & 3) | ((index & 1) << 2)];
        // Two special cases: divisor 1 means one and a half (2000000 baud), divisor 0 means one
        // (3000000 baud). The order matters: with the checks swapped, divisor 0 would become 1 and
        // then also get the 4 eighths.
        if (divisor == 1 && eighths == 0) eighths = 4;
        if (divisor == 0 && eighths == 0) divisor = 1;
        parameters.baud = 24000000 / (8 * divisor + eighths);
        event.kind = LineEvent::Kind::kParameters;
      } else if (request == kSetData) {
        static constexpr char kParity[8] = {'N', 'O', 'E', 'M', 'S', '?', '?', '?'};
        // Example: value 0x0207 is 7 data bits, parity code 2 ('E') and stop code 0, that is one
        // stop bit.
        parameters.data_bits = static_cast<int>(value & 0xFF);
        parameters.parity = kParity[(value >> 8) & 7];
        const unsigned stop = (value >> 11) & 3;
        parameters.stop_bits = stop == 0 ? 1 : stop == 2 ? 2 : 0;  // 0: one and a half
        event.kind = LineEvent::Kind::kParameters;
      } else {
        // Other vendor requests say nothing about the line and give no event.
        continue;
      }
      event.parameters = parameters;
      events.push_back(event);
    }
  }
  return events;
}

// --- The radio end of a line -------------------------------------------------

void RadioLine::Write(std::string_view bytes) {
  if (write_fd_ >= 0 && !WriteAll(write_fd_, bytes)) {
    ADD_FAILURE() << "write to the radio line failed: " << std::strerror(errno);
  }
}

int RadioLine::Unread() const {
  if (write_fd_ < 0) return 0;
  int unread = 0;
  // A pipe counts what is in it from either end.
  return ioctl(write_fd_, pipe_ ? FIONREAD : SIOCOUTQ, &unread) == 0 ? unread : -1;
}

bool RadioLine::PushBack() {
  if (!pipe_ || fd_ < 0) {
    ADD_FAILURE() << "only a line that is a pipe can be made to push back";
    return false;
  }
  // Filled whole at one write, with nothing of QEMU's before the filler: a
  // write of up to PIPE_BUF bytes is all or nothing, so one that finds a
  // byte from QEMU already there is refused, and tried again once that
  // byte has been read.
  const int size = fcntl(fd_, F_GETPIPE_SZ);
  if (size <= 0 || size > PIPE_BUF) {
    ADD_FAILURE() << "the radio line's pipe holds " << size << " bytes, more than one write fills";
    return false;
  }
  const std::string filler(static_cast<size_t>(size), '\xFF');
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    Read();
    const ssize_t written = write(fd_, filler.data(), filler.size());
    if (written == size) {
      filler_left_ = filler.size();
      pushing_back_ = true;
      return true;
    }
    if (written >= 0 || errno != EAGAIN) {
      ADD_FAILURE() << "filling the radio line failed: "
                    << (written >= 0 ? "a part written" : std::strerror(errno));
      return false;
    }
  }
  ADD_FAILURE() << "the radio line was never empty long enough to be filled";
  return false;
}

void RadioLine::Read() {
  if (fd_ < 0 || pushing_back_) return;
  std::string fresh;
  ReadAvailable(fd_, fresh);
  const size_t filler = std::min(filler_left_, fresh.size());
  filler_left_ -= filler;
  if (fresh.size() == filler) return;
  const Clock::time_point now = Clock::now();
  end_.Read(std::string_view(fresh).substr(filler), now);
  const std::string answers = end_.TakeDueAnswers(now);
  if (!answers.empty()) Write(answers);
}

// --- The guest ----------------------------------------------------------------

Guest::Guest() : terminal_(std::make_unique<e2e::VtermTerminal>(80, 25)) {}

// QEMU is killed first, so that nothing writes into the directory while it is removed or after its
// path has been printed.
Guest::~Guest() {
  Kill();
  if (keep_files_) {
    std::printf("vm: the guest's files (QEMU's log, trace, pcap) are in %s\n", dir_.c_str());
  } else if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

namespace {
std::unique_ptr<Guest> shared_guest;
}  // namespace

Guest* Guest::Shared() {
  std::unique_ptr<Guest>& guest = shared_guest;
  // The guest is kept even if Boot failed. Later callers get the same object with its Problem() at
  // once and do not wait for another boot.
  if (!guest) {
    guest = std::make_unique<Guest>();
    if (guest->Boot()) {
      std::printf("vm: %s\n", guest->BootNote().c_str());
    } else {
      std::printf("vm: the guest did not come up: %s\n", guest->Problem().c_str());
    }
    std::fflush(stdout);
  }
  return guest.get();
}

void Guest::EndShared(bool keep_files) {
  // Must come before the reset, since the destructor reads the flag.
  if (shared_guest) shared_guest->keep_files_ = keep_files;
  shared_guest.reset();
}

// Brings the guest up and sets boot_note_ on success or problem_ on failure. The time in the note
// runs from here, so it includes a wait for the lock and a failed KVM attempt.
bool Guest::Boot() {
  const Clock::time_point started = Clock::now();
  auto note = [&](const std::string& how) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() / 100;
    // 12345 ms are 123 tenths, shown as "12.3 s".
    boot_note_ = "guest up under " + accelerator_ + " in " + std::to_string(tenths / 10) + "." +
                 std::to_string(tenths % 10) + " s" + how;
  };
  std::string why;
  const char* chosen = std::getenv("SKELDAVO_VM_ACCEL");
  const std::string choice = chosen != nullptr ? chosen : "";
  // A forced accelerator is final: no fallback, and the build tree's verdict is neither read nor
  // written. Any other value, like an unset variable, leads to the automatic choice below.
  if (choice == "tcg" || choice == "kvm") {
    accelerator_ = choice == "kvm" ? "KVM" : "TCG";
    if (!Start(choice == "kvm", kTcgReadyLimit, &why)) {
      problem_ = accelerator_ + " (SKELDAVO_VM_ACCEL=" + choice + "): " + why;
      return false;
    }
    note(" (SKELDAVO_VM_ACCEL=" + choice + ")");
    return true;
  }

  // KVM is tried only where the processor offers virtualization and
  // /dev/kvm opens. Whether it then brings this guest up is found once for
  // the build tree: the first test process to get here tries, the others
  // wait and use what it found, and so do later runs (SKELDAVO_VM_ACCEL
  // overrides it; make-guest keeps it).
  std::string without_kvm;
  const int kvm = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (!ProcessorOffersVirtualization()) {
    if (kvm >= 0) close(kvm);
    without_kvm = "the CPU flags show no vmx or svm";
  } else if (kvm < 0) {
    without_kvm = std::string("/dev/kvm: ") + std::strerror(errno);
  } else {
    close(kvm);
    const std::string verdict_path = GuestFiles() + "/accelerator";
    const int lock = open((verdict_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Held during the whole KVM attempt, so other test processes wait here and then read the
    // verdict. Closing the descriptor frees it; O_CLOEXEC matters because a descriptor kept by
    // QEMU would hold the lock on. Without a lock file the attempt goes ahead unlocked.
    if (lock >= 0) flock(lock, LOCK_EX);
    std::string verdict = ReadFile(verdict_path);
    // The file holds "kvm", or "tcg " and the reason, which is repeated in the boot note. A "kvm"
    // verdict does not end the matter: if KVM fails this time, it is replaced below.
    if (verdict.rfind("tcg ", 0) == 0) {
      without_kvm = verdict.substr(4);
    } else {
      accelerator_ = "KVM";
      if (Start(true, kKvmReadyLimit, &why)) {
        if (verdict.empty()) std::ofstream(verdict_path) << "kvm";
        if (lock >= 0) close(lock);
        note("");
        return true;
      }
      // Start needs a clean slate: it accepts a connection only where the descriptor is -1, and an
      // old ready line in control_bytes_ would pass for the new guest's.
      Kill();
      without_kvm = "KVM did not bring the guest up: " + why;
      std::ofstream(verdict_path) << "tcg " << without_kvm;
    }
    if (lock >= 0) close(lock);
  }
  accelerator_ = "TCG";
  if (!Start(false, kTcgReadyLimit, &why)) {
    problem_ = "TCG: " + why + " (" + without_kvm + ")";
    return false;
  }
  note(" (" + without_kvm + ")");
  return true;
}

bool Guest::Start(bool kvm, Clock::duration ready_limit, std::string* why) {
  const std::string files = GuestFiles();
  for (const char* file : {"/kernel", "/initramfs.gz"}) {
    if (access((files + file).c_str(), R_OK) != 0) {
      *why = "no " + files + file + " (the vm_guest test makes it: run the tests with ctest)";
      return false;
    }
  }
  if (dir_.empty()) {
    char dir[] = "/tmp/skeldavo-vm-XXXXXX";  // short: socket paths have a small limit
    if (mkdtemp(dir) == nullptr) {
      *why = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    dir_ = dir;
  }
  plugs_ = 1;
  adapter_plugged_ = true;

  struct Socket {
    const char* name;
    int* fd;
    int listening = -1;
  };
  Socket sockets[] = {{"console", &console_fd_},
                      {kAdapterChardev, &usb_.fd_},
                      {"control", &control_fd_},
                      {"monitor", &monitor_fd_}};
  auto close_listening = [&] {
    for (Socket& s : sockets) {
      if (s.listening >= 0) close(s.listening);
      s.listening = -1;
    }
  };
  std::vector<std::string> args = {
      kQemu, "-nodefaults", "-no-user-config", "-machine", "pc", "-accel", kvm ? "kvm" : "tcg",
      // One vCPU: the trace's lines are in the order the guest did things.
      "-smp", "1", "-m", std::to_string(kGuestMemoryMib), "-display", "none", "-no-reboot",
      "-kernel", files + "/kernel", "-initrd", files + "/initramfs.gz", "-append",
      kKernelCommandLine};
  if (kvm) args.insert(args.end(), {"-cpu", "host"});
  // The 16550's line: QEMU reads PATH.in and writes PATH.out.
  const std::string uart_pipe = dir_ + "/" + kUartChardev;
  if (!OpenUartPipe(uart_pipe, why)) return false;
  args.insert(args.end(), {"-chardev", std::string("pipe,id=") + kUartChardev + ",path=" + uart_pipe});
  for (Socket& s : sockets) {
    const std::string path = dir_ + "/" + s.name + ".sock";
    s.listening = Listen(path);
    if (s.listening < 0) {
      *why = "cannot listen on " + path + ": " + std::strerror(errno);
      close_listening();
      return false;
    }
    args.push_back("-chardev");
    args.push_back(std::string("socket,id=") + s.name + ",path=" + path);
  }
  const std::string first_pcap = dir_ + "/usb-1.pcap";
  args.insert(args.end(),
              {"-serial", "chardev:console", "-serial", std::string("chardev:") + kUartChardev, "-device",
               "qemu-xhci,id=xhci", "-device",
               std::string("usb-serial,id=") + kAdapterId + ",bus=xhci.0,chardev=" +
                   kAdapterChardev + ",always-plugged=on,pcap=" + first_pcap,
               "-device", "pci-serial,chardev=control", "-mon", "chardev=monitor,mode=control",
               "-D", dir_ + "/trace.log", "-trace", "serial_update_parameters", "-trace",
               "usb_serial_set_*"});

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/qemu.log";
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  qemu_ended_ = false;
  qemu_ = fork();
  if (qemu_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    signal(SIGPIPE, SIG_DFL);           // ignored in the test, not in QEMU
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", kQemu, std::strerror(errno));
    _exit(127);
  }
  if (log_fd >= 0) close(log_fd);
  if (qemu_ < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    close_listening();
    return false;
  }
  qemu_pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, qemu_, 0));

  // QEMU connects to each socket as it opens its character devices.
  const Clock::time_point connect_deadline = Clock::now() + kConnectLimit;
  for (Socket& s : sockets) {
    while (*s.fd < 0) {
      if (!QemuRunning()) {
        *why = "QEMU ended (" + qemu_status_ + "): " + Tail(QemuLog(), 1500);
        if (QemuLog().find("cannot run") != std::string::npos) {
          *why += " (scripts/install-deps test installs qemu-system-x86)";
        }
        close_listening();
        return false;
      }
      if (Clock::now() >= connect_deadline) {
        *why = std::string("QEMU did not connect its ") + s.name + " in time: " + Tail(QemuLog(), 800);
        close_listening();
        return false;
      }
      pollfd ready{s.listening, POLLIN, 0};
      if (poll(&ready, 1, 100) == 1) {
        *s.fd = accept4(s.listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      }
    }
  }
  close_listening();
  usb_.write_fd_ = usb_.fd_;
  terminal_->SetReplyHandler([this](std::string_view reply) { SendKeys(reply); });

  // The monitor's greeting, then command mode.
  if (!Monitor(R"({"execute": "qmp_capabilities"})", seconds(10))) {
    *why = "QEMU's monitor did not answer: " + Tail(QemuLog(), 800);
    return false;
  }

  // The guest's init says it is ready on the control port.
  const Clock::time_point ready_deadline = Clock::now() + ready_limit;
  while (control_bytes_.find(kReady) == std::string::npos) {
    if (!QemuRunning()) {
      *why = "QEMU ended (" + qemu_status_ + ") before the guest was up: " + Tail(QemuLog(), 1500);
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (now >= ready_deadline) {
      const auto limit = std::chrono::duration_cast<seconds>(ready_limit).count();
      *why = "the guest's init did not report within " + std::to_string(limit) + " s (" +
             (console_bytes_.empty() ? "nothing on the console"
                                     : "the console: " + e2e::Escaped(Tail(console_bytes_, 600))) +
             ")";
      return false;
    }
    Pump(ready_deadline - now);
  }
  const size_t ready_at = control_bytes_.find(kReady);
  const std::string ready_line =
      control_bytes_.substr(ready_at, control_bytes_.find('\n', ready_at) - ready_at);
  control_bytes_.clear();
  if (ready_line.find("problems:") != std::string::npos) {
    *why = "the guest came up without what the tests need: " + ready_line;
    return false;
  }
  // Which accelerator QEMU really runs.
  const std::optional<std::string> kvm_state = Monitor(R"({"execute": "query-kvm"})");
  const bool kvm_on = kvm_state && kvm_state->find(R"("enabled": true)") != std::string::npos;
  if (kvm_on != kvm) {
    *why = "QEMU reports KVM " + std::string(kvm_on ? "on" : "off") + ": " + kvm_state.value_or("");
    return false;
  }
  // The register writes of every device from now on: the boot's are not
  // needed, and the serial model's own events do not say which UART.
  if (!Monitor(R"({"execute": "trace-event-set-state",)"
               R"( "arguments": {"name": "memory_region_ops_write", "enable": true}})")) {
    *why = "QEMU would not trace memory_region_ops_write";
    return false;
  }
  return true;
}

bool Guest::OpenUartPipe(const std::string& path, std::string* why) {
  const std::string from_guest = path + ".out";
  const std::string to_guest = path + ".in";
  for (const std::string& fifo : {from_guest, to_guest}) {
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
      *why = "mkfifo " + fifo + ": " + std::strerror(errno);
      return false;
    }
  }
  // Both ends held open for reading and writing, as QEMU holds them: a
  // pipe with no writer would read as ended before QEMU opens it, one with
  // no reader could not be opened for writing. The test writes to the
  // guest's side too, to fill it.
  uart_.fd_ = open(from_guest.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  uart_.write_fd_ = open(to_guest.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  uart_.pipe_ = true;
  if (uart_.fd_ < 0 || uart_.write_fd_ < 0) {
    *why = "cannot open the UART's pipes in " + path + ": " + std::strerror(errno);
    return false;
  }
  if (fcntl(uart_.fd_, F_SETPIPE_SZ, kUartPipeSize) != kUartPipeSize) {
    *why = "cannot make the UART's pipe hold " + std::to_string(kUartPipeSize) +
           " bytes: " + std::strerror(errno);
    return false;
  }
  return true;
}

void Guest::Kill() {
  if (qemu_ > 0 && !qemu_ended_) {
    kill(qemu_, SIGKILL);
    waitpid(qemu_, nullptr, 0);
    qemu_ended_ = true;
  }
  qemu_ = -1;
  for (int* fd : {&qemu_pid_fd_, &console_fd_, &control_fd_, &monitor_fd_, &uart_.fd_, &usb_.fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (uart_.write_fd_ >= 0) close(uart_.write_fd_);
  uart_.write_fd_ = -1;
  usb_.write_fd_ = -1;  // its socket's, closed above
  uart_.pushing_back_ = false;
  uart_.filler_left_ = 0;
  tracing_reads_ = false;
  console_bytes_.clear();
  control_bytes_.clear();
  monitor_bytes_.clear();
  monitor_replies_.clear();
  monitor_events_.clear();
}

// Asks without blocking. The call that finds QEMU ended also reaps it and keeps how it ended in
// qemu_status_; later calls answer from qemu_ended_.
bool Guest::QemuRunning() {
  if (qemu_ <= 0 || qemu_ended_) return false;
  int status = 0;
  if (waitpid(qemu_, &status, WNOHANG) == qemu_) {
    qemu_ended_ = true;
    qemu_status_ = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                     : std::string("signal ") + strsignal(WTERMSIG(status));
    return false;
  }
  return true;
}

// A suffix for failure messages: empty while QEMU runs or if no end was recorded, else the status
// and the end of its log.
std::string Guest::QemuEnded() {
  if (QemuRunning() || qemu_status_.empty()) return "";
  return ": QEMU ended (" + qemu_status_ + "): " + Tail(QemuLog(), 1500);
}

std::string Guest::QemuLog() const { return dir_.empty() ? "" : ReadFile(dir_ + "/qemu.log"); }

void Guest::Pump(Clock::duration limit) {
  pollfd fds[6];
  nfds_t count = 0;
  for (int fd : {console_fd_, control_fd_, monitor_fd_, uart_.fd_, usb_.fd_}) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  }
  if (qemu_pid_fd_ >= 0 && !qemu_ended_) fds[count++] = pollfd{qemu_pid_fd_, POLLIN, 0};
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  // The time spent here is each radio's reader waiting for bytes: a pause
  // on its line, as the radio measures it.
  const Clock::time_point waiting = Clock::now();
  poll(fds, count, static_cast<int>(std::clamp<long long>(ms, 0, 1000)));
  for (RadioLine* line : {&uart_, &usb_}) line->end_.Idle(Clock::now() - waiting);
  ReadConsole();
  ReadControl();
  ReadMonitor();
  uart_.Read();
  usb_.Read();
  QemuRunning();
}

void Guest::ReadConsole() {
  if (console_fd_ < 0) return;
  std::string bytes;
  ReadAvailable(console_fd_, bytes);
  if (!bytes.empty()) {
    // Appended and unfiltered, so the file keeps the full console output even after NewTerminal or
    // Kill has emptied console_bytes_.
    std::ofstream(dir_ + "/console.bytes", std::ios::app | std::ios::binary) << bytes;
  }
  console_bytes_ += bytes;
  terminal_->Feed(bytes);
}

void Guest::ReadControl() {
  if (control_fd_ >= 0) ReadAvailable(control_fd_, control_bytes_);
}

// The monitor sends one JSON object per line. Whole lines are sorted into events and replies, and
// a partial one stays for the next round. The greeting is neither and is dropped, so it is not
// taken for the reply to the first command.
void Guest::ReadMonitor() {
  if (monitor_fd_ < 0) return;
  ReadAvailable(monitor_fd_, monitor_bytes_);
  for (size_t end; (end = monitor_bytes_.find('\n')) != std::string::npos;) {
    std::string line = monitor_bytes_.substr(0, end);
    monitor_bytes_.erase(0, end + 1);
    if (line.find(R"("event")") != std::string::npos) {
      monitor_events_.push_back(line);
    } else if (line.find(R"("return")") != std::string::npos ||
               line.find(R"("error")") != std::string::npos) {
      monitor_replies_.push_back(line);
    }
  }
}

// Pumps until `condition` holds, QEMU ends or the limit passes; the last two fail the test and
// return false, and the caller must still return. The condition is asked repeatedly and may act
// when it succeeds, as the one in WaitForEvent does.
bool Guest::WaitUntil(const std::function<bool()>& condition, std::string_view what,
                      Clock::duration limit) {
  if (testkit::PumpUntil(
          condition, [this](Clock::duration most) { Pump(most); }, limit,
          [this] { return qemu_ended_; })) {
    return true;
  }
  if (qemu_ended_) {
    ADD_FAILURE() << "QEMU ended (" << qemu_status_ << ") while waiting for " << what << ": "
                  << Tail(QemuLog(), 1500);
    return false;
  }
  ADD_FAILURE() << "timed out waiting for " << what << "\n" << Report();
  return false;
}

// Sends "7 ls" for command number 7 and waits for "@@done 7 0" on the control port: what stands
// before the marker is the output, the number after it the status. Nothing is returned if the
// command could not be sent or did not finish in time.
std::optional<Reply> Guest::Run(std::string_view command, Clock::duration limit) {
  // A fresh number each time keeps a late marker of a command that timed out from ending this one.
  const std::string id = std::to_string(next_command_++);
  control_bytes_.clear();
  if (control_fd_ < 0 || !WriteAll(control_fd_, id + " " + std::string(command) + "\n")) {
    ADD_FAILURE() << "cannot write to the guest's control port" << QemuEnded();
    return std::nullopt;
  }
  const std::string marker = kDone + id + " ";
  size_t at = std::string::npos;
  if (!WaitUntil(
          [&] {
            at = control_bytes_.find(marker);
            // The line end must have come too, or a status of 127 could be read as 1 or 12.
            return at != std::string::npos && control_bytes_.find('\n', at) != std::string::npos;
          },
          "the guest to run: " + std::string(command), limit)) {
    return std::nullopt;
  }
  Reply reply;
  reply.output = control_bytes_.substr(0, at);
  reply.status = std::atoi(control_bytes_.c_str() + at + marker.size());
  control_bytes_.clear();
  return reply;
}

void Guest::NewTerminal() {
  // Takes in what has already arrived, so that it goes to the old terminal and not onto the new,
  // blank screen.
  Pump(Clock::duration::zero());
  terminal_ = std::make_unique<e2e::VtermTerminal>(80, 25);
  // The handler belongs to the terminal object, so the new one needs it set again.
  terminal_->SetReplyHandler([this](std::string_view reply) { SendKeys(reply); });
  console_bytes_.clear();
}

std::string Guest::ScreenDump() const {
  std::string dump;
  for (int row = 1; row <= terminal_->Rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d |", row);
    dump += number + RowText(row) + "|\n";
  }
  return dump;
}

void Guest::SendKeys(std::string_view bytes) {
  if (console_fd_ < 0 || !WriteAll(console_fd_, bytes)) {
    ADD_FAILURE() << "cannot type into the guest's console" << QemuEnded();
  }
}

// Sends one command and takes the oldest reply. No ids are sent and replies are matched by order
// alone, so a command must not be sent while another still waits for its reply.
std::optional<std::string> Guest::Monitor(const std::string& command, Clock::duration limit) {
  if (monitor_fd_ < 0 || !WriteAll(monitor_fd_, command + "\n")) {
    ADD_FAILURE() << "cannot write to QEMU's monitor" << QemuEnded();
    return std::nullopt;
  }
  if (!WaitUntil([&] { return !monitor_replies_.empty(); }, "QEMU's monitor: " + command, limit)) {
    return std::nullopt;
  }
  std::string reply = monitor_replies_.front();
  monitor_replies_.erase(monitor_replies_.begin());
  if (reply.find(R"("error")") != std::string::npos) {
    ADD_FAILURE() << "QEMU's monitor refused " << command << ": " << reply;
    return std::nullopt;
  }
  return reply;
}

// Finds an event holding both texts, including one that came before the call. It is removed when
// found, so one event cannot satisfy two waits.
bool Guest::WaitForEvent(std::string_view name, std::string_view detail, Clock::duration limit) {
  auto found = [&] {
    for (auto it = monitor_events_.begin(); it != monitor_events_.end(); ++it) {
      if (it->find(name) != std::string::npos && it->find(detail) != std::string::npos) {
        monitor_events_.erase(it);
        return true;
      }
    }
    return false;
  };
  return WaitUntil(found, "QEMU's event " + std::string(name) + " " + std::string(detail), limit);
}

bool Guest::UnplugAdapter() {
  // QEMU's adapter model keeps its character device's handlers once the
  // device is off the bus: a byte from the radio that QEMU reads in the
  // same round of its main loop as the device_del is handed to the device
  // taken out, and QEMU dies of SIGSEGV (usb_wakeup() on a device with no
  // bus). So the radio holds its answers, and the adapter is taken out
  // once QEMU has read all that the radio wrote.
  usb_.HoldAnswers(true);
  if (!WaitUntil([&] { return usb_.Unread() == 0; }, "QEMU to read what the radio sent the adapter",
                 seconds(5))) {
    return false;
  }
  if (!Monitor(std::string(R"({"execute": "device_del", "arguments": {"id": ")") + kAdapterId +
               R"("}})")) {
    return false;
  }
  // The reply to device_del only accepts the request; the adapter counts as out once the event
  // naming it has come. Answers stay held until PlugAdapter.
  adapter_plugged_ = !WaitForEvent("DEVICE_DELETED", kAdapterId);
  return !adapter_plugged_;
}

bool Guest::PlugAdapter() {
  // What the adapter taken out sent has all come (QEMU wrote it before it
  // reported the device deleted).
  Pump(Clock::duration::zero());
  // The radio keeps what it held of a frame that the unplug cut.
  usb_.end_.NewLine();
  usb_.HoldAnswers(false);
  ++plugs_;
  const std::string pcap = dir_ + "/usb-" + std::to_string(plugs_) + ".pcap";
  adapter_plugged_ = Monitor(std::string(R"({"execute": "device_add", "arguments": {"driver": "usb-serial",)") +
                             R"( "id": ")" + kAdapterId + R"(", "bus": "xhci.0", "chardev": ")" +
                             kAdapterChardev + R"(", "always-plugged": true, "pcap": ")" + pcap + R"("}})")
                         .has_value();
  // No udev: the kernel names the new port. Any user may open it, as at
  // boot, so that a second open meets only the hold.
  return adapter_plugged_ &&
         WaitUntil(
             [&] {
               const std::optional<Reply> found = Run("[ -c /dev/ttyUSB0 ] && chmod 0666 /dev/ttyUSB0");
               return found && found->status == 0;
             },
             "/dev/ttyUSB0 back in the guest", seconds(15));
}

std::string Guest::Trace(size_t from, size_t to) const {
  std::string trace = ReadFile(dir_ + "/trace.log", from);
  if (to != std::string::npos && to >= from) trace.resize(std::min(trace.size(), to - from));
  return trace;
}

bool Guest::TraceReads(bool on) {
  for (const char* event : {"serial_read", "memory_region_ops_read"}) {
    if (!Monitor(std::string(R"({"execute": "trace-event-set-state", "arguments": {"name": ")") +
                 event + R"(", "enable": )" + (on ? "true" : "false") + "}}")) {
      return false;
    }
  }
  tracing_reads_ = on;
  return true;
}

// Taken before an action and passed to Trace afterwards, this offset limits the text to what the
// action caused. No file gives 0, the start of the trace.
size_t Guest::TraceSize() const {
  struct stat info{};
  return stat((dir_ + "/trace.log").c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

std::string Guest::UsbCapture() const {
  return ReadFile(dir_ + "/usb-" + std::to_string(plugs_) + ".pcap");
}

std::string Guest::Report() const {
  std::string report = ScreenDump();
  report += "last bytes from the console: " + e2e::Escaped(Tail(console_bytes_, 600));
  report += "\nbytes on the UART line (" + std::to_string(uart_.Bytes().size()) +
            "): " + e2e::Escaped(Tail(uart_.Bytes(), 100));
  report += "\nbytes from the control port since the last command: " + e2e::Escaped(Tail(control_bytes_, 300));
  report += "\nbytes on the USB line (" + std::to_string(usb_.Bytes().size()) +
            "): " + e2e::Escaped(Tail(usb_.Bytes(), 100));
  report += "\nguest files in " + dir_ + "\n";
  return report;
}

}  // namespace vm
