#include "platform/linux/tty_node.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/linux/open_hints.h"
#include "platform/linux/reason.h"
#include "platform/pc/printable.h"

namespace platform {

namespace {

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
      return "cannot open " + Printable(path) + ": no such device" + NoSuchDeviceHint(path);
    case EACCES:
    case EPERM:
      return "cannot open " + Printable(path) + ": permission denied" + PermissionHint(path);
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

// Major 5: /dev/tty, the node that stands for the controlling terminal of
// whoever opens it, and /dev/ptmx.
constexpr unsigned int kTtyMajor = 5;
constexpr unsigned int kControllingTtyMinor = 0;
constexpr unsigned int kPtmxMinor = 2;
// The slaves of pseudo-terminals, 256 to a major.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
constexpr unsigned kPtysPerMajor = 256;

// Whether the terminal on `fd` is this process's controlling terminal: the
// kernel tells its foreground process group to no one else. (Not by
// tcgetsid(): an emulator may answer its TIOCGSID with a wrong number.)
bool IsControllingTerminal(int fd) { return tcgetpgrp(fd) >= 0; }

// Whether `fd` is the terminal of standard input or output. /dev/tty and the
// like are another node for the same terminal. /dev/tty is known by its
// number alone: it is the controlling terminal, standard input's or
// output's when they are on it. For the others the kernel names the device
// behind them (TIOCGDEV), where it has that request (an emulator may not).
bool IsOwnTerminal(int fd) {
  unsigned int device = 0;
  const bool named = ioctl(fd, TIOCGDEV, &device) == 0;
  struct stat node {};
  const bool stated = fstat(fd, &node) == 0;
  const bool controlling_node =
      stated && node.st_rdev == makedev(kTtyMajor, kControllingTtyMinor);
  for (int own : {STDIN_FILENO, STDOUT_FILENO}) {
    if (!isatty(own)) continue;
    if (controlling_node && IsControllingTerminal(own)) return true;
    unsigned int own_device = 0;
    if (named && ioctl(own, TIOCGDEV, &own_device) == 0 && own_device == device) return true;
    struct stat own_node {};
    if (stated && fstat(own, &own_node) == 0 && own_node.st_rdev == node.st_rdev) return true;
  }
  return false;
}

}  // namespace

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

std::chrono::steady_clock::duration ByteTime(const termios& t) {
  const int rate = std::max(RateNumber(cfgetospeed(&t)), kRateNumbers.front());
  const int bits = 1 + DataBits(t) + ((t.c_cflag & PARENB) != 0 ? 1 : 0) +
                   ((t.c_cflag & CSTOPB) != 0 ? 2 : 1);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
      static_cast<double>(bits) / static_cast<double>(rate)));
}

int SetAttributes(int fd, const termios& t) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &t);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::optional<Link> LinkAt(const std::string& path) {
  struct stat node {};
  if (lstat(path.c_str(), &node) != 0 || !S_ISLNK(node.st_mode)) return std::nullopt;
  std::array<char, 4096> target{};
  const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
  if (length < 0) return std::nullopt;
  return Link{node.st_dev, node.st_ino, node.st_ctim.tv_sec, node.st_ctim.tv_nsec,
              std::string(target.data(), static_cast<size_t>(length))};
}

bool IsPseudoTerminal(const struct stat& node) {
  return S_ISCHR(node.st_mode) && PtyNumber(node.st_rdev).has_value();
}

std::optional<long> PtyNumber(dev_t device) {
  const unsigned device_major = major(device);
  if (device_major < kFirstPtySlaveMajor || device_major > kLastPtySlaveMajor) return std::nullopt;
  return static_cast<long>((device_major - kFirstPtySlaveMajor) * kPtysPerMajor + minor(device));
}

bool IsPtyMultiplexer(dev_t device) { return device == makedev(kTtyMajor, kPtmxMinor); }

void Release(int fd) {
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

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

}  // namespace platform
