// Helpers shared by the runtime's tests.
#pragma once

#include <stdexcept>

#include "async/runtime.h"

namespace async::test_support {

// A started runtime of one thread named `name`; throws when it cannot start.
inline RuntimeHandle make_runtime(const char* name) {
  auto runtime = Runtime::start({name, 1});
  if (!runtime) throw std::runtime_error(runtime.error());
  return *runtime;
}

}  // namespace async::test_support
