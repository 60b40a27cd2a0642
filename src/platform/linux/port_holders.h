// The other processes that hold the serial device open: one that reads it
// takes the radio's answers before this program can. Found in /proc/*/fd
// (those this user may look into), the device compared by its number, not
// by its path. The far end of the same pseudo-terminal (a process that
// holds its master: the simulator, a test's radio) is no rival.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct PortHolder {
  pid_t pid;
  std::string name;  // as ps shows it (/proc/PID/comm)
  friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

// The processes but this one that hold device `device` (st_rdev) open,
// by process id; `proc` is where /proc is.
std::vector<PortHolder> PortHolders(dev_t device, const std::string& proc = "/proc");

// The same for the device at `path` (followed, as it is opened): none when
// it cannot be found.
std::vector<PortHolder> PortHoldersOf(const std::string& path);

// "/dev/ttyUSB0 is open in process 4711 (cat) too: it may be taking the
// radio's answers"; empty for nobody.
std::string HoldersNote(const std::string& port, const std::vector<PortHolder>& holders);

}  // namespace platform
