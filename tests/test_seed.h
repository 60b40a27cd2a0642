// The seed of a test with random input: SKELDAVO_TEST_SEED=N replays a run
// with N; without it the test's usual one (fixed, or new each run). The seed
// is printed, with how to replay it, and recorded in the test's report.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_seed {

inline unsigned Seed(unsigned usual) {
  unsigned seed = usual;
  const char* given = std::getenv("SKELDAVO_TEST_SEED");
  if (given != nullptr && *given != '\0') {
    seed = static_cast<unsigned>(std::strtoul(given, nullptr, 0));
  }
  std::printf("random seed %u (SKELDAVO_TEST_SEED=%u replays it)\n", seed, seed);
  std::fflush(stdout);
  testing::Test::RecordProperty("random_seed", std::to_string(seed));
  return seed;
}

}  // namespace test_seed
