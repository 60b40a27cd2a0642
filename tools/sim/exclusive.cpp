#include "sim/exclusive.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace exclusive {

namespace {

struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool Get(Capabilities& caps) { return syscall(SYS_capget, &caps.header, caps.data) == 0; }
bool Set(Capabilities& caps) { return syscall(SYS_capset, &caps.header, caps.data) == 0; }

// Opens `path` as anyone without CAP_SYS_ADMIN would: the capability is
// taken out of this thread's effective set for the open alone (capabilities
// are a thread's own), and put back.
std::optional<bool> RefusedAsBusy(const std::string& path) {
  Capabilities saved;
  if (!Get(saved)) return std::nullopt;
  constexpr unsigned kWord = CAP_SYS_ADMIN / 32;
  constexpr unsigned kBit = 1U << (CAP_SYS_ADMIN % 32);
  Capabilities without = saved;
  without.data[kWord].effective &= ~kBit;
  const bool had = (saved.data[kWord].effective & kBit) != 0;
  if (had && !Set(without)) return std::nullopt;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  if (had) Set(saved);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  if (error == EBUSY) return true;
  return std::nullopt;
}

}  // namespace

std::optional<bool> IsExclusive(int fd, const std::string& path) {
  int mode = 0;
  if (ioctl(fd, TIOCGEXCL, &mode) == 0) return mode != 0;
  if (errno != ENOTTY && errno != EINVAL && errno != ENOSYS) return std::nullopt;
  return RefusedAsBusy(path);
}

}  // namespace exclusive
