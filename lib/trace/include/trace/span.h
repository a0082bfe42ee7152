// Spans: named, timed scopes of work with a fixed list of declared fields, recorded by name.
//
// A call site declares its span's name, target, level and field names once; opening a span from
// it gives a handle, empty while tracing is off (then nothing is recorded). A field is recorded
// only when the call site declares it, so callers may record by name without knowing which
// fields a span they were handed declares.
//
//   static const trace::CallSite site{"chat", "gantry::completions", trace::Level::info,
//                                     {"gen_ai.operation.name", "gen_ai.request.stream"}};
//   trace::SpanHandle span = trace::open_span(site, trace::current_span());
//   trace::record(span, "gen_ai.request.stream", true);
#pragma once

#include <any>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trace {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

// A span's declared shape, fixed per call site.
struct CallSite {
  std::string name;
  std::string target;
  Level level = Level::info;
  std::vector<std::string> fields;  // in declaration order

  bool declares(std::string_view field) const;
};

using FieldValue = std::variant<std::string, std::uint64_t, std::int64_t, bool, double>;

// Data that layers keep with a span (at most one value per type), dropped with the span.
class Extensions {
 public:
  template <class T>
  T* get() {
    for (auto& value : values_) {
      if (auto* found = std::any_cast<T>(&value)) return found;
    }
    return nullptr;
  }
  template <class T>
  void insert(T value) {
    if (auto* found = get<T>()) {
      *found = std::move(value);
      return;
    }
    values_.emplace_back(std::move(value));
  }

 private:
  std::vector<std::any> values_;
};

// One open span: its call site, its parent and the values recorded so far.
class Span {
 public:
  Span(const CallSite& site, std::uint64_t id, std::shared_ptr<Span> parent);

  const CallSite& site() const { return site_; }
  const std::string& name() const { return site_.name; }
  std::uint64_t id() const { return id_; }
  const std::shared_ptr<Span>& parent() const { return parent_; }

  // Records a declared field (a later value replaces an earlier one); false when undeclared.
  bool record(std::string_view field, FieldValue value);
  // The value of a field, when recorded.
  std::optional<FieldValue> value(std::string_view field) const;

  // Runs `f` on the span's extensions under the span's own lock.
  template <class F>
  decltype(auto) with_extensions(F&& f) {
    std::lock_guard lock(extensions_mutex_);
    return std::forward<F>(f)(extensions_);
  }

 private:
  const CallSite& site_;
  std::uint64_t id_;
  std::shared_ptr<Span> parent_;
  mutable std::mutex mutex_;
  std::vector<std::optional<FieldValue>> values_;  // by declaration index
  std::mutex extensions_mutex_;
  Extensions extensions_;
};

// Empty when tracing was off at opening.
using SpanHandle = std::shared_ptr<Span>;

// The most verbose level spans are opened at; spans above it are not opened. Default: off
// (no spans) until the process sets one.
void set_max_level(std::optional<Level> level);
bool enabled(Level level);

// Opens a span from a call site as a child of `parent`; empty when its level is not enabled.
// The subscriber's layers see the span once it is made, with the values given here (values
// recorded later are not announced).
SpanHandle open_span(const CallSite& site, SpanHandle parent = nullptr);
SpanHandle open_span(const CallSite& site, SpanHandle parent,
                     std::initializer_list<std::pair<std::string_view, FieldValue>> values);

// Records a field on a live span that declares it; does nothing otherwise.
void record(const SpanHandle& span, std::string_view field, FieldValue value);

// The span the calling thread is working inside, and a scope that makes a span current: the
// subscriber's layers see the span entered when the scope begins and left when it ends.
SpanHandle current_span();
class Entered {
 public:
  explicit Entered(SpanHandle span);
  ~Entered();
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  SpanHandle entered_;
  SpanHandle previous_;
};

}  // namespace trace
