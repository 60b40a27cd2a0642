// The one stretch factor of the tests that compare wall-clock time: 1 in the
// normal build, more under the sanitizers, where everything runs slower
// (tests/CMakeLists.txt sets it). Every margin such a test allows and every
// deadline it waits to is the normal build's figure times kStretch; what the
// program promises to wait at least is never stretched.
#pragma once

namespace test_clock {

inline constexpr int kStretch = SKELDAVO_TEST_STRETCH;
static_assert(kStretch >= 1);

}  // namespace test_clock
