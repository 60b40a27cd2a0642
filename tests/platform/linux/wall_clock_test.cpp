// The time of day past the ends of a 32-bit time_t: a build whose time_t
// (or whose clock) is 32 bits wide shows another time of day there.
#include "platform/linux/wall_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/linux/trace_file.h"

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

struct Moment {
  const char* name;
  int64_t seconds;  // since 1970, UTC
  uint16_t hour, minute, second;
  const char* trace;  // as the trace shows it in UTC, 0.67 s later
};

// Each at hh:mm:ss UTC, with 0.67 s more.
constexpr Moment kMoments[] = {
    {"the last second of a signed 32-bit time_t", (int64_t{1} << 31) - 1, 3, 14, 7,
     "03:14:07.670"},
    {"the first second past it", int64_t{1} << 31, 3, 14, 8, "03:14:08.670"},
    {"2040-02-29 13:14:15", 2'214'134'055, 13, 14, 15, "13:14:15.670"},
    {"past an unsigned 32-bit time_t too, 2106-02-07 06:28:16", int64_t{1} << 32, 6, 28, 16,
     "06:28:16.670"},
};

class WallClock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    had_ = std::getenv("TZ") != nullptr;
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(WallClock, TimeOfDayPast2038InUtcAndLocalTime) {
  // Two hours east of UTC, no summer time: local is UTC + 2 h.
  Zone("XST-2");
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.name);
    const platform::TimeReading reading =
        platform::ReadingAt(m.seconds * kNsPerSecond + 670'000'000);
    EXPECT_EQ(reading.utc.hour, m.hour);
    EXPECT_EQ(reading.utc.minute, m.minute);
    EXPECT_EQ(reading.utc.second, m.second);
    EXPECT_EQ(reading.utc.hundredths, 67);
    EXPECT_EQ(reading.local.hour, (m.hour + 2) % 24);
    EXPECT_EQ(reading.local.minute, m.minute);
    EXPECT_EQ(reading.local.hundredths, 67);
  }
}

TEST_F(WallClock, TraceTimePast2038) {
  Zone("UTC");
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(platform::TraceClock(m.seconds * kNsPerSecond + 670'000'000), m.trace);
  }
}

}  // namespace
