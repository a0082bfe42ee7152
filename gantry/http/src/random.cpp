#include "gantry/http/random.h"

#include <mutex>
#include <random>

namespace gantry_http {

namespace {

std::mt19937_64 seeded_engine() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(),
                     device(), device(), device(), device()};
  return std::mt19937_64(seed);
}

}  // namespace

std::uint64_t random_bits() {
  // Neither has a destructor to run, so a thread still drawing while the process exits is safe.
  static constinit std::mutex mutex;
  static std::mt19937_64 engine = seeded_engine();
  std::lock_guard lock(mutex);
  return engine();
}

}  // namespace gantry_http
