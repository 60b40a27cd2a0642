// Runs inside the test guest while SKELDAVO holds a serial port, and says
// how the kernel's driver has the port: its settings, its modem lines, and
// whether another program can have it. One "name value" line each:
//
//   port-probe DEVICE [PID]
//
// Every open of a serial port raises DTR and RTS, so the modem lines as the
// program PID left them ("held-dtr", "held-rts") are read first, through
// its own descriptor, taken with pidfd_getfd() before the probe opens the
// port; "dtr" and "rts" are what they are after the probe's open.
//
// The guest runs everything as root, whom TIOCEXCL does not stop: a second
// open is tried by a child that has dropped to another user, and the lock
// is tried from a descriptor of our own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

struct Rate {
  speed_t code;
  int baud;
};
constexpr Rate kRates[] = {{B110, 110},   {B150, 150},   {B300, 300},     {B600, 600},
                           {B1200, 1200}, {B2400, 2400}, {B4800, 4800},   {B9600, 9600},
                           {B19200, 19200}, {B38400, 38400}, {B115200, 115200}};

int Baud(speed_t code) {
  for (const Rate& rate : kRates) {
    if (rate.code == code) return rate.baud;
  }
  return -1;
}

void Print(const char* name, long value) { std::printf("%s %ld\n", name, value); }
void Print(const char* name, const char* value) { std::printf("%s %s\n", name, value); }
void Flag(const char* name, tcflag_t flags, tcflag_t flag) { Print(name, (flags & flag) != 0); }

// "ok", or the name of the error that refused the open.
const char* OpenAsOtherUser(const char* path) {
  int result[2];
  if (pipe(result) != 0) return "no-pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    int error = 0;
    if (setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) {
      error = -1;
    } else {
      const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) error = errno;
    }
    if (write(result[1], &error, sizeof error) != sizeof error) _exit(1);
    _exit(0);
  }
  close(result[1]);
  int error = -2;
  if (read(result[0], &error, sizeof error) != sizeof error) error = -2;
  close(result[0]);
  waitpid(child, nullptr, 0);
  if (error == 0) return "ok";
  if (error == -1) return "cannot-drop-to-another-user";
  if (error == -2) return "probe-child-failed";
  return strerrorname_np(error);
}

// The modem lines of the port as the descriptor of `pid` that has it open
// has them: "held-dtr" and "held-rts", or "held" and why not.
void PrintHeldModemLines(const char* path, pid_t pid) {
  struct stat device{};
  if (stat(path, &device) != 0) {
    Print("held", strerrorname_np(errno));
    return;
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  int target = -1;
  for (int fd = 0; fd < 256 && target < 0; ++fd) {
    struct stat found{};
    if (stat((fds + std::to_string(fd)).c_str(), &found) == 0 && S_ISCHR(found.st_mode) &&
        found.st_rdev == device.st_rdev) {
      target = fd;
    }
  }
  if (target < 0) {
    Print("held", "not-open-by-pid");
    return;
  }
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const int fd = pid_fd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pid_fd, target, 0));
  int lines = 0;
  if (fd < 0 || ioctl(fd, TIOCMGET, &lines) != 0) {
    Print("held", strerrorname_np(errno));
  } else {
    Print("held-dtr", (lines & TIOCM_DTR) != 0);
    Print("held-rts", (lines & TIOCM_RTS) != 0);
  }
  if (fd >= 0) close(fd);
  if (pid_fd >= 0) close(pid_fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: port-probe DEVICE [PID]\n");
    return 2;
  }
  const char* path = argv[1];
  if (argc == 3) PrintHeldModemLines(path, static_cast<pid_t>(std::atoi(argv[2])));
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Print("open", strerrorname_np(errno));
    return 1;
  }
  Print("open", "ok");

  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    Print("settings", strerrorname_np(errno));
    return 1;
  }
  Print("ispeed", Baud(cfgetispeed(&t)));
  Print("ospeed", Baud(cfgetospeed(&t)));
  const tcflag_t size = t.c_cflag & CSIZE;
  Print("data", size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8);
  Print("parity", (t.c_cflag & PARENB) == 0 ? "none" : (t.c_cflag & PARODD) != 0 ? "odd" : "even");
  Print("stop", (t.c_cflag & CSTOPB) != 0 ? 2 : 1);
  Flag("crtscts", t.c_cflag, CRTSCTS);
  Flag("clocal", t.c_cflag, CLOCAL);
  Flag("cread", t.c_cflag, CREAD);
  Flag("ixon", t.c_iflag, IXON);
  Flag("ixoff", t.c_iflag, IXOFF);
  Flag("icrnl", t.c_iflag, ICRNL);
  Flag("istrip", t.c_iflag, ISTRIP);
  Flag("opost", t.c_oflag, OPOST);
  Flag("icanon", t.c_lflag, ICANON);
  Flag("echo", t.c_lflag, ECHO);
  Flag("isig", t.c_lflag, ISIG);
  Flag("iexten", t.c_lflag, IEXTEN);

  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) == 0) {
    Print("dtr", (lines & TIOCM_DTR) != 0);
    Print("rts", (lines & TIOCM_RTS) != 0);
  } else {
    Print("modem-lines", strerrorname_np(errno));
  }

  Print("open-as-other-user", OpenAsOtherUser(path));

  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    Print("lock", "free");
    flock(fd, LOCK_UN);
  } else {
    Print("lock", errno == EWOULDBLOCK ? "held" : strerrorname_np(errno));
  }
  close(fd);
  return 0;
}
