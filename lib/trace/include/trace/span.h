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

#include <cstdint>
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

// One open span: its call site, its parent and the values recorded so far.
class Span {
 public:
  Span(const CallSite& site, std::uint64_t id, std::shared_ptr<Span> parent);

  const CallSite& site() const { return site_; }
  std::uint64_t id() const { return id_; }
  const std::shared_ptr<Span>& parent() const { return parent_; }

  // Records a declared field (a later value replaces an earlier one); false when undeclared.
  bool record(std::string_view field, FieldValue value);
  // The value of a field, when recorded.
  std::optional<FieldValue> value(std::string_view field) const;

 private:
  const CallSite& site_;
  std::uint64_t id_;
  std::shared_ptr<Span> parent_;
  mutable std::mutex mutex_;
  std::vector<std::optional<FieldValue>> values_;  // by declaration index
};

// Empty when tracing was off at opening.
using SpanHandle = std::shared_ptr<Span>;

// The most verbose level spans are opened at; spans above it are not opened. Default: off
// (no spans) until the process sets one.
void set_max_level(std::optional<Level> level);
bool enabled(Level level);

// Opens a span from a call site as a child of `parent`; empty when its level is not enabled.
SpanHandle open_span(const CallSite& site, SpanHandle parent = nullptr);

// Records a field on a live span that declares it; does nothing otherwise.
void record(const SpanHandle& span, std::string_view field, FieldValue value);

// The span the calling thread is working inside, and a scope that makes a span current.
SpanHandle current_span();
class Entered {
 public:
  explicit Entered(SpanHandle span);
  ~Entered();
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  SpanHandle previous_;
};

}  // namespace trace
