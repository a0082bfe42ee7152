// Helpers shared by the runtime's tests.
#pragma once

#include <stdexcept>
#include <string>

#include "async/runtime.h"
#include "async/task.h"

namespace async::test_support {

// A started runtime of one thread named `name`; throws when it cannot start.
inline RuntimeHandle make_runtime(const char* name) {
  auto runtime = Runtime::start({name, 1});
  if (!runtime) throw std::runtime_error(runtime.error());
  return *runtime;
}

// How a waiting task ended: its wait's outcome, or "cancelled" when the task itself was.
inline std::string ended_as(async::Task<std::string>& task) {
  auto result = task.wait();
  if (result) return *result;
  if (result.error().kind == async::TaskError::Kind::cancelled) return "cancelled";
  return result.error().what;
}

}  // namespace async::test_support
