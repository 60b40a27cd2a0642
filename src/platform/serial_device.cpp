#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/last_words.h"
#include "platform/reason.h"

namespace platform {

namespace {

// How long Close() lets sent bytes leave before it discards them: a line
// that does not drain (a pseudo-terminal nobody reads) must not hold us.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr int kDrainPollMs = 10;
// How long ReadyToSend() waits for a busy line before it answers "not yet".
constexpr int kTransmitterWaitMs = 10;
// How many waits Send() makes for a line that refuses a byte it said it
// would take, before it drops the byte.
constexpr int kSendRetries = 100;

// The firmware set-up byte, field by field.
constexpr unsigned kRateShift = 5;
constexpr unsigned kParityShift = 3;
constexpr uint8_t kTwoStopBits = 0x04;
constexpr uint8_t kDataBitsMask = 0x03;
constexpr std::array<speed_t, 8> kRates = {B110,  B150,  B300,  B600,
                                           B1200, B2400, B4800, B9600};
constexpr std::array<int, 8> kRateNumbers = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
constexpr std::array<tcflag_t, 4> kDataBits = {CS5, CS6, CS7, CS8};
constexpr unsigned kParityOdd = 1;  // 00 and 10 are no parity
constexpr unsigned kParityEven = 3;

// The line settings that InitSerialPort() asks for and reads back.
constexpr tcflag_t kCheckedControl = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
constexpr tcflag_t kCheckedInput = IXON | IXOFF | IXANY;

std::string InUse(const std::string& path) { return path + " is in use by another program"; }

std::string OpenFailure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:  // a serial port's node with no UART behind it
      return "cannot open " + path + ": no such device";
    case EACCES:
    case EPERM:
      return "cannot open " + path +
             ": permission denied (add yourself to the dialout group: "
             "sudo usermod -aG dialout $USER, then log in again)";
    case EBUSY:  // another program holds it with TIOCEXCL
      return InUse(path);
    case EISDIR:
      return "cannot open " + path + ": not a terminal device";
    default:
      return "cannot open " + path + ": " + Reason(error);
  }
}

std::string RateText(speed_t speed) {
  for (size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == speed) return std::to_string(kRateNumbers[i]);
  }
  return "another rate";
}

// "4800 8N2", and the flow control if any is on.
std::string LineText(const termios& t) {
  std::string text = RateText(cfgetospeed(&t));
  if (cfgetispeed(&t) != cfgetospeed(&t)) text += "/" + RateText(cfgetispeed(&t));
  text += ' ';
  const tcflag_t size = t.c_cflag & CSIZE;
  for (size_t i = 0; i < kDataBits.size(); ++i) {
    if (kDataBits[i] == size) text += static_cast<char>('5' + i);
  }
  text += (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  text += (t.c_cflag & CSTOPB) != 0 ? '2' : '1';
  if ((t.c_cflag & CRTSCTS) != 0) text += " rts/cts";
  if ((t.c_iflag & kCheckedInput) != 0) text += " xon/xoff";
  return text;
}

int SetAttributes(int fd, const termios& t) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &t);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Whether `fd` is the terminal of standard input or output. /dev/tty and the
// like are another node for the same terminal: the kernel names the device
// behind them (TIOCGDEV).
bool IsOwnTerminal(int fd) {
  unsigned int device = 0;
  const bool named = ioctl(fd, TIOCGDEV, &device) == 0;
  struct stat node {};
  const bool stated = fstat(fd, &node) == 0;
  for (int own : {STDIN_FILENO, STDOUT_FILENO}) {
    if (!isatty(own)) continue;
    unsigned int own_device = 0;
    if (named && ioctl(own, TIOCGDEV, &own_device) == 0 && own_device == device) return true;
    struct stat own_node {};
    if (stated && fstat(own, &own_node) == 0 && own_node.st_rdev == node.st_rdev) return true;
  }
  return false;
}

class TtyDevice final : public SerialDevice {
 public:
  TtyDevice(std::string path, int fd, int wake_fd, const termios& original)
      : path_(std::move(path)), fd_(fd), wake_fd_(wake_fd), original_(original) {
    last_words::SetDevice(fd_);
  }
  ~TtyDevice() override { Close(); }

  // SerialLine
  bool ReadyToSend() override;
  void Send(uint8_t byte) override;
  void SetModemLines(bool dtr, bool rts) override;
  std::string InitSerialPort(uint8_t setup) override;
  void ReceptionChanged(bool enabled) override {
    (void)enabled;
    Wake();
  }

  // SerialDevice
  void Attach(Com1Hardware& hardware) override;
  void Close() override;
  bool Gone() const override { return gone_.load(); }

 private:
  void Receive();
  void Wake();
  void MarkGone();
  void Drain();

  const std::string path_;
  int fd_;
  int wake_fd_;  // eventfd: reception switched, a stop asked, the device gone
  const termios original_;
  Com1Hardware* hardware_ = nullptr;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};
  bool closed_ = false;
};

bool TtyDevice::ReadyToSend() {
  // A device that has gone takes every byte and drops it.
  if (closed_ || gone_) return true;
  pollfd line{fd_, POLLOUT, 0};
  int ready = poll(&line, 1, 0);
  if (ready == 0) ready = poll(&line, 1, kTransmitterWaitMs);
  if (ready < 0) return false;  // interrupted: the caller asks again
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    MarkGone();
    return true;
  }
  return (line.revents & POLLOUT) != 0;
}

void TtyDevice::Send(uint8_t byte) {
  if (closed_ || gone_) return;
  for (int waits = 0; waits <= kSendRetries;) {
    const ssize_t written = write(fd_, &byte, 1);
    if (written == 1) {
      last_words::CountSent(1);
      return;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd line{fd_, POLLOUT, 0};
      poll(&line, 1, kTransmitterWaitMs);
      ++waits;
      continue;
    }
    MarkGone();  // EIO after a hang-up, or worse: the byte is lost
    return;
  }
}

void TtyDevice::SetModemLines(bool dtr, bool rts) {
  if (closed_ || gone_) return;
  const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  for (auto [request, lines] : {std::pair{TIOCMBIS, on}, std::pair{TIOCMBIC, off}}) {
    if (lines == 0) continue;
    // Pseudo-terminals have no modem lines and refuse with ENOTTY (or
    // EINVAL); the radio's interface does without them.
    if (ioctl(fd_, request, &lines) != 0 && errno == EIO) MarkGone();
  }
}

std::string TtyDevice::InitSerialPort(uint8_t setup) {
  if (closed_ || gone_) return {};
  termios wanted = original_;
  cfmakeraw(&wanted);
  const speed_t rate = kRates[(setup >> kRateShift) & 0x07];
  cfsetispeed(&wanted, rate);
  cfsetospeed(&wanted, rate);
  wanted.c_cflag &= ~(kCheckedControl | CMSPAR);
  wanted.c_cflag |= CREAD | CLOCAL | kDataBits[setup & kDataBitsMask];
  if ((setup & kTwoStopBits) != 0) wanted.c_cflag |= CSTOPB;
  switch ((setup >> kParityShift) & 0x03) {
    case kParityOdd:
      wanted.c_cflag |= PARENB | PARODD;
      break;
    case kParityEven:
      wanted.c_cflag |= PARENB;
      break;
    default:
      break;
  }
  wanted.c_iflag &= ~kCheckedInput;
  wanted.c_cc[VMIN] = 1;
  wanted.c_cc[VTIME] = 0;

  if (SetAttributes(fd_, wanted) != 0) return "cannot set up " + path_ + ": " + Reason(errno);
  std::string problem;
  // tcsetattr() succeeds when any of the changes was made: read back.
  termios took{};
  if (tcgetattr(fd_, &took) != 0) {
    problem = "cannot read the settings of " + path_ + ": " + Reason(errno);
  } else if (cfgetospeed(&took) != rate || cfgetispeed(&took) != rate ||
             (took.c_cflag & kCheckedControl) != (wanted.c_cflag & kCheckedControl) ||
             (took.c_iflag & kCheckedInput) != 0) {
    problem = "settings mismatch on " + path_ + ": asked for " + LineText(wanted) + " (took " +
              LineText(took) + ")";
  }
  // Whatever arrived before the program set the line up answers nothing
  // that it asked.
  tcflush(fd_, TCIFLUSH);
  return problem;
}

void TtyDevice::Attach(Com1Hardware& hardware) {
  if (closed_ || receiver_.joinable()) return;
  hardware_ = &hardware;
  // Signals are the main line's business: the receive thread takes none.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  receiver_ = std::thread(&TtyDevice::Receive, this);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The receive thread. It reads the device only while the hardware would hand
// bytes on, so that bytes wait in the kernel's buffer while reception is off,
// and it sleeps in poll() whenever it has nothing to do.
void TtyDevice::Receive() {
  std::array<uint8_t, 256> chunk{};
  size_t held = 0;  // bytes read from the device
  size_t next = 0;  // the first of them not yet handed on
  while (!stop_ && !gone_) {
    const bool enabled = hardware_->ReceptionEnabled();
    if (enabled && next < held) {
      while (next < held && hardware_->Deliver(chunk[next])) ++next;
      continue;
    }
    const bool want_bytes = enabled && next == held;
    // With no events asked, poll() still reports a hang-up on the device.
    std::array<pollfd, 2> fds = {pollfd{wake_fd_, POLLIN, 0},
                                 pollfd{fd_, static_cast<short>(want_bytes ? POLLIN : 0), 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      MarkGone();
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      // Reception may have been switched off while we waited: look again
      // before reading.
      uint64_t wakes;
      (void)!read(wake_fd_, &wakes, sizeof wakes);
      continue;
    }
    if (want_bytes && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Bytes that came before a hang-up are read first; then read()
      // gives 0 (a pseudo-terminal) or EIO (a USB adapter).
      const ssize_t count = read(fd_, chunk.data(), chunk.size());
      if (count > 0) {
        held = static_cast<size_t>(count);
        next = 0;
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        MarkGone();
      }
    } else if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      MarkGone();
    }
  }
}

void TtyDevice::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void TtyDevice::MarkGone() {
  if (!gone_.exchange(true)) Wake();
}

void TtyDevice::Drain() {
  const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
  int queued = 0;
  while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < limit) {
    poll(nullptr, 0, kDrainPollMs);
  }
  // What could not leave in time is dropped, or close() would wait for it.
  // Only then: a pseudo-terminal always reports an empty queue, and flushing
  // it would throw away the last frames before the other side has read them.
  if (queued > 0) tcflush(fd_, TCOFLUSH);
}

void TtyDevice::Close() {
  if (closed_) return;
  closed_ = true;
  last_words::SetDevice(-1);
  if (!gone_) Drain();
  stop_ = true;
  Wake();
  if (receiver_.joinable()) receiver_.join();
  SetAttributes(fd_, original_);
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  close(fd_);
  close(wake_fd_);
  fd_ = -1;
  wake_fd_ = -1;
}

}  // namespace

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string* error) {
  // Not blocking: opening must not wait for a carrier, and neither reads nor
  // writes may hold the program on a line that has stopped.
  std::string ignored;
  if (error == nullptr) error = &ignored;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenFailure(path, errno);
    return nullptr;
  }
  auto refuse = [&](std::string message) -> std::unique_ptr<SerialDevice> {
    close(fd);
    *error = std::move(message);
    return nullptr;
  };
  if (!isatty(fd)) return refuse("cannot open " + path + ": not a terminal device");
  // Frames would land on the screen and keys would be read as replies.
  if (IsOwnTerminal(fd)) {
    return refuse("cannot use " + path + " for the radio: it is this program's own terminal");
  }
  // The lock keeps out other programs that lock (and root, whom TIOCEXCL
  // does not stop); TIOCEXCL keeps out those that do not.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return refuse(InUse(path));
    return refuse("cannot lock " + path + ": " + Reason(errno));
  }
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    return refuse("cannot read the settings of " + path + ": " + Reason(errno));
  }
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return refuse("cannot serve " + path + ": " + Reason(errno));
  // Last, so that no refusal leaves the device exclusive.
  if (ioctl(fd, TIOCEXCL) != 0) {
    const int reason = errno;
    close(wake_fd);
    return refuse("cannot take " + path + " for this program alone: " + Reason(reason));
  }
  return std::make_unique<TtyDevice>(path, fd, wake_fd, original);
}

std::string SerialDevicePath() {
  const char* port = std::getenv("SKELDAVO_PORT");
  return port != nullptr && *port != '\0' ? port : "/dev/ttyS0";
}

}  // namespace platform
