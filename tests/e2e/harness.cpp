/*
 * Runs a program on a pseudo-terminal and plays both its terminal and the radio at the far end of
 * a second one. The Session constructor opens the radio line first, because the program's
 * environment and arguments may name its path, and then starts the program. After that, output is
 * taken mainly in Pump(): it polls, feeds the emulated screen and the radio, sends due answers and
 * queued bytes, and notes the exit. The waits repeat Pump() until a condition on that gathered
 * state holds, so a test sees only what has been pumped. Around this stand helpers for running as
 * another user, temporary folders, key bytes and checks on the terminal.
 */
#include "e2e/harness.h"

#include "testkit/process_stats.h"
#include "testkit/xterm_keys.h"
#include "testkit/wait.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>

namespace e2e {

namespace {

// The colour form the program is run in, as ctest asks (SKELDAVO_E2E_COLOURS
// of the test process): "16" (TERM=xterm), "rgb" (COLORTERM=truecolor), or
// by default the 256 colours of xterm-256color. The tests that look at
// colours run in each, read back as PC colours whichever form they came in.
void SetColourForm(std::map<std::string, std::string>& environment) {
  const char* form = std::getenv("SKELDAVO_E2E_COLOURS");
  // A string_view must not be made from a null pointer, so the unset variable is dealt with first.
  // A value other than "16" and "rgb" leaves the environment as it was.
  if (form == nullptr) return;
  if (std::string_view(form) == "16") environment["TERM"] = "xterm";
  if (std::string_view(form) == "rgb") environment["COLORTERM"] = "truecolor";
}

void WriteFully(int fd, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) ADD_FAILURE() << "write to the program failed: " << std::strerror(errno);
}

// What stands for the bytes waiting in a radio line's queue.
constexpr char kFiller = '\xFF';

}  // namespace

// The failure recorded is not a fatal one: the caller goes on with a negative pid and must allow
// for it, as Session does with its tests of pid_.
testkit::Started StartOrFail(const testkit::Program& program) {
  std::string why;
  const testkit::Started started = testkit::Start(program, &why);
  if (started.pid < 0) ADD_FAILURE() << why;
  return started;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // For an empty or unreadable file this insertion sets the fail bit of `text`, which str() does
  // not mind: the result is "".
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end gives no empty last line, while an empty line in the middle is kept:
  // "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp() writes the folder's real name over the X's in place, so `pattern` is the path only
  // after this call.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name, const std::string& content) const {
  const std::string file = path_ + "/" + name;
  // Empty content writes nothing, so File(name) only names a path, and an empty file cannot be
  // made this way. With content, a file already there is overwritten.
  if (!content.empty()) std::ofstream(file) << content;
  return file;
}

std::optional<RunAs> UserWhoIsNotRoot(std::string* why) {
  if (getuid() != 0) return RunAs{getuid(), getgid()};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) {
    *why = "the test runs as root and there is no user \"nobody\" to run the programs as";
    return std::nullopt;
  }
  return RunAs{nobody->pw_uid, nobody->pw_gid};
}

void BecomeUser(const RunAs& user) {
  // The test's own user needs no change, and without root's rights the calls below would be
  // refused.
  if (getuid() == user.uid) return;
  // The order matters: once setuid() has given up root, the process may no longer change its
  // groups. _exit() skips the exit handlers and the buffered output that the child copied from the
  // test.
  if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(126);
}

bool CanRun(const RunAs& user, const std::vector<std::string>& programs, std::string* why) {
  for (const std::string& program : programs) {
    // A change of user cannot be taken back, so each check is made in a child of its own. access()
    // goes by the real user id, which setuid() sets when root calls it, and it also needs the
    // folders on the way to be open to that user.
    const pid_t pid = fork();
    if (pid == 0) {
      BecomeUser(user);
      _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    // Whatever is not a clean exit with 0 counts as a no: a failed fork, a signal, 1 from access()
    // or 126 from BecomeUser().
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      *why = "user " + std::to_string(user.uid) + " may not run " + program;
      return false;
    }
  }
  return true;
}

RunnableCopies::RunnableCopies(const RunAs& user, const std::vector<std::string>& programs,
                               const std::vector<std::string>& data) {
  // Programs first, then data: Path(i) relies on this order, and so does the check of the copies
  // below, which takes the first programs.size() of them as the programs.
  std::vector<std::string> files = programs;
  files.insert(files.end(), data.begin(), data.end());
  std::string cannot;
  if (CanRun(user, programs, &cannot)) {
    bool readable = true;
    for (const std::string& file : data) {
      const pid_t pid = fork();
      if (pid == 0) {
        BecomeUser(user);
        _exit(access(file.c_str(), R_OK) == 0 ? 0 : 1);
      }
      int status = 0;
      readable = readable && pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0;
    }
    if (readable) {
      paths_ = files;
      return;
    }
  }
  why_ = cannot + "; no copy it may run either:";
  constexpr mode_t kOthersMayEnter = 0755;
  for (const char* base : {"/tmp", "/var/tmp", "/dev/shm"}) {
    struct statvfs filesystem {};
    if (statvfs(base, &filesystem) != 0) continue;
    // On a file system mounted noexec the copies could be made but not run, so it is passed over
    // before anything is written there.
    if ((filesystem.f_flag & ST_NOEXEC) != 0) {
      why_ += std::string(" ") + base + " does not allow execution;";
      continue;
    }
    std::string folder = std::string(base) + "/e2e-programs-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      why_ += std::string(" ") + base + ": " + std::strerror(errno) + ";";
      continue;
    }
    std::vector<std::string> copies;
    std::error_code error;
    // mkdtemp() makes the folder with mode 0700, which would keep the other user out of it.
    chmod(folder.c_str(), kOthersMayEnter);
    for (const std::string& file : files) {
      const std::string copy = folder + "/" + std::filesystem::path(file).filename().string();
      // Only the file's own name is kept, so the names must all differ: copy_file() refuses a
      // target that exists, and that ends the attempt in this folder.
      if (!std::filesystem::copy_file(file, copy, error)) break;
      chmod(copy.c_str(), kOthersMayEnter);
      copies.push_back(copy);
    }
    std::string not_there;
    // A shorter list means that the copying stopped early. With two programs and one data file,
    // three copies must be there and the first two are tried as the user.
    if (copies.size() == files.size() &&
        CanRun(user, {copies.begin(), copies.begin() + static_cast<long>(programs.size())},
               &not_there)) {
      // folder_ is set only for a folder that is kept. The destructor removes just that one; a
      // folder that did not serve is removed at the end of its turn.
      folder_ = folder;
      paths_ = copies;
      return;
    }
    // `error` is set when a copy failed; otherwise the copies are there but the user may not run
    // them, and `not_there` says so. The reason is added before remove_all() uses `error` again.
    why_ += " " + (error ? folder + ": " + error.message() : not_there) + ";";
    std::filesystem::remove_all(folder, error);
  }
}

RunnableCopies::~RunnableCopies() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string KeyBytes(Key key) {
  switch (key) {
    case Key::kF1:
      return std::string(testkit::xterm::kF1);
    case Key::kF2:
      return std::string(testkit::xterm::kF2);
    case Key::kF3:
      return std::string(testkit::xterm::kF3);
    case Key::kF4:
      return std::string(testkit::xterm::kF4);
    case Key::kF5:
      return std::string(testkit::xterm::kF5);
    case Key::kF6:
      return std::string(testkit::xterm::kF6);
    case Key::kF7:
      return std::string(testkit::xterm::kF7);
    case Key::kF8:
      return std::string(testkit::xterm::kF8);
    case Key::kF9:
      return std::string(testkit::xterm::kF9);
    case Key::kF10:
      return std::string(testkit::xterm::kF10);
    case Key::kIns:
      return std::string(testkit::xterm::kIns);
    case Key::kDel:
      return std::string(testkit::xterm::kDel);
    case Key::kHome:
      return std::string(testkit::xterm::kHome);
    case Key::kEnd:
      return std::string(testkit::xterm::kEnd);
    case Key::kUp:
      return std::string(testkit::xterm::kUp);
    case Key::kDown:
      return std::string(testkit::xterm::kDown);
    case Key::kRight:
      return std::string(testkit::xterm::kRight);
    case Key::kLeft:
      return std::string(testkit::xterm::kLeft);
    case Key::kEsc:
      return std::string(testkit::xterm::kEsc);
    case Key::kEnter:
      return std::string(testkit::xterm::kEnter);
    case Key::kBackspace:
      return std::string(testkit::xterm::kBackspace);
    case Key::kCtrlC:
      return std::string(testkit::xterm::kCtrlC);
  }
  // Reached only by a value that is no enumerator. The switch has no default, so that a compiler's
  // warning can point out a key added to the enum but not here.
  return "";
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // char may be signed, and FFh would then be -1 and fail the range tests, so the byte is taken
    // as unsigned.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      out += "\\e";
    } else if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

namespace {

// `text` with kRadioLine replaced by the radio line's path.
std::string NamingTheRadioLine(std::string text, const std::string& radio_path) {
  // Only the first place is replaced; a text without the mark comes back unchanged.
  const size_t at = text.find(kRadioLine);
  if (at != std::string::npos) text.replace(at, kRadioLine.size(), radio_path);
  return text;
}

}  // namespace

Session::Session(const Launch& launch)
    : terminal_(launch.columns, launch.rows), radio_(launch.radio) {
  // The emulator answers the program's queries while Feed() runs, and the answer goes in where
  // typed keys do. The descriptor is -1 before the start and after CloseTerminal(), and the reply
  // is then dropped.
  terminal_.SetReplyHandler([this](std::string_view reply) {
    if (terminal_fd_ >= 0) WriteFully(terminal_fd_, reply);
  });

  if (!OpenRadioLine()) return;
  port_link_ = launch.port_link;
  if (port_link_) {
    // A link left by an earlier run would make symlink() fail.
    unlink(port_link_->c_str());
    if (symlink(radio_path_.c_str(), port_link_->c_str()) != 0) {
      ADD_FAILURE() << "symlink " << *port_link_ << ": " << std::strerror(errno);
      return;
    }
  }

  testkit::Program program;
  program.environment = testkit::CleanEnvironment();
  SetColourForm(program.environment);
  // An explicit port wins over the link, and the link over the line's own path. The loop below
  // comes later, so an entry of launch.environment can still replace or remove this, and the
  // colour form's TERM as well.
  program.environment["SKELDAVO_PORT"] = launch.port.value_or(port_link_.value_or(radio_path_));
  for (const auto& [name, value] : launch.environment) {
    if (value) {
      program.environment[name] = NamingTheRadioLine(*value, radio_path_);
    } else {
      program.environment.erase(name);
    }
  }
  if (launch.interactive_shell) {
    // Set after the caller's variables, because WaitForPrompt() looks for just this prompt.
    // HISTFILE keeps the test's commands out of the user's history.
    program.environment["PS1"] = std::string(kShellPrompt);
    program.environment["HISTFILE"] = "/dev/null";
  }
  program.argv = {launch.program.value_or(kProgramPath)};
  for (const std::string& argument : launch.arguments) {
    program.argv.push_back(NamingTheRadioLine(argument, radio_path_));
  }
  // Replaces the whole argument list, so launch.program and launch.arguments have no effect with a
  // shell. The start-up files are skipped because they could set another prompt.
  if (launch.interactive_shell) program.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  program.columns = launch.columns;
  program.rows = launch.rows;
  program.input_from_null = launch.input_not_a_terminal;
  // A shell's prompt and job reports go to its standard error: the terminal.
  program.stderr_on_pipe = !launch.interactive_shell && !launch.stderr_on_terminal;
  if (launch.user) program.in_child = [user = *launch.user] { BecomeUser(user); };
  program.end_descriptor = true;
  const testkit::Started started = StartOrFail(program);
  pid_ = started.pid;
  terminal_fd_ = started.output_fd;
  stderr_fd_ = started.error_fd;
  // May be negative; Pump() then looks for the exit at short intervals instead.
  pid_fd_ = started.pid_fd;
}

Session::~Session() {
  for (pid_t found : found_) kill(found, SIGKILL);
  // Until it is reaped, the program's pid cannot pass to another process, so a false exited_ means
  // that the signal goes to the right one.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // relay_fd_ is left out on purpose: RelayRadio() does not take the descriptor over.
  for (int fd : {pid_fd_, terminal_fd_, radio_fd_, radio_slave_fd_, stderr_fd_}) {
    if (fd >= 0) close(fd);
  }
}

// The radio line: a pseudo-terminal, raw on our side, so that nothing is
// echoed or translated before the program sets the line up.
bool Session::OpenRadioLine() {
  std::string why;
  const std::optional<testkit::PseudoTerminal> line = testkit::OpenPseudoTerminal(&why);
  if (!line) {
    ADD_FAILURE() << why;
    return false;
  }
  radio_fd_ = line->master;
  // Our own open of the line's side, for the filler: the program has its own.
  radio_slave_fd_ = line->slave;
  radio_path_ = line->path;
  return true;
}

void Session::Pump(Clock::duration limit) {
  pollfd fds[6];
  nfds_t count = 0;
  auto watch = [&](int fd) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  };
  // After the program's side has gone, poll() would report the hang-up at once every time, and the
  // waits would spin.
  watch(terminal_fd_ >= 0 && !terminal_closed_ && !terminal_paused_ ? terminal_fd_ : -1);
  if (radio_fd_ >= 0) {
    // A line that is not read is not watched for input.
    const short events = static_cast<short>((radio_reading_ ? POLLIN : 0) |
                                            (RadioQueued() > 0 ? POLLOUT : 0));
    if (events != 0) fds[count++] = pollfd{radio_fd_, events, 0};
  }
  watch(relay_fd_);
  watch(stderr_fd_);
  watch(!exited_ ? pid_fd_ : -1);
  // An answer falls due.
  if (const std::optional<Clock::time_point> answer = radio_.NextAnswerAt()) {
    // An answer that is already due gives a negative difference, which is taken as zero: poll()
    // would read a negative time as a wait without end.
    limit = std::min(limit, std::max(*answer - Clock::now(), Clock::duration::zero()));
  }
  // Rounded up, since 0.4 ms cut to 0 would make the waits spin until the answer was due; it
  // becomes 1 ms.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  // Without a pidfd the exit is only seen by looking again.
  if (!exited_ && pid_fd_ < 0 && ms > 20) ms = 20;
  if (count == 0 && exited_) return;
  // The time spent here is the radio's reader waiting for bytes: a pause on
  // the line, as the radio measures it.
  const Clock::time_point waiting = Clock::now();
  // The result is not looked at: after a time-out, a signal or an event alike, the steps below try
  // each descriptor, and reading one that has nothing does not block.
  poll(fds, count, static_cast<int>(ms));
  radio_.Idle(Clock::now() - waiting);
  ReadTerminal();
  ReadRadio();
  ReadRelay();
  // Taken after ReadRadio(), so that a poll read in this round can be answered in the same round
  // when there is no delay.
  const std::string answers = radio_.TakeDueAnswers(Clock::now());
  if (!answers.empty()) RadioFlood(answers);
  WriteRadioQueue();
  ReadStderr();
  Reap(false);
}

void Session::ReadTerminal() {
  if (terminal_fd_ < 0 || terminal_closed_ || terminal_paused_) return;
  std::string bytes;
  const bool open = ReadAvailable(terminal_fd_, bytes);
  terminal_bytes_ += bytes;
  // Feed() may write replies to the program through the handler set in the constructor. The bytes
  // of a last read are still fed before the terminal is marked closed.
  terminal_.Feed(bytes);
  // EIO: every slave descriptor is closed; the fd stays for tcgetattr.
  if (!open) terminal_closed_ = true;
}

void Session::ReadRadio() {
  if (radio_fd_ < 0 || !radio_reading_) return;
  std::string bytes;
  ReadAvailable(radio_fd_, bytes);
  std::string from_program;
  for (char byte : bytes) {
    // Filler comes back mixed with the program's bytes, and only as many FFh as were written are
    // dropped. With 3 outstanding, reading FF FF 51 leaves 1 outstanding and passes on 51.
    if (byte == kFiller && filler_unread_ > 0) {
      --filler_unread_;
    } else {
      from_program.push_back(byte);
    }
  }
  if (from_program.empty()) return;
  radio_.Read(from_program, Clock::now());
  if (relay_fd_ >= 0) WriteFully(relay_fd_, from_program);
}

void Session::ReadRelay() {
  if (relay_fd_ < 0) return;
  std::string answers;
  ReadAvailable(relay_fd_, answers);
  // Goes through the queue, so that a line that is full holds up neither the test nor the relay.
  if (!answers.empty()) RadioFlood(answers);
}

void Session::RelayRadio(int fd) {
  relay_fd_ = fd;
  radio_.HoldAnswers(true);
}

void Session::WriteRadioQueue() {
  constexpr size_t kChunk = 65536;
  while (radio_fd_ >= 0 && RadioQueued() > 0) {
    const ssize_t written =
        write(radio_fd_, radio_queue_.data() + radio_queue_sent_, std::min(RadioQueued(), kChunk));
    if (written > 0) {
      radio_queue_sent_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      if (written < 0 && errno != EAGAIN) {
        ADD_FAILURE() << "write to the radio line failed: " << std::strerror(errno);
      }
      return;  // full for now: the next Pump() goes on
    }
  }
  if (RadioQueued() == 0) {
    radio_queue_.clear();
    radio_queue_sent_ = 0;
  }
}

void Session::ReadStderr() {
  if (stderr_fd_ < 0) return;
  if (!ReadAvailable(stderr_fd_, stderr_)) {
    close(stderr_fd_);
    // -1 stands for the end of standard error, which WaitUntil() and WaitForExit() look for.
    stderr_fd_ = -1;
  }
}

void Session::Reap(bool wait) {
  // A process can be reaped only once, and its pid may afterwards belong to another.
  if (exited_) return;
  const std::optional<int> status = testkit::Reap(pid_, wait);
  if (!status) return;
  exited_ = true;
  status_ = *status;
}

bool Session::WaitUntil(const std::function<bool()>& condition, std::string_view what,
                        Clock::duration limit) {
  if (testkit::PumpUntil(
          condition, [this](Clock::duration most) { Pump(most); }, limit,
          [this] { return exited_ && terminal_closed_ && stderr_fd_ < 0; })) {
    return true;
  }
  ADD_FAILURE() << "timed out waiting for " << what << "\n" << Report();
  return false;
}

bool Session::WaitForRadioBytes(size_t count, Clock::duration limit) {
  // Counts all the bytes since the present line was opened, not those that come after this call.
  return WaitUntil([&] { return RadioBytes().size() >= count; },
                   std::to_string(count) + " bytes on the radio line", limit);
}

int Session::WaitForExit(Clock::duration limit) {
  if (!WaitUntil([&] { return exited_; }, "the program to end", limit)) return -1;
  // Take what it wrote before it ended.
  const Clock::time_point deadline = Clock::now() + kStretch * std::chrono::seconds(2);
  while (!terminal_closed_ && !terminal_paused_ && terminal_fd_ >= 0 && Clock::now() < deadline) {
    Pump(std::chrono::milliseconds(100));
  }
  while (stderr_fd_ >= 0 && Clock::now() < deadline) Pump(std::chrono::milliseconds(100));
  // One more round without waiting, for what is still on the radio line.
  Pump(Clock::duration::zero());
  return status_;
}

std::string Session::Report() const {
  std::string report = ScreenDump();
  report += "last bytes to the terminal: ";
  const size_t shown = std::min<size_t>(terminal_bytes_.size(), 800);
  // `shown` is at most the size, so the subtraction cannot wrap: of 1000 bytes the last 800 are
  // shown, from byte 200 on.
  report += Escaped(std::string_view(terminal_bytes_).substr(terminal_bytes_.size() - shown));
  const std::string& radio_bytes = RadioBytes();
  report += "\nbytes to the radio (" + std::to_string(radio_bytes.size()) + "): ";
  const size_t radio_shown = std::min<size_t>(radio_bytes.size(), 100);
  report += Escaped(std::string_view(radio_bytes).substr(radio_bytes.size() - radio_shown));
  report += "\nthe radio " + Radio().Model().Name() + " read " +
            std::to_string(RadioFrames().size()) + " frames on this line and holds [" +
            testkit::Hex(Radio().Part()) + "]";
  report += "\nstandard error: " + Escaped(stderr_);
  report += exited_ ? "\nthe program ended with status " + std::to_string(status_) + "\n"
                    : "\nthe program is running\n";
  return report;
}

std::string Session::ScreenDump() const {
  std::string dump;
  for (int row = 1; row <= terminal_.Rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d |", row);
    dump += number + RowText(row) + "|\n";
  }
  const auto [column, row] = CursorPosition();
  dump += "cursor at " + std::to_string(column) + "," + std::to_string(row) +
          (CursorVisible() ? ", visible\n" : ", hidden\n");
  return dump;
}

termios Session::TerminalSettings() const {
  termios settings{};
  if (terminal_fd_ < 0 || tcgetattr(terminal_fd_, &settings) != 0) {
    ADD_FAILURE() << "cannot read the terminal's settings: " << std::strerror(errno);
  }
  // After a failure the settings are all zero, so a check for flags that must be set fails too.
  return settings;
}

termios Session::RadioSettings() const {
  termios settings{};
  if (radio_fd_ < 0 || tcgetattr(radio_fd_, &settings) != 0) {
    ADD_FAILURE() << "cannot read the radio line's settings: " << std::strerror(errno);
  }
  return settings;
}

void Session::Resize(int columns, int rows) {
  // Both sizes change before the next Pump() reads, so the redrawing that follows SIGWINCH lands
  // on a screen of the new size. Output still unread from before is fed to the new size as well.
  terminal_.Resize(columns, rows);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (terminal_fd_ < 0 || ioctl(terminal_fd_, TIOCSWINSZ, &size) != 0) {
    ADD_FAILURE() << "cannot resize the terminal: " << std::strerror(errno);
  }
}

void Session::CloseTerminal() {
  if (terminal_fd_ >= 0) close(terminal_fd_);
  terminal_fd_ = -1;
  // Marked closed here because no read will find the end any more, and WaitUntil() relies on the
  // mark to see that the output is over.
  terminal_closed_ = true;
}

int Session::TerminalUnread() const {
  int unread = 0;
  if (terminal_fd_ < 0 || ioctl(terminal_fd_, FIONREAD, &unread) != 0) return -1;
  return unread;
}

void Session::WriteAsAnotherProgram(std::string_view bytes) {
  char name[128];
  if (terminal_fd_ < 0 || ptsname_r(terminal_fd_, name, sizeof name) != 0) {
    ADD_FAILURE() << "cannot name the terminal";
    return;
  }
  // Opens the program's side of the terminal, so the bytes reach the screen and TerminalBytes()
  // mixed with the program's own. O_NOCTTY keeps the test from getting it as its controlling
  // terminal.
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    return;
  }
  WriteFully(fd, bytes);
  close(fd);
}

bool Session::WaitForPrompt(size_t from, Clock::duration limit) {
  // `from` should be the size of TerminalBytes() taken before the command was typed; with 0 the
  // prompt already on the screen would end the wait at once.
  return WaitUntil([&] { return terminal_bytes_.find(kShellPrompt, from) != std::string::npos; },
                   "the shell's prompt", limit);
}

namespace {

// The processes that `pid` started, from /proc.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(task_dir.c_str());
  if (tasks == nullptr) return out;
  // The kernel lists children by the thread that started them, so the lists of all threads are
  // joined. A process that has gone, or a list that cannot be read, gives none.
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children(task_dir + "/" + task->d_name + "/children");
    for (pid_t child = 0; children >> child;) out.push_back(child);
  }
  closedir(tasks);
  return out;
}

}  // namespace

pid_t Session::FindJob(Clock::duration limit) {
  pid_t found = -1;
  WaitUntil(
      [&] {
        for (pid_t child : Children(pid_)) {
          // A new child is still in the shell's group until it is given its own, so it may be
          // passed over at first and found in a later round. With several jobs running, the last
          // one listed is taken.
          if (getpgid(child) == child && child != getpgid(pid_)) found = child;
        }
        return found > 0;
      },
      "the shell's job", limit);
  if (found > 0) found_.push_back(found);
  return found;
}

pid_t Session::FindChild(pid_t parent, Clock::duration limit) {
  pid_t found = -1;
  WaitUntil(
      [&] {
        const std::vector<pid_t> children = Children(parent);
        // The first child listed is taken, so this suits a parent that has just one.
        if (!children.empty()) found = children.front();
        return found > 0;
      },
      "a process started by " + std::to_string(parent), limit);
  if (found > 0) found_.push_back(found);
  return found;
}

char Session::ProcessState(pid_t pid) {
  // Not through a stream's iterator: a process ending while its file is read
  // fails the read (ESRCH), which the iterator throws.
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself hold spaces and parentheses, so the last ")" is
  // looked for. In "42 (my prog) S 1" it is at 11, and the state is at 13.
  const size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? '-' : text[name_end + 2];
}

void Session::SendKeys(std::string_view bytes) {
  if (terminal_fd_ >= 0) WriteFully(terminal_fd_, bytes);
}

std::string Session::EmulatorStderr() const {
  std::string emulator;
  testkit::ProgramLines(stderr_, &emulator);
  return emulator;
}

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : testkit::Emulated(words)) {
    // Each word in single quotes, for the shell: a build folder's path may
    // hold spaces.
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += (line.empty() ? "" : " ") + quoted + "'";
  }
  return line;
}

std::string Session::StderrBesidesSilentRadio() const {
  const std::string text = Stderr();
  std::string rest;
  size_t at = 0;
  while (at < text.size()) {
    // find() gives npos for a last line without a newline, and min() turns that into the end of
    // the text. For "a\nb" the pieces kept are "a\n" and "b".
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    const bool silent_radio = line.starts_with("skeldavo: the radio on ") &&
                              line.find(" answered none of ") != std::string_view::npos;
    if (!silent_radio) rest += text.substr(at, std::min(end + 1, text.size()) - at);
    at = end + 1;
  }
  return rest;
}

void Session::RadioWrite(std::string_view bytes) {
  // Written straight to the line, ahead of bytes from RadioFlood() that are still in the queue.
  if (radio_fd_ >= 0) WriteFully(radio_fd_, bytes);
}

void Session::RadioFlood(std::string_view bytes) {
  radio_queue_.append(bytes);
  WriteRadioQueue();
}

void Session::CloseRadio() {
  // Takes what the program has already sent, which would be lost with the descriptor. Nothing is
  // taken while reading is stopped.
  ReadRadio();
  for (int* fd : {&radio_fd_, &radio_slave_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string Session::NewRadioLine(std::optional<testkit::RadioBytes> held) {
  CloseRadio();
  // Comes after CloseRadio(), so that the last bytes read there count for the old line. The queue,
  // the filler count and the held output belonged to that line and start afresh.
  radio_.NewLine(std::move(held));
  radio_queue_.clear();
  radio_queue_sent_ = 0;
  radio_reading_ = true;
  radio_output_held_ = false;
  filler_unread_ = 0;
  if (!OpenRadioLine()) return "";
  if (port_link_) {
    // Replaced in one step, as udev does: the program never sees no link.
    const std::string fresh = *port_link_ + ".new";
    // A leftover of this name would make symlink() fail.
    unlink(fresh.c_str());
    if (symlink(radio_path_.c_str(), fresh.c_str()) != 0 ||
        rename(fresh.c_str(), port_link_->c_str()) != 0) {
      ADD_FAILURE() << "cannot point " << *port_link_ << " anew: " << std::strerror(errno);
    }
  }
  // Without a port link nothing tells the running program of this path; the caller has to use it.
  return radio_path_;
}

void Session::StopReadingRadio() {
  // What was sent before the stop still counts as read.
  ReadRadio();
  radio_reading_ = false;
}

void Session::QueueFiller(size_t count) {
  const std::string chunk(4096, kFiller);
  while (radio_slave_fd_ >= 0 && count > 0) {
    const ssize_t written = write(radio_slave_fd_, chunk.data(), std::min(chunk.size(), count));
    if (written <= 0) return;  // full, for now
    // Counts only what the line took, so that ReadRadio() drops just as many bytes later.
    filler_unread_ += static_cast<size_t>(written);
    count -= static_cast<size_t>(written);
  }
}

void Session::KeepRadioQueueFull() {
  // The largest count means until the line refuses more. This comes before the hold, since a line
  // whose output is stopped would not take the filler.
  QueueFiller(SIZE_MAX);
  if (radio_slave_fd_ >= 0 && tcflow(radio_slave_fd_, TCOOFF) == 0) radio_output_held_ = true;
  if (!radio_output_held_) ADD_FAILURE() << "cannot hold the radio line's output: " << std::strerror(errno);
}

void Session::ResumeReadingRadio() {
  if (radio_output_held_) tcflow(radio_slave_fd_, TCOON);
  radio_output_held_ = false;
  // Set before ReadRadio(), which does nothing while it is false. That read then drops the filler
  // and gives the radio what the program had sent meanwhile.
  radio_reading_ = true;
  ReadRadio();
}

void Session::Signal(int signal_number) {
  // With a pid of -1, kill() would signal every process that the test's user may reach, and after
  // the exit the number may belong to another process.
  if (pid_ > 0 && !exited_) kill(pid_, signal_number);
}

long Session::ResidentKib() const {
  return pid_ <= 0 || exited_ ? -1 : testkit::StatusKib(pid_, "VmRSS");
}

int Session::OpenDescriptors() const {
  return pid_ <= 0 || exited_ ? -1 : testkit::OpenDescriptors(pid_);
}

double Session::CpuSeconds() const {
  return pid_ <= 0 || exited_ ? -1 : testkit::CpuSeconds(pid_);
}

void ExpectTerminalGivenBack(const Session& session, RestoreBytes bytes) {
  const termios settings = session.TerminalSettings();
  // All three flags must be on: the mask leaves the other bits out, and the comparison fails if
  // one of the three is missing.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
  EXPECT_NE(settings.c_iflag & ICRNL, 0u);
  EXPECT_TRUE(session.CursorVisible());
  if (bytes == RestoreBytes::kNotChecked) return;
  // Holds only what has been pumped, so the program's last output must have been read before, as
  // WaitForExit() does.
  const std::string& written = session.TerminalBytes();
  EXPECT_TRUE(written.ends_with(kRestore))
      << Escaped(std::string_view(written).substr(written.size() - std::min<size_t>(written.size(), 40)));
}

void ExpectRefusedWithABell(Session& session, std::initializer_list<Key> keys) {
  for (const Key key : keys) {
    // Counted before the key is sent, and the next key waits for this one's bell, so that each
    // bell answers for one key.
    const int bells = session.Terminal().Bells();
    session.Press(key);
    EXPECT_TRUE(session.WaitUntil([&] { return session.Terminal().Bells() > bells; },
                                  "the bell for " + Escaped(KeyBytes(key)), kLimit));
  }
}

}  // namespace e2e
