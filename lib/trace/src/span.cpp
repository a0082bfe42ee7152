// Spans and their fields.
#include "trace/span.h"

#include "subscriber_detail.h"
#include "trace/subscriber.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace trace {
namespace {

// Compared by `enabled` on threads that have no scoped level.
std::atomic<int> max_level{-1};  // -1: off
std::atomic<std::uint64_t> next_id{1};
thread_local SpanHandle current;

}  // namespace

bool CallSite::declares(std::string_view field) const {
  return std::ranges::find(fields, field) != fields.end();
}

// One empty slot for each declared field, at the field's own index in `site.fields`.
Span::Span(const CallSite& site, std::uint64_t id, std::shared_ptr<Span> parent)
    : site_(site), id_(id), parent_(std::move(parent)), values_(site.fields.size()) {}

// The field's position in the call site is its index in `values_`. An undeclared name stores
// nothing and gives false; a repeated one overwrites the earlier value.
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

// Levels rise with severity: with a maximum of info, warn passes and debug does not. A scoped
// level replaces the process's, even when that one is off.
bool enabled(Level level) {
  const int scoped = detail::scoped_max_level();
  const int max = scoped == detail::no_scoped_level ? max_level.load() : scoped;
  return max >= 0 && static_cast<int>(level) >= max;
}

SpanHandle open_span(const CallSite& site, SpanHandle parent) {
  return open_span(site, std::move(parent), {});
}

SpanHandle open_span(const CallSite& site, SpanHandle parent,
                     std::initializer_list<std::pair<std::string_view, FieldValue>> values) {
  // An empty handle stands for a span that is not made; `record` and `Entered` both accept it.
  if (!enabled(site.level)) return nullptr;
  auto span = std::make_shared<Span>(site, next_id.fetch_add(1), std::move(parent));
  // Stored before the subscriber is told, so layers can already read these values in
  // `on_new_span`.
  for (const auto& [field, value] : values)
    span->record(field, value);
  if (auto subscriber = current_subscriber()) subscriber->new_span(*span);
  return span;
}

void record(const SpanHandle& span, std::string_view field, FieldValue value) {
  if (span) span->record(field, std::move(value));
}

SpanHandle current_span() {
  return current;
}

// An empty handle becomes current too, hiding the outer span until this object ends, but no layer
// hears of it.
Entered::Entered(SpanHandle span)
    : entered_(span), previous_(std::exchange(current, std::move(span))) {
  if (!entered_) return;
  if (auto subscriber = current_subscriber()) subscriber->enter(*entered_);
}

// The outer span is current again before layers hear of the exit. Objects on one thread must end
// in reverse order of their making, or the wrong span is restored.
Entered::~Entered() {
  current = std::move(previous_);
  if (!entered_) return;
  if (auto subscriber = current_subscriber()) subscriber->exit(*entered_);
}

}  // namespace trace
