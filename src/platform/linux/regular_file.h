// Opening a file named from outside (the trace, the simulator's log) to
// write it from its start. What is there must be a regular file: a
// symbolic link is not followed, a FIFO's reader is not waited for, a
// device is not set going, and what was opened is looked at again, so that
// nothing but a regular file is ever emptied or written.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Why a file was not opened; each caller words it in its own messages.
struct FileRefusal {
  enum class Step {
    kNotRegular,  // `mode` is what is there (S_IFLNK when the open met a link)
    kOpen,        // opening, or looking at what was opened, failed with `error`
    kEmpty,       // emptying it failed with `error`
  };
  Step step = Step::kOpen;
  mode_t mode = 0;
  int error = 0;
};

// Opens `path` for writing, created with `permissions` or emptied, and
// non-blocking. Returns the descriptor, or -1 and sets `refusal`.
int OpenRegularFileToWrite(const std::string& path, mode_t permissions, FileRefusal* refusal);

}  // namespace platform
