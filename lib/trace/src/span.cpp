// Spans and their fields.
#include "trace/span.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace trace {
namespace {

std::atomic<int> max_level{-1};  // -1: off
std::atomic<std::uint64_t> next_id{1};
thread_local SpanHandle current;

}  // namespace

bool CallSite::declares(std::string_view field) const {
  return std::ranges::find(fields, field) != fields.end();
}

Span::Span(const CallSite& site, std::uint64_t id, std::shared_ptr<Span> parent)
    : site_(site), id_(id), parent_(std::move(parent)), values_(site.fields.size()) {}

bool Span::record(std::string_view field, FieldValue value) {
  auto it = std::ranges::find(site_.fields, field);
  if (it == site_.fields.end()) return false;
  std::lock_guard lock(mutex_);
  values_[static_cast<std::size_t>(it - site_.fields.begin())] = std::move(value);
  return true;
}

std::optional<FieldValue> Span::value(std::string_view field) const {
  auto it = std::ranges::find(site_.fields, field);
  if (it == site_.fields.end()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return values_[static_cast<std::size_t>(it - site_.fields.begin())];
}

void set_max_level(std::optional<Level> level) {
  max_level.store(level ? static_cast<int>(*level) : -1);
}

bool enabled(Level level) {
  const int max = max_level.load();
  return max >= 0 && static_cast<int>(level) >= max;
}

SpanHandle open_span(const CallSite& site, SpanHandle parent) {
  if (!enabled(site.level)) return nullptr;
  return std::make_shared<Span>(site, next_id.fetch_add(1), std::move(parent));
}

void record(const SpanHandle& span, std::string_view field, FieldValue value) {
  if (span) span->record(field, std::move(value));
}

SpanHandle current_span() { return current; }

Entered::Entered(SpanHandle span) : previous_(std::exchange(current, std::move(span))) {}

Entered::~Entered() { current = std::move(previous_); }

}  // namespace trace
