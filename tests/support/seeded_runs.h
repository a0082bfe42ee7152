// Seeds and counts for the generated-input tests: one place that picks a run's seed, prints it so
// that a failing run can be repeated, and says how many generated cases a run makes.
//
//   const auto seed = test_support::run_seed("WorkbookGate");
//   std::mt19937_64 random{seed};
//   for (int i = 0; i < test_support::generated_cases(500); ++i) { ... }
//
// CORVELLA_SEED=N repeats a run (every generated test of the program takes that seed);
// CORVELLA_GENERATED_CASES=N sets the count for every generated test of the program. Without it a
// sanitizer build makes a quarter of the default count (at least one), as its code runs several
// times slower; a failing seed is kept as a fixed row beside the named rows, not by this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

// Whether this program was built with AddressSanitizer or ThreadSanitizer.
constexpr bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// The seed of a generated run: CORVELLA_SEED when set, else a fresh one. It is printed and kept
// as the test's property "seed", with the line that repeats the run.
inline std::uint64_t run_seed(std::string_view what) {
  std::uint64_t seed = 0;
  if (const char* given = std::getenv("CORVELLA_SEED"); given && *given) {
    seed = std::strtoull(given, nullptr, 10);
  } else {
    std::random_device device;
    seed = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::printf("%.*s: seed %llu (CORVELLA_SEED=%llu repeats it)\n", static_cast<int>(what.size()),
              what.data(), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

// How many generated cases a run makes: CORVELLA_GENERATED_CASES when set, else `wanted`, a
// quarter of it under a sanitizer.
inline int generated_cases(int wanted) {
  if (const char* given = std::getenv("CORVELLA_GENERATED_CASES"); given && *given) {
    const long count = std::strtol(given, nullptr, 10);
    if (count > 0) return static_cast<int>(count);
  }
  if (under_sanitizer()) return wanted / 4 > 0 ? wanted / 4 : 1;
  return wanted;
}

}  // namespace test_support
