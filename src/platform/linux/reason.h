// The text of an errno value as the program's messages write it: in lower
// case, like the rest of the line ("cannot open /dev/ttyS0: no such device").
#pragma once

#include <cstring>
#include <string>

namespace platform {

inline std::string Reason(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace platform
