/*
 * Adds up measured spans by name in a per-thread table, so recording takes no lock and a caller of
 * `span_table` sees just its own thread's spans.
 */
#include "base/spans.h"

#include <algorithm>

namespace corvella::windows {

namespace {
thread_local std::map<std::string, SpanRecord, std::less<>> thread_spans;
}  // namespace

void record_span(std::string_view name, std::uint64_t duration_us, std::uint64_t calls,
                 std::uint64_t amount) {
  // The transparent comparator allows a look-up by string_view; a std::string key is built only
  // for a new name.
  auto found = thread_spans.find(name);
  if (found == thread_spans.end())
    found = thread_spans.emplace(std::string(name), SpanRecord{}).first;
  SpanRecord& record = found->second;
  ++record.count;
  record.total_us += duration_us;
  record.longest_us = std::max(record.longest_us, duration_us);
  record.calls += calls;
  record.amount += amount;
}

std::map<std::string, SpanRecord, std::less<>>& span_table() {
  return thread_spans;
}

}  // namespace corvella::windows
