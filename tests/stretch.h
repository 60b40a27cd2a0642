// The one stretch factor of the tests that compare wall-clock time: 1 in the
// normal build, more under the sanitizers, where everything runs slower
// (tests/CMakeLists.txt sets it). Every margin such a test allows and every
// deadline it waits to is the normal build's figure times kStretch; what the
// program promises to wait at least is never stretched. And whether this is
// a build under the sanitizers, where some runs are made shorter.
#pragma once

namespace test_clock {

inline constexpr int kStretch = SKELDAVO_TEST_STRETCH;
static_assert(kStretch >= 1);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace test_clock
