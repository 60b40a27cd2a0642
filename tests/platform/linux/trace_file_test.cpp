// The trace file: what it refuses to write to, and what it writes.
#include "platform/linux/trace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "stretch.h"
#include "testkit/wait.h"

namespace {

// The writer is a process of its own: what it has written is looked for
// again after a moment, until this.
constexpr auto kDeadline = test_clock::kStretch * std::chrono::seconds(10);

// A millisecond: nothing tells the test when the writer has written.
void WaitAMoment(testkit::Clock::duration /*left*/) { poll(nullptr, 0, 1); }

class TraceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skeldavo-trace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(TraceFileTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir_ + "/fifo";
  const std::string link = dir_ + "/link";
  const std::string target = dir_ + "/target";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(target) << "kept\n";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo, "cannot trace to " + fifo + ": not a regular file"},
      {link, "cannot trace to " + link + ": it is a symbolic link"},
      {dir_, "cannot trace to " + dir_ + ": is a directory"},
      {"/dev/null", "cannot trace to /dev/null: not a regular file"},
      {dir_ + "/no/such", "cannot trace to " + dir_ + "/no/such: no such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(platform::TraceFile::Open(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(Read(target), "kept\n");  // the link's target is left alone
}

TEST_F(TraceFileTest, WritesEachLineAfterTheTimeAndEmptiesAnOldFile) {
  const std::string path = dir_ + "/trace";
  std::ofstream(path) << "an older trace, longer than the new one\n";
  std::string error;
  {
    auto trace = platform::TraceFile::Open(path, &error);
    ASSERT_NE(trace, nullptr) << error;
    trace->Write("start");
    trace->Write("00 00 00 00 80  CAT off");
    EXPECT_TRUE(trace->Finish(1000));
    EXPECT_EQ(trace->Lost(), 0u);
  }
  const std::string text = Read(path);
  // hh:mm:ss.mmm, two blanks, the text
  const std::string time = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}  ";
  EXPECT_TRUE(testing::internal::RE::FullMatch(text, time + "start\n" + time + "00 00 00 00 80  CAT off\n"))
      << text;
}

// A disk that fills mid-line: the file size limit cuts the third line's
// write short, and every write after it fails. The torn line is taken back
// and counted with the rest.
TEST_F(TraceFileTest, AFullDiskLeavesWholeLinesAndCountsEveryOtherAsLost) {
  const std::string path = dir_ + "/trace";
  constexpr int kLines = 10;
  const std::string text = "00 00 00 00 F7  Read S-meter";  // 12 + 2 + 28 + 1 = 43 bytes a line
  constexpr rlim_t kFileLimit = 100;                        // two lines and a part
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = kFileLimit;
  std::string error;
  // The writer takes the limit with it; this process goes on without.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto trace = platform::TraceFile::Open(path, &error);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_NE(trace, nullptr) << error;
  for (int i = 0; i < kLines; ++i) trace->Write(text);
  ASSERT_TRUE(trace->Finish(5000));

  const std::string written = Read(path);
  ASSERT_EQ(written.size(), 2 * (12 + 2 + text.size() + 1)) << written;
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(trace->Lost(), kLines - 2u);
  EXPECT_EQ(trace->LastError(), "file too large");
}

// A writer held in a write, as on a frozen file system (here a pipe that
// nobody reads), holds up neither a line written nor the end: lines that do
// not fit are lost, the end's wait is bounded, and the writer is left to
// go on alone.
TEST_F(TraceFileTest, AWriterThatCannotWriteHoldsNothingUp) {
  int stuck[2];
  ASSERT_EQ(pipe2(stuck, O_CLOEXEC), 0);
  fcntl(stuck[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(stuck[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(stuck[1], F_SETFL, 0);  // the writer's next write waits
  std::string error;
  auto trace = platform::TraceFile::OnDescriptor("the frozen trace", stuck[1], &error);
  ASSERT_NE(trace, nullptr) << error;

  // More than the pipe to the writer holds, so some must be lost.
  constexpr int kLines = 20'000;
  for (int i = 0; i < kLines; ++i) trace->Write("00 00 00 00 E7  Read squelch");
  EXPECT_GT(trace->Lost(), 0u);
  EXPECT_LT(trace->Lost(), static_cast<uint64_t>(kLines));

  constexpr int kLimitMs = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(trace->Finish(kLimitMs));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs));
  EXPECT_FALSE(trace->Finish(kLimitMs)) << "a second end has nothing more to wait for";
  trace->Write("after the end");  // lost, not queued, and no fault
  trace.reset();                  // returns: the writer is not waited for
  close(stuck[0]);                // lets the writer fail its writes and end
}

// A writer killed is said to have died, not to be busy, and every line it
// never wrote counts as lost: those it left in the pipe (it was stopped
// first, so that two wait there) and those written after.
TEST_F(TraceFileTest, AWriterKilledIsToldOfAndItsLinesCountAsLost) {
  const std::string path = dir_ + "/trace";
  std::string error;
  auto trace = platform::TraceFile::Open(path, &error);
  ASSERT_NE(trace, nullptr) << error;
  trace->Write("written");
  testkit::PumpUntil([&] { return Read(path).find("written") != std::string::npos; }, WaitAMoment,
                     kDeadline);
  ASSERT_NE(Read(path).find("written"), std::string::npos);
  ASSERT_EQ(kill(trace->WriterPid(), SIGSTOP), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(trace->WriterPid()), &info, WSTOPPED | WNOWAIT), 0);
  trace->Write("left in the pipe");
  trace->Write("left in the pipe too");
  ASSERT_EQ(kill(trace->WriterPid(), SIGKILL), 0);
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(trace->WriterPid()), &info, WEXITED | WNOWAIT), 0);
  trace->Write("after its death");
  trace->Write("after its death too");
  trace->Write("and a third");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(trace->FinishAndTell(1000),
            "the trace is incomplete: its writer died (killed by SIGKILL), and 5 lines were lost");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
      << "a dead writer is not waited for";
  EXPECT_EQ(Read(path).find("pipe"), std::string::npos);
}

TEST(TraceClock, LocalTimeWithMilliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(platform::TraceClock(int64_t{3723} * 1'000'000'000 + 45'600'000), "01:02:03.045");
}

}  // namespace
