#include "platform/linux/wall_clock.h"

#include <sys/types.h>

#include <ctime>

namespace platform {

// A time_t or file offset of 32 bits would wrap in 2038 or at 2 GiB (and
// refuse stat() of a file whose inode number needs more): a 32-bit target
// is built with _TIME_BITS=64 and _FILE_OFFSET_BITS=64 (CMakeLists.txt).
static_assert(sizeof(time_t) >= 8, "a 32-bit time_t: build with -D_TIME_BITS=64");
static_assert(sizeof(off_t) >= 8, "a 32-bit off_t: build with -D_FILE_OFFSET_BITS=64");

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerHundredth = 10'000'000;

ClockTime TimeOfDay(const tm& t, uint16_t hundredths) {
  return ClockTime{static_cast<uint16_t>(t.tm_hour), static_cast<uint16_t>(t.tm_min),
                   static_cast<uint16_t>(t.tm_sec), hundredths};
}

}  // namespace

int64_t RealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

TimeReading ReadingAt(int64_t realtime_ns) {
  const auto when = static_cast<time_t>(realtime_ns / kNsPerSecond);
  tm local{};
  tm utc{};
  localtime_r(&when, &local);
  gmtime_r(&when, &utc);
  const auto hundredths = static_cast<uint16_t>(realtime_ns % kNsPerSecond / kNsPerHundredth);
  return TimeReading{TimeOfDay(local, hundredths), TimeOfDay(utc, hundredths)};
}

}  // namespace platform
