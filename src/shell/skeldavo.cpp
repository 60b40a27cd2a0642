#include "shell/skeldavo.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cat/frames.h"
#include "commands/boundary_search.h"
#include "commands/comm_port.h"
#include "commands/entries.h"
#include "commands/menus.h"
#include "commands/polling.h"
#include "commands/radio_told.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/printable.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"
#include "serial/com1.h"
#include "shell/clock.h"

namespace shell {

// Esc pressed in the main loop.
bool Quit = false;

namespace {

using namespace commands;  // the radio settings and the commands the keys run
using namespace screen;    // the frame and its cells

// COM1 at 4800 baud, no parity, 8 data bits, 2 stop bits: the radio's CAT line.
constexpr uint8_t kCom1 = 0;
constexpr int16_t kCatBaud = 4800;
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kCatDataBits = 8;
constexpr uint8_t kCatStopBits = 2;

constexpr int kHelpColumn = 20;
constexpr int kSplitColumn = 15;
constexpr int kMessageRow = 18;
constexpr uint8_t kHelpBlanking = 20;
constexpr uint8_t kSplitBlanking = 50;

void WriteAt(int column, int row, const texts::Text& text) {
  platform::GotoXY(column, row);
  platform::Write(text.view());
}

// The exit status of a start that the serial port refused.
constexpr int kRefusedStatus = 1;

// How long a way out or a stop waits for a lost line to come back while the
// transmitter may be keyed, and how often the end looks.
constexpr uint16_t kLineWaitMs = 2000;
constexpr uint16_t kLineWaitStepMs = 50;
// A stall is called after 2 s of refused writes. One whose first refused
// write came less than this long before the end was called during the last
// pass or the end itself: it has waited for the line that long already.
constexpr uint32_t kFreshStallMs = 3000;

// Said on standard error when the program ends with the transmitter perhaps
// keyed (its PTT off lost with the line, or still queued when the line's
// drain gave up) or stops with the line lost; the fault handler writes it
// too.
constexpr char kPttNote[] =
    "skeldavo: the line to the radio was lost: it did not get PTT off and may still be "
    "transmitting";
constexpr char kCatNote[] = "skeldavo: the line to the radio was lost: it did not get CAT off";
constexpr char kCatUnalignedNote[] =
    "skeldavo: after the line to the radio was lost the start of its frames was not found "
    "again: it may not have read CAT off";

// The radio may be transmitting and cannot be told to stop.
bool KeyedAndCutOff() { return RadioMayBeKeyed() && !platform::LineUp(); }

// Where the wait of an end or a stop counts from: now, or the first refused
// write of a stall that has only just been called (or is about to be).
uint32_t LineWaitFrom() {
  const uint32_t now = platform::Ticks();
  const std::optional<uint32_t> refused = platform::Line().refused_since;
  if (refused && now - *refused < kFreshStallMs) return *refused;
  return now;
}

// While an end or a stop waits, a search for the radio's frame boundary
// gets no more than its wait; one that a stop cut short is made again once
// the program goes on.
std::optional<uint32_t> search_until;
bool stopping = false;

// What the PC reports while the program waits. Whatever a command has open
// stays as it was: each draws aside and puts the cursor and colours back.
class ShellEvents final : public platform::PcEvents {
 public:
  // A stopped program cannot unkey the transmitter later: unkey it now,
  // after giving a lost line up to 2 s to come back so that PTT off can go
  // out, and up to the same 2 s to show that it reached the radio. If it did
  // not, the stop says so.
  std::string Suspending() override {
    const uint32_t until = LineWaitFrom() + kLineWaitMs;
    const std::optional<uint32_t> outer = search_until;
    search_until = until;
    stopping = true;
    if (KeyedAndCutOff() && platform::Before(until)) {
      platform::AwaitLine(static_cast<uint16_t>(until - platform::Ticks()));
    }
    UnkeyOnItsOwn();
    const bool shown = AwaitPttOffShown(until);
    search_until = outer;
    stopping = false;
    return shown ? "" : kPttNote;
  }

  // Back up, the transmitter is unkeyed before anything else goes out.
  void LineChanged(bool up) override {
    ShowLine(up);
    if (up) {
      LineBack();
    } else {
      LineLost();
    }
  }

  void BoundaryUnknown() override {
    const bool found =
        LookForTheBoundary(search_until ? *search_until : platform::Ticks() + kFindBoundaryWithinMs);
    if (!found && stopping && platform::LineUp()) platform::LookForTheBoundaryAtOnce();
  }
};

ShellEvents events;

// Each frame in the trace: its bytes and its meaning, in the words of the
// simulator's log. Installed only while a trace is written.
class FrameTrace final : public serial::CommandObserver {
 public:
  void CommandSent(const texts::Text& command, bool whole) override {
    std::string words = cat::DescribeFrame(command);
    if (words.empty()) words = "unknown frame";
    if (!whole) words += " (dropped: the line is lost)";
    platform::Trace(cat::HexBytes(command) + "  " + words);
  }
};

FrameTrace frame_trace;

void StartUp() {
  console::HideCursor();
  serial::SetUpPort(kCom1, kCatBaud, kNoParity, kCatDataBits, kCatStopBits);
  serial::InstallReceiveInterrupt();
  platform::SetEvents(&events);
  serial::SetCommandObserver(platform::Tracing() ? &frame_trace : nullptr);

  for (const StartUpRow& row : kStartUp) row.give_start_value();
  ResetWhatTheRadioMayHave();
  search_until.reset();
  stopping = false;
  platform::SetLastWordsNote(kPttNote);
  Quit = false;
  Polls = PollCounts{};
  ResetCommPort();

  DrawScreen();
  for (const StartUpRow& row : kStartUp) WriteAt(row.cell.column, row.cell.row, row.start_text());
  platform::GotoXY(1, 1);
}

// F1.
void ShowHelp() {
  platform::GotoXY(kHelpColumn, kMessageRow);
  platform::TextColor(platform::kRed);
  platform::Write("I Dont Know Either !");
  Key = console::GetKey();
  platform::GotoXY(kHelpColumn, kMessageRow);
  platform::TextColor(platform::kBlue);
  platform::Write(texts::Spaces(kHelpBlanking).view());
}

// Del. The legend names it Split, but there is no split operation. The key
// that dismisses the message is read raw: Ctrl-C only dismisses it, and an
// extended key leaves its scan code for the next dispatch.
void ShowSplit() {
  WriteAt(kSplitColumn, kMessageRow, "What's say we split..........");
  Key = platform::ReadKey();
  WriteAt(kSplitColumn, kMessageRow, texts::Spaces(kSplitBlanking));
}

void Dispatch(uint8_t key) {
  switch (key) {
    case console::kKeyF1:
      ShowHelp();
      break;
    case console::kKeyF2:
      EnterFrequency();
      break;
    case console::kKeyF3:
      EnterMode();
      break;
    case console::kKeyF4:
      EnterOffset();
      break;
    case console::kKeyF5:
      TogglePtt();
      break;
    case console::kKeyF6:
      PollSMeter();
      break;
    case console::kKeyF7:
      CtcssMenu();
      break;
    case console::kKeyF8:
      ToggleAqs();
      break;
    case console::kKeyF9:
      SatelliteMenu();
      break;
    case console::kKeyF10:
      ToggleCat();
      break;
    case console::kKeyDel:
      ShowSplit();
      break;
    case console::kKeyEsc:
      Quit = true;
      break;
    default:
      break;  // Ins and every other key: nothing
  }
}

void MainLoop() {
  do {
    do {
      ShowClock();
      PollSquelch();
      PollSMeter();
    } while (!platform::KeyPressed());
    platform::TextColor(platform::kBlue);
    Key = console::GetKey();
    Dispatch(Key);
    platform::GotoXY(1, 1);
    platform::TextColor(platform::kBlue);
  } while (!Quit);
}

// The line to the radio is lost while the transmitter may be keyed: PTT off
// gets up to 2 s for the line to come back, counted from `from` (Ticks).
// Esc or Ctrl-C meanwhile, or a request from outside to end, ends the wait
// at once.
void WaitForTheLine(uint32_t from) {
  try {
    while (!platform::LineUp()) {
      const uint32_t waited = platform::Ticks() - from;
      if (waited >= kLineWaitMs) return;
      platform::Delay(static_cast<uint16_t>(std::min<uint32_t>(kLineWaitStepMs, kLineWaitMs - waited)));
      while (platform::KeyPressed()) {
        const uint8_t key = platform::ReadKey();
        if (key == console::kKeyEsc || key == console::kKeyCtrlC) return;
      }
    }
  } catch (const platform::EndOfRun&) {
  }
}

// What the radio may not have got, said after the screen: a transmitter
// that may still be keyed, or a CAT link left on. The last frame first gets
// the line's drain limit to leave the kernel's queue: what is still queued
// then is thrown away at the close (a line held off by flow control, a far
// end that stopped reading), as what a lost line dropped. Where the line
// cannot show what has left it, CAT off's delivery is not warned of: it
// would be after every F10.
void NoteWhatTheRadioMissed(bool cat_off_sent) {
  const bool cat_may_be_on = cat_off_sent && CatMayBeOn();
  if ((RadioMayBeKeyed() || cat_may_be_on) && platform::LineUp()) platform::AwaitLineDrained();
  const platform::LineView line = platform::Line();
  if (RadioMayBeKeyed() && DeliveryWasDue()) {
    platform::NoteAfterScreen(kPttNote);
  } else if (cat_off_sent && line.up && !line.boundary_known) {
    platform::NoteAfterScreen(kCatUnalignedNote);
  } else if (cat_off_sent && CatMayBeOn() && (!line.up || line.shows_delivery)) {
    platform::NoteAfterScreen(kCatNote);
  }
}

// How the run ended, for the trace.
std::string WayOut(const platform::EndOfRun& end) {
  switch (end.reason) {
    case platform::EndReason::kEsc:
      return "Esc";
    case platform::EndReason::kAbort:
      return "Ctrl-C";
    case platform::EndReason::kHangUp:
      return "the terminal hung up";
    case platform::EndReason::kSignal:
      return !end.message.empty() ? end.message : "signal " + std::to_string(end.signal_number);
    case platform::EndReason::kEndOfInput:
      return "the keyboard's input ended";
    case platform::EndReason::kPortRefused:
      return "the port refused the line's settings";
  }
  return "";
}

// A radio that never answered a poll while the line was up is told of once
// the terminal is given back: the causes are few and easy to check.
// Another program on the port, which may have taken the answers, is the
// likelier cause, and comes first.
void NoteASilentRadio() {
  if (Polls.asked == 0 || Polls.answered != 0) return;
  const std::string others = platform::OthersOnThePort();
  platform::NoteAfterScreen("skeldavo: the radio on " + platform::Printable(platform::PortName()) +
                            " answered none of " + std::to_string(Polls.asked) + " polls: " +
                            (others.empty() ? "" : others + "; else ") +
                            "is it on, with its CAT interface on? check the cable, the port and "
                            "the line speed (4800 baud)");
}

// Carries out the way out that `end` names; returns the exit status.
int CarryOut(const platform::EndOfRun& end) {
  if (end.reason == platform::EndReason::kPortRefused) {
    // Before anything was drawn or sent: the line says what the port took.
    platform::NoteAfterScreen("skeldavo: " + end.message);
    return kRefusedStatus;
  }
  const uint32_t from = LineWaitFrom();
  search_until = from + kLineWaitMs;
  if (KeyedAndCutOff()) WaitForTheLine(from);
  // The abort leaves the screen as it stands: the PTT cell shows RX first
  // (TX while the line is lost).
  UnkeyOnItsOwn();
  // With reception still on: the sign may be an answer.
  AwaitPttOffShown(from + kLineWaitMs);
  // The abort's screen stays, and no wait point comes after that wait: a
  // loss it found is shown now, the PTT cell back to TX.
  if (end.reason == platform::EndReason::kAbort) platform::AwaitLine(0);
  serial::ReleaseReceiveInterrupt();
  if (end.reason == platform::EndReason::kAbort) {
    console::WriteAbortMessage(texts::Text(end.message));
    NoteWhatTheRadioMissed(false);
    return 0;  // no CAT off, and the cursor's shape stays as it is
  }
  platform::TextColor(platform::kWhite);
  platform::TextBackground(platform::kBlack);
  platform::ClrScr();
  Tell(cat::ConstantCommand(cat::kOpCatOff));
  console::ShowCursor();
  NoteWhatTheRadioMissed(true);
  NoteASilentRadio();
  return 0;
}

// The way out, and then the trace's last line, which names it.
int End(const platform::EndOfRun& end) {
  const int status = CarryOut(end);
  platform::Trace("end: " + WayOut(end));
  return status;
}

}  // namespace

// Every way out of a started program arrives here as an EndOfRun (their
// reasons: platform/pc/ending.h) and is carried out by CarryOut(): the
// transmitter unkeyed if it may be keyed, then the end that the reason asks
// for. The PC restores the terminal afterwards (app/main.cpp). Fault
// signals and SIGQUIT never come here: the PC ends those in its handler.
int RunSkeldavo() {
  platform::EndOfRun end;  // Esc, unless something else ends the run
  try {
    StartUp();
    MainLoop();
  } catch (const platform::EndOfRun& outside) {
    end = outside;
  }
  return End(end);
}

}  // namespace shell
