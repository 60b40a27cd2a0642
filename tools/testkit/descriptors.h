// Reads and writes on the non-blocking descriptors of a program's terminal,
// pipes and lines.
#pragma once

#include <string>
#include <string_view>

namespace testkit {

void SetNonBlocking(int fd);
void SetCloseOnExec(int fd);

// Writes all of `bytes` to the non-blocking `fd`, waiting for room; false on
// an error, which errno names.
bool WriteAll(int fd, std::string_view bytes);
// Appends what the non-blocking `fd` has to `out`; false once it has nothing
// more to give (end of file, or EIO once the other side has closed).
bool ReadAvailable(int fd, std::string& out);

}  // namespace testkit
