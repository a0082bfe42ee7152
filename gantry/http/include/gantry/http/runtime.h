// Which runtime carries HTTP work: the calling thread's, else the process's fallback runtime
// (one worker thread named "gantry-http", started once; see async/runtime.h).
//
// The harness services take the same runtime as the process's async runtime, and code outside
// any runtime (the frame loop, plugin set-up) starts HTTP operations with `start`.
#pragma once

#include <string>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/http/http.h"

namespace gantry_http {

// The fallback runtime's start failed; kept for the life of the process.
class RuntimeUnavailable final : public ErrorSource {
 public:
  explicit RuntimeUnavailable(std::string failure) : failure_(std::move(failure)) {}
  std::string text() const override;   // "gantry-http: the fallback async runtime could not ..."
  std::string debug() const override;  // RuntimeUnavailable("...")
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
};

// The calling thread's runtime, else the fallback runtime; kind `Client` with a
// `RuntimeUnavailable` when the fallback runtime could not be started.
Result<async::RuntimeHandle> current_or_fallback_runtime();

// Runs an HTTP operation on the runtime `current_or_fallback_runtime` chooses for the calling
// thread. Without a runtime the task is over at once with that error.
template <class T>
async::Task<Result<T>> start(asio::awaitable<Result<T>> operation) {
  auto runtime = current_or_fallback_runtime();
  if (!runtime)
    return async::Task<Result<T>>::finished(Result<T>(std::unexpected(runtime.error())));
  return async::spawn(*runtime, std::move(operation));
}

}  // namespace gantry_http
