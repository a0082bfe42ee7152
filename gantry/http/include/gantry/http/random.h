// Random bits for identifiers, boundaries and jitter, from one generator the whole process shares.
#pragma once

#include <cstdint>
#include <limits>

namespace gantry_http {

// 64 random bits. The generator is seeded once from the system's entropy source and drawn under a
// lock: a generator of each thread's own would be 2.5 KiB of thread-local state that every thread
// of the process starts with and zeroes, drawn on or not.
std::uint64_t random_bits();

// `random_bits` as a standard uniform random bit generator, for the standard distributions.
struct SharedRandom {
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() const { return random_bits(); }
};

}  // namespace gantry_http
