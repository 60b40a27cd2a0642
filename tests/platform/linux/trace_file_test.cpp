// The trace file: what it refuses to write to, and what it writes.
#include "platform/linux/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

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
    trace->Finish(1000);
    EXPECT_EQ(trace->Lost(), 0u);
  }
  const std::string text = Read(path);
  // hh:mm:ss.mmm, two blanks, the text
  const std::string time = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}  ";
  EXPECT_TRUE(testing::internal::RE::FullMatch(text, time + "start\n" + time + "00 00 00 00 80  CAT off\n"))
      << text;
}

TEST(TraceClock, LocalTimeWithMilliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(platform::TraceClock(int64_t{3723} * 1'000'000'000 + 45'600'000), "01:02:03.045");
}

}  // namespace
