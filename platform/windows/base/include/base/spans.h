// The UI thread's span table: each timed run of a named piece of work (a window message of the
// chart windows, a refresh, a chart command) adds its duration, its object-model calls and a
// further amount under its name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corvella::windows {

struct SpanRecord {
  std::uint64_t count = 0;
  std::uint64_t total_us = 0;
  std::uint64_t longest_us = 0;
  std::uint64_t calls = 0;
  std::uint64_t amount = 0;
  bool operator==(const SpanRecord&) const = default;
};

// Adds one run under the name; a new name starts from zeros. Never fails.
void record_span(std::string_view name, std::uint64_t duration_us, std::uint64_t calls,
                 std::uint64_t amount = 0);
// The thread's table, ordered by name.
std::map<std::string, SpanRecord, std::less<>>& span_table();

}  // namespace corvella::windows
