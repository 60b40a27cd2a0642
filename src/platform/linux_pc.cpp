// The PC on Linux.
//
// Screen: the model is brought to the terminal by the renderer at every
// point where the program waits (a key test, a key read, a pause) and at
// the end. Keyboard: bytes from standard input, read whenever the program
// waits, are decoded into the PC's raw-read codes. Signals that end the
// program or repaint the screen are blocked and taken from a signalfd at
// the same wait points, so nothing runs in a signal handler except the
// last-resort restore of the terminal before a crash.
#include "platform/linux_pc.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/com1_hardware.h"
#include "platform/key_decoder.h"
#include "platform/reason.h"
#include "platform/renderer.h"
#include "platform/screen_model.h"
#include "platform/serial_device.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

// What a terminal is given back: SGR 0 and DECTCEM set (cursor visible).
constexpr char kTerminalRestore[] = "\x1b[0m\x1b[?25h";

// The PC's timer clock, which the speaker divides to make a tone.
constexpr long kSpeakerClockHz = 1193180;

// --- Last-resort restore ---------------------------------------------------
// If the program dies without Close() (exit() from somewhere, a crash), the
// terminal is still given back its settings. Only async-signal-safe calls.

struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  termios saved{};
};
EmergencyRestore emergency;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};
struct sigaction previous_fatal_actions[std::size(kFatalSignals)];

void RestoreTerminalNow() {
  if (!emergency.armed) return;
  emergency.armed = 0;
  tcsetattr(kInput, TCSANOW, &emergency.saved);
  (void)!write(kOutput, kTerminalRestore, sizeof kTerminalRestore - 1);
}

void OnFatalSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  // Hand the signal to whoever had it before (the default action, or a
  // sanitizer's report), once this handler returns.
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal_number)
      sigaction(signal_number, &previous_fatal_actions[i], nullptr);
  }
  raise(signal_number);
  errno = saved_errno;
}

void ArmEmergencyRestore(const termios& saved) {
  static bool installed = false;
  emergency.saved = saved;
  emergency.armed = 1;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminalNow);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], nullptr, &previous_fatal_actions[i]);
    if (previous_fatal_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kFatalSignals[i], &action, nullptr);
  }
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

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  sigaddset(&set, SIGWINCH);
  return set;
}

// --- The PC ----------------------------------------------------------------

class TerminalPc final : public LinuxPc {
 public:
  TerminalPc(bool utf8, int signal_fd, std::unique_ptr<SerialDevice> device, const termios& saved)
      : renderer_(utf8 ? Charset::kUtf8 : Charset::kAscii),
        decoder_(TerminalName(), utf8),
        signal_fd_(signal_fd),
        device_(std::move(device)),
        com1_(*device_),
        saved_termios_(saved) {
    // A real tone needs the Linux console; elsewhere the request fails.
    console_speaker_ = ioctl(kOutput, KIOCSOUND, 0) == 0;
    device_->Attach(com1_);
  }
  ScreenModel& Screen() override { return screen_; }
  void SetEvents(PcEvents* events) override { events_ = events; }
  void NoteAfterScreen(std::string line) override { notes_.push_back(std::move(line)); }

  bool KeyPressed() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    EndIfAsked();
    return !keys_.empty();
  }

  uint8_t ReadKey() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    for (;;) {
      EndIfAsked();
      if (!keys_.empty()) {
        const uint8_t code = keys_.front();
        keys_.pop_front();
        return code;
      }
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

  // Brings the terminal up to date, restores it as it was found and
  // releases the serial device.
  ~TerminalPc() override {
    FlushScreen();
    NoSound();
    emergency.armed = 0;
    tcsetattr(kInput, TCSANOW, &saved_termios_);
    if (!renderer_.OutputDropped()) WriteAll(kOutput, kTerminalRestore);
    device_->Close();
    close(signal_fd_);
    WriteNotes();
    // The waited signals stay blocked: one that came during the shutdown
    // must not turn the exit status asked for into death by signal.
  }

 private:
  static std::string TerminalName() {
    const char* name = std::getenv("TERM");
    return name != nullptr ? name : "";
  }

  void FlushScreen() { renderer_.Flush(screen_, kOutput); }

  // The lines kept for after the screen. On the terminal they start on a
  // line of their own, not after what the screen left on its last row.
  void WriteNotes() {
    if (notes_.empty()) return;
    std::string text;
    if (isatty(STDERR_FILENO) && screen_.CursorColumn() != 1) text = "\r\n";
    for (const std::string& line : notes_) text += line + "\n";
    WriteAll(STDERR_FILENO, text);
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

  // Waits until a byte or a signal comes or `timeout` passes (no limit
  // without one; zero only looks), and deals with what came. A partial key
  // sequence shortens the wait to the moment it is settled.
  void Wait(std::optional<Clock::duration> timeout) {
    std::optional<Clock::time_point> until;
    if (timeout) until = Clock::now() + *timeout;
    if (!input_.empty()) {
      const Clock::time_point settle =
          last_input_ + std::chrono::milliseconds(kDefaultEscapeDelayMs);
      if (!until || settle < *until) until = settle;
    }
    timespec limit{};
    if (until) {
      const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {kInput, POLLIN, 0}};
    const nfds_t count = input_open_ ? 2 : 1;
    const int ready = ppoll(fds, count, until ? &limit : nullptr, nullptr);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) TakeSignals();
    SettleExpiredInput();
    if (ready > 0 && count == 2 && fds[1].revents != 0) TakeInput();
  }

  void TakeSignals() {
    signalfd_siginfo info{};
    bool repaint = false;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      switch (info.ssi_signo) {
        case SIGWINCH:
          repaint = true;
          break;
        case SIGHUP:
          // The terminal hung up: nothing can be shown any more, but the
          // shutdown still talks to the radio.
          renderer_.DropOutput();
          AskToEnd(EndReason::kHangUp, SIGHUP);
          break;
        default:
          AskToEnd(EndReason::kSignal, static_cast<int>(info.ssi_signo));
      }
    }
    if (repaint) {
      renderer_.Invalidate();
      FlushScreen();
    }
  }

  void TakeInput() {
    char buffer[512];
    const ssize_t count = read(kInput, buffer, sizeof buffer);
    if (count > 0) {
      input_.append(buffer, static_cast<size_t>(count));
      last_input_ = Clock::now();
      Decode(false);
    } else if (count == 0) {
      input_open_ = false;
      AskToEnd(EndReason::kEndOfInput);
    } else if (errno != EINTR && errno != EAGAIN) {
      input_open_ = false;  // EIO: the terminal is gone
      AskToEnd(EndReason::kHangUp);
    }
  }

  // A partial sequence with no byte after it for the escape time is
  // settled: a lone Esc is the Esc key.
  void SettleExpiredInput() {
    if (input_.empty()) return;
    if (Clock::now() - last_input_ >= std::chrono::milliseconds(kDefaultEscapeDelayMs)) {
      Decode(true);
    }
  }

  void Decode(bool expired) {
    while (!input_.empty()) {
      const DecodeResult result = decoder_.Decode(input_, expired);
      if (result.status == DecodeResult::kPartial) {
        if (!expired) return;
        input_.clear();  // settled input is never left waiting
        return;
      }
      if (result.status == DecodeResult::kKey) {
        if (result.key.extended()) {
          keys_.push_back(0);
          keys_.push_back(result.key.scan);
        } else {
          keys_.push_back(result.key.character);
        }
      }
      input_.erase(0, std::max<size_t>(result.consumed, 1));
    }
  }

  ScreenModel screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  int signal_fd_;
  std::unique_ptr<SerialDevice> device_;
  Com1Hardware com1_;
  termios saved_termios_;

  PcEvents* events_ = nullptr;
  std::vector<std::string> notes_;  // for standard error, after the screen

  std::string input_;             // bytes of a key not yet complete
  Clock::time_point last_input_;  // when the last of them came
  std::deque<uint8_t> keys_;      // the raw reads to come: codes, or 0 and a scan code
  bool input_open_ = true;
  std::optional<EndOfRun> end_asked_;  // not thrown yet
  bool end_told_ = false;              // a request to end has come

  bool console_speaker_ = false;
  bool tone_on_ = false;
};

}  // namespace

std::unique_ptr<LinuxPc> LinuxPc::Open(std::string* error) {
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
  if (size.ws_col < kScreenColumns || size.ws_row < kScreenRows) {
    *error = "the terminal is " + std::to_string(size.ws_col) + " x " +
             std::to_string(size.ws_row) + "; SKELDAVO needs at least 80 x 25";
    return nullptr;
  }

  // The signals are blocked before the serial device starts its receive
  // thread, which inherits the mask, so that they reach only the signalfd.
  const sigset_t waited = WaitedSignals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &waited, &old_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_sigpipe {};
  sigaction(SIGPIPE, &ignore, &old_sigpipe);
  auto give_back_signals = [&] {
    sigaction(SIGPIPE, &old_sigpipe, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  };

  const int signal_fd = signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) {
    *error = "cannot take signals: " + Reason(errno);
    give_back_signals();
    return nullptr;
  }

  std::unique_ptr<SerialDevice> device = SerialDevice::Open(SerialDevicePath(), error);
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
  ArmEmergencyRestore(saved);

  return std::make_unique<TerminalPc>(utf8, signal_fd, std::move(device), saved);
}

}  // namespace platform
