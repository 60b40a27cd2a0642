/*
 * Looks at the path before opening it and at the descriptor afterwards, and empties the file only
 * once the descriptor has proved to be a regular file.
 */
#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFileToWrite(const std::string& path, mode_t permissions, FileRefusal* refusal) {
  using Step = FileRefusal::Step;
  struct stat existing {};
  // A failed lstat() refuses nothing: a missing file is for open() to create.
  if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    *refusal = {Step::kNotRegular, existing.st_mode, 0};
    return -1;
  }
  // No O_TRUNC: the path may have changed since lstat(). A FIFO without a reader fails here with
  // ENXIO.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
  if (fd < 0) {
    *refusal = {Step::kOpen, 0, errno};
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    *refusal = {Step::kOpen, 0, errno};
    close(fd);
    return -1;
  }
  if (!S_ISREG(opened.st_mode)) {
    *refusal = {Step::kNotRegular, opened.st_mode, 0};
    close(fd);
    return -1;
  }
  if (ftruncate(fd, 0) != 0) {
    *refusal = {Step::kEmpty, 0, errno};
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform
