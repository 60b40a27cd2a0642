// The serial device's node: opened for this program alone, and set up from
// the firmware's set-up byte (rate, data bits, parity, stop bits), with what
// it took read back.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// "4800 8N2", and the flow control if any is on.
std::string LineText(const termios& t);

// How long one byte takes on the wire: start bit, data, parity, stop bits.
// A rate this program does not set is taken as the slowest.
std::chrono::steady_clock::duration ByteTime(const termios& t);

// tcsetattr(TCSANOW), again when interrupted.
int SetAttributes(int fd, const termios& t);

// The link that a path is, as it stands: which link (a link made anew is
// another inode, or at least another change time) and what it names.
struct Link {
  dev_t device;
  ino_t inode;
  time_t changed_s;
  long changed_ns;
  std::string target;
  friend bool operator==(const Link&, const Link&) = default;
};
// None when the path is no link.
std::optional<Link> LinkAt(const std::string& path);

// The slave side of a pseudo-terminal.
bool IsPseudoTerminal(const struct stat& node);
// The number of the pseudo-terminal whose slave `device` is (as /dev/pts
// names it); none for another device.
std::optional<long> PtyNumber(dev_t device);
// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): each open of
// it is a master.
bool IsPtyMultiplexer(dev_t device);

// Opens `path` for this program alone and reads the settings it had. On
// failure returns -1 and sets `error`.
int OpenHeld(const std::string& path, termios* found, std::string* error);
// Gives up the hold on `fd` and closes it.
void Release(int fd);

// Applies the firmware set-up byte over the settings `base`. Returns what the
// device took when that is not what was asked (empty when it is), and sets
// `took` to what it took.
std::string ApplySetup(int fd, const std::string& path, const termios& base, uint8_t setup,
                       termios* took);

}  // namespace platform
