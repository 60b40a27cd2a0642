// The serial device on a real pseudo-terminal: the test holds the master, as
// the radio would hold the far end of the line.
#include "platform/linux/serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pc/com1_hardware.h"
#include "platform/pc/ending.h"
#include "platform/pc/io_ports.h"
#include "stretch.h"

namespace {

namespace io = platform::io;
using Bytes = std::vector<uint8_t>;
using std::chrono::seconds;

constexpr auto kDeadline = test_clock::kStretch * seconds(10);

// Waits, with a deadline, for something the test cannot be told about.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

// What the receive interrupt handler was given, from the receive thread.
struct Received {
  platform::Com1Hardware* hardware = nullptr;
  std::mutex mutex;
  std::condition_variable arrived;
  Bytes bytes;

  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, kDeadline, [&] { return bytes.size() >= count; });
  }
  Bytes Copy() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};
Received received;

void CollectByte() {
  const uint8_t byte = received.hardware->In(io::kCom1Data);
  std::lock_guard lock(received.mutex);
  received.bytes.push_back(byte);
  received.arrived.notify_all();
}

class SerialDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    char name[256];
    ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
    path_ = name;
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    received.bytes.clear();
  }
  void TearDown() override {
    if (device_) device_->Close();
    CloseMaster();
    close(slave_);
  }

  void OpenDevice() { OpenDevice(path_); }
  void OpenDevice(const std::string& path) {
    std::string error;
    device_ = platform::SerialDevice::Open(path, &error);
    ASSERT_NE(device_, nullptr) << error;
    EXPECT_EQ(error, "");
  }
  // Opened, set up for the radio and receiving into `received`.
  void OpenReceiving() { OpenReceiving(path_); }
  void OpenReceiving(const std::string& path) {
    OpenDevice(path);
    device_->InitSerialPort(0xC7);
    hardware_ = std::make_unique<platform::Com1Hardware>(*device_);
    received.hardware = hardware_.get();
    device_->Attach(*hardware_);
    hardware_->SetInterruptVector(io::kIrq4Vector, CollectByte);
    hardware_->Out(io::kCom1ModemControl, io::kMcrDtr | io::kMcrRts | io::kMcrOut2);
    hardware_->Out(io::kCom1InterruptEnable, io::kIerReceivedData);
    EnableReception(true);
  }
  void EnableReception(bool on) {
    const uint8_t mask = hardware_->PicMask();
    hardware_->Out(io::kPicMask,
                   static_cast<uint8_t>(on ? mask & ~io::kPicIrq4 : mask | io::kPicIrq4));
    ASSERT_EQ(hardware_->ReceptionEnabled(), on);
  }
  void WriteMaster(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes waiting in the kernel for the device to read.
  int WaitingInKernel() const {
    int count = -1;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  termios found_{};
  std::unique_ptr<platform::SerialDevice> device_;
  std::unique_ptr<platform::Com1Hardware> hardware_;
};

TEST_F(SerialDeviceTest, RefusesWhatCannotBeTheRadiosPort) {
  char file[] = "/tmp/skeldavo-serial-test-XXXXXX";
  const int file_fd = mkstemp(file);
  ASSERT_GE(file_fd, 0);
  OpenDevice();

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      // Then what /dev/serial/by-id/ has (open_hints_test.cpp).
      {"/dev/skeldavo-no-such-port",
       "cannot open /dev/skeldavo-no-such-port: no such device; /dev/serial/by-id/"},
      {file, std::string("cannot open ") + file + ": not a terminal device"},
      {"/tmp", "cannot open /tmp: not a terminal device"},
      {path_, path_ + " is in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(platform::SerialDevice::Open(c.path, &error), nullptr);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
  close(file_fd);
  unlink(file);
}

// Root may open any device: as root the open is tried by a child that has
// become "nobody", and its error comes back on a pipe.
std::string OpenRefusal(const std::string& path) {
  std::string error;
  if (geteuid() != 0) {
    EXPECT_EQ(platform::SerialDevice::Open(path, &error), nullptr);
    return error;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) {
    ADD_FAILURE() << "the test runs as root and there is no user \"nobody\" to open as";
    return error;
  }
  int answer[2];
  if (pipe(answer) != 0) return "pipe: " + std::string(std::strerror(errno));
  const pid_t pid = fork();
  if (pid == 0) {
    close(answer[0]);
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      _exit(126);
    }
    std::string refusal;
    const bool opened = platform::SerialDevice::Open(path, &refusal) != nullptr;
    if (opened) refusal = "opened";
    (void)!write(answer[1], refusal.data(), refusal.size());
    _exit(0);
  }
  close(answer[1]);
  char buffer[512];
  for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  close(answer[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody";
  return error;
}

// What the hint says for each owner, group and mode: open_hints_test.cpp.
TEST_F(SerialDeviceTest, PermissionDeniedSaysHowToGetIt) {
  ASSERT_EQ(fchmod(slave_, 0), 0);
  const std::string error = OpenRefusal(path_);
  EXPECT_TRUE(error.starts_with("cannot open " + path_ + ": permission denied; ")) << error;
  EXPECT_NE(error.find(", mode 0000)"), std::string::npos) << error;
}

TEST_F(SerialDeviceTest, ClosingFreesThePortAndRestoresItsSettings) {
  OpenDevice();
  device_->InitSerialPort(0xC7);
  device_->Close();
  device_->Close();

  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, found_.c_lflag);
  EXPECT_EQ(now.c_iflag, found_.c_iflag);
  EXPECT_EQ(now.c_oflag, found_.c_oflag);
  EXPECT_EQ(now.c_cflag, found_.c_cflag);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found_));

  OpenDevice();  // no longer in use
}

struct LineCase {
  uint8_t setup;
  speed_t speed;
  tcflag_t data_bits;
  bool two_stop_bits;
  tcflag_t parity;  // PARENB and PARODD
  const char* line;
};

class SerialDeviceLineTest : public SerialDeviceTest,
                             public testing::WithParamInterface<LineCase> {};

TEST_P(SerialDeviceLineTest, SetupByteBecomesTheLineSettings) {
  const LineCase& c = GetParam();
  OpenDevice();
  const std::string problem = device_->InitSerialPort(c.setup);

  // The master reads the slave's settings, as the radio's simulator does.
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // A pseudo-terminal keeps 8 data bits and no parity whatever it is asked:
  // the read-back must say so.
  if ((t.c_cflag & CSIZE) == c.data_bits && (t.c_cflag & (PARENB | PARODD)) == c.parity) {
    EXPECT_EQ(problem, "");
  } else {
    const std::string asked = "settings mismatch on " + path_ + ": asked for " + c.line + " (took ";
    EXPECT_EQ(problem.substr(0, asked.size()), asked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialDeviceLineTest,
    testing::Values(LineCase{0xC7, B4800, CS8, true, 0, "4800 8N2"},  // the radio's line
                    LineCase{0xE2, B9600, CS7, false, 0, "9600 7N1"},
                    LineCase{0xDB, B4800, CS8, false, PARENB, "4800 8E1"},
                    LineCase{0x0B, B110, CS8, false, PARENB | PARODD, "110 8O1"},
                    LineCase{0x30, B150, CS5, false, 0, "150 5N1"},  // parity 10 is none
                    LineCase{0x45, B300, CS6, true, 0, "300 6N2"},
                    LineCase{0x63, B600, CS8, false, 0, "600 8N1"},
                    LineCase{0x83, B1200, CS8, false, 0, "1200 8N1"},
                    LineCase{0xA7, B2400, CS8, true, 0, "2400 8N2"}));

// The firmware's set-up ends the run when the device does not take it as
// asked, with what it took.
TEST_F(SerialDeviceTest, SettingsReadBackOtherwiseRefuseTheStart) {
  OpenDevice();
  platform::Com1Hardware hardware(*device_);
  EXPECT_NO_THROW(hardware.InitSerialPort(0, 0xC7));
  try {
    hardware.InitSerialPort(0, 0xE2);  // 9600 7N1: a pseudo-terminal keeps 8 data bits
    ADD_FAILURE() << "taken";
  } catch (const platform::EndOfRun& end) {
    EXPECT_EQ(end.reason, platform::EndReason::kPortRefused);
    EXPECT_EQ(end.message,
              "settings mismatch on " + path_ + ": asked for 9600 7N1 (took 9600 8N1)");
  }
}

TEST_F(SerialDeviceTest, SetupDiscardsBytesFromBeforeIt) {
  OpenDevice();
  device_->InitSerialPort(0xC7);
  WriteMaster({0x01, 0x02, 0x03});
  ASSERT_TRUE(WaitUntil([&] { return WaitingInKernel() == 3; }));
  device_->InitSerialPort(0xC7);
  EXPECT_EQ(WaitingInKernel(), 0);
}

TEST_F(SerialDeviceTest, ReceivedBytesReachTheHandlerInOrderOnlyWhileEnabled) {
  OpenReceiving();
  Bytes sent(700);  // more than one read's worth
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 13 + 5);
  WriteMaster(sent);
  ASSERT_TRUE(received.WaitFor(sent.size()));
  EXPECT_EQ(received.Copy(), sent);

  // Masked: the bytes stay with the kernel, not with the receive thread.
  EnableReception(false);
  WriteMaster({0xA1, 0xA2, 0xA3});
  ASSERT_TRUE(WaitUntil([&] { return WaitingInKernel() == 3; }));
  EXPECT_EQ(received.Copy().size(), sent.size());

  EnableReception(true);
  ASSERT_TRUE(received.WaitFor(sent.size() + 3));
  const Bytes all = received.Copy();
  EXPECT_EQ(Bytes(all.begin() + static_cast<long>(sent.size()), all.end()),
            (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(WaitingInKernel(), 0);
}

// The receive thread blocks every signal but the faults its own code could
// raise: blocked, a fault kills the process without the handler that
// unkeys the transmitter.
TEST_F(SerialDeviceTest, TheReceiveThreadTakesNoSignalButItsOwnFaults) {
  // SigBlk of the threads of this process with the receive thread's name.
  // A runtime may start threads of its own beside it (a sanitizer does).
  const auto receive_thread_masks = [] {
    std::vector<unsigned long long> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      if (name != platform::kReceiveThreadName) continue;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) found.push_back(std::stoull(line.substr(7), nullptr, 16));
      }
    }
    return found;
  };
  ASSERT_TRUE(receive_thread_masks().empty());
  OpenReceiving();
  const auto bit = [](int signal_number) { return 1ULL << (signal_number - 1); };
  // The thread takes its name a moment after it starts.
  ASSERT_TRUE(WaitUntil([&] { return !receive_thread_masks().empty(); }));
  const auto masks = receive_thread_masks();
  ASSERT_EQ(masks.size(), 1u);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    EXPECT_EQ(masks[0] & bit(fault), 0u) << strsignal(fault);
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
    EXPECT_NE(masks[0] & bit(signal_number), 0u) << strsignal(signal_number);
  }
}

TEST_F(SerialDeviceTest, SendWritesBytesAndModemLinesAreOptional) {
  OpenDevice();
  device_->InitSerialPort(0xC7);
  device_->SetModemLines(true, true);  // a pty has none: not an error
  for (uint8_t byte : Bytes{0x14, 0x50, 0x00, 0x00, 0x01}) {
    ASSERT_TRUE(WaitUntil([&] { return device_->ReadyToSend(); }));
    device_->Send(byte);
  }
  Bytes got(5);
  size_t have = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const ssize_t n = read(master_, got.data() + have, got.size() - have);
    if (n > 0) have += static_cast<size_t>(n);
    return have == got.size();
  }));
  EXPECT_EQ(got, (Bytes{0x14, 0x50, 0x00, 0x00, 0x01}));
  EXPECT_TRUE(device_->Line().Up());
}

// The line hangs up (a USB adapter pulled out), with reception on and off.
class SerialDeviceHangUpTest : public SerialDeviceTest,
                               public testing::WithParamInterface<bool> {};

TEST_P(SerialDeviceHangUpTest, DeviceGoesAndSendingGoesOn) {
  OpenReceiving();
  EnableReception(GetParam());
  EXPECT_TRUE(device_->Line().Up());
  CloseMaster();
  ASSERT_TRUE(WaitUntil([&] {
    device_->Watch();
    return !device_->Line().Up();
  }));

  // Neither waits on a line that is no longer there.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(device_->ReadyToSend());
    device_->Send(0x55);
  }
  device_->InitSerialPort(0xC7);
  device_->SetModemLines(false, false);
  EnableReception(!GetParam());  // wakes the receive thread, if it still ran
  device_->Close();
}

INSTANTIATE_TEST_SUITE_P(Reception, SerialDeviceHangUpTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "On" : "Off";
                         });

TEST_F(SerialDeviceTest, GoneIsFoundBySendingWithoutAReceiveThread) {
  OpenDevice();
  CloseMaster();
  EXPECT_TRUE(WaitUntil([&] {
    device_->ReadyToSend();
    device_->Send(0x00);
    return !device_->Line().Up();
  }));
}

TEST_F(SerialDeviceTest, CloseDoesNotWaitForAFarEndThatNeverReads) {
  OpenReceiving();
  long sent = 0;
  while (sent < (1L << 22) && device_->ReadyToSend()) {
    device_->Send(0x5A);
    ++sent;
  }
  ASSERT_FALSE(device_->ReadyToSend()) << "the line never filled after " << sent << " bytes";
  device_->Close();
  EXPECT_EQ(device_->Line().State(), platform::LineState::kClosed);
}

// --- The program's own terminal ----------------------------------------------

TEST_F(SerialDeviceTest, RefusesTheProgramsOwnTerminal) {
  // The pseudo-terminal stands in for the program's terminal, first on
  // standard input, then on standard output; it is refused by its own name
  // and by the descriptor's.
  struct Refusal {
    std::string path;
    std::string error;
    bool opened;
  };
  std::vector<Refusal> refusals;
  for (int own : {STDIN_FILENO, STDOUT_FILENO}) {
    const int saved = dup(own);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(slave_, own), own);
    for (const std::string& path : {path_, "/proc/self/fd/" + std::to_string(own)}) {
      std::string error;
      const bool opened = platform::SerialDevice::Open(path, &error) != nullptr;
      refusals.push_back({path, error, opened});
    }
    dup2(saved, own);
    close(saved);
  }
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.error,
              "cannot use " + r.path + " for the radio: it is this program's own terminal");
  }
  OpenDevice();  // the refusals left it free
}

// --- A line that goes and comes back ------------------------------------------

using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A byte that no frame holds.
constexpr uint8_t kFiller = 0xFF;

// Writes filler on `fd` until it takes no more, or `most` bytes; returns how
// many it took.
size_t Fill(int fd, size_t most = SIZE_MAX) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const Bytes chunk(4096, kFiller);
  size_t taken = 0;
  while (taken < most) {
    const ssize_t n = write(fd, chunk.data(), std::min(chunk.size(), most - taken));
    if (n <= 0) break;
    taken += static_cast<size_t>(n);
  }
  fcntl(fd, F_SETFL, flags);
  return taken;
}

// Everything waiting to be read on `fd`, without waiting for more.
Bytes Available(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  Bytes bytes;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  fcntl(fd, F_SETFL, flags);
  return bytes;
}

// Sends `bytes` as the driver does, waiting on the line-status register.
void SendAll(platform::SerialDevice& device, const Bytes& bytes) {
  for (uint8_t byte : bytes) {
    while (!device.ReadyToSend()) {
    }
    device.Send(byte);
  }
}

// Reads from `fd` until `count` bytes have come.
Bytes ReadBytes(int fd, size_t count) {
  Bytes got;
  WaitUntil([&] {
    const Bytes more = Available(fd);
    got.insert(got.end(), more.begin(), more.end());
    return got.size() >= count;
  });
  return got;
}

class SerialDeviceLinkTest : public SerialDeviceTest {
 protected:
  void SetUp() override {
    SerialDeviceTest::SetUp();
    char folder[] = "/tmp/skeldavo-link-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    link_ = folder_ + "/radio";
    PointLinkAt(path_);
  }
  void TearDown() override {
    SerialDeviceTest::TearDown();
    for (int fd : {new_master_, new_slave_}) {
      if (fd >= 0) close(fd);
    }
    std::filesystem::remove_all(folder_);
  }
  // The link names another device from now on, as a by-id name does once the
  // adapter is back under another node.
  void PointLinkAt(const std::string& target) {
    const std::string fresh = link_ + ".new";
    ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link_.c_str()), 0);
  }
  // A new pseudo-terminal for the radio, named by the link.
  std::string NewLine() {
    char name[256];
    EXPECT_EQ(openpty(&new_master_, &new_slave_, name, nullptr, nullptr), 0);
    PointLinkAt(name);
    return name;
  }

  std::string folder_;
  std::string link_;
  int new_master_ = -1;
  int new_slave_ = -1;
};

TEST_F(SerialDeviceLinkTest, GoneLineIsClosedAtOnceAndOpenedAgainByItsPath) {
  OpenReceiving(link_);
  device_->SetModemLines(true, true);
  CloseMaster();
  const int descriptors = OpenDescriptors();
  ASSERT_TRUE(WaitUntil([&] {
    device_->Watch();
    return !device_->Line().Up();
  }));
  device_->TendLine();
  EXPECT_EQ(OpenDescriptors(), descriptors - 1) << "the device is still open";
  EXPECT_TRUE(device_->Line().NextTry().has_value());

  // Lost: every byte is taken at once and dropped.
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(device_->ReadyToSend());
    device_->Send(0x55);
  }
  EXPECT_LT(Clock::now() - start, test_clock::kStretch * std::chrono::milliseconds(500))
      << "sending waited";

  const std::string new_path = NewLine();
  // Tried about once a second: not at once.
  device_->TendLine();
  EXPECT_FALSE(device_->Line().Up());
  ASSERT_TRUE(WaitUntil([&] {
    device_->TendLine();
    return device_->Line().Up();
  }));
  EXPECT_FALSE(device_->Line().NextTry().has_value());

  // The same settings and the same hold as the first device had.
  termios t{};
  ASSERT_EQ(tcgetattr(new_master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), tcflag_t{CS8 | CSTOPB});
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  std::string error;
  EXPECT_EQ(platform::SerialDevice::Open(new_path, &error), nullptr);
  EXPECT_EQ(error, new_path + " is in use by another program");

  // Bytes go out on the new line, and its bytes come in.
  SendAll(*device_, {0x00, 0x00, 0x00, 0x00, 0xE7});
  EXPECT_EQ(ReadBytes(new_master_, 5), (Bytes{0x00, 0x00, 0x00, 0x00, 0xE7}));
  ASSERT_EQ(write(new_master_, "\x80", 1), 1);
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.Copy(), (Bytes{0x80}));
}

// A pseudo-terminal that has gone never comes back; the next one to get its
// number is somebody else's (another program's terminal, say), and is left
// alone whether the port names it directly or through a link not made anew.
class SerialDeviceReusedNameTest : public SerialDeviceLinkTest,
                                   public testing::WithParamInterface<bool> {};

TEST_P(SerialDeviceReusedNameTest, APseudoTerminalsNumberGivenToAnotherIsLeftAlone) {
  OpenReceiving(GetParam() ? link_ : path_);
  CloseMaster();
  close(slave_);
  slave_ = -1;
  ASSERT_TRUE(WaitUntil([&] {
    device_->Watch();
    return !device_->Line().Up();
  }));
  device_->TendLine();  // closed: the number is free
  // The kernel gives the lowest free number to the next one.
  std::vector<std::pair<int, int>> others;
  bool reused = false;
  for (int i = 0; i < 8 && !reused; ++i) {
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    others.emplace_back(master, slave);
    reused = name == path_;
  }
  if (reused) {
    const Clock::time_point tried = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < tried && !device_->Line().Up()) {
      device_->TendLine();
      poll(nullptr, 0, 10);
    }
    EXPECT_FALSE(device_->Line().Up());
    std::string error;
    EXPECT_NE(platform::SerialDevice::Open(path_, &error), nullptr) << error;
  }
  for (auto [master, slave] : others) {
    close(master);
    close(slave);
  }
  if (!reused) GTEST_SKIP() << "another process had the number " << path_ << " given back";
}

INSTANTIATE_TEST_SUITE_P(Ports, SerialDeviceReusedNameTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "ThroughALink" : "ByItsName";
                         });

TEST_F(SerialDeviceTest, StalledLineDiscardsWhatWaitedAndIsBackWhenItTakesBytes) {
  OpenReceiving();
  // Nobody reads the far end: the test's own side of the line fills its
  // queue, and PTT on waits in it. The first 4 KB that wait are in the far
  // end's own line discipline, which no flush from this side reaches: they
  // are the test's.
  ASSERT_EQ(Fill(slave_, 8192), 8192u);
  SendAll(*device_, {0x00, 0x00, 0x00, 0x00, 0x08});
  ASSERT_GT(Fill(slave_), 0u);

  // Sending waits for the line, then gives up on it: the line has stalled.
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(WaitUntil([&] {
    SendAll(*device_, {0x00});
    return !device_->Line().Up();
  }));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
  const Bytes left = Available(master_);
  EXPECT_EQ(std::count(left.begin(), left.end(), kFiller), static_cast<long>(left.size()))
      << "what waited in the queue came out";

  // Lost: bytes are dropped at once, and nothing is received.
  const Clock::time_point dropping = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(device_->ReadyToSend());
    device_->Send(0x55);
  }
  EXPECT_LT(Clock::now() - dropping, test_clock::kStretch * std::chrono::milliseconds(500))
      << "sending waited";
  WriteMaster({0x80});
  ASSERT_TRUE(WaitUntil([&] { return WaitingInKernel() <= 0; }));

  // Kept full and still not read, it stays lost past its next try.
  ASSERT_GT(Fill(slave_), 0u);
  const Clock::time_point tried = Clock::now() + std::chrono::milliseconds(1500);
  while (Clock::now() < tried) {
    Fill(slave_);
    device_->TendLine();
    ASSERT_FALSE(device_->Line().Up());
    poll(nullptr, 0, 10);
  }

  // Read again, it is back; nothing of what waited before comes out.
  const Bytes filler = Available(master_);
  EXPECT_EQ(std::count(filler.begin(), filler.end(), kFiller), static_cast<long>(filler.size()));
  ASSERT_TRUE(WaitUntil([&] {
    device_->TendLine();
    return device_->Line().Up();
  }));
  SendAll(*device_, {0x00, 0x00, 0x00, 0x00, 0xF7});
  EXPECT_EQ(ReadBytes(master_, 5), (Bytes{0x00, 0x00, 0x00, 0x00, 0xF7}));
  WriteMaster({0x81});
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.Copy(), (Bytes{0x81})) << "a byte from while it was lost came in";
}

TEST_F(SerialDeviceTest, CloseGivesTheLastBytesTheirTimeOnTheWire) {
  OpenDevice();
  // 110 baud, 8 data bits, 2 stop bits: 12 bits, about 109 ms a byte.
  ASSERT_EQ(device_->InitSerialPort(0x07), "");
  SendAll(*device_, {0x00, 0x00, 0x00, 0x00, 0x80});
  const Clock::time_point start = Clock::now();
  device_->Close();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(ReadBytes(master_, 5), (Bytes{0x00, 0x00, 0x00, 0x00, 0x80}));
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found_));
}

}  // namespace
