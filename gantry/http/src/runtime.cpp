#include "gantry/http/runtime.h"

#include <fmt/format.h>

namespace gantry_http {

std::string RuntimeUnavailable::text() const {
  return "gantry-http: the fallback async runtime could not be started: " + failure_;
}

std::string RuntimeUnavailable::debug() const {
  return fmt::format("RuntimeUnavailable({:?})", failure_);
}

Result<async::RuntimeHandle> current_or_fallback_runtime() {
  auto runtime = async::current_or_fallback_runtime();
  if (runtime) return *runtime;
  return std::unexpected(HttpError::client(std::make_shared<RuntimeUnavailable>(runtime.error())));
}

}  // namespace gantry_http
