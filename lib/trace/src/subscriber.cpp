// The installed subscriber, the thread's scoped one, and the delivery of events and spans.
#include "trace/subscriber.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <utility>

#include "subscriber_detail.h"

namespace trace {
namespace {

std::mutex installed_mutex;
// Read and replaced only under `installed_mutex`.
std::shared_ptr<const Subscriber> installed;
// Mirrors `installed != nullptr` so that threads with nothing installed skip the lock.
std::atomic<bool> any_installed{false};
thread_local std::shared_ptr<const Subscriber> scoped;
// The level of `scoped` kept as a number, so `enabled` needs no subscriber pointer; both change
// together in `ScopedSubscriber`.
thread_local int scoped_level = detail::no_scoped_level;

template <class T>
std::string number_text(T value) {
  // Room for the longest results: 20 characters for a 64-bit integer, 24 for a double in its
  // shortest form.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

}  // namespace

namespace detail {
int scoped_max_level() {
  return scoped_level;
}
}  // namespace detail

// The pointer leads into the event's own fields, so it is good only as long as they are.
const FieldValue* Event::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

std::string render(const FieldValue& value) {
  struct Visitor {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(std::uint64_t n) const { return number_text(n); }
    std::string operator()(std::int64_t n) const { return number_text(n); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const {
      // 3.0 arrives as "3" and gains ".0"; 0.25 has its point, 1e+30 its "e", and "inf" and "nan"
      // are caught by their letters.
      std::string text = number_text(d);
      // The debugging form of a whole float keeps its point: 3.0, not 3.
      if (text.find_first_of(".eEin") == std::string::npos) text += ".0";
      return text;
    }
  };
  return std::visit(Visitor{}, value);
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  // Reached only by a value that is none of the enumerators.
  return "INFO";
}

void Layer::on_event(const Event&) {}
void Layer::on_new_span(Span&) {}
void Layer::on_enter(Span&) {}
void Layer::on_exit(Span&) {}

Subscriber::Subscriber(Level max_level, std::vector<std::shared_ptr<Layer>> layers)
    : max_level_(max_level), layers_(std::move(layers)) {}

void Subscriber::event(const Event& event) const {
  // Tested here as well because `set_max_level` can set the process's level apart from this
  // subscriber's. Spans get no such test below; `open_span` has already decided for them.
  if (event.level < max_level_) return;
  for (const auto& layer : layers_)
    layer->on_event(event);
}
void Subscriber::new_span(Span& span) const {
  for (const auto& layer : layers_)
    layer->on_new_span(span);
}
void Subscriber::enter(Span& span) const {
  for (const auto& layer : layers_)
    layer->on_enter(span);
}
void Subscriber::exit(Span& span) const {
  for (const auto& layer : layers_)
    layer->on_exit(span);
}

std::shared_ptr<const Subscriber> install(std::shared_ptr<const Subscriber> subscriber) {
  if (subscriber) {
    set_max_level(subscriber->max_level());
  } else {
    set_max_level(std::nullopt);
  }
  std::lock_guard lock(installed_mutex);
  any_installed.store(subscriber != nullptr);
  // The old subscriber leaves through the return value, so if this was its last owner, its layers
  // are destroyed after the lock is released.
  return std::exchange(installed, std::move(subscriber));
}

std::shared_ptr<const Subscriber> current_subscriber() {
  if (scoped) return scoped;
  // Relaxed is enough for this shortcut, since the pointer itself is read under the lock. The
  // returned copy keeps the subscriber alive through a delivery even if `install` replaces it
  // meanwhile.
  if (!any_installed.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(installed_mutex);
  return installed;
}

ScopedSubscriber::ScopedSubscriber(std::shared_ptr<const Subscriber> subscriber)
    : previous_(std::exchange(scoped, std::move(subscriber))), previous_level_(scoped_level) {
  // A null subscriber sets no scoped level, so the thread falls back to the installed one.
  scoped_level = scoped ? static_cast<int>(scoped->max_level()) : detail::no_scoped_level;
}

// Must run on the constructing thread, innermost scope first, because it puts back that thread's
// saved values.
ScopedSubscriber::~ScopedSubscriber() {
  scoped = std::move(previous_);
  scoped_level = previous_level_;
}

void event(Level level, std::string_view target, std::span<const Field> fields) {
  if (!enabled(level)) return;
  auto subscriber = current_subscriber();
  // A level can be enabled with no subscriber present, for instance after a bare `set_max_level`.
  if (!subscriber) return;
  subscriber->event(Event{level, target, fields});
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  // Tested before the fields are copied, so a disabled event costs no allocation.
  if (!enabled(level)) return;
  std::vector<Field> all;
  all.reserve(fields.size() + 1);
  if (!message.empty()) all.push_back(Field{"message", std::string(message)});
  all.insert(all.end(), fields.begin(), fields.end());
  // The event only views `all`, which ends with this call; a layer that keeps fields must copy
  // them.
  event(level, target, std::span<const Field>(all));
}

}  // namespace trace
