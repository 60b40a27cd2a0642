// The end-to-end harness: the real program on a pseudo-terminal, libvterm as
// the terminal, the test as the radio on a second pseudo-terminal.
//
// Nothing here sleeps: every wait is a poll() on the program's output, the
// radio line and the program's exit, with a deadline. A wait that runs out
// records a failure that shows the screen and the last bytes written.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "e2e/vterm_terminal.h"
#include "testkit/descriptors.h"
#include "testkit/launch.h"
#include "testkit/radio_end.h"
#include "testkit/strict_radio.h"
#include "testkit/wait.h"
#include "stretch.h"

namespace e2e {

using testkit::Clock;
using test_clock::kSanitized;
using test_clock::kStretch;
inline constexpr Clock::duration kDefaultLimit = kStretch * std::chrono::seconds(10);

// The wait that only stops a test that hangs.
inline constexpr Clock::duration kLimit = kStretch * std::chrono::seconds(20);
inline constexpr std::string_view kRadioLine = "<radio line>";

// Keys by the codes that GetKey gives for them (console/keys.h); KeyBytes()
// gives the bytes that xterm sends for each.
enum class Key : uint8_t {
  kF1 = console::kKeyF1,
  kF2 = console::kKeyF2,
  kF3 = console::kKeyF3,
  kF4 = console::kKeyF4,
  kF5 = console::kKeyF5,
  kF6 = console::kKeyF6,
  kF7 = console::kKeyF7,
  kF8 = console::kKeyF8,
  kF9 = console::kKeyF9,
  kF10 = console::kKeyF10,
  kIns = console::kKeyIns,
  kDel = console::kKeyDel,
  kHome = console::kKeyHome,
  kEnd = console::kKeyEnd,
  kUp = console::kKeyUp,
  kDown = console::kKeyDown,
  kLeft = console::kKeyLeft,
  kRight = console::kKeyRight,
  kEsc = console::kKeyEsc,
  kEnter = console::kKeyEnter,
  kBackspace = console::kKeyBackspace,
  kCtrlC = console::kKeyCtrlC,
};
std::string KeyBytes(Key key);

// Who a process runs as, for a test that needs a user who is not root.
struct RunAs {
  uid_t uid;
  gid_t gid;
};
// Someone who is not root: the test's own user, or, for root, "nobody".
// Empty, with `why` set, when there is no such user to be.
std::optional<RunAs> UserWhoIsNotRoot(std::string* why);
// In a child before exec: become `user`; _exit(126) when that fails.
void BecomeUser(const RunAs& user);
// Whether `user` may run each of `programs` (a build folder that only its
// owner may enter keeps "nobody" out); `why` says which not.
bool CanRun(const RunAs& user, const std::vector<std::string>& programs, std::string* why);

// The programs as `user` may run them: where they are, when it may, or else
// copies (with `data`, the files they read) in a folder of mode 0755 on a
// file system that allows execution (the build folder may be under one that
// only root may enter). Not Ok(), with Why(), when there is no such folder.
class RunnableCopies {
 public:
  RunnableCopies(const RunAs& user, const std::vector<std::string>& programs,
                 const std::vector<std::string>& data = {});
  ~RunnableCopies();
  RunnableCopies(const RunnableCopies&) = delete;
  RunnableCopies& operator=(const RunnableCopies&) = delete;

  bool Ok() const { return !paths_.empty(); }
  const std::string& Why() const { return why_; }
  // The path of programs[i] (then data[i - programs.size()]) to use.
  const std::string& Path(size_t i) const { return paths_.at(i); }

 private:
  std::string folder_;  // of the copies; empty when none were needed
  std::vector<std::string> paths_;
  std::string why_;
};

struct Launch {
  int columns = 80;
  int rows = 25;
  // Set over the defaults (TERM=xterm-256color, LANG and LC_ALL C.UTF-8,
  // SKELDAVO_PORT); an empty optional removes a variable. kRadioLine in a
  // value stands for the radio pseudo-terminal's path.
  std::map<std::string, std::optional<std::string>> environment;
  // SKELDAVO_PORT; by default the radio pseudo-terminal.
  std::optional<std::string> port;
  // The program's arguments; kRadioLine in one stands for the radio
  // pseudo-terminal's path, which is made only when the session starts.
  std::vector<std::string> arguments;
  // SKELDAVO_PORT is this symbolic link, made to name the radio line (as
  // /dev/serial/by-id names an adapter); NewRadioLine() points it anew.
  std::optional<std::string> port_link;
  // Standard input from /dev/null instead of the terminal.
  bool input_not_a_terminal = false;
  // Standard error on the terminal, as a shell leaves it, instead of a pipe
  // that Stderr() reads.
  bool stderr_on_terminal = false;
  // The user to run the program as; by default the test's own.
  std::optional<RunAs> user;
  // The program to run; by default the one built (kProgramPath).
  std::optional<std::string> program;
  // An interactive shell (bash, job control on) on the terminal instead of
  // the program, with the environment above; the test types its command
  // lines (TypeLine, CommandLine) and finds the processes it starts
  // (FindJob, FindChild).
  bool interactive_shell = false;
  // How the test's radio reads the line: in five-byte frames, keeping a
  // part frame for ever unless the test chooses another model.
  testkit::RadioModel radio;
};

// The prompt of the interactive shell, and the path of the program.
inline constexpr std::string_view kShellPrompt = "e2e-shell$ ";
inline constexpr const char* kProgramPath = SKELDAVO_BINARY;

// One run of the program.
class Session {
 public:
  explicit Session(const Launch& launch = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes what the program wrote (terminal, radio line, standard error),
  // waiting up to `limit` for the first of it.
  void Pump(Clock::duration limit);
  // Pumps until `condition` holds. On time-out records a failure naming
  // `what`, with the screen and the recent output, and returns false.
  bool WaitUntil(const std::function<bool()>& condition, std::string_view what,
                 Clock::duration limit = kDefaultLimit);

  // --- The terminal --------------------------------------------------------
  TerminalCell Cell(int column, int row) const { return terminal_.Cell(column, row); }
  std::string RowText(int row, int column = 1, int width = -1) const {
    return terminal_.RowText(row, column, width);
  }
  bool CursorVisible() const { return terminal_.CursorVisible(); }
  std::pair<int, int> CursorPosition() const { return terminal_.CursorPosition(); }
  const VtermTerminal& Terminal() const { return terminal_; }
  // Everything the program wrote to the terminal.
  const std::string& TerminalBytes() const { return terminal_bytes_; }
  // The terminal's settings as the program leaves them (readable on the
  // master side after the program has ended).
  termios TerminalSettings() const;
  // Gives the terminal a new size, which the program learns by SIGWINCH.
  void Resize(int columns, int rows);
  // Hangs the terminal up: closes its master side.
  void CloseTerminal();
  // The terminal stops reading what the program writes (a frozen emulator,
  // a stalled ssh session), until ResumeReadingTerminal(). Once the kernel's
  // buffer is full the program's writes are refused.
  void StopReadingTerminal() { terminal_paused_ = true; }
  void ResumeReadingTerminal() { terminal_paused_ = false; }
  // Bytes the terminal has written but not yet read (when stopped).
  int TerminalUnread() const;
  // Another program writes `bytes` to the terminal.
  void WriteAsAnotherProgram(std::string_view bytes);
  // The screen as text, one numbered line per row.
  std::string ScreenDump() const;

  // --- The keyboard --------------------------------------------------------
  void SendKeys(std::string_view bytes);
  void Press(Key key) { SendKeys(KeyBytes(key)); }
  // A command line typed at the interactive shell.
  void TypeLine(std::string_view line) { SendKeys(std::string(line) + "\r"); }
  // The shell's prompt has been written after terminal byte `from`.
  bool WaitForPrompt(size_t from, Clock::duration limit = kDefaultLimit);

  // --- The radio -----------------------------------------------------------
  // The test's radio, as strict as a radio: it reads the line in five-byte
  // frames (testkit::StrictRadio, of the model that Launch chose), each
  // pause the time this harness spent waiting with nothing from the line.
  const testkit::StrictRadio& Radio() const { return radio_.Radio(); }
  // The bytes that came on the present radio line.
  const std::string& RadioBytes() const { return radio_.Bytes(); }
  // The frames the radio read from them, as it read them: the first may end
  // a part frame that it held from the line before.
  std::vector<std::string> RadioFrames() const { return radio_.Frames(); }
  bool WaitForRadioBytes(size_t count, Clock::duration limit = kDefaultLimit);
  void RadioWrite(std::string_view bytes);
  // Queues `bytes` for the radio line, written as fast as the line takes
  // them by Pump() without ever blocking the test.
  void RadioFlood(std::string_view bytes);
  // Bytes queued by RadioFlood() that the line has not taken yet.
  size_t RadioQueued() const { return radio_queue_.size() - radio_queue_sent_; }
  // The device path of the radio line (what SKELDAVO_PORT names by default).
  const std::string& RadioPath() const { return radio_path_; }
  // Plays the radio: every frame that the radio reads from now on is passed
  // to `answer` as it is read, and what it returns (nothing for an empty
  // text) is written back, after the answer delay, only for a poll read
  // whole, and never by a radio whose answers do not reach the computer.
  void AnswerRadio(std::function<std::string(const std::string& frame)> answer) {
    radio_.Answer(std::move(answer));
  }
  // How long after the poll's last byte its answer is written (by Pump(),
  // which never blocks for it); none by default.
  void SetAnswerDelay(Clock::duration delay) { radio_.SetAnswerDelay(delay); }
  // The radio line's settings as the program has made them (the master side
  // of a pseudo-terminal reports its slave's).
  termios RadioSettings() const;
  void CloseRadio();
  // A new radio line, as an adapter that comes back under another node: a
  // new pseudo-terminal, named by the port link if there is one. RadioBytes()
  // and RadioFrames() start again with it. The radio keeps the part frame
  // it holds, or, given `held` (fewer than five bytes), holds those, read
  // just before the program's first byte on the new line. Returns its path.
  std::string NewRadioLine(std::optional<testkit::RadioBytes> held = std::nullopt);
  // From now on the radio line is relayed to `fd` (a pseudo-terminal's
  // master side, whose far end another radio opens) byte for byte as the
  // bytes come, and what comes from `fd` goes back to the program; the
  // test's own radio only reads along, answering nothing. Not owned.
  void RelayRadio(int fd);

  // A radio line that stops taking bytes. Filler bytes (FFh, which no frame
  // holds) written on the line's own side stand for what waits in its
  // queue, and are dropped when the line is read again.
  // Stops reading the line: what the program sends waits in its queue.
  void StopReadingRadio();
  // Writes `count` filler bytes into the line's queue, or fewer if it fills.
  void QueueFiller(size_t count);
  // Fills the line's queue and holds the line's output there, as a far end's
  // flow control would, until ResumeReadingRadio(): the program's writes are
  // refused even once a flush has made room, and the kernel moving queued
  // bytes on to the reader frees none.
  void KeepRadioQueueFull();
  void ResumeReadingRadio();

  // --- The process ---------------------------------------------------------
  void Signal(int signal_number);
  pid_t Pid() const { return pid_; }
  // The job that the interactive shell started for the last command line:
  // the shell's child that leads a process group of its own, waiting up to
  // `limit` for it; -1 if none came. It is killed with the session if still
  // there. (By the process, not by its executable: under an emulator every
  // program's is the emulator.)
  pid_t FindJob(Clock::duration limit = kDefaultLimit);
  // A process that `parent` started (the program under the simulator),
  // waiting up to `limit` for it; -1 if none came. Killed with the session.
  pid_t FindChild(pid_t parent, Clock::duration limit = kDefaultLimit);
  // The state /proc gives a process: 'R', 'S', 'T' (stopped), ... ; '-'
  // once it has gone.
  static char ProcessState(pid_t pid);
  // The running program's resident memory (VmRSS, KiB), its open
  // descriptors and the CPU time its threads have used (user + system,
  // seconds). -1 once it has ended or when /proc cannot tell.
  long ResidentKib() const;
  int OpenDescriptors() const;
  double CpuSeconds() const;
  bool Running() const { return !exited_; }
  // Waits for the program to end and takes the rest of its output. Returns
  // its exit status, 128 + the signal that killed it, or -1 on time-out.
  int WaitForExit(Clock::duration limit = kDefaultLimit);
  // What the program wrote to standard error, without what an emulator
  // that runs it wrote there itself (EmulatorStderr()).
  std::string Stderr() const { return testkit::ProgramLines(stderr_); }
  std::string EmulatorStderr() const;
  // The same without the line that tells of a radio that never answered a
  // poll, for the tests whose radio is silent and which look at the rest.
  std::string StderrBesidesSilentRadio() const;

 private:
  void ReadTerminal();
  void ReadRadio();
  void ReadRelay();
  void ReadStderr();
  void WriteRadioQueue();
  bool OpenRadioLine();
  void Reap(bool wait);
  std::string Report() const;

  VtermTerminal terminal_;
  pid_t pid_ = -1;
  int pid_fd_ = -1;
  int terminal_fd_ = -1;     // master side of the program's terminal
  int radio_fd_ = -1;        // master side of the radio line
  int radio_slave_fd_ = -1;  // held so the line stays up between opens
  std::string radio_path_;
  int stderr_fd_ = -1;
  bool terminal_closed_ = false;  // the program's side is gone, or we hung up
  std::optional<std::string> port_link_;
  bool radio_reading_ = true;
  bool radio_output_held_ = false;  // TCOOFF on the line
  size_t filler_unread_ = 0;      // filler bytes written and not read back
  bool terminal_paused_ = false;  // not reading the program's output
  std::vector<pid_t> found_;      // by FindProcess
  bool exited_ = false;
  int status_ = -1;
  std::string terminal_bytes_;
  testkit::RadioEnd radio_;
  int relay_fd_ = -1;
  std::string radio_queue_;      // RadioFlood() bytes, the first radio_queue_sent_ of them written
  size_t radio_queue_sent_ = 0;
  std::string stderr_;
};

// A command line for the interactive shell that runs `words` (the first a
// program's path) as the launcher would: under the emulator for a program
// of this build's machine.
std::string CommandLine(const std::vector<std::string>& words);

// `bytes` with control and non-ASCII bytes written as escapes, for messages.
std::string Escaped(std::string_view bytes);

// What the program writes last as it gives the terminal back: the colours
// reset and the cursor shown; after OSC 104, the terminal's own palette
// given back, where it had set the PC's.
inline constexpr std::string_view kRestore = "\x1b[0m\x1b[?25h";
inline const std::string kPaletteGivenBack = "\x1b]104\x1b\\" + std::string(kRestore);

// Whether ExpectTerminalGivenBack also looks at the last bytes written.
enum class RestoreBytes : uint8_t {
  kLast,        // the colours' reset and the cursor shown, last: no clear, no line end after
  kNotChecked,  // a caller that looks at what came last itself, or not at all
};
// The terminal given back as the program found it: cooked, echoing, its
// signal keys on, CR read as NL, the cursor shown.
void ExpectTerminalGivenBack(const Session& session, RestoreBytes bytes = RestoreBytes::kLast);

// Presses each key in turn and waits for the bell that refuses it, as a key
// that would send a frame is refused while the line is lost.
void ExpectRefusedWithABell(Session& session, std::initializer_list<Key> keys);

// The reads and writes on non-blocking descriptors, for the tests too.
using testkit::ReadAvailable;
using testkit::WriteAll;

// testkit::Start(), recording a failure that says why when it fails.
testkit::Started StartOrFail(const testkit::Program& program);

// The whole of a file as it stands ("" when it cannot be read), and a text's
// lines without their newlines: for the files the programs write.
std::string ReadWholeFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// A folder of its own under /tmp, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix);  // the folder's name begins with it
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` in the folder; with `content`, the file is written first.
  std::string File(const std::string& name, const std::string& content = "") const;

 private:
  std::string path_;
};

}  // namespace e2e
