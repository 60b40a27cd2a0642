// The serial link and the on/off switches: how the radio line is set up, what
// each switch shows and sends, and what the ways of ending send while the
// transmitter is keyed.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "e2e/operator_session.h"

namespace e2e {
namespace {

class SwitchesE2e : public OperatorSession {};

TEST_F(SwitchesE2e, RadioLineIsSetTo4800Baud8N2RawWithoutFlowControl) {
  Start();
  ASSERT_TRUE(WaitForFirstPass());
  const termios line = S().RadioSettings();
  EXPECT_EQ(cfgetospeed(&line), speed_t{B4800});
  EXPECT_EQ(cfgetispeed(&line), speed_t{B4800});
  EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "two stop bits";
  EXPECT_EQ(line.c_cflag & PARENB, 0u) << "no parity";
  EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(line.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u) << "no software flow control";
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
  EXPECT_EQ(line.c_oflag & OPOST, 0u) << "no output processing";
}

struct Switch {
  const char* name;
  Key key;
  int column;  // of the cell, row 6
  const char* on_text;
  const char* off_text;
  std::string on_frame;
  std::string off_frame;
};

// Each switch's first use turns it on, its second off; one frame each time,
// and no switch touches another's cell.
TEST_F(SwitchesE2e, EachSwitchShowsItsNewStateAndSendsOneFrame) {
  const Switch switches[] = {
      {"CAT (F10)", Key::kF10, 3, " ON ", " OFF ", "00 00 00 00 00", "00 00 00 00 80"},
      {"PTT (F5)", Key::kF5, 10, " TX ", " RX ", "00 00 00 00 08", "00 00 00 00 88"},
      {"AQS (F8)", Key::kF8, 27, " ON ", " OFF ", "00 00 00 00 0B", "00 00 00 00 8B"},
  };
  Start();
  ASSERT_TRUE(WaitForFirstPass());
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    for (const bool on : {true, false}) {
      const size_t mark = FrameCount();
      S().Press(s.key);
      const char* text = on ? s.on_text : s.off_text;
      const int colour = on ? kYellow : kBlue;
      ASSERT_TRUE(S().WaitUntil([&] { return Shows(S(), s.column, 6, text, colour); },
                                std::string("\"") + text + "\" in its cell"));
      ASSERT_TRUE(WaitForIdlePass());
      EXPECT_EQ(CommandsSince(mark), Frames{on ? s.on_frame : s.off_frame});
    }
  }
  // The status row as it was at start-up again.
  EXPECT_TRUE(Shows(S(), 3, 6, " OFF ", kBlue));
  EXPECT_TRUE(Shows(S(), 10, 6, " RX ", kBlue));
  EXPECT_TRUE(Shows(S(), 19, 6, " OFF ", kBlue));
  EXPECT_TRUE(Shows(S(), 27, 6, " OFF ", kBlue));
}

struct KeyedEnd {
  const char* name;
  Key key;
  Frames sent;  // everything but the polls, from start-up to the end
};

void PrintTo(const KeyedEnd& end, std::ostream* out) { *out << end.name; }

class SwitchesE2eKeyedEnd : public SwitchesE2e, public ::testing::WithParamInterface<KeyedEnd> {};

// Nobody is at the controls after the end: the transmitter is unkeyed first.
// Esc then switches CAT off, though it was never switched on; Ctrl-C does
// not.
TEST_P(SwitchesE2eKeyedEnd, TransmitterIsUnkeyedBeforeTheProgramEnds) {
  Start();
  ASSERT_TRUE(WaitForFirstPass());
  S().Press(Key::kF5);
  ASSERT_TRUE(S().WaitUntil([&] { return Shows(S(), 10, 6, " TX ", kYellow); }, "PTT keyed"));
  ASSERT_TRUE(WaitForIdlePass());
  S().Press(GetParam().key);
  EXPECT_EQ(S().WaitForExit(), 0);
  const std::string last = GetParam().sent.back();
  EXPECT_TRUE(S().WaitUntil(
      [&] { return FrameCount() > 0 && Hex(S().RadioFrames().back()) == last; },
      "the last frame " + last));
  EXPECT_EQ(CommandsSince(0), GetParam().sent);
  EXPECT_EQ(S().RadioBytes().size() % 5, 0u) << "whole frames only";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SwitchesE2eKeyedEnd,
    ::testing::Values(
        KeyedEnd{"Esc", Key::kEsc, {"00 00 00 00 08", "00 00 00 00 88", "00 00 00 00 80"}},
        KeyedEnd{"CtrlC", Key::kCtrlC, {"00 00 00 00 08", "00 00 00 00 88"}}),
    [](const ::testing::TestParamInfo<KeyedEnd>& end) { return std::string(end.param.name); });

// A path that names a regular file is refused like a missing device: the
// file is not a serial line, and nothing is written into it.
TEST_F(SwitchesE2e, RegularFileAsThePortIsRefusedWithOneLine) {
  char path[] = "/tmp/skeldavo-port-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  Launch launch;
  launch.port = path;
  Start(launch);
  EXPECT_EQ(S().WaitForExit(), 1);
  EXPECT_EQ(S().Stderr(), std::string("skeldavo: cannot open ") + path +
                              ": not a terminal device\n");
  EXPECT_EQ(S().TerminalBytes(), "") << "nothing drawn";
  EXPECT_EQ(S().RadioBytes(), "") << "nothing sent";
  struct stat file {};
  ASSERT_EQ(stat(path, &file), 0);
  EXPECT_EQ(file.st_size, 0) << "nothing written into the file";
  const termios settings = S().TerminalSettings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
  unlink(path);
}

}  // namespace
}  // namespace e2e
