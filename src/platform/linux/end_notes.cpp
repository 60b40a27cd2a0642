#include "platform/linux/end_notes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/linux/terminal_output.h"

namespace platform {

namespace {

// What a terminal that takes nothing gets at least.
constexpr auto kLeastGrace = std::chrono::milliseconds(100);

// Writes all of `bytes` to a descriptor that may block (a file or a pipe).
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

void EndNotes::Write(Clock::time_point deadline, bool at_line_start) const {
  if (lines_.empty()) return;
  const bool on_terminal = isatty(STDERR_FILENO) == 1;
  std::string text;
  if (on_terminal && !at_line_start) text = "\r\n";
  for (const std::string& line : lines_) text += line + "\n";
  if (!on_terminal) return WriteAll(STDERR_FILENO, text);
  TerminalOutput errors(STDERR_FILENO);
  errors.Queue(text);
  errors.Finish(std::max(deadline, Clock::now() + kLeastGrace));
}

}  // namespace platform
