// The PC on Linux.
//
// Screen: the model is brought to the terminal by the renderer at every
// point where the program waits (a key test, a key read, a pause) and at
// the end, through output that never blocks: while the terminal takes
// nothing only the model is kept, and the terminal is brought up to date as
// soon as it takes bytes again. Keyboard: bytes from standard input, read
// whenever the program waits, are decoded into the PC's raw-read codes and
// held in a type-ahead of the PC keyboard's size.
//
// Signals, each dealt with by what its default action would do, so that
// none is forgotten:
// - those that would end the process are blocked and taken from a signalfd
//   at the wait points, and end the program as Esc does;
// - the fault signals and SIGQUIT cannot wait: their handler tells the
//   radio PTT off if the transmitter may be keyed (platform/last_words.h),
//   gives the terminal back its settings and lets the signal kill the
//   process as it would have;
// - the job-control stops unkey the transmitter (the shell's Suspending()),
//   give the terminal back and stop; SIGCONT takes it again once the
//   program is in the terminal's foreground and repaints it whole;
// - SIGWINCH repaints the whole terminal.
#include "platform/linux/linux_pc.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/pc/com1_hardware.h"
#include "platform/pc/key_decoder.h"
#include "platform/pc/last_words.h"
#include "platform/linux/last_words_writer.h"
#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/pc/renderer.h"
#include "platform/pc/screen_model.h"
#include "platform/linux/serial_device.h"
#include "platform/linux/terminal_output.h"
#include "platform/linux/terminfo.h"
#include "platform/pc/type_ahead.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

// How long the end lets the trace's writer catch up.
constexpr int kTraceFinishMs = 1000;

// What a terminal is given back: SGR 0 and DECTCEM set (cursor visible).
constexpr char kTerminalRestore[] = "\x1b[0m\x1b[?25h";

// How long what is still to go to the terminal may take at the end, and
// when the terminal is given back to the shell.
constexpr auto kOutputGrace = std::chrono::seconds(1);

// Ctrl-L: repaints the terminal and is no key for the system.
constexpr uint8_t kRepaintKey = 12;

constexpr size_t kReadChunk = 4096;

// The PC's timer clock, which the speaker divides to make a tone.
constexpr long kSpeakerClockHz = 1193180;

// --- Signals -----------------------------------------------------------------

// What the kernel does with a signal nobody handles (signal(7)). Every
// signal not named here, the real-time ones included, ends the process.
enum class DefaultAction { kTerminate, kCoreDump, kIgnore, kStop, kContinue };

DefaultAction DefaultActionOf(int signal_number) {
  switch (signal_number) {
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGSYS:
      return DefaultAction::kCoreDump;
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return DefaultAction::kIgnore;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return DefaultAction::kStop;
    case SIGCONT:
      return DefaultAction::kContinue;
    default:
      return DefaultAction::kTerminate;
  }
}

// The signals that report a fault of the program itself: nothing may wait
// for a wait point after one of them.
bool ReportsAFault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

enum class Handling {
  kNone,       // left as it is (its default ignores it, or it cannot be caught)
  kInHandler,  // PTT off, the terminal restored, death by the same signal
  kEndAsEsc,   // ends the program as Esc does, at the next wait point
  kSuspend,    // unkey, give the terminal back, stop
  kResume,     // take the terminal again, repaint
  kRepaint,    // the terminal changed size
};

Handling HandlingOf(int signal_number) {
  if (signal_number == SIGKILL || signal_number == SIGSTOP) return Handling::kNone;
  // SIGQUIT asks for a core dump of the program as it stands.
  if (ReportsAFault(signal_number) || signal_number == SIGQUIT) return Handling::kInHandler;
  switch (DefaultActionOf(signal_number)) {
    case DefaultAction::kTerminate:
    case DefaultAction::kCoreDump:
      return Handling::kEndAsEsc;
    case DefaultAction::kStop:
      return Handling::kSuspend;
    case DefaultAction::kContinue:
      return Handling::kResume;
    case DefaultAction::kIgnore:
      return signal_number == SIGWINCH ? Handling::kRepaint : Handling::kNone;
  }
  return Handling::kNone;
}

// Every signal there is: the classic ones and the real-time ones the C
// library leaves to programs (it keeps those below SIGRTMIN for itself).
template <typename Visit>
void ForEachSignal(Visit visit) {
  for (int s = 1; s < 32; ++s) visit(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

// The signals taken at the wait points.
sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  ForEachSignal([&](int s) {
    const Handling handling = HandlingOf(s);
    if (handling != Handling::kNone && handling != Handling::kInHandler) sigaddset(&set, s);
  });
  return set;
}

// --- Last resort ---------------------------------------------------------------
// A fault signal, or an exit() from somewhere, still gives the radio PTT off
// (when the system has named it) and the terminal its settings. Only
// async-signal-safe calls, and nothing that waits.

struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;  // the terminal is the program's, raw
  termios saved{};
  int output_fd = kOutput;
  bool output_never_blocks = false;
};
EmergencyRestore emergency;

struct sigaction previous_actions[_NSIG];  // by signal number

void RestoreTerminalNow() {
  if (!emergency.armed) return;
  emergency.armed = 0;
  tcsetattr(kInput, TCSANOW, &emergency.saved);
  pollfd room{emergency.output_fd, POLLOUT, 0};
  if (emergency.output_never_blocks || (poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0)) {
    (void)!write(emergency.output_fd, kTerminalRestore, sizeof kTerminalRestore - 1);
  }
}

void OnFaultSignal(int signal_number) {
  const int saved_errno = errno;
  last_words::WriteNow();
  RestoreTerminalNow();
  // Hand the signal to whoever had it before (the default action, with its
  // status and core dump, or a sanitizer's report) once this handler
  // returns: it is blocked until then.
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  raise(signal_number);
  errno = saved_errno;
}

void ArmEmergencyRestore(const termios& saved, const TerminalOutput& output) {
  static bool installed = false;
  emergency.saved = saved;
  emergency.output_fd = output.Descriptor();
  emergency.output_never_blocks = output.OwnDescriptor();
  emergency.armed = 1;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminalNow);
  ForEachSignal([](int s) {
    if (HandlingOf(s) != Handling::kInHandler) return;
    struct sigaction action {};
    action.sa_handler = OnFaultSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, nullptr, &previous_actions[s]);
    if (previous_actions[s].sa_handler == SIG_IGN) return;
    sigaction(s, &action, nullptr);
  });
}

// --- Set-up helpers ----------------------------------------------------------

bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

// Raw mode: every key arrives as its bytes, at once. Output post-processing
// is off as well: the renderer places every character with CUP and never
// sends a line feed, so there is nothing for the terminal to translate.
termios RawMode(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  // read() returns as soon as there is one byte; it is only called when
  // poll() has said that there is, so it never blocks, and 0 means the end.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

timespec Timespec(Clock::duration duration) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::max(Clock::duration::zero(), duration))
                      .count();
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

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

// --- The PC ----------------------------------------------------------------

class TerminalPc final : public LinuxPc {
 public:
  TerminalPc(bool utf8, int signal_fd, std::unique_ptr<SerialDevice> device, const termios& saved,
             std::unique_ptr<TerminalOutput> output, std::string port,
             std::unique_ptr<TraceFile> trace)
      : port_(std::move(port)),
        trace_(std::move(trace)),
        renderer_(utf8 ? Charset::kUtf8 : Charset::kAscii,
                  ChooseColourMode(ReadTerminalEnvironment(), ReadEntryTraits(TerminalName())),
                  BenchRewritesWrittenCells()),
        decoder_(ReadTerminalKeys(TerminalName()), utf8),
        keys_(decoder_),
        signal_fd_(signal_fd),
        device_(std::move(device)),
        com1_(*device_),
        saved_termios_(saved),
        raw_termios_(RawMode(saved)),
        output_(std::move(output)),
        escape_delay_(std::chrono::milliseconds(EscapeDelayMs(std::getenv("ESCDELAY")))) {
    // A real tone needs the Linux console; elsewhere the request fails.
    console_speaker_ = ioctl(kOutput, KIOCSOUND, 0) == 0;
    ReadTerminalSize();
    device_->SetTrace(trace_.get());
    device_->Attach(com1_);
  }
  ScreenModel& Screen() override { return screen_; }
  void SetEvents(PcEvents* events) override { events_ = events; }
  void NoteAfterScreen(std::string line) override { notes_.push_back(std::move(line)); }
  bool Tracing() override { return trace_ != nullptr; }
  void Trace(std::string_view text) override {
    if (trace_) trace_->Write(text);
  }
  std::string PortName() override { return port_; }
  uint32_t Ticks() override {
    const auto since = Clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  bool KeyPressed() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    EndIfAsked();
    return type_ahead_.KeyWaiting();
  }

  uint8_t ReadKey() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    for (;;) {
      EndIfAsked();
      if (type_ahead_.KeyWaiting()) return type_ahead_.Read();
      // A keyboard whose input has ended has no key to give.
      if (!input_open_) throw EndOfRun{EndReason::kEndOfInput, 0, {}};
      Wait(std::nullopt);
    }
  }

  void Sound(uint16_t hertz) override {
    if (hertz == 0) return NoSound();
    if (console_speaker_) {
      ioctl(kOutput, KIOCSOUND, static_cast<int>(kSpeakerClockHz / hertz));
    } else if (!tone_on_) {
      renderer_.Bell();
    }
    tone_on_ = true;
  }

  void NoSound() override {
    if (tone_on_ && console_speaker_) ioctl(kOutput, KIOCSOUND, 0);
    tone_on_ = false;
  }

  void Delay(uint16_t milliseconds) override {
    FlushScreen();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return;
      Wait(deadline - now);
      EndIfAsked();
    }
  }

  TimeReading GetTime() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    tm utc{};
    localtime_r(&now.tv_sec, &local);
    gmtime_r(&now.tv_sec, &utc);
    const auto hundredths = static_cast<uint16_t>(now.tv_nsec / 10'000'000);
    auto reading = [hundredths](const tm& t) {
      return ClockTime{static_cast<uint16_t>(t.tm_hour), static_cast<uint16_t>(t.tm_min),
                       static_cast<uint16_t>(t.tm_sec), hundredths};
    };
    return TimeReading{reading(local), reading(utc)};
  }

  uint8_t InPort(uint16_t port) override { return com1_.In(port); }
  void OutPort(uint16_t port, uint8_t value) override { com1_.Out(port, value); }
  // The hardware's registers are atomic and the receive thread hands over
  // one byte at a time: there is nothing to hold off.
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  InterruptHandler GetInterruptVector(uint8_t vector) override { return com1_.GetInterruptVector(vector); }
  void SetInterruptVector(uint8_t vector, InterruptHandler handler) override {
    com1_.SetInterruptVector(vector, handler);
  }
  uint16_t InitSerialPort(uint8_t port, uint8_t setup) override {
    return com1_.InitSerialPort(port, setup);
  }
  bool LineUp() override { return device_->LineUp(); }

  // Brings the terminal up to date (what is pending gets kOutputGrace),
  // restores it as it was found and releases the serial device. A terminal
  // given back to the shell is the shell's: it is left alone.
  ~TerminalPc() override {
    NoSound();
    emergency.armed = 0;
    const Clock::time_point deadline = Clock::now() + kOutputGrace;
    if (!given_back_) {
      // A run refused at start (the port's settings) has shown nothing, and
      // draws nothing now.
      if (screen_shown_) {
        output_->Queue(renderer_.UpdatePlacingCursor(screen_));
        output_->Queue(kTerminalRestore);
        output_->Finish(deadline);
      }
      tcsetattr(kInput, TCSANOW, &saved_termios_);
    }
    device_->Close();
    close(signal_fd_);
    FinishTrace();
    WriteNotes(deadline);
    // The waited signals stay blocked: one that came during the shutdown
    // must not turn the exit status asked for into death by signal.
  }

 private:
  static std::string TerminalName() {
    const char* name = std::getenv("TERM");
    return name != nullptr ? name : "";
  }

  // The bench's switch: SKELDAVO_RENDER=full in the environment.
  static bool BenchRewritesWrittenCells() {
    const char* render = std::getenv("SKELDAVO_RENDER");
    return render != nullptr && std::string_view(render) == "full";
  }

  // Whether the terminal is the program's to draw on.
  bool Showing() const { return !given_back_ && !output_->Dropped(); }

  // Brings the terminal up to date, unless it has not taken what it was
  // sent before: then only the model is kept until it does.
  void FlushScreen() {
    if (!Showing()) return;
    if (!output_->Push()) return;
    if (overflow_bell_) renderer_.Bell();
    overflow_bell_ = false;
    output_->Queue(renderer_.Update(screen_));
    output_->Push();
    screen_shown_ = true;
  }

  void ReadTerminalSize() {
    winsize size{};
    if (ioctl(kOutput, TIOCGWINSZ, &size) == 0) renderer_.SetTerminalSize(size.ws_col, size.ws_row);
  }

  bool InForeground() const { return tcgetpgrp(kInput) == getpgrp(); }

  // COM1's line: looked after where the program waits, and a change
  // reported to the shell, which draws it at once.
  void ServeLine() {
    device_->TendLine();
    const bool up = device_->LineUp();
    if (events_ == nullptr || up == line_shown_up_) return;
    line_shown_up_ = up;
    events_->LineChanged(up);
    FlushScreen();
  }

  // What is still queued for the trace gets a second at most; lost lines
  // are told of after the screen.
  void FinishTrace() {
    if (!trace_) return;
    trace_->Finish(kTraceFinishMs);
    const uint64_t lost = trace_->Lost();
    if (lost == 0) return;
    std::string line = "skeldavo: the trace lost " + std::to_string(lost) + " lines";
    const std::string why = trace_->LastError();
    line += why.empty() ? " (it could not keep up)" : " (" + Printable(trace_->Path()) + ": " + why + ")";
    notes_.push_back(line);
  }

  // The lines kept for after the screen. On the terminal they start on a
  // line of their own, not after what the screen left on its last row (the
  // terminal's cursor stands where the model's is after the last update).
  void WriteNotes(Clock::time_point deadline) {
    if (notes_.empty()) return;
    const bool on_terminal = isatty(STDERR_FILENO) == 1;
    std::string text;
    if (on_terminal && (given_back_ || screen_.CursorColumn() != 1)) text = "\r\n";
    for (const std::string& line : notes_) text += line + "\n";
    if (!on_terminal) return WriteAll(STDERR_FILENO, text);
    // A terminal that takes nothing must not hold the end either.
    TerminalOutput errors(STDERR_FILENO);
    errors.Queue(text);
    errors.Finish(std::max(deadline, Clock::now() + std::chrono::milliseconds(100)));
  }

  // The first wait point that sees a request to end throws it, once.
  void EndIfAsked() {
    if (!end_asked_) return;
    const EndOfRun end = *end_asked_;
    end_asked_.reset();
    throw end;
  }

  // Keeps the first request to end; later ones change nothing.
  void AskToEnd(EndReason reason, int signal_number = 0) {
    if (!end_asked_ && !end_told_) end_asked_ = EndOfRun{reason, signal_number, {}};
    end_told_ = true;
  }

  // Waits until a byte or a signal comes, the terminal takes what waits for
  // it, or `timeout` passes (no limit without one; zero only looks), and
  // deals with what came. A key not yet complete shortens the wait to the
  // moment it is settled.
  void Wait(std::optional<Clock::duration> timeout) {
    ServeLine();
    std::optional<Clock::time_point> until;
    if (timeout) until = Clock::now() + *timeout;
    if (const auto next_try = device_->NextTry(); next_try && (!until || *next_try < *until)) {
      until = next_try;
    }
    if (keys_.Unsettled()) {
      const Clock::time_point settle = last_input_ + escape_delay_;
      if (!until || settle < *until) until = settle;
    }
    const timespec limit = until ? Timespec(*until - Clock::now()) : timespec{};
    pollfd fds[4];
    nfds_t count = 0;
    fds[count++] = {signal_fd_, POLLIN, 0};
    // Readable when the receive thread has found the serial device gone.
    fds[count++] = {device_->EventFd(), POLLIN, 0};
    const nfds_t input = input_open_ ? count++ : 0;
    if (input != 0) fds[input] = {kInput, POLLIN, 0};
    const nfds_t output = Showing() && !output_->Idle() ? count++ : 0;
    if (output != 0) fds[output] = {output_->Descriptor(), POLLOUT, 0};

    const int ready = ppoll(fds, count, until ? &limit : nullptr, nullptr);
    ServeLine();
    if (ready <= 0) {
      SettleExpiredInput();
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) TakeSignals();
    SettleExpiredInput();
    if (input != 0 && fds[input].revents != 0 && input_open_) TakeInput();
    // The terminal takes bytes again: what it missed follows at once.
    if (output != 0 && fds[output].revents != 0) FlushScreen();
  }

  void TakeSignals() {
    signalfd_siginfo info{};
    bool repaint = false;
    bool resume = false;
    int stop = 0;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int number = static_cast<int>(info.ssi_signo);
      switch (HandlingOf(number)) {
        case Handling::kRepaint:
          repaint = true;
          break;
        case Handling::kSuspend:
          stop = number;
          break;
        case Handling::kResume:
          resume = true;
          break;
        case Handling::kEndAsEsc:
          if (number == SIGHUP) {
            // The terminal hung up: nothing can be shown any more, but the
            // shutdown still talks to the radio.
            output_->Drop();
            AskToEnd(EndReason::kHangUp, SIGHUP);
          } else {
            AskToEnd(EndReason::kSignal, number);
          }
          break;
        case Handling::kNone:
        case Handling::kInHandler:
          break;
      }
    }
    // A program about to end does not stop first.
    if (stop != 0 && !end_told_) {
      Suspend(stop);
    } else if (resume) {
      Resume();
    }
    if (repaint) {
      ReadTerminalSize();
      renderer_.Invalidate();
      FlushScreen();
    }
  }

  // Job control stops the program: a stopped program cannot unkey the
  // transmitter later, so the shell unkeys it first; then the terminal goes
  // back to the shell and the program stops as the signal's default would
  // have it. In an orphaned process group the kernel discards the stop:
  // the program then takes the terminal again and carries on.
  void Suspend(int signal_number) {
    if (events_ != nullptr) events_->Suspending();
    GiveTerminalBack();
    StopBy(signal_number);
    Resume();
  }

  void GiveTerminalBack() {
    if (given_back_) return;
    // The unkeyed transmitter shows before the terminal goes, after
    // whatever the terminal has not taken yet.
    output_->Queue(renderer_.Update(screen_));
    output_->Queue(renderer_.Park());
    output_->Queue(kTerminalRestore);
    output_->Finish(Clock::now() + kOutputGrace);
    emergency.armed = 0;
    tcsetattr(kInput, TCSANOW, &saved_termios_);
    given_back_ = true;
  }

  // Stops by the default action of `signal_number`, never by SIGSTOP, which
  // an orphaned process group could not recover from. Returns once the
  // program is continued, or at once where the stop is discarded.
  static void StopBy(int signal_number) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    raise(signal_number);  // pending, blocked: delivered when unblocked
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    // The SIGCONT that continued the program is answered here, not again.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const timespec now{};
    while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
    }
  }

  // Continued, or told to go on: the terminal is taken again in raw mode,
  // but only from the foreground (after `bg` the program waits to be
  // brought there), and repainted whole; its size may have changed.
  void Resume() {
    if (!InForeground()) return;
    tcsetattr(kInput, TCSANOW, &raw_termios_);
    if (given_back_) ArmEmergencyRestore(saved_termios_, *output_);
    given_back_ = false;
    ReadTerminalSize();
    renderer_.Invalidate();
    FlushScreen();
  }

  void TakeInput() {
    char buffer[kReadChunk];
    const ssize_t count = read(kInput, buffer, sizeof buffer);
    if (count > 0) {
      last_input_ = Clock::now();
      keys_.Add(std::string_view(buffer, static_cast<size_t>(count)),
                [this](PcKey key) { TakeKey(key); });
    } else if (count == 0) {
      input_open_ = false;
      AskToEnd(EndReason::kEndOfInput);
    } else if (const int reason = errno; reason == EINTR || reason == EAGAIN) {
      return;
    } else if (const pid_t foreground = tcgetpgrp(kInput);
               reason == EIO && foreground > 0 && foreground != getpgrp()) {
      // A read from the background, with SIGTTIN blocked: the kernel
      // refuses it rather than stop us. Stop as job control would have.
      Suspend(SIGTTIN);
    } else {
      input_open_ = false;  // EIO in the foreground: the terminal is gone
      AskToEnd(EndReason::kHangUp);
    }
  }

  // A key decoded. Ctrl-L is the terminal's business; every other key goes
  // to the type-ahead, and one that does not fit rings the bell.
  void TakeKey(PcKey key) {
    if (!key.extended() && key.character == kRepaintKey) {
      renderer_.Invalidate();
      FlushScreen();
      return;
    }
    if (!type_ahead_.Push(key)) overflow_bell_ = true;
  }

  // A key not yet complete with no byte after it for the escape delay is
  // settled: a lone Esc is the Esc key.
  void SettleExpiredInput() {
    if (keys_.Unsettled() && Clock::now() - last_input_ >= escape_delay_) {
      keys_.Settle([this](PcKey key) { TakeKey(key); });
    }
  }

  const std::string port_;
  std::unique_ptr<TraceFile> trace_;  // null: no trace
  ScreenModel screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  KeyStream keys_;
  TypeAhead type_ahead_;
  int signal_fd_;
  std::unique_ptr<SerialDevice> device_;
  Com1Hardware com1_;
  const termios saved_termios_;
  const termios raw_termios_;
  std::unique_ptr<TerminalOutput> output_;
  const Clock::duration escape_delay_;

  PcEvents* events_ = nullptr;
  std::vector<std::string> notes_;  // for standard error, after the screen
  bool screen_shown_ = false;       // flushed to the terminal at least once
  bool line_shown_up_ = true;       // COM1's line as last reported

  Clock::time_point last_input_;  // when the last bytes from the keyboard came
  bool input_open_ = true;
  std::optional<EndOfRun> end_asked_;  // not thrown yet
  bool end_told_ = false;              // a request to end has come
  bool given_back_ = false;            // the terminal is the shell's (stopped, or in the background)
  bool overflow_bell_ = false;         // a key did not fit the type-ahead

  bool console_speaker_ = false;
  bool tone_on_ = false;
};

}  // namespace

std::unique_ptr<LinuxPc> LinuxPc::Open(const std::string& port, std::unique_ptr<TraceFile> trace,
                                       std::string* error) {
  const bool utf8 = LocaleIsUtf8();
  tzset();

  if (!isatty(kInput)) {
    *error = "standard input is not a terminal";
    return nullptr;
  }
  if (!isatty(kOutput)) {
    *error = "standard output is not a terminal";
    return nullptr;
  }
  winsize size{};
  if (ioctl(kOutput, TIOCGWINSZ, &size) != 0) {
    *error = "cannot read the size of the terminal: " + Reason(errno);
    return nullptr;
  }
  if (size.ws_col < kLeastColumns || size.ws_row < kLeastRows) {
    *error = "the terminal is " + std::to_string(size.ws_col) + " x " +
             std::to_string(size.ws_row) + "; SKELDAVO needs at least " +
             std::to_string(kLeastColumns) + " x " + std::to_string(kLeastRows);
    return nullptr;
  }

  // The signals are blocked before the serial device starts its receive
  // thread, which inherits the mask, so that they reach only the signalfd.
  const sigset_t waited = WaitedSignals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &waited, &old_mask);
  auto give_back_signals = [&] { sigprocmask(SIG_SETMASK, &old_mask, nullptr); };

  const int signal_fd = signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) {
    *error = "cannot take signals: " + Reason(errno);
    give_back_signals();
    return nullptr;
  }

  std::unique_ptr<SerialDevice> device = SerialDevice::Open(port, error);
  if (!device) {
    close(signal_fd);
    give_back_signals();
    return nullptr;
  }

  termios saved{};
  if (tcgetattr(kInput, &saved) != 0) {
    *error = "cannot read the settings of the terminal: " + Reason(errno);
    device->Close();
    close(signal_fd);
    give_back_signals();
    return nullptr;
  }
  const termios raw = RawMode(saved);
  termios took{};
  // tcsetattr() succeeds if any change was made: read back what was.
  if (tcsetattr(kInput, TCSANOW, &raw) != 0 || tcgetattr(kInput, &took) != 0 ||
      (took.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
    *error = "cannot put the terminal in raw mode: " + Reason(errno);
    tcsetattr(kInput, TCSANOW, &saved);
    device->Close();
    close(signal_fd);
    give_back_signals();
    return nullptr;
  }
  auto output = std::make_unique<TerminalOutput>(kOutput);
  ArmEmergencyRestore(saved, *output);

  return std::make_unique<TerminalPc>(utf8, signal_fd, std::move(device), saved,
                                      std::move(output), port, std::move(trace));
}

}  // namespace platform
