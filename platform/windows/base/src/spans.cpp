#include "base/spans.h"

namespace corvella::windows {
namespace {

thread_local std::map<std::string, std::vector<SpanSample>, std::less<>> spans;

}  // namespace

void record_span(std::string_view name, std::uint64_t microseconds, std::uint64_t amount) {
  auto found = spans.find(name);
  if (found == spans.end())
    found = spans.emplace(std::string(name), std::vector<SpanSample>{}).first;
  found->second.push_back({microseconds, amount});
}

std::map<std::string, std::vector<SpanSample>, std::less<>>& recorded_spans() {
  return spans;
}

}  // namespace corvella::windows
