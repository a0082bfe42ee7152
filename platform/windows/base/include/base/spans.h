// Named spans of the UI thread's chart windows ("toolbar: present", "handles: pointer", ...): each
// run's duration in microseconds and an amount (object-model calls made, pixels presented),
// kept per thread so a test or a report can read what a window did.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::windows {

struct SpanSample {
  std::uint64_t microseconds = 0;
  std::uint64_t amount = 0;
};

void record_span(std::string_view name, std::uint64_t microseconds, std::uint64_t amount);
// The calling thread's spans by name, oldest sample first.
std::map<std::string, std::vector<SpanSample>, std::less<>>& recorded_spans();

}  // namespace corvella::windows
