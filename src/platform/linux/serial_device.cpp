#include "platform/linux/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/pc/last_words.h"
#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/linux/helper_thread.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long Close() lets sent bytes leave before it discards them: a line
// that does not drain (a pseudo-terminal nobody reads) must not hold us.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr int kDrainPollMs = 10;
constexpr int kTransmitterEmptyPollMs = 1;
// Where the driver cannot say when its transmitter is empty, the last bytes
// are given their time at the line's speed and this much more: a USB chip
// passes them on a USB frame or two after the kernel has handed them over.
constexpr auto kChipMargin = std::chrono::milliseconds(50);
// How long ReadyToSend() waits for a busy line before it answers "not yet".
constexpr int kTransmitterWaitMs = 10;
// A line whose writes have been refused this long, with no byte taken, has
// stalled.
constexpr auto kStallTime = std::chrono::seconds(2);
// Refusals further apart than this are not one wait: the program did other
// things in between.
constexpr auto kRefusalGap = std::chrono::milliseconds(100);
// How often a lost line is tried again: about once a second, at whichever
// wait point comes first once the interval is over, so that a waiting
// program (its idle passes wait 400 ms at a time) wakes no more often than
// it would anyway; one that waits longer wakes for the try.
constexpr auto kRetryInterval = std::chrono::milliseconds(800);
constexpr auto kRetryLeeway = std::chrono::milliseconds(450);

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

std::string InUse(const std::string& path) { return Printable(path) + " is in use by another program"; }

std::string OpenFailure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:  // a serial port's node with no UART behind it
      return "cannot open " + Printable(path) + ": no such device";
    case EACCES:
    case EPERM:
      return "cannot open " + Printable(path) +
             ": permission denied (add yourself to the dialout group: "
             "sudo usermod -aG dialout $USER, then log in again)";
    case EBUSY:  // another program holds it with TIOCEXCL
      return InUse(path);
    case EISDIR:
      return "cannot open " + Printable(path) + ": not a terminal device";
    default:
      return "cannot open " + Printable(path) + ": " + Reason(error);
  }
}

int RateNumber(speed_t speed) {
  for (size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == speed) return kRateNumbers[i];
  }
  return 0;
}

std::string RateText(speed_t speed) {
  const int rate = RateNumber(speed);
  return rate != 0 ? std::to_string(rate) : "another rate";
}

int DataBits(const termios& t) {
  const tcflag_t size = t.c_cflag & CSIZE;
  for (size_t i = 0; i < kDataBits.size(); ++i) {
    if (kDataBits[i] == size) return static_cast<int>(5 + i);
  }
  return 8;
}

// "4800 8N2", and the flow control if any is on.
std::string LineText(const termios& t) {
  std::string text = RateText(cfgetospeed(&t));
  if (cfgetispeed(&t) != cfgetospeed(&t)) text += "/" + RateText(cfgetispeed(&t));
  text += ' ';
  text += static_cast<char>('0' + DataBits(t));
  text += (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  text += (t.c_cflag & CSTOPB) != 0 ? '2' : '1';
  if ((t.c_cflag & CRTSCTS) != 0) text += " rts/cts";
  if ((t.c_iflag & kCheckedInput) != 0) text += " xon/xoff";
  return text;
}

// How long one byte takes on the wire: start bit, data, parity, stop bits.
// A rate this program does not set is taken as the slowest.
Clock::duration ByteTime(const termios& t) {
  const int rate = std::max(RateNumber(cfgetospeed(&t)), kRateNumbers.front());
  const int bits = 1 + DataBits(t) + ((t.c_cflag & PARENB) != 0 ? 1 : 0) +
                   ((t.c_cflag & CSTOPB) != 0 ? 2 : 1);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(bits) / static_cast<double>(rate)));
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

// The link that a path is, as it stands: which link (a link made anew is
// another inode, or at least another change time) and what it names. None
// when the path is no link.
struct Link {
  dev_t device;
  ino_t inode;
  time_t changed_s;
  long changed_ns;
  std::string target;
  friend bool operator==(const Link&, const Link&) = default;
};

std::optional<Link> LinkAt(const std::string& path) {
  struct stat node {};
  if (lstat(path.c_str(), &node) != 0 || !S_ISLNK(node.st_mode)) return std::nullopt;
  std::array<char, 4096> target{};
  const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
  if (length < 0) return std::nullopt;
  return Link{node.st_dev, node.st_ino, node.st_ctim.tv_sec, node.st_ctim.tv_nsec,
              std::string(target.data(), static_cast<size_t>(length))};
}

// The slave side of a pseudo-terminal (Unix 98 pty slaves, majors 136-143).
bool IsPseudoTerminal(const struct stat& node) {
  constexpr unsigned kFirstPtySlaveMajor = 136;
  constexpr unsigned kLastPtySlaveMajor = 143;
  return S_ISCHR(node.st_mode) && major(node.st_rdev) >= kFirstPtySlaveMajor &&
         major(node.st_rdev) <= kLastPtySlaveMajor;
}

// Gives up the hold on `fd` and closes it.
void Release(int fd) {
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

// Opens `path` for this program alone and reads the settings it had. On
// failure returns -1 and sets `error`.
int OpenHeld(const std::string& path, termios* found, std::string* error) {
  // Not blocking: opening must not wait for a carrier, and neither reads nor
  // writes may hold the program on a line that has stopped.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenFailure(path, errno);
    return -1;
  }
  auto refuse = [&](std::string message) {
    close(fd);
    *error = std::move(message);
    return -1;
  };
  if (!isatty(fd)) return refuse("cannot open " + Printable(path) + ": not a terminal device");
  // Frames would land on the screen and keys would be read as replies.
  if (IsOwnTerminal(fd)) {
    return refuse("cannot use " + Printable(path) + " for the radio: it is this program's own terminal");
  }
  // The lock keeps out other programs that lock (and root, whom TIOCEXCL
  // does not stop); TIOCEXCL keeps out those that do not.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return refuse(InUse(path));
    return refuse("cannot lock " + Printable(path) + ": " + Reason(errno));
  }
  if (tcgetattr(fd, found) != 0) {
    return refuse("cannot read the settings of " + Printable(path) + ": " + Reason(errno));
  }
  // Last, so that no refusal leaves the device exclusive.
  if (ioctl(fd, TIOCEXCL) != 0) {
    return refuse("cannot take " + Printable(path) + " for this program alone: " + Reason(errno));
  }
  return fd;
}

// Applies the firmware set-up byte over the settings `base`. Returns what the
// device took when that is not what was asked (empty when it is), and sets
// `took` to what it took.
std::string ApplySetup(int fd, const std::string& path, const termios& base, uint8_t setup,
                       termios* took) {
  termios wanted = base;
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
  *took = wanted;

  std::string problem;
  if (SetAttributes(fd, wanted) != 0) {
    problem = "cannot set up " + Printable(path) + ": " + Reason(errno);
  } else if (tcgetattr(fd, took) != 0) {
    // tcsetattr() succeeds when any of the changes was made: read back.
    problem = "cannot read the settings of " + Printable(path) + ": " + Reason(errno);
  } else if (cfgetospeed(took) != rate || cfgetispeed(took) != rate ||
             (took->c_cflag & kCheckedControl) != (wanted.c_cflag & kCheckedControl) ||
             (took->c_iflag & kCheckedInput) != 0) {
    problem = "settings mismatch on " + Printable(path) + ": asked for " + LineText(wanted) + " (took " +
              LineText(*took) + ")";
  }
  // Whatever arrived before the program set the line up answers nothing
  // that it asked.
  tcflush(fd, TCIFLUSH);
  return problem;
}

class TtyDevice final : public SerialDevice {
 public:
  TtyDevice(std::string path, int fd, int wake_fd, int event_fd, const termios& original)
      : path_(std::move(path)),
        fd_(fd),
        wake_fd_(wake_fd),
        event_fd_(event_fd),
        original_(original),
        link_(LinkAt(path_)),
        byte_time_(ByteTime(original)) {
    last_words::ResetCount();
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
  bool LineUp() const override { return state_ == State::kUp && !hung_up_; }
  void TendLine() override;
  std::optional<Clock::time_point> NextTry() const override {
    if (closed_ || state_ == State::kUp) return std::nullopt;
    return next_try_ + kRetryLeeway;
  }
  int EventFd() const override { return event_fd_; }
  void SetTrace(TraceFile* trace) override { trace_ = trace; }

 private:
  void Note(const std::string& text) {
    if (trace_ != nullptr) trace_->Write(text);
  }
  enum class State : uint8_t {
    kUp,
    kStalled,  // open, its pending output discarded
    kGone,     // closed, to be opened again by its path
  };

  void Receive(int fd);
  void StartReceiver();
  void StopReceiver();
  void Wake();
  void HungUp();

  void LoseDevice(std::string_view why);
  void Refused();
  void Stall();
  void TryAgain();
  void Reopen();
  bool MayReopen() const;
  void ApplyModemLines();
  void NoteWritten();
  void LetTheLastBytesLeave();

  const std::string path_;
  int fd_;       // -1 while the device is gone
  int wake_fd_;  // eventfd: wakes the receive thread (reception switched, a stop asked)
  int event_fd_;  // eventfd: wakes the main line (the receive thread found the device gone)
  termios original_;  // the open device's own settings, put back at the end
  Com1Hardware* hardware_ = nullptr;
  TraceFile* trace_ = nullptr;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_up_{false};   // found by the receive thread
  std::atomic<bool> receiving_{true};  // false while the line is lost: what comes is dropped
  bool closed_ = false;

  // The rest belongs to the main line.
  State state_ = State::kUp;
  Clock::time_point next_try_;
  std::optional<Link> link_;      // the path as a link, when it was last opened
  std::optional<uint8_t> setup_;  // what a reopened device is set up with
  std::optional<std::pair<bool, bool>> modem_lines_;  // DTR, RTS
  std::optional<Clock::time_point> refused_since_;
  Clock::time_point last_refusal_;
  // When the last byte written will have left the wire, at the line's speed,
  // and how many bytes have been written since the wire was last idle.
  Clock::duration byte_time_;
  Clock::time_point wire_free_at_;
  long burst_ = 0;
};

bool TtyDevice::ReadyToSend() {
  if (hung_up_) LoseDevice("it hung up");
  // A lost line takes every byte and drops it.
  if (closed_ || state_ != State::kUp) return true;
  pollfd line{fd_, POLLOUT, 0};
  int ready = poll(&line, 1, 0);
  if (ready == 0) ready = poll(&line, 1, kTransmitterWaitMs);
  if (ready < 0) return false;  // interrupted: the caller asks again
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    LoseDevice("it hung up");
    return true;
  }
  if ((line.revents & POLLOUT) != 0) return true;
  Refused();
  return state_ != State::kUp;
}

void TtyDevice::Send(uint8_t byte) {
  if (hung_up_) LoseDevice("it hung up");
  if (closed_ || state_ != State::kUp) return;
  for (;;) {
    const ssize_t written = write(fd_, &byte, 1);
    if (written == 1) {
      refused_since_.reset();
      last_words::CountSent(1);
      NoteWritten();
      return;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // It said it would take the byte and did not: wait as for a busy line.
      Refused();
      if (state_ != State::kUp) return;
      pollfd line{fd_, POLLOUT, 0};
      poll(&line, 1, kTransmitterWaitMs);
      continue;
    }
    // EIO after a hang-up, ENODEV, ENXIO: the byte is lost
    LoseDevice("writing to it failed: " + Reason(errno));
    return;
  }
}

void TtyDevice::SetModemLines(bool dtr, bool rts) {
  modem_lines_ = {dtr, rts};
  if (hung_up_) LoseDevice("it hung up");
  if (closed_ || fd_ < 0) return;
  ApplyModemLines();
}

void TtyDevice::ApplyModemLines() {
  if (!modem_lines_) return;
  const auto [dtr, rts] = *modem_lines_;
  const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  for (auto [request, lines] : {std::pair{TIOCMBIS, on}, std::pair{TIOCMBIC, off}}) {
    if (lines == 0) continue;
    // Pseudo-terminals have no modem lines and refuse with ENOTTY (or
    // EINVAL); the radio's interface does without them.
    if (ioctl(fd_, request, &lines) != 0 && errno == EIO) {
      LoseDevice("setting its modem lines failed: " + Reason(errno));
      return;
    }
  }
}

std::string TtyDevice::InitSerialPort(uint8_t setup) {
  setup_ = setup;
  if (hung_up_) LoseDevice("it hung up");
  if (closed_ || fd_ < 0) return {};  // gone: a reopened device is set up with it
  termios took{};
  std::string problem = ApplySetup(fd_, path_, original_, setup, &took);
  byte_time_ = ByteTime(took);
  Note("port " + Printable(path_) + " set up: " + LineText(took) + " (read back)" +
       (problem.empty() ? "" : "; " + problem));
  return problem;
}

void TtyDevice::Attach(Com1Hardware& hardware) {
  if (closed_ || hardware_ != nullptr) return;
  hardware_ = &hardware;
  if (fd_ >= 0) StartReceiver();
}

void TtyDevice::StartReceiver() {
  receiver_ = StartHelperThread(kReceiveThreadName, [this, fd = fd_] { Receive(fd); });
}

void TtyDevice::StopReceiver() {
  if (!receiver_.joinable()) return;
  stop_ = true;
  Wake();
  receiver_.join();
  stop_ = false;
}

// The receive thread. It reads the device only while the hardware would hand
// bytes on, so that bytes wait in the kernel's buffer while reception is off,
// and it sleeps in poll() whenever it has nothing to do. It ends when it is
// asked to or when the device hangs up; the main line then closes it.
void TtyDevice::Receive(int fd) {
  std::array<uint8_t, 256> chunk{};
  size_t held = 0;  // bytes read from the device
  size_t next = 0;  // the first of them not yet handed on
  while (!stop_) {
    const bool enabled = hardware_->ReceptionEnabled();
    if (enabled && next < held) {
      while (next < held && hardware_->Deliver(chunk[next])) ++next;
      continue;
    }
    const bool want_bytes = enabled && next == held;
    // With no events asked, poll() still reports a hang-up on the device.
    std::array<pollfd, 2> fds = {pollfd{wake_fd_, POLLIN, 0},
                                 pollfd{fd, static_cast<short>(want_bytes ? POLLIN : 0), 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return HungUp();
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
      const ssize_t count = read(fd, chunk.data(), chunk.size());
      if (count > 0) {
        held = static_cast<size_t>(count);
        // While the line is lost nothing is received.
        next = receiving_ ? 0 : held;
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        return HungUp();
      }
    } else if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return HungUp();
    }
  }
}

void TtyDevice::HungUp() {
  hung_up_ = true;
  const uint64_t one = 1;
  (void)!write(event_fd_, &one, sizeof one);
}

void TtyDevice::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

// Gone: what waits to be sent is discarded, so that closing cannot wait for
// it, and the device is closed at once, so that a returning adapter gets its
// old node back.
void TtyDevice::LoseDevice(std::string_view why) {
  if (state_ == State::kGone || closed_) return;
  Note("line lost: " + Printable(path_) + " has gone (" + std::string(why) + "); it is tried again about once a second");
  receiving_ = false;
  tcflush(fd_, TCOFLUSH);
  StopReceiver();
  // The receive thread has ended: what it told is taken in.
  uint64_t events;
  (void)!read(event_fd_, &events, sizeof events);
  hung_up_ = false;
  Release(fd_);
  fd_ = -1;
  last_words::SetDevice(-1);
  state_ = State::kGone;
  next_try_ = Clock::now() + kRetryInterval;
}

void TtyDevice::Refused() {
  const Clock::time_point now = Clock::now();
  if (!refused_since_ || now - last_refusal_ > kRefusalGap) refused_since_ = now;
  last_refusal_ = now;
  if (now - *refused_since_ >= kStallTime) Stall();
}

// Stalled: what waits to be sent is discarded (frames queued there, a PTT on
// among them, must not go out minutes later when the far end reads again).
// On a pseudo-terminal the first 4 KB or so waiting are already in the far
// end's own line discipline, where no flush from this side reaches.
void TtyDevice::Stall() {
  Note("line lost: " + Printable(path_) + " has taken nothing for 2 s (stalled); what waited to be sent is discarded");
  receiving_ = false;
  tcflush(fd_, TCOFLUSH);
  refused_since_.reset();
  state_ = State::kStalled;
  next_try_ = Clock::now() + kRetryInterval;
}

void TtyDevice::TendLine() {
  if (closed_) return;
  if (hung_up_) LoseDevice("it hung up");
  if (state_ == State::kUp || Clock::now() < next_try_) return;
  next_try_ = Clock::now() + kRetryInterval;
  if (state_ == State::kStalled) {
    TryAgain();
  } else {
    Reopen();
  }
}

// A stalled line is back once it takes bytes again.
void TtyDevice::TryAgain() {
  pollfd line{fd_, POLLOUT, 0};
  if (poll(&line, 1, 0) < 0) return;
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return LoseDevice("it hung up");
  if ((line.revents & POLLOUT) == 0) return;
  // What came while it was lost answers nothing that was asked.
  tcflush(fd_, TCIFLUSH);
  state_ = State::kUp;
  receiving_ = true;
  Note("line back: " + Printable(path_) + " takes bytes again");
}

// A gone line is opened again by its path, which may name another node by
// now (a symbolic link under /dev/serial/by-id follows the adapter), with
// the same hold, settings and modem lines.
void TtyDevice::Reopen() {
  if (!MayReopen()) return;
  const std::optional<Link> link = LinkAt(path_);
  termios found{};
  std::string error;
  const int fd = OpenHeld(path_, &found, &error);
  if (fd < 0) return;
  if (setup_) {
    termios took{};
    if (!ApplySetup(fd, path_, found, *setup_, &took).empty()) {
      // Not a line the radio can be talked to on: try again later.
      SetAttributes(fd, found);
      Release(fd);
      return;
    }
    byte_time_ = ByteTime(took);
  }
  fd_ = fd;
  original_ = found;
  link_ = link;
  state_ = State::kUp;
  refused_since_.reset();
  burst_ = 0;
  ApplyModemLines();
  if (state_ != State::kUp) return;
  last_words::SetDevice(fd_);
  receiving_ = true;
  if (hardware_ != nullptr) StartReceiver();
  Note("line back: " + Printable(path_) + " opened again" + (link ? " (" + link->target + ")" : std::string()));
}

// A pseudo-terminal that has gone never comes back: the next one the kernel
// gives its number to belongs to somebody else (a terminal, another
// program's line). Through a symbolic link made anew since (a simulator or a
// serial bridge naming its new line), the line is another one on purpose.
bool TtyDevice::MayReopen() const {
  struct stat node {};
  if (stat(path_.c_str(), &node) != 0) return false;  // nothing there yet
  if (!IsPseudoTerminal(node)) return true;
  const std::optional<Link> link = LinkAt(path_);
  return link && link != link_;
}

void TtyDevice::NoteWritten() {
  const Clock::time_point now = Clock::now();
  if (now >= wire_free_at_) {
    wire_free_at_ = now;
    burst_ = 0;
  }
  wire_free_at_ += byte_time_;
  ++burst_;
}

// The last frames (PTT off, CAT off) must leave at the line's speed before
// the device's own settings, often another speed, are put back.
void TtyDevice::LetTheLastBytesLeave() {
  const Clock::time_point limit = Clock::now() + kDrainLimit;
  int queued = 0;
  bool waited = false;
  while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < limit) {
    waited = true;
    poll(nullptr, 0, kDrainPollMs);
  }
  // What could not leave in time is dropped, or close() would wait for it.
  // Only then: a pseudo-terminal always reports an empty queue, and flushing
  // it would throw away the last frames before the other side has read them.
  if (queued > 0) {
    tcflush(fd_, TCOFLUSH);
    return;
  }
  // The kernel has handed every byte on; the last ones may still be in the
  // UART's shift register or in a USB chip. The driver may say when its
  // transmitter is empty.
  int status = 0;
  if (ioctl(fd_, TIOCSERGETLSR, &status) == 0) {
    while ((status & TIOCSER_TEMT) == 0 && Clock::now() < limit) {
      poll(nullptr, 0, kTransmitterEmptyPollMs);
      if (ioctl(fd_, TIOCSERGETLSR, &status) != 0) break;
    }
    return;
  }
  if (burst_ == 0) return;  // nothing sent
  // Otherwise the bytes get their time on the wire, counted from when they
  // were written or, if the kernel held them, from when it let them go.
  Clock::time_point done = wire_free_at_;
  if (waited) done = std::max(done, Clock::now() + burst_ * byte_time_);
  done = std::min(done + kChipMargin, limit + kChipMargin);
  std::this_thread::sleep_until(done);
}

void TtyDevice::Close() {
  if (closed_) return;
  if (hung_up_) LoseDevice("it hung up");
  last_words::SetDevice(-1);
  if (state_ == State::kUp) LetTheLastBytesLeave();
  StopReceiver();
  if (fd_ >= 0) {
    SetAttributes(fd_, original_);
    Release(fd_);
    fd_ = -1;
  }
  closed_ = true;
  close(wake_fd_);
  close(event_fd_);
  wake_fd_ = -1;
  event_fd_ = -1;
}

}  // namespace

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  termios original{};
  const int fd = OpenHeld(path, &original, error);
  if (fd < 0) return nullptr;
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0 || event_fd < 0) {
    *error = "cannot serve " + Printable(path) + ": " + Reason(errno);
    if (wake_fd >= 0) close(wake_fd);
    if (event_fd >= 0) close(event_fd);
    Release(fd);
    return nullptr;
  }
  return std::make_unique<TtyDevice>(path, fd, wake_fd, event_fd, original);
}

std::string SerialDevicePath() {
  const char* port = std::getenv("SKELDAVO_PORT");
  return port != nullptr && *port != '\0' ? port : "/dev/ttyS0";
}

}  // namespace platform
