// Whether a terminal is in exclusive mode (TIOCEXCL): no one without
// CAP_SYS_ADMIN may open it then.
#pragma once

#include <optional>
#include <string>

namespace exclusive {

// The mode of the terminal open on `fd` at `path`: from TIOCGEXCL where the
// kernel answers it; where it does not (an emulator that lacks the ioctl),
// from an open of `path` by this thread without CAP_SYS_ADMIN, which the
// mode refuses with EBUSY. Nothing when neither can tell.
std::optional<bool> IsExclusive(int fd, const std::string& path);

}  // namespace exclusive
