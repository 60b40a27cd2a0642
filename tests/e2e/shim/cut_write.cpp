// Preloaded into the program by an end-to-end test: the radio line's writes
// fail part way through a frame, as they do when a USB serial adapter drops
// off the bus mid-frame.
//
//   SKELDAVO_CUT_LINE  the radio line's device
//   SKELDAVO_CUT_FILE  a file; once it exists and holds J (1 to 4), the next
//                      frame written to the line gets J bytes through, and
//                      the write of its next byte fails with EIO, as does
//                      every later write on that descriptor until it is
//                      closed. The frames are counted from the line's first
//                      byte, five bytes each.
//
// Everything else is written as it would be. Only system calls in here: the
// program's fault handler writes too.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint64_t kFrameLength = 5;

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using CloseFunction = int (*)(int);

const char* line_path = nullptr;
const char* cut_path = nullptr;
WriteFunction real_write = nullptr;
CloseFunction real_close = nullptr;

std::atomic<uint64_t> written{0};  // bytes taken by the line
std::atomic<int64_t> cut_at{-1};   // where the cut frame's write fails
std::atomic<bool> cut{false};      // it has failed
std::atomic<int> dead_fd{-1};      // the descriptor it failed on

__attribute__((constructor)) void Start() {
  line_path = std::getenv("SKELDAVO_CUT_LINE");
  cut_path = std::getenv("SKELDAVO_CUT_FILE");
  real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  real_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
}

bool IsTheLine(int fd) {
  if (line_path == nullptr) return false;
  struct stat line {};
  struct stat target {};
  return stat(line_path, &line) == 0 && fstat(fd, &target) == 0 && S_ISCHR(target.st_mode) &&
         target.st_rdev == line.st_rdev;
}

// J from the file, once it holds one.
int CutAfter() {
  if (cut_path == nullptr) return 0;
  const int fd = open(cut_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char digit = 0;
  const ssize_t got = read(fd, &digit, 1);
  real_close(fd);
  return got == 1 && digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd == dead_fd.load()) {
    errno = EIO;
    return -1;
  }
  if (cut.load() || !IsTheLine(fd)) return real_write(fd, bytes, count);
  if (cut_at.load() < 0) {
    if (const int after = CutAfter(); after > 0) {
      const uint64_t next_frame = (written.load() + kFrameLength - 1) / kFrameLength * kFrameLength;
      cut_at = static_cast<int64_t>(next_frame) + after;
    }
  }
  const int64_t at = cut_at.load();
  if (at >= 0 && written.load() >= static_cast<uint64_t>(at)) {
    cut = true;
    dead_fd = fd;
    errno = EIO;
    return -1;
  }
  if (at >= 0 && count > static_cast<uint64_t>(at) - written.load()) {
    count = static_cast<size_t>(static_cast<uint64_t>(at) - written.load());
  }
  const ssize_t done = real_write(fd, bytes, count);
  if (done > 0) written += static_cast<uint64_t>(done);
  return done;
}

extern "C" int close(int fd) {
  int closing = fd;
  if (fd >= 0) dead_fd.compare_exchange_strong(closing, -1);
  return real_close(fd);
}
