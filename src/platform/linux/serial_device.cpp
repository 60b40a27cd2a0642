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
#include "platform/linux/helper_thread.h"
#include "platform/linux/last_words_writer.h"
#include "platform/linux/reason.h"
#include "platform/linux/serial_wire.h"
#include "platform/linux/tty_node.h"

namespace platform {

namespace {

using Clock = LineClock;

// Whether the device shows its output queue: a pseudo-terminal's always
// reads empty, however much its far end has left unread.
bool ShowsItsQueue(int fd) {
  struct stat node {};
  int queued = 0;
  return fstat(fd, &node) == 0 && !IsPseudoTerminal(node) && ioctl(fd, TIOCOUTQ, &queued) == 0;
}

class TtyDevice final : public SerialDevice {
 public:
  TtyDevice(std::string path, int fd, int wake_fd, int event_fd, const termios& original,
            const LineTiming& timing)
      : path_(std::move(path)),
        fd_(fd),
        wake_fd_(wake_fd),
        event_fd_(event_fd),
        original_(original),
        link_(LinkAt(path_)),
        line_(timing) {
    line_.SetByteTime(ByteTime(original));
    AdoptQueue();
    last_words::SetLine(&line_);
    last_words::SetDevice(fd_);
  }
  ~TtyDevice() override {
    Close();
    last_words::SetLine(nullptr);
  }

  // SerialLine
  bool ReadyToSend() override;
  void Send(uint8_t byte) override;
  void SendAtOnce(const uint8_t* bytes, size_t size) override;
  void SetModemLines(bool dtr, bool rts) override;
  std::string InitSerialPort(uint8_t setup) override;
  void ReceptionChanged(bool enabled) override {
    (void)enabled;
    Wake();
  }

  // SerialDevice
  void Attach(Com1Hardware& hardware) override;
  void Close() override;
  RadioLine& Line() override { return line_; }
  void Watch() override;
  void TendLine() override;
  bool AwaitDrained() override;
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
  void AdoptQueue() {
    line_.SetQueueVisible(ShowsItsQueue(fd_));
    tells_empty_ = TransmitterEmpty(fd_).has_value();
  }

  // Moves the line as its table says and carries out the actions. `why`:
  // what the trace says of a device that has gone.
  void Move(LineEvent event, std::string_view why = {});
  void Carry(const LineActions& actions, LineState from, std::string_view why);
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
  std::optional<Link> link_;      // the path as a link, when it was last opened
  std::optional<uint8_t> setup_;  // what a reopened device is set up with
  std::optional<std::pair<bool, bool>> modem_lines_;  // DTR, RTS
  bool tells_empty_ = false;      // TIOCSERGETLSR works on the device
  RadioLine line_;
};

bool TtyDevice::ReadyToSend() {
  TakeHangUp();
  // A lost line takes every byte and drops it.
  if (!line_.Up()) return true;
  pollfd line{fd_, POLLOUT, 0};
  int ready = poll(&line, 1, 0);
  if (ready == 0) ready = poll(&line, 1, Milliseconds(line_.Timing().transmitter_wait));
  if (ready < 0) return false;  // interrupted: the caller asks again
  if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Move(LineEvent::kHungUp, "it hung up");
    return true;
  }
  if ((line.revents & POLLOUT) != 0) return true;
  Refused();
  return !line_.Up();
}

void TtyDevice::Send(uint8_t byte) { SendAtOnce(&byte, 1); }

void TtyDevice::SendAtOnce(const uint8_t* bytes, size_t size) {
  TakeHangUp();
  size_t done = 0;
  while (done < size && line_.Up()) {
    const ssize_t written = write(fd_, bytes + done, size - done);
    if (written > 0) {
      line_.Took(static_cast<size_t>(written), Clock::now());
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // It said it would take the bytes and did not: wait as for a busy line.
      Refused();
      if (!line_.Up()) return;
      pollfd line{fd_, POLLOUT, 0};
      poll(&line, 1, Milliseconds(line_.Timing().transmitter_wait));
      continue;
    }
    // EIO after a hang-up, ENODEV, ENXIO: the bytes are lost
    Move(LineEvent::kHungUp, "writing to it failed: " + Reason(errno));
    return;
  }
}

void TtyDevice::SetModemLines(bool dtr, bool rts) {
  modem_lines_ = {dtr, rts};
  TakeHangUp();
  if (fd_ < 0 || line_.State() == LineState::kClosed) return;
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
  // Gone: a reopened device is set up with it.
  if (fd_ < 0 || line_.State() == LineState::kClosed) return {};
  termios took{};
  std::string problem = ApplySetup(fd_, path_, original_, setup, &took);
  line_.SetByteTime(ByteTime(took));
  Note("port " + Printable(path_) + " set up: " + LineText(took) + " (read back)" +
       (problem.empty() ? "" : "; " + problem));
  return problem;
}

void TtyDevice::Attach(Com1Hardware& hardware) {
  if (line_.State() == LineState::kClosed || hardware_ != nullptr) return;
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
  const LineState from = line_.State();
  Carry(line_.Move(event, Clock::now()), from, why);
}

void TtyDevice::Carry(const LineActions& actions, LineState from, std::string_view why) {
  for (LineAction action : actions) {
    switch (action) {
      case LineAction::kNoteStalled:
        Note("line lost: " + Printable(path_) + " has taken nothing for " +
             std::to_string(Milliseconds(line_.Timing().stall) / 1000) +
             " s (stalled); what waited to be sent is discarded, and what was handed to it in "
             "that time may never arrive");
        break;
      case LineAction::kNoteGone:
        NoteGone(why);
        break;
      case LineAction::kStopReceiving:
        receiving_ = false;
        break;
      case LineAction::kDiscardOutput:
        tcflush(fd_, TCOFLUSH);
        break;
      case LineAction::kLetLastBytesLeave:
        LetTheLastBytesLeave(fd_, line_);
        break;
      case LineAction::kStopReceiver: {
        StopReceiver();
        // The receive thread has ended: what it told is taken in.
        uint64_t events;
        (void)!read(event_fd_, &events, sizeof events);
        hung_up_ = false;
        break;
      }
      case LineAction::kRestoreSettings:
        SetAttributes(fd_, original_);
        break;
      case LineAction::kReleaseDevice:
        last_words::SetDevice(-1);
        Release(fd_);
        fd_ = -1;
        break;
      case LineAction::kDiscardInput:
        tcflush(fd_, TCIFLUSH);
        break;
      case LineAction::kAdoptDevice:
        AdoptQueue();
        last_words::SetDevice(fd_);
        break;
      case LineAction::kStartReceiving:
        receiving_ = true;
        break;
      case LineAction::kStartReceiver:
        if (hardware_ != nullptr) StartReceiver();
        break;
      case LineAction::kNoteBack:
        Note("line back: " + Printable(path_) +
             (from == LineState::kStalled
                  ? " takes bytes again"
                  : " opened again" + (link_ ? " (" + link_->target + ")" : std::string())));
        break;
    }
  }
}

void TtyDevice::NoteGone(std::string_view why) {
  Note("line lost: " + Printable(path_) + " has gone (" + std::string(why) +
       "); it is tried again about once a second");
}

void TtyDevice::Refused() {
  const LineState from = line_.State();
  Carry(line_.Refused(Clock::now()), from, {});
}

void TtyDevice::Watch() {
  TakeHangUp();
  // Nothing outstanding: the idle pass makes no call to the driver.
  if (!line_.Up() || !line_.QueueVisible() || !line_.AwaitsSighting()) return;
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
    line_.SetQueueVisible(false);  // the queue cannot be seen after all
    return;
  }
  const Clock::time_point now = Clock::now();
  line_.QueueSeen(static_cast<size_t>(queued), now);
  if (queued == 0 && tells_empty_ && TransmitterEmpty(fd_).value_or(false)) {
    line_.TransmitterEmpty();
  }
}

void TtyDevice::TendLine() {
  Watch();
  const Clock::time_point now = Clock::now();
  if (!line_.TryDue(now)) return;
  line_.Tried(now);
  if (line_.State() == LineState::kStalled) {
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
  termios took = found;
  if (setup_ && !ApplySetup(fd, path_, found, *setup_, &took).empty()) {
    // Not a line the radio can be talked to on: try again later.
    SetAttributes(fd, found);
    Release(fd);
    return;
  }
  if (const auto failure = ApplyModemLines(fd)) {
    NoteGone(*failure);
    Release(fd);
    return;
  }
  line_.SetByteTime(ByteTime(took));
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
  auto delivered = [this] { return line_.Delivered(Clock::now()) >= line_.Written(); };
  Watch();
  if (!line_.Up() || !line_.QueueVisible()) return false;
  const Clock::time_point limit = line_.DrainLimit(Clock::now());
  const int step = Milliseconds(line_.Timing().look_step);
  while (line_.Up() && !delivered() && Clock::now() < limit) {
    poll(nullptr, 0, step);
    Watch();
  }
  return line_.Up() && delivered();
}

void TtyDevice::Close() {
  if (line_.State() == LineState::kClosed) return;
  TakeHangUp();
  Move(LineEvent::kClose);
  close(wake_fd_);
  close(event_fd_);
  wake_fd_ = -1;
  event_fd_ = -1;
}

}  // namespace

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string* error,
                                                 const LineTiming& timing) {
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
  return std::make_unique<TtyDevice>(path, fd, wake_fd, event_fd, original, timing);
}

}  // namespace platform
