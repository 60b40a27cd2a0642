// The time of day, read from the kernel's real-time clock. Always through
// clock_gettime() and localtime_r()/gmtime_r() of this program's own build,
// never std::chrono::system_clock::now(): on a 32-bit target whose C
// library still defaults to a 32-bit time_t (armhf on Debian 12), the build
// asks for the 64-bit one (_TIME_BITS=64), but libstdc++'s system_clock was
// compiled with the 32-bit one and goes wrong in January 2038.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

namespace platform {

// Nanoseconds since 1970 on the real-time clock.
int64_t RealtimeNs();

// The local and UTC time of day at `realtime_ns`, to the hundredth.
TimeReading ReadingAt(int64_t realtime_ns);

}  // namespace platform
