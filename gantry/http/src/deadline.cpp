#include "gantry/http/deadline.h"

#include <fmt/format.h>

namespace gantry_http {

std::string seconds_text(std::chrono::nanoseconds duration) {
  const auto ns = duration.count();
  const auto whole = ns / 1'000'000'000;
  auto fraction = ns % 1'000'000'000;
  if (fraction == 0) return fmt::format("{}", whole);
  std::string digits = fmt::format("{:09}", fraction);
  while (!digits.empty() && digits.back() == '0')
    digits.pop_back();
  return fmt::format("{}.{}", whole, digits);
}

}  // namespace gantry_http
