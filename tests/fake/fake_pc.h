// The fake PC for unit tests: an in-memory screen, a scripted keyboard,
// virtual time (a pause advances it; nothing sleeps), a recording speaker and
// a COM1 whose line records what is sent and takes scheduled bytes to receive.
//
// Keys are scripted as the keyboard service gives them. A test that runs the
// whole program ends it by running out of keys: the keyboard then reports
// the end of input, which ends the program as Esc does.
//
// The line to the radio is the PC's own RadioLine (platform/pc/radio_line.h)
// in virtual time: the fake plays only the operating system and the far
// end. The line is either scripted (LoseLine, RestoreLine: gone and opened
// again exactly then), or follows its far end: one that stops reading lets
// the kernel's queue take a few bytes, then refuses writes, until the line
// calls a stall; one that closes hangs the line up; a lost line is back at
// a try once its far end reads again (a new node, for a gone one). At the
// far end a strict radio (testkit/strict_radio.h) reads the bytes that
// reach it, with the virtual time between them as its pauses.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "platform/pc/com1_hardware.h"
#include "platform/pc/pc.h"
#include "platform/pc/radio_line.h"
#include "platform/pc/screen_model.h"
#include "testkit/strict_radio.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

struct Tone {
  uint16_t hertz;
  long started_ms;
  long stopped_ms;  // -1 while sounding
};

// One code handed over by the keyboard's raw read, and how the system stood
// when it asked for it.
struct KeyRead {
  uint8_t code;
  long at_ms;
  int cursor_column;
  int cursor_row;
  uint16_t cursor_shape;
};

// Key scripts for PressKeys: a string of GetKey codes, so that
// keys::kF2 + "146.52" + keys::kEnter is F2, the characters, then Enter.
namespace keys {
inline std::string Code(uint8_t code) { return std::string(1, static_cast<char>(code)); }
inline const std::string kCtrlA = Code(console::kKeyCtrlA);
inline const std::string kCtrlC = Code(console::kKeyCtrlC);
inline const std::string kCtrlY = Code(console::kKeyCtrlY);
inline const std::string kBackspace = Code(console::kKeyBackspace);
inline const std::string kEnter = Code(console::kKeyEnter);
inline const std::string kEsc = Code(console::kKeyEsc);
inline const std::string kF1 = Code(console::kKeyF1);
inline const std::string kF2 = Code(console::kKeyF2);
inline const std::string kF3 = Code(console::kKeyF3);
inline const std::string kF4 = Code(console::kKeyF4);
inline const std::string kF5 = Code(console::kKeyF5);
inline const std::string kF6 = Code(console::kKeyF6);
inline const std::string kF7 = Code(console::kKeyF7);
inline const std::string kF8 = Code(console::kKeyF8);
inline const std::string kF9 = Code(console::kKeyF9);
inline const std::string kF10 = Code(console::kKeyF10);
inline const std::string kHome = Code(console::kKeyHome);
inline const std::string kUp = Code(console::kKeyUp);
inline const std::string kLeft = Code(console::kKeyLeft);
inline const std::string kRight = Code(console::kKeyRight);
inline const std::string kEnd = Code(console::kKeyEnd);
inline const std::string kDown = Code(console::kKeyDown);
inline const std::string kIns = Code(console::kKeyIns);
inline const std::string kDel = Code(console::kKeyDel);
}  // namespace keys

class FakePc : public platform::Pc, private platform::SerialLine {
 public:
  // The line keeps `timing` (the PC's own by default).
  explicit FakePc(const platform::LineTiming& timing = {});
  ~FakePc() override;

  // --- Keyboard script -------------------------------------------------
  // A key as GetKey codes it: codes of 128 and more are extended keys
  // (0, then code - 128), all others character keys.
  FakePc& Press(uint8_t key_code, long at_ms = -1);
  FakePc& Type(const std::string& characters, long at_ms = -1);
  // Raw bytes as the keyboard service would give them (0 then a scan code).
  FakePc& RawKeys(const Bytes& bytes, long at_ms = -1);
  // Each character of `codes` pressed as a GetKey code (see keys above).
  FakePc& PressKeys(std::string_view codes, long at_ms = -1);
  // The keyboard reports the end of input once this time has come and no
  // key is left; by default as soon as the script runs out.
  FakePc& EndInputAt(long at_ms) {
    end_of_input_ms_ = at_ms;
    return *this;
  }

  // Every raw read, in order.
  const std::vector<KeyRead>& KeyReads() const { return key_reads_; }
  // Called as each raw read hands its code over: the screen is then what the
  // system showed while it waited for that key.
  FakePc& WhenKeyRead(std::function<void(uint8_t code)> watcher) {
    key_watcher_ = std::move(watcher);
    return *this;
  }
  // The screen as it stood when the keyboard reported the end of input
  // (before the shutdown cleared it); empty until then.
  const std::optional<platform::ScreenModel>& ScreenAtEndOfInput() const {
    return screen_at_end_of_input_;
  }

  // --- Host events ------------------------------------------------------
  // Reported to the system at the first wait point at or after `at_ms`
  // (a key test or read, or a pause that reaches it), as the PC would.
  // Only events of the line (`of_the_line`) happen inside AwaitLine.
  using HostEvent = std::function<void(platform::PcEvents& events)>;
  FakePc& AtWait(long at_ms, HostEvent event, bool of_the_line = false);
  // The line to the radio is lost (gone), or back up (opened again), at the
  // first wait point at or after `at_ms`, and the PC reports it there. While
  // it is lost every byte sent is dropped (Dropped()) and nothing is
  // received; it stays lost until RestoreLine.
  FakePc& LoseLine(long at_ms);
  FakePc& RestoreLine(long at_ms);
  bool LineUp() const { return line_.Up(); }
  platform::RadioLine& TheLine() { return line_; }
  // Whether the line shows its queue, as a UART does (the default), or not,
  // as a pseudo-terminal.
  void SetShowsDelivery(bool shows) { line_.SetQueueVisible(shows); }
  // Bytes handed to the UART while the line was lost.
  const Bytes& Dropped() const { return dropped_; }

  // The far end, at once (call from a host event to have it at a time).
  // Stops reading: the kernel's queue takes `room` more bytes.
  void FarEndStops(size_t room);
  // Takes `bytes` more, then stops with no room: the next frame is cut.
  void FarEndCutsAFrame(size_t bytes);
  // Closes: the line hangs up.
  void FarEndCloses();
  // Reads again, or, closed, a new node appears: what is queued goes on,
  // and a lost line is back at its next try.
  void FarEndBack();
  // Bytes that reached the far end, in order.
  const Bytes& Reached() const { return reached_; }
  // Bytes written and waiting in the kernel's queue.
  size_t Queued() const { return queue_.size(); }
  // Inside AwaitLine, AwaitLineDrained or HoldLine: only the line's own
  // events happen meanwhile, and a hold reports nothing.
  bool AwaitingLine() const { return awaiting_line_ || holding_; }
  // When the refused writes of each stall began, in order.
  const std::vector<long>& Stalls() const { return stalls_; }
  // How long the program has spent in AwaitLine, in AwaitLineDrained and in
  // HoldLine, all told.
  long AwaitedLineMs() const { return awaited_line_ms_; }
  long AwaitedDrainMs() const { return awaited_drain_ms_; }
  long HeldMs() const { return held_ms_; }
  // Whether the PC has reported the line up (it does so at a wait point).
  bool LineShownUp() const { return line_shown_up_; }

  // --- Signals -----------------------------------------------------------
  // A request from outside to end (SIGTERM...), thrown at the next wait
  // point; only the first one counts.
  void AskToEnd(platform::EndOfRun end);
  // A stop by job control and the continue: Suspending() is reported, its
  // line kept for standard error, and the continued program tries a lost
  // line at once.
  void SuspendAndContinue();
  const std::vector<std::string>& StopNotes() const { return stop_notes_; }
  // A fault signal: what the handler writes without waiting (the last
  // words, where the line takes them), then death: throws Death.
  struct Death {};
  [[noreturn]] void DieOfAFault();
  // What the handler had to write, and whether all of it was written.
  const Bytes& FaultWords() const { return fault_words_; }
  bool FaultWordsWrittenWhole() const { return fault_written_whole_; }

  // Called at the start of every wait point (a key test or read, a pause),
  // before anything due there happens.
  FakePc& BeforeEachWait(std::function<void()> hook) {
    wait_hook_ = std::move(hook);
    return *this;
  }
  // Each change of the line as it was reported, with the number of bytes
  // sent (Sent()) up to then.
  struct LineChange {
    bool up;
    long at_ms;
    size_t sent;
    size_t radio_frames;  // the frames the radio had read by then
  };
  const std::vector<LineChange>& LineChanges() const { return line_changes_; }

  // --- Radio side ------------------------------------------------------
  // Bytes arriving on the line at a virtual time (now when omitted).
  FakePc& Receive(const Bytes& bytes, long at_ms = -1);
  // The radio at the far end reads frames as `model` says (a strict radio
  // that keeps a part frame, by default).
  FakePc& SetRadio(const testkit::RadioModel& model);
  const testkit::StrictRadio& Radio() const { return radio_; }
  // What the radio carried out: every frame it read but the polls and CAT
  // on (which a frame read out of place is), from its `from`-th frame on.
  std::vector<Bytes> RadioCommands(size_t from = 0) const { return radio_.CommandsSince(from); }
  // The same since the line last came back.
  std::vector<Bytes> RadioCommandsSinceBack() const;
  // The next time the line is back (each time, with `every`), the radio
  // holds `part` of a frame that the loss cut, whatever reached it, read
  // just then.
  void RadioHoldsOnReturn(const Bytes& part, bool every = false) {
    hold_on_return_ = part;
    hold_on_every_return_ = every;
  }
  // When the radio read each of its frames (Radio().Frames()).
  const std::vector<long>& RadioFrameTimes() const { return radio_frame_times_; }
  // Each time the system found the radio's frame boundary: when, and the
  // bytes written by then.
  struct BoundaryMark {
    long at_ms;
    size_t sent;
  };
  const std::vector<BoundaryMark>& BoundariesFound() const { return boundaries_found_; }
  // Called with each frame the radio reads; for a poll read whole (by a
  // radio whose answers reach the computer) the bytes it returns arrive
  // `reply_delay_ms` later, or after the delay `reply_delay` draws for it.
  // What it returns for any other frame is dropped.
  using Responder = std::function<Bytes(const Bytes& frame)>;
  FakePc& Respond(Responder responder, long reply_delay_ms = 30);
  FakePc& Respond(Responder responder, std::function<long()> reply_delay);
  // Every byte handed to the UART's data register, in order.
  const Bytes& Sent() const { return sent_; }
  std::vector<Bytes> SentFrames() const;
  // The frames sent other than the status polls' requests (Read squelch
  // 00 00 00 00 E7, Read S-meter 00 00 00 00 F7).
  std::vector<Bytes> CommandFrames() const;
  // The screen as each Read squelch request went out: [0] after start-up
  // and the first pass's clock, [n] after the n-th key's command and the
  // next pass's clock (one key per pass).
  const std::vector<platform::ScreenModel>& ScreensAtSquelchPolls() const {
    return screens_at_squelch_polls_;
  }
  void ClearSent() { sent_.clear(); }
  // Bytes that arrived while reception was off, waiting on the line.
  size_t WaitingOnLine() const { return line_queue_.size(); }
  // Line-status reads that must report the transmitter busy first.
  void HoldTransmitter(int reads) { busy_reads_ = reads; }
  int TransmitterPolls() const { return transmitter_polls_; }
  uint8_t LastSetup() const { return last_setup_; }
  // The port takes no set-up as asked: `problem` says what it took.
  void RefuseSetup(std::string problem) { setup_problem_ = std::move(problem); }
  int SetupCalls() const { return setup_calls_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  platform::Com1Hardware& Com1() { return com1_; }

  // --- Clock -----------------------------------------------------------
  long NowMs() const { return now_ms_; }
  // The wall clock at virtual time 0 (seconds since the epoch, UTC) and the
  // time zone's offset from UTC in minutes.
  void SetClock(long long epoch_seconds, int zone_offset_minutes);
  // Local time at virtual time 0, in a zone `offset` minutes ahead of UTC.
  void SetLocalTime(int hour, int minute, int second, int zone_offset_minutes);

  // --- Speaker ---------------------------------------------------------
  const std::vector<Tone>& Tones() const { return tones_; }

  platform::ScreenModel& Screen() override { return screen_; }
  void SetEvents(platform::PcEvents* events) override { events_ = events; }
  // What the system asked to be told; null before start-up.
  platform::PcEvents* Events() const { return events_; }
  void NoteAfterScreen(std::string line) override { notes_.push_back(std::move(line)); }
  const std::vector<std::string>& NotesAfterScreen() const { return notes_; }
  // The same without the note of a radio that never answered a poll, for
  // tests whose radio is silent and which look at the rest.
  std::vector<std::string> NotesBesidesSilentRadio() const {
    std::vector<std::string> rest;
    for (const std::string& note : notes_) {
      if (!note.starts_with("skeldavo: the radio on ")) rest.push_back(note);
    }
    return rest;
  }
  // A trace is written only when the test asks for one: each line with the
  // virtual time in front ("1600 ms  ...").
  void StartTrace() { tracing_ = true; }
  bool Tracing() override { return tracing_; }
  void Trace(std::string_view text) override {
    if (tracing_) trace_.push_back(std::to_string(now_ms_) + " ms  " + std::string(text));
  }
  const std::vector<std::string>& TraceLines() const { return trace_; }
  std::string PortName() override { return "/dev/ttyS0"; }
  void ShowInTitle(platform::TitleWord word, bool shown) override {
    (word == platform::TitleWord::kTransmitting ? title_tx_ : title_lost_) = shown;
  }
  // Who else holds the port, as the PC would say it.
  void SetOthersOnThePort(std::string note) { others_on_the_port_ = std::move(note); }
  std::string OthersOnThePort() override { return others_on_the_port_; }
  // What the system last told the title: TX, LOST.
  bool TitleShowsTx() const { return title_tx_; }
  bool TitleShowsLost() const { return title_lost_; }
  // Row text from `column`, `width` characters.
  std::string Row(int row, int column = 1, int width = platform::kScreenColumns) const {
    return screen_.RowText(row, column, width);
  }

  // --- platform::Pc ----------------------------------------------------
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  void Sound(uint16_t hertz) override;
  void NoSound() override;
  void Delay(uint16_t milliseconds) override;
  platform::TimeReading GetTime() override;
  uint32_t Ticks() override { return static_cast<uint32_t>(now_ms_); }
  uint8_t InPort(uint16_t port) override { return com1_.In(port); }
  void OutPort(uint16_t port, uint8_t value) override { com1_.Out(port, value); }
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override { interrupts_enabled_ = true; }
  platform::InterruptHandler GetInterruptVector(uint8_t vector) override {
    return com1_.GetInterruptVector(vector);
  }
  void SetInterruptVector(uint8_t vector, platform::InterruptHandler handler) override {
    com1_.SetInterruptVector(vector, handler);
  }
  uint16_t InitSerialPort(uint8_t port, uint8_t setup) override {
    return com1_.InitSerialPort(port, setup);
  }
  platform::LineView Line() override;
  void SendAtOnce(const uint8_t* bytes, size_t size) override;
  void BoundaryFound() override {
    line_.BoundaryFound();
    boundaries_found_.push_back({now_ms_, sent_.size()});
  }
  void LookForTheBoundaryAtOnce() override { line_.BoundarySearchDueAt(Now()); }
  void HoldLine(uint16_t milliseconds) override;
  bool AwaitLine(uint16_t milliseconds) override;
  // Up to the line's drain limit of virtual time; only the line's own events
  // happen meanwhile, as in AwaitLine.
  bool AwaitLineDrained() override;

 private:
  struct KeyEvent {
    long at_ms;
    uint8_t code;
  };

  // platform::SerialLine
  bool ReadyToSend() override;
  void Send(uint8_t byte) override;
  void SetModemLines(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  std::string InitSerialPort(uint8_t setup) override {
    last_setup_ = setup;
    ++setup_calls_;
    return setup_problem_;
  }
  void ReceptionChanged(bool enabled) override;

  long KeyTime(long at_ms) const;
  void AdvanceTo(long ms);
  void ReportEventsDue();
  void DeliverArrivals();
  [[noreturn]] void EndInput();
  void WaitPoint();
  void EndIfAsked();

  // The far end's model.
  enum class FarEnd : uint8_t { kReading, kStopped, kClosed };
  bool FarEndRefuses() const;
  platform::LineTime Now() const { return platform::LineTime{} + std::chrono::milliseconds(now_ms_); }
  void Write(uint8_t byte);
  void Reach(uint8_t byte);
  // Moves the line and plays the operating system's part of the actions.
  void Move(platform::LineEvent event);
  void Carry(platform::LineState from, const platform::LineActions& actions);
  void TryLine();
  void LookAtQueue() { line_.QueueSeen(queue_.size(), Now()); }
  void ReportLine();
  void ReportBoundary();
  long NextLineTime() const;
  long NextHostEvent() const;
  long ReplyDelay() const { return reply_delay_ ? reply_delay_() : reply_delay_ms_; }

  platform::ScreenModel screen_;
  platform::Com1Hardware com1_{*this};
  platform::PcEvents* events_ = nullptr;
  struct ScheduledEvent {
    HostEvent event;
    bool of_the_line;
  };
  std::multimap<long, ScheduledEvent> host_events_;
  std::vector<std::string> notes_;
  bool tracing_ = false;
  std::vector<std::string> trace_;
  std::string others_on_the_port_;
  bool title_tx_ = false;
  bool title_lost_ = false;
  std::deque<KeyEvent> keys_;
  long end_of_input_ms_ = -1;
  long now_ms_ = 0;
  std::multimap<long, uint8_t> arrivals_;  // scheduled received bytes
  std::deque<uint8_t> line_queue_;         // arrived, reception off
  Responder responder_;
  long reply_delay_ms_ = 30;
  Bytes sent_;
  Bytes dropped_;
  platform::RadioLine line_;
  bool scripted_gone_ = false;  // LoseLine: gone until RestoreLine
  bool receiving_ = true;
  bool line_shown_up_ = true;
  std::vector<LineChange> line_changes_;
  FarEnd far_end_ = FarEnd::kReading;
  size_t room_ = 0;       // what the kernel's queue takes while the far end stops
  size_t take_left_ = 0;  // bytes the far end still takes before it stops
  std::deque<uint8_t> queue_;
  Bytes reached_;
  long last_reach_ms_ = 0;
  testkit::StrictRadio radio_;
  std::optional<Bytes> hold_on_return_;
  bool hold_on_every_return_ = false;
  std::vector<long> radio_frame_times_;
  std::vector<BoundaryMark> boundaries_found_;
  std::function<long()> reply_delay_;
  bool awaiting_line_ = false;
  bool holding_ = false;
  long awaited_line_ms_ = 0;
  long awaited_drain_ms_ = 0;
  long held_ms_ = 0;
  std::vector<long> stalls_;
  std::optional<platform::EndOfRun> end_asked_;
  bool end_told_ = false;
  std::vector<std::string> stop_notes_;
  Bytes fault_words_;
  bool fault_written_whole_ = false;
  std::function<void()> wait_hook_;
  std::string setup_problem_;
  int busy_reads_ = 0;
  int transmitter_polls_ = 0;
  uint8_t last_setup_ = 0;
  int setup_calls_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  bool interrupts_enabled_ = true;
  long long epoch_seconds_ = 0;
  int zone_offset_minutes_ = 0;
  std::vector<Tone> tones_;
  std::vector<KeyRead> key_reads_;
  std::function<void(uint8_t)> key_watcher_;
  std::optional<platform::ScreenModel> screen_at_end_of_input_;
  std::vector<platform::ScreenModel> screens_at_squelch_polls_;
};

// A radio that answers every poll it reads whole, as a quiet band does:
// squelch closed, S0. For FakePc::Respond.
inline Bytes QuietBand(const Bytes& frame) {
  return frame.back() == testkit::kOpReadSquelch ? Bytes{0x00} : Bytes{48};
}

// Runs the whole program on `pc` (installed as the PC for the call) and
// returns its exit status.
int RunProgram(FakePc& pc);

}  // namespace fake
