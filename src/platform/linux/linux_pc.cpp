// The PC on Linux.
//
// Screen: the model is brought to the terminal by the renderer at every
// point where the program waits (a key test, a key read, a pause) and at
// the end, through output that never blocks: while the terminal takes
// nothing only the model is kept, and the terminal is brought up to date as
// soon as it takes bytes again. The keyboard is read whenever the program
// waits.
//
// Signals: signal_policy.h says what each one does; the keyboard, job
// control and the last resort have units of their own.
#include "platform/linux/linux_pc.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/pc/com1_hardware.h"
#include "platform/linux/reason.h"
#include "platform/pc/renderer.h"
#include "platform/pc/screen_model.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/end_notes.h"
#include "platform/linux/job_control.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/scope_guard.h"
#include "platform/linux/serial_device.h"
#include "platform/linux/signal_policy.h"
#include "platform/linux/speaker.h"
#include "platform/linux/terminal_keyboard.h"
#include "platform/linux/terminal_output.h"
#include "platform/linux/terminal_session.h"
#include "platform/linux/terminfo.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/wall_clock.h"
#include "platform/pc/window_title.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

// How long the end lets the trace's writer catch up.
constexpr int kTraceFinishMs = 1000;

// CR LF: the terminal is raw, and translates nothing.
constexpr std::string_view kNewLine = "\r\n";

// How long what is still to go to the terminal may take at the end, and
// when the terminal is given back to the shell.
constexpr auto kOutputGrace = std::chrono::seconds(1);

// --- Set-up helpers ----------------------------------------------------------

timespec Timespec(Clock::duration duration) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::max(Clock::duration::zero(), duration))
                      .count();
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

// --- The PC ----------------------------------------------------------------

class TerminalPc final : public LinuxPc, private JobControl::Client {
 public:
  TerminalPc(bool utf8, const Environment& environment, ColourScheme scheme, UniqueFd signal_fd,
             std::unique_ptr<SerialDevice> device, const termios& found,
             std::unique_ptr<TerminalOutput> output, std::string port,
             std::unique_ptr<TraceFile> trace)
      : port_(std::move(port)),
        trace_(std::move(trace)),
        entry_(ReadTerminalEntry(environment.terminal.term)),
        environment_(environment.terminal),
        title_(TitleWanted(environment_, entry_.traits), port_, utf8),
        colour_mode_(ChooseColourMode(environment_, entry_.traits)),
        palette_(PaletteFor(environment_, entry_.traits, colour_mode_)),
        renderer_(utf8 ? Charset::kUtf8 : Charset::kAscii, colour_mode_, scheme, environment.render_full),
        keyboard_(kInput, entry_.keys, utf8, found,
                  std::chrono::milliseconds(
                      EscapeDelayMs(environment.escdelay ? environment.escdelay->c_str() : nullptr)),
                  [this] { Repaint(); }),
        signal_fd_(std::move(signal_fd)),
        device_(std::move(device)),
        com1_(*device_),
        terminal_(kInput, found, std::move(output), palette_.back),
        job_control_(terminal_, *this),
        speaker_(kOutput, [this] { renderer_.Bell(); }) {
    ReadTerminalSize();
    device_->SetTrace(trace_.get());
    device_->Attach(com1_);
  }
  ScreenModel& Screen() override { return screen_; }
  void SetEvents(PcEvents* events) override { events_ = events; }
  void NoteAfterScreen(std::string line) override { notes_.Add(std::move(line)); }
  bool Tracing() override { return trace_ != nullptr; }
  void Trace(std::string_view text) override {
    if (trace_) trace_->Write(text);
  }
  std::string PortName() override { return port_; }
  void ShowInTitle(TitleWord word, bool shown) override { title_.Show(word, shown); }
  std::string OthersOnThePort() override { return HoldersNote(port_, PortHoldersOf(port_)); }
  uint32_t Ticks() override { return TicksAt(Clock::now()); }
  static uint32_t TicksAt(Clock::time_point at) {
    const auto since = at.time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  bool KeyPressed() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    EndIfAsked();
    return keyboard_.KeyWaiting();
  }

  uint8_t ReadKey() override {
    FlushScreen();
    Wait(std::chrono::nanoseconds::zero());
    for (;;) {
      EndIfAsked();
      if (keyboard_.KeyWaiting()) return keyboard_.Read();
      // A keyboard whose input has ended has no key to give: the run's end,
      // already asked for, stands.
      if (!keyboard_.Open()) throw *end_;
      Wait(std::nullopt);
    }
  }

  void Sound(uint16_t hertz) override { speaker_.On(hertz); }
  void NoSound() override { speaker_.Off(); }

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

  TimeReading GetTime() override { return ReadingAt(RealtimeNs()); }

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
  LineView Line() override { return device_->Line().View(Clock::now(), TicksAt); }
  void SendAtOnce(const uint8_t* bytes, size_t size) override { device_->SendAtOnce(bytes, size); }
  void BoundaryFound() override { device_->Line().BoundaryFound(); }
  void LookForTheBoundaryAtOnce() override { device_->Line().BoundarySearchDueAt(Clock::now()); }
  bool AwaitLineDrained() override { return device_->AwaitDrained(); }

  // Only the line is watched meanwhile: what it finds is reported at the
  // next wait point.
  void HoldLine(uint16_t milliseconds) override {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    device_->Watch();
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline || !device_->Line().Up()) return;
      const timespec limit = Timespec(deadline - now);
      pollfd gone{device_->EventFd(), POLLIN, 0};
      ppoll(&gone, 1, &limit, nullptr);
      device_->Watch();
    }
  }

  // Only the line is looked after meanwhile: keys and signals wait for the
  // next wait point.
  bool AwaitLine(uint16_t milliseconds) override {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const Clock::duration step = device_->Line().Timing().look_step;
    ServeLine();
    while (!(device_->Line().Up() && line_shown_up_) && Clock::now() < deadline) {
      const timespec limit = Timespec(std::min(deadline, Clock::now() + step) - Clock::now());
      pollfd gone{device_->EventFd(), POLLIN, 0};
      ppoll(&gone, 1, &limit, nullptr);
      ServeLine();
    }
    return device_->Line().Up();
  }

  // Brings the terminal up to date (what is pending gets kOutputGrace),
  // restores it as it was found and releases the serial device. A terminal
  // given back to the shell is the shell's: it is left alone.
  ~TerminalPc() override {
    NoSound();
    const Clock::time_point deadline = Clock::now() + kOutputGrace;
    const bool given_back = !terminal_.Taken();
    // A run refused at start (the port's settings) has shown nothing, and
    // draws nothing now.
    std::string last;
    if (terminal_.Showing()) {
      last = renderer_.UpdatePlacingCursor(screen_);
      // The PC's prompt came on a line of its own: after Ctrl-C's message,
      // a new line.
      if (screen_.CursorColumn() != 1) last += kNewLine;
      last += title_.Back();
    }
    terminal_.GiveBack(last, deadline);
    device_->Close();
    signal_fd_.Reset();
    if (trace_) {
      // What is still queued for the trace gets a second at most; lost
      // lines, or a writer still busy, are told of after the screen.
      const std::string told = trace_->FinishAndTell(kTraceFinishMs);
      if (!told.empty()) notes_.Add("skeldavo: " + told);
    }
    notes_.Write(deadline, !given_back);
    // The waited signals stay blocked: one that came during the shutdown
    // must not turn the exit status asked for into death by signal.
  }

 private:
  // The palette's bytes where it is set: only where the last resort can
  // give it back too.
  static PaletteBytes PaletteFor(const TerminalEnvironment& environment, const EntryTraits& entry,
                                 ColourMode mode) {
    if (!PaletteWanted(environment, entry, mode)) return {};
    PaletteBytes bytes = VgaPaletteBytes(entry);
    if (!FitsLastResort(bytes.back.size())) return {};
    return bytes;
  }

  // Brings the terminal up to date, unless it has not taken what it was
  // sent before: then only the model is kept until it does.
  void FlushScreen() {
    if (!terminal_.Showing()) return;
    if (!terminal_.Output().Push()) return;
    if (keyboard_.TakeOverflow()) renderer_.Bell();
    // The PC's palette before anything is drawn in it, and again on
    // continuing; the terminal's own goes back with the terminal.
    std::string bytes;
    if (!palette_set_) bytes = palette_.set;
    palette_set_ = true;
    bytes += renderer_.Update(screen_);
    bytes += title_.Update();
    terminal_.Draw(bytes);
  }

  // Ctrl-L: everything drawn anew.
  void Repaint() {
    renderer_.Invalidate();
    FlushScreen();
  }

  void ReadTerminalSize() {
    winsize size{};
    if (ioctl(kOutput, TIOCGWINSZ, &size) == 0) renderer_.SetTerminalSize(size.ws_col, size.ws_row);
  }

  // COM1's line: looked after where the program waits, and a change
  // reported to the shell, which draws it at once. A loss found while
  // sending is reported before any try, so that the shell hears of every
  // loss before the line can be back.
  void ServeLine() {
    ReportLine();
    device_->TendLine();
    ReportLine();
    ReportBoundary();
  }

  void ReportLine() {
    const bool up = device_->Line().Up();
    if (events_ == nullptr || up == line_shown_up_) return;
    line_shown_up_ = up;
    events_->LineChanged(up);
    FlushScreen();
  }

  // An unknown frame boundary is reported when its search is due, once the
  // line's return has been.
  void ReportBoundary() {
    RadioLine& line = device_->Line();
    const std::optional<Clock::time_point> due = line.BoundarySearchDue();
    const Clock::time_point now = Clock::now();
    if (events_ == nullptr || !line_shown_up_ || !due || *due > now) return;
    line.BoundarySearchStarted(now);
    events_->BoundaryUnknown();
    FlushScreen();
    ReportLine();  // lost again meanwhile
  }

  // The first wait point that sees the request to end throws it, once.
  void EndIfAsked() {
    if (!end_ || end_thrown_) return;
    end_thrown_ = true;
    throw *end_;
  }

  // Every way the outside ends the run comes here. The first request is
  // kept; later ones change nothing.
  void AskToEnd(EndReason reason, int signal_number = 0, std::string message = {}) {
    if (!end_) end_ = EndOfRun{reason, signal_number, std::move(message)};
  }

  // Waits until a byte or a signal comes, the terminal takes what waits for
  // it, or `timeout` passes (no limit without one; zero only looks), and
  // deals with what came. A key not yet complete shortens the wait to the
  // moment it is settled.
  void Wait(std::optional<Clock::duration> timeout) {
    ServeLine();
    std::optional<Clock::time_point> until;
    if (timeout) until = Clock::now() + *timeout;
    for (const auto due : {device_->Line().NextTry(), device_->Line().BoundarySearchDue()}) {
      if (due && (!until || *due < *until)) until = due;
    }
    if (const auto settle = keyboard_.SettleAt(); settle && (!until || *settle < *until)) {
      until = settle;
    }
    const timespec limit = until ? Timespec(*until - Clock::now()) : timespec{};
    pollfd fds[4];
    nfds_t count = 0;
    fds[count++] = {signal_fd_.Get(), POLLIN, 0};
    // Readable when the receive thread has found the serial device gone.
    fds[count++] = {device_->EventFd(), POLLIN, 0};
    const nfds_t input = keyboard_.Open() ? count++ : 0;
    if (input != 0) fds[input] = {keyboard_.Descriptor(), POLLIN, 0};
    const nfds_t output = terminal_.Showing() && !terminal_.Output().Idle() ? count++ : 0;
    if (output != 0) fds[output] = {terminal_.Output().Descriptor(), POLLOUT, 0};

    const int ready = ppoll(fds, count, until ? &limit : nullptr, nullptr);
    ServeLine();
    if (ready <= 0) {
      keyboard_.SettleExpired();
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) TakeSignals();
    keyboard_.SettleExpired();
    if (input != 0 && fds[input].revents != 0 && keyboard_.Open()) TakeInput();
    // The terminal takes bytes again: what it missed follows at once.
    if (output != 0 && fds[output].revents != 0) FlushScreen();
  }

  void TakeSignals() {
    signalfd_siginfo info{};
    bool repaint = false;
    bool resume = false;
    int stop = 0;
    while (read(signal_fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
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
            // The terminal hung up: nothing is shown any more, but the
            // shutdown still talks to the radio.
            terminal_.HangUp();
            AskToEnd(EndReason::kHangUp, SIGHUP);
          } else {
            AskToEnd(EndReason::kSignal, number, SignalName(number));
          }
          break;
        case Handling::kNone:
        case Handling::kInHandler:
          break;
      }
    }
    // A program about to end does not stop first.
    if (stop != 0 && !end_) {
      job_control_.Stop(stop);
    } else if (resume) {
      job_control_.Resume();
    }
    if (repaint) {
      ReadTerminalSize();
      renderer_.Invalidate();
      FlushScreen();
    }
  }

  // JobControl::Client
  std::string Suspending() override {
    return events_ != nullptr ? events_->Suspending() : std::string();
  }
  // The unkeyed transmitter shows before the terminal goes, after whatever
  // the terminal has not taken yet.
  std::string LastScreen() override {
    std::string last = renderer_.Update(screen_);
    last += renderer_.Park();  // after the update: it forgets what the terminal shows
    last += title_.Back();
    palette_set_ = false;  // given back with the terminal
    return last;
  }
  // Its size may have changed meanwhile, and the line may be back.
  void Resumed() override {
    ReadTerminalSize();
    renderer_.Invalidate();
    FlushScreen();
    ServeLine();
  }

  void TakeInput() {
    switch (keyboard_.TakeInput()) {
      case TerminalKeyboard::Outcome::kNone:
        break;
      case TerminalKeyboard::Outcome::kSuspend:
        // As SIGTSTP does; a program about to end does not stop first.
        if (!end_) job_control_.Stop(SIGTSTP);
        break;
      case TerminalKeyboard::Outcome::kEnded:
        AskToEnd(EndReason::kEndOfInput);
        break;
      case TerminalKeyboard::Outcome::kGone:
        AskToEnd(EndReason::kHangUp);
        break;
      case TerminalKeyboard::Outcome::kReadInBackground:
        // Stopped as job control would have.
        job_control_.Stop(SIGTTIN);
        break;
    }
  }

  const std::string port_;
  std::unique_ptr<TraceFile> trace_;  // null: no trace
  const TerminalEntry entry_;  // the keys are the keyboard's decoder's
  const TerminalEnvironment environment_;
  TitleKeeper title_;
  const ColourMode colour_mode_;
  const PaletteBytes palette_;  // empty where the terminal's palette is left alone
  bool palette_set_ = false;
  ScreenModel screen_;
  Renderer renderer_;
  TerminalKeyboard keyboard_;
  UniqueFd signal_fd_;
  std::unique_ptr<SerialDevice> device_;
  Com1Hardware com1_;
  TerminalSession terminal_;
  JobControl job_control_;

  PcEvents* events_ = nullptr;
  EndNotes notes_;
  bool line_shown_up_ = true;       // COM1's line as last reported

  std::optional<EndOfRun> end_;  // the first request to end
  bool end_thrown_ = false;      // by a wait point
  Speaker speaker_;
};

}  // namespace

std::unique_ptr<LinuxPc> LinuxPc::Open(const std::string& port, const Environment& environment,
                                       ColourScheme colours, std::unique_ptr<TraceFile>& trace,
                                       std::string* error) {
  const bool utf8 = LocaleIsUtf8();
  tzset();

  if (std::string refusal = TerminalRefusal(kInput, kOutput); !refusal.empty()) {
    *error = std::move(refusal);
    return nullptr;
  }

  // The signals are blocked before the serial device starts its receive
  // thread, which inherits the mask, so that they reach only the signalfd.
  // Each step is undone if a later one fails.
  const sigset_t waited = WaitedSignals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &waited, &old_mask);
  ScopeGuard signals_back([&] { sigprocmask(SIG_SETMASK, &old_mask, nullptr); });

  UniqueFd signal_fd(signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signal_fd.Valid()) {
    *error = "cannot take signals: " + Reason(errno);
    return nullptr;
  }

  std::unique_ptr<SerialDevice> device = SerialDevice::Open(port, error);
  if (!device) return nullptr;
  // Another program that reads the port takes the radio's answers: said
  // before the screen is taken, and traced.
  if (const std::string others = HoldersNote(port, PortHoldersOf(port)); !others.empty()) {
    std::fprintf(stderr, "skeldavo: %s\n", others.c_str());
    if (trace) trace->Write(others);
  }

  termios found{};
  if (tcgetattr(kInput, &found) != 0) {
    *error = "cannot read the settings of the terminal: " + Reason(errno);
    return nullptr;
  }
  const termios raw = RawMode(found);
  ScopeGuard settings_back([&] { tcsetattr(kInput, TCSANOW, &found); });
  termios took{};
  // tcsetattr() succeeds if any change was made: read back what was.
  if (tcsetattr(kInput, TCSANOW, &raw) != 0 || tcgetattr(kInput, &took) != 0 ||
      (took.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
    *error = "cannot put the terminal in raw mode: " + Reason(errno);
    return nullptr;
  }

  auto pc = std::make_unique<TerminalPc>(utf8, environment, colours, std::move(signal_fd),
                                         std::move(device), found,
                                         std::make_unique<TerminalOutput>(kOutput), port,
                                         std::move(trace));
  InstallLastResort();
  signals_back.Keep();
  settings_back.Keep();
  return pc;
}

}  // namespace platform
