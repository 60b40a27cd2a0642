#include "platform/linux/serial_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/pc/last_words.h"
#include "platform/pc/printable.h"
#include "platform/linux/reason.h"
#include "platform/linux/helper_thread.h"
#include "platform/linux/line_states.h"
#include "platform/linux/serial_wire.h"
#include "platform/linux/tty_node.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long ReadyToSend() waits for a busy line before it answers "not yet".
constexpr int kTransmitterWaitMs = 10;
// A line whose writes have been refused this long, with no byte taken, has
// stalled.
constexpr auto kStallTime = std::chrono::seconds(2);
// Refusals further apart than this are not one wait: the program did other
// things in between.
constexpr auto kRefusalGap = std::chrono::milliseconds(100);
// How often a lost line is tried again: about once a second, at whichever
// wait point comes first once the interval is over, so that a waiting
// program (its idle passes wait 400 ms at a time) wakes no more often than
// it would anyway; one that waits longer wakes for the try.
constexpr auto kRetryInterval = std::chrono::milliseconds(800);
constexpr auto kRetryLeeway = std::chrono::milliseconds(450);

class TtyDevice final : public SerialDevice {
 public:
  TtyDevice(std::string path, int fd, int wake_fd, int event_fd, const termios& original)
      : path_(std::move(path)),
        fd_(fd),
        wake_fd_(wake_fd),
        event_fd_(event_fd),
        original_(original),
        link_(LinkAt(path_)),
        wire_(ByteTime(original)) {
    last_words::ResetCount();
    last_words::SetDevice(fd_);
  }
  ~TtyDevice() override { Close(); }

  // SerialLine
  bool ReadyToSend() override;
  void Send(uint8_t byte) override;
  void SetModemLines(bool dtr, bool rts) override;
  std::string InitSerialPort(uint8_t setup) override;
  void ReceptionChanged(bool enabled) override {
    (void)enabled;
    Wake();
  }

  // SerialDevice
  void Attach(Com1Hardware& hardware) override;
  void Close() override;
  bool LineUp() const override { return state_ == LineState::kUp && !hung_up_; }
  bool Drained() const override {
    int queued = 0;
    return LineUp() && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0;
  }
  bool AwaitDrained() override;
  std::optional<Clock::time_point> RefusedSince() const override {
    if (closed_) return std::nullopt;
    return stall_watch_.Since();
  }
  void TendLine() override;
  std::optional<Clock::time_point> NextTry() const override {
    if (closed_ || state_ == LineState::kUp) return std::nullopt;
    return next_try_ + kRetryLeeway;
  }
  int EventFd() const override { return event_fd_; }
  void SetTrace(TraceFile* trace) override { trace_ = trace; }

 private:
  void Note(const std::string& text) {
    if (trace_ != nullptr) trace_->Write(text);
  }

  void Receive(int fd);
  void StartReceiver();
  void StopReceiver();
  void Wake();
  void HungUp();

  // Moves the line as the table of line_states.h says. `why`: what the
  // trace says of a device that has gone.
  void Move(LineEvent event, std::string_view why = {});
  void NoteGone(std::string_view why);
  void TakeHangUp() {
    if (hung_up_) Move(LineEvent::kHungUp, "it hung up");
  }
  void Refused();
  void TryAgain();
  void Reopen();
  bool MayReopen() const;
  // Sets the modem lines asked for on `fd`; what failed if the device has
  // gone meanwhile.
  std::optional<std::string> ApplyModemLines(int fd);

  const std::string path_;
  int fd_;       // -1 while the device is gone
  int wake_fd_;  // eventfd: wakes the receive thread (reception switched, a stop asked)
  int event_fd_;  // eventfd: wakes the main line (the receive thread found the device gone)
  termios original_;  // the open device's own settings, put back at the end
  Com1Hardware* hardware_ = nullptr;
  TraceFile* trace_ = nullptr;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_up_{false};   // found by the receive thread
  std::atomic<bool> receiving_{true};  // false while the line is lost: what comes is dropped

  // The rest belongs to the main line.
  LineState state_ = LineState::kUp;
  bool closed_ = false;  // released at the end, for good
  Clock::time_point next_try_;
  std::optional<Link> link_;      // the path as a link, when it was last opened
  std::optional<uint8_t> setup_;  // what a reopened device is set up with
  std::optional<std::pair<bool, bool>> modem_lines_;  // DTR, RTS
  StallWatch stall_watch_{kStallTime, kRefusalGap};
  SerialWire wire_;
};

bool TtyDevice::ReadyToSend() {
  TakeHangUp();
  // A lost line takes every byte and drops it.
  if (closed_ || state_ != LineState::kUp) return true;
  pollfd line{fd_, POLLOUT, 0};
  int ready = poll(&line, 1, 0);
  if (ready == 0) ready = poll(&line, 1, kTransmitterWaitMs);
  if (ready < 0) return false;  // interrupted: the caller asks again
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Move(LineEvent::kHungUp, "it hung up");
    return true;
  }
  if ((line.revents & POLLOUT) != 0) return true;
  Refused();
  return state_ != LineState::kUp;
}

void TtyDevice::Send(uint8_t byte) {
  TakeHangUp();
  if (closed_ || state_ != LineState::kUp) return;
  for (;;) {
    const ssize_t written = write(fd_, &byte, 1);
    if (written == 1) {
      stall_watch_.Taken();
      last_words::CountSent(1);
      wire_.NoteWritten();
      return;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // It said it would take the byte and did not: wait as for a busy line.
      Refused();
      if (state_ != LineState::kUp) return;
      pollfd line{fd_, POLLOUT, 0};
      poll(&line, 1, kTransmitterWaitMs);
      continue;
    }
    // EIO after a hang-up, ENODEV, ENXIO: the byte is lost
    Move(LineEvent::kHungUp, "writing to it failed: " + Reason(errno));
    return;
  }
}

void TtyDevice::SetModemLines(bool dtr, bool rts) {
  modem_lines_ = {dtr, rts};
  TakeHangUp();
  if (closed_ || fd_ < 0) return;
  if (const auto failure = ApplyModemLines(fd_)) Move(LineEvent::kHungUp, *failure);
}

std::optional<std::string> TtyDevice::ApplyModemLines(int fd) {
  if (!modem_lines_) return std::nullopt;
  const auto [dtr, rts] = *modem_lines_;
  const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  for (auto [request, lines] : {std::pair{TIOCMBIS, on}, std::pair{TIOCMBIC, off}}) {
    if (lines == 0) continue;
    // Pseudo-terminals have no modem lines and refuse with ENOTTY (or
    // EINVAL); the radio's interface does without them.
    if (ioctl(fd, request, &lines) != 0 && errno == EIO) {
      return "setting its modem lines failed: " + Reason(errno);
    }
  }
  return std::nullopt;
}

std::string TtyDevice::InitSerialPort(uint8_t setup) {
  setup_ = setup;
  TakeHangUp();
  if (closed_ || fd_ < 0) return {};  // gone: a reopened device is set up with it
  termios took{};
  std::string problem = ApplySetup(fd_, path_, original_, setup, &took);
  wire_.SetByteTime(ByteTime(took));
  Note("port " + Printable(path_) + " set up: " + LineText(took) + " (read back)" +
       (problem.empty() ? "" : "; " + problem));
  return problem;
}

void TtyDevice::Attach(Com1Hardware& hardware) {
  if (closed_ || hardware_ != nullptr) return;
  hardware_ = &hardware;
  if (fd_ >= 0) StartReceiver();
}

void TtyDevice::StartReceiver() {
  receiver_ = StartHelperThread(kReceiveThreadName, [this, fd = fd_] { Receive(fd); });
}

void TtyDevice::StopReceiver() {
  if (!receiver_.joinable()) return;
  stop_ = true;
  Wake();
  receiver_.join();
  stop_ = false;
}

// The receive thread. It reads the device only while the hardware would hand
// bytes on, so that bytes wait in the kernel's buffer while reception is off,
// and it sleeps in poll() whenever it has nothing to do. It ends when it is
// asked to or when the device hangs up; the main line then closes it.
void TtyDevice::Receive(int fd) {
  std::array<uint8_t, 256> chunk{};
  size_t held = 0;  // bytes read from the device
  size_t next = 0;  // the first of them not yet handed on
  while (!stop_) {
    const bool enabled = hardware_->ReceptionEnabled();
    if (enabled && next < held) {
      while (next < held && hardware_->Deliver(chunk[next])) ++next;
      continue;
    }
    const bool want_bytes = enabled && next == held;
    // With no events asked, poll() still reports a hang-up on the device.
    std::array<pollfd, 2> fds = {pollfd{wake_fd_, POLLIN, 0},
                                 pollfd{fd, static_cast<short>(want_bytes ? POLLIN : 0), 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return HungUp();
    }
    if ((fds[0].revents & POLLIN) != 0) {
      // Reception may have been switched off while we waited: look again
      // before reading.
      uint64_t wakes;
      (void)!read(wake_fd_, &wakes, sizeof wakes);
      continue;
    }
    if (want_bytes && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Bytes that came before a hang-up are read first; then read()
      // gives 0 (a pseudo-terminal) or EIO (a USB adapter).
      const ssize_t count = read(fd, chunk.data(), chunk.size());
      if (count > 0) {
        held = static_cast<size_t>(count);
        // While the line is lost nothing is received.
        next = receiving_ ? 0 : held;
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        return HungUp();
      }
    } else if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return HungUp();
    }
  }
}

void TtyDevice::HungUp() {
  hung_up_ = true;
  const uint64_t one = 1;
  (void)!write(event_fd_, &one, sizeof one);
}

void TtyDevice::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void TtyDevice::Move(LineEvent event, std::string_view why) {
  if (closed_) return;
  const LineState from = state_;
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  const LineMove move = MoveOf(from, event);
  const LineState next = move.next;
  const uint16_t actions = move.actions;
  auto doing = [actions](LineAction action) { return (actions & action) != 0; };
  if (doing(kNoteStalled)) {
    Note("line lost: " + Printable(path_) +
         " has taken nothing for 2 s (stalled); what waited to be sent is discarded, and what "
         "was handed to it in those 2 s may never arrive");
  }
  if (doing(kNoteGone)) NoteGone(why);
  if (doing(kStopReceiving)) receiving_ = false;
  if (doing(kDiscardOutput)) tcflush(fd_, TCOFLUSH);
  if (doing(kReleaseDevice)) last_words::SetDevice(-1);
  if (doing(kLetLastBytesLeave)) wire_.LetTheLastBytesLeave(fd_);
  if (doing(kReleaseDevice)) {
    StopReceiver();
    // The receive thread has ended: what it told is taken in.
    uint64_t events;
    (void)!read(event_fd_, &events, sizeof events);
    hung_up_ = false;
    if (doing(kRestoreSettings)) SetAttributes(fd_, original_);
    Release(fd_);
    fd_ = -1;
  }
  if (doing(kScheduleTry)) next_try_ = Clock::now() + kRetryInterval;
  if (doing(kDiscardInput)) tcflush(fd_, TCIFLUSH);
  if (doing(kAdoptDevice)) {
    last_words::SetDevice(fd_);
    wire_.Forget();
  }
  if (doing(kNoteBack)) stall_watch_.Over();
  // A line lost from up, not by refusals, has no stall to count from.
  if (from == LineState::kUp && next == LineState::kGone) stall_watch_.Over();
  if (doing(kStartReceiving)) receiving_ = true;
  if (doing(kAdoptDevice) && hardware_ != nullptr) StartReceiver();
  if (doing(kNoteBack)) {
    Note("line back: " + Printable(path_) +
         (from == LineState::kStalled ? " takes bytes again"
                                      : " opened again" + (link_ ? " (" + link_->target + ")" : std::string())));
  }
  state_ = next;
  last_words::SetLineUp(state_ == LineState::kUp);
}

void TtyDevice::NoteGone(std::string_view why) {
  Note("line lost: " + Printable(path_) + " has gone (" + std::string(why) +
       "); it is tried again about once a second");
}

void TtyDevice::Refused() {
  if (stall_watch_.Refused(Clock::now())) Move(LineEvent::kStalled);
}

void TtyDevice::TendLine() {
  if (closed_) return;
  TakeHangUp();
  if (state_ == LineState::kUp || Clock::now() < next_try_) return;
  next_try_ = Clock::now() + kRetryInterval;
  if (state_ == LineState::kStalled) {
    TryAgain();
  } else {
    Reopen();
  }
}

// A stalled line is back once it takes bytes again.
void TtyDevice::TryAgain() {
  pollfd line{fd_, POLLOUT, 0};
  if (poll(&line, 1, 0) < 0) return;
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Move(LineEvent::kHungUp, "it hung up");
  if ((line.revents & POLLOUT) == 0) return;
  Move(LineEvent::kTakesBytes);
}

// A gone line is opened again by its path, which may name another node by
// now (a symbolic link under /dev/serial/by-id follows the adapter), with
// the same hold, settings and modem lines.
void TtyDevice::Reopen() {
  if (!MayReopen()) return;
  const std::optional<Link> link = LinkAt(path_);
  termios found{};
  std::string error;
  const int fd = OpenHeld(path_, &found, &error);
  if (fd < 0) return;
  if (setup_) {
    termios took{};
    if (!ApplySetup(fd, path_, found, *setup_, &took).empty()) {
      // Not a line the radio can be talked to on: try again later.
      SetAttributes(fd, found);
      Release(fd);
      return;
    }
    wire_.SetByteTime(ByteTime(took));
  }
  if (const auto failure = ApplyModemLines(fd)) {
    NoteGone(*failure);
    Release(fd);
    return;
  }
  fd_ = fd;
  original_ = found;
  link_ = link;
  Move(LineEvent::kReopened);
}

// A pseudo-terminal that has gone never comes back: the next one the kernel
// gives its number to belongs to somebody else (a terminal, another
// program's line). Through a symbolic link made anew since (a simulator or a
// serial bridge naming its new line), the line is another one on purpose.
bool TtyDevice::MayReopen() const {
  struct stat node {};
  if (stat(path_.c_str(), &node) != 0) return false;  // nothing there yet
  if (!IsPseudoTerminal(node)) return true;
  const std::optional<Link> link = LinkAt(path_);
  return link && link != link_;
}

// Nothing is written meanwhile, so a line that is up stays up unless it
// hangs up (found by the receive thread).
bool TtyDevice::AwaitDrained() {
  if (closed_ || !LineUp()) return false;
  const Clock::time_point limit = wire_.DrainLimit();
  while (LineUp() && !Drained() && Clock::now() < limit) poll(nullptr, 0, SerialWire::kDrainPollMs);
  return Drained();
}

void TtyDevice::Close() {
  if (closed_) return;
  TakeHangUp();
  Move(LineEvent::kClose);
  closed_ = true;
  close(wake_fd_);
  close(event_fd_);
  wake_fd_ = -1;
  event_fd_ = -1;
}

}  // namespace

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  termios original{};
  const int fd = OpenHeld(path, &original, error);
  if (fd < 0) return nullptr;
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0 || event_fd < 0) {
    *error = "cannot serve " + Printable(path) + ": " + Reason(errno);
    if (wake_fd >= 0) close(wake_fd);
    if (event_fd >= 0) close(event_fd);
    Release(fd);
    return nullptr;
  }
  return std::make_unique<TtyDevice>(path, fd, wake_fd, event_fd, original);
}

}  // namespace platform
