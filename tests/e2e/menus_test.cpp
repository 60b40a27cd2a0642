// The clocks, the CTCSS menu and the satellite menu: what each choice sends
// and writes, what the menus leave of the message area, and that the next
// idle pass draws the S-meter bar again.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

const std::string kBar = "═";
constexpr int kBarLength = 31;  // S-meter byte 100

class MenusE2e : public OperatorSession {
 protected:
  // A radio with the squelch closed and a signal of S 5.4: a bar of 31
  // across row 16, columns 2 to 32.
  void StartWithASignal() {
    Start();
    AnswerPolls(0x00, [](const std::string&) -> uint8_t { return 100; });
    ASSERT_TRUE(S().WaitUntil(bar_shown_, "the S-meter bar"));
  }

  // Columns `from` to `to` of rows 16 to 20 blank, and the bar's columns
  // left of them as the bar had them.
  bool MessageAreaBlankedFrom(int from, int to) {
    for (int row = 16; row <= 20; ++row) {
      if (!Blank(S(), row, from, to)) return false;
    }
    return S().RowText(16, 2, from - 2) == Repeat(kBar, from - 2);
  }

  const std::function<bool()> bar_shown_ = [this] {
    return S().RowText(16, 2, kBarLength) == Repeat(kBar, kBarLength) && Blank(S(), 16, 33, 77);
  };
};

// Seconds since midnight of a clock cell's "hh:mm:ss", if it reads so.
std::optional<int> ClockSeconds(const std::string& text) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  char end = 0;
  if (text.size() != 8 ||
      std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hours, &minutes, &seconds, &end) != 3) {
    return std::nullopt;
  }
  return hours * 3600 + minutes * 60 + seconds;
}

constexpr int kDay = 24 * 3600;

// `later` - `earlier` on a clock face, from -12 h to 12 h.
int ClockDifference(int later, int earlier) {
  int difference = ((later - earlier) % kDay + kDay) % kDay;
  if (difference > kDay / 2) difference -= kDay;
  return difference;
}

// India keeps +5:30 all year: local and UTC differ by hours and minutes.
TEST_F(MenusE2e, LocalClockIsTheZonesTimeAndUtcClockTheSameInstantInUtc) {
  constexpr int kZoneOffset = 5 * 3600 + 30 * 60;
  Launch launch;
  launch.environment["TZ"] =
      access("/usr/share/zoneinfo/Asia/Kolkata", R_OK) == 0 ? "Asia/Kolkata" : "IST-5:30";
  Start(launch);
  ASSERT_TRUE(WaitForFirstPass());

  std::string reading;
  // The cells lag the machine's clock by up to a pass and a flush.
  EXPECT_TRUE(S().WaitUntil(
      [&] {
        const std::optional<int> local = ClockSeconds(S().RowText(10, 67, 8));
        const std::optional<int> utc = ClockSeconds(S().RowText(6, 67, 8));
        if (!local || !utc) return false;
        const std::time_t now = std::time(nullptr);
        std::tm now_utc{};
        gmtime_r(&now, &now_utc);
        const int expected_utc = now_utc.tm_hour * 3600 + now_utc.tm_min * 60 + now_utc.tm_sec;
        const int lag = ClockDifference(expected_utc, *utc);
        reading = "local " + S().RowText(10, 67, 8) + ", UTC " + S().RowText(6, 67, 8) +
                  ", UTC lags by " + std::to_string(lag) + " s";
        return ClockDifference(*local, *utc) == kZoneOffset && lag >= -1 && lag <= 3;
      },
      "the clocks to read the zone's time and UTC"))
      << reading;
  EXPECT_TRUE(Shows(S(), 67, 10, S().RowText(10, 67, 8), kBlack));
  EXPECT_TRUE(Shows(S(), 67, 6, S().RowText(6, 67, 8), kBlack));
}

// The CTCSS menu takes one key. The CTSS cell reads, from column 17, what
// each choice leaves; F2 and F3 write seven columns from 17, the toggle five
// from 19, and only the toggle changes its own state.
TEST_F(MenusE2e, CtcssMenuChoicesSendTheirFrameAndTheBoxIsBlankedAfterEach) {
  const std::string box[] = {
      "╔═════════════════╤═════════════╤═══════════════╤═════════════════╗",
      "║       F2        │     F3      │      F4       │        F5       ║",
      "╟─────────────────┼─────────────┼───────────────┼─────────────────╢",
      "║ Encode - Decode │ Encode Only │ Toggle On/Off │ Enter Tone Code ║",
      "╚═════════════════╧═════════════╧═══════════════╧═════════════════╝",
  };
  struct Choice {
    const char* name;
    Key key;
    Frames sent;
    const char* cell;  // columns 17 to 23 of row 6 afterwards
  };
  const Choice choices[] = {
      {"F4, on", Key::kF4, {"00 00 00 00 4A"}, "   Enc "},
      {"F4, off", Key::kF4, {"00 00 00 00 8A"}, "   OFF "},
      {"F2", Key::kF2, {"00 00 00 00 0A"}, "Enc/Dec"},
      {"F4 after F2", Key::kF4, {"00 00 00 00 4A"}, "En Enc "},
      {"F3", Key::kF3, {"00 00 00 00 4A"}, "  Enc  "},
      {"F4 after F3: off, as before F3", Key::kF4, {"00 00 00 00 8A"}, "   OFF "},
      {"F5, the tone code", Key::kF5, {}, "   OFF "},
      {"Esc", Key::kEsc, {}, "   OFF "},
      {"F8, not offered", Key::kF8, {}, "   OFF "},
  };
  ASSERT_NO_FATAL_FAILURE(StartWithASignal());
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    const size_t mark = FrameCount();
    S().Press(Key::kF7);
    ASSERT_TRUE(S().WaitUntil(
        [&] {
          for (int i = 0; i < 5; ++i) {
            if (!Shows(S(), 6, 16 + i, box[i], kBlue)) return false;
          }
          return true;
        },
        "the CTCSS menu"));
    S().Press(choice.key);
    ASSERT_TRUE(S().WaitUntil(
        [&] { return MessageAreaBlankedFrom(6, 75) && Shows(S(), 17, 6, choice.cell, kBlue); },
        "the box blanked from column 6 to 75, and the CTSS cell"));
    ASSERT_TRUE(S().WaitUntil(bar_shown_, "the bar drawn again"));
    ASSERT_TRUE(WaitForIdlePass());
    EXPECT_EQ(CommandsSince(mark), choice.sent);
  }
  EXPECT_TRUE(Shows(S(), 27, 6, " OFF ", kBlue)) << "F8 in the menu is not AQS";
  EXPECT_TRUE(S().Running()) << "Esc in the menu does not end the program";
}

// The satellite menu stays on the screen while the chosen entry runs, and is
// blanked from column 8 to 77 after it.
TEST_F(MenusE2e, SatelliteMenuRunsTheChosenOperationThenBlanksItsBox) {
  const std::string box[] = {
      "╔════════════════════╦══════════════╗",
      "║ F2 - Tx Frequency  ║ F3 - Tx Mode ║   ╔════════════════════╗",
      "╠════════════════════╬══════════════╣   ║  F10 - Full Duplex ║",
      "║ F4 - Rx Frequency  ║ F5 - Rx Mode ║   ╚════════════════════╝",
      "╚════════════════════╩══════════════╝",
  };
  auto box_shown = [&] {
    for (int i = 0; i < 5; ++i) {
      if (!Shows(S(), 8, 16 + i, box[i], kYellow)) return false;
    }
    return true;
  };
  struct Choice {
    const char* name;
    Key key;
    // The field an entry opens at its first column; none for the others.
    std::optional<std::pair<int, int>> field;
    std::string typed;
    int column, row;  // where the result shows
    const char* shown;
    int colour;
    Frames sent;
  };
  const Choice choices[] = {
      {"F10, full duplex", Key::kF10, std::nullopt, "", 43, 10, " ON ", kYellow,
       {"00 00 00 00 0E"}},
      {"F2, transmit frequency", Key::kF2, std::pair{26, 14}, "435.91\r", 26, 14, "435.91000",
       kBlue, {"43 59 10 00 2E"}},
      {"F4, receive frequency", Key::kF4, std::pair{26, 12}, "145.8\r", 26, 12, "145.80000",
       kBlue, {"14 58 00 00 1E"}},
      {"F3, transmit mode", Key::kF3, std::pair{58, 14}, "usb\r", 58, 14, "USB ", kBlue,
       {"01 00 00 00 27"}},
      {"F5, receive mode", Key::kF5, std::pair{58, 12}, "lsb\r", 58, 12, "LSB ", kBlue,
       {"00 00 00 00 17"}},
      {"Esc", Key::kEsc, std::nullopt, "", 43, 10, " ON ", kYellow, {}},
      // Not offered: in particular no extra S-meter reading.
      {"F6", Key::kF6, std::nullopt, "", 43, 10, " ON ", kYellow, {}},
  };
  ASSERT_NO_FATAL_FAILURE(StartWithASignal());
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    const size_t mark = FrameCount();
    S().Press(Key::kF9);
    ASSERT_TRUE(S().WaitUntil(box_shown, "the satellite menu"));
    S().Press(choice.key);
    if (choice.field) {
      ASSERT_TRUE(S().WaitUntil(
          [&] { return S().CursorVisible() && S().CursorPosition() == *choice.field; },
          "the entry's field"));
      EXPECT_TRUE(box_shown()) << "the box stays while the entry runs";
      S().SendKeys(choice.typed);
    }
    ASSERT_TRUE(S().WaitUntil(
        [&] {
          return MessageAreaBlankedFrom(8, 77) &&
                 Shows(S(), choice.column, choice.row, choice.shown, choice.colour);
        },
        "the box blanked from column 8 to 77, and the result"));
    EXPECT_FALSE(S().CursorVisible());
    ASSERT_TRUE(S().WaitUntil(bar_shown_, "the bar drawn again"));
    ASSERT_TRUE(WaitForIdlePass());
    EXPECT_EQ(CommandsSince(mark), choice.sent);
    const std::vector<std::string> frames = S().RadioFrames();
    for (size_t i = mark; i + 1 < frames.size(); ++i) {
      EXPECT_FALSE(frames[i] == kReadSMeter && frames[i + 1] == kReadSMeter)
          << "an S-meter reading outside the idle pass, frame " << i;
    }
  }
}

}  // namespace
}  // namespace e2e
