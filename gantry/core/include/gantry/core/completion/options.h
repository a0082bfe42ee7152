// Typed request options and the one protocol through which every wire answers them.
//
// A request carries a few typed generation options (sampling, stop sequences, reasoning, prompt
// caching, service tier, verbosity, parallel tool calls). Providers spell them differently,
// accept only some, or honour some without any parameter. Each wire answers every option with a
// `Mapping`: send a body fragment, honoured without a parameter, place cache markers itself, or
// refuse with a reason. A refusal skips the option with a warning when the request allows it and
// fails the request otherwise; a dry run collects the refusals a connection would produce, and
// that answer is cached per connection.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/reasoning.h"
#include "json/json.h"

namespace gantry_core::completion {

struct CompletionRequest;

enum class CacheRetention : std::uint8_t { none, short_term, long_term };
enum class ServiceTier : std::uint8_t { automatic, standard, flex, priority };
enum class Verbosity : std::uint8_t { low, medium, high };

inline constexpr std::string_view cache_retention_names[] = {"none", "short", "long"};
inline constexpr std::string_view service_tier_names[] = {"auto", "default", "flex", "priority"};
inline constexpr std::string_view verbosity_names[] = {"low", "medium", "high"};

struct CompletionOptions {
  std::optional<Reasoning> reasoning;
  std::optional<CacheRetention> cache;
  std::optional<ServiceTier> service_tier;
  std::optional<Verbosity> verbosity;
  std::optional<bool> parallel_tool_calls;
  std::optional<double> top_p;
  std::optional<std::uint64_t> seed;
  std::vector<std::string> stop;  // empty counts as unset
  std::optional<std::string> cache_key;
  // True: an option the upstream cannot honour is dropped with a warning. False or absent: the
  // request fails instead.
  std::optional<bool> skip_unhonoured;
};

// Field by field; floats by ordinary equality, so a NaN never equals anything. The default
// record means "the request sets no generation options".
bool options_equal(const CompletionOptions& a, const CompletionOptions& b);

enum class OptionKind : std::uint8_t {
  reasoning,
  cache,
  service_tier,
  verbosity,
  parallel_tool_calls,
  top_p,
  seed,
  stop,
  cache_key,
  temperature,
};
inline constexpr std::string_view option_kind_names[] = {
    "reasoning", "cache", "service_tier", "verbosity", "parallel_tool_calls",
    "top_p",     "seed",  "stop",         "cache_key", "temperature"};
inline std::string_view name(OptionKind kind) {
  return option_kind_names[std::size_t(kind)];
}

// Whether the option is set on the request (the stop list when it is not empty; temperature is
// the envelope's).
bool option_set(const CompletionRequest& request, OptionKind kind);
// The same over the options alone: temperature, which they do not hold, is never set there.
bool option_set(const CompletionOptions& options, OptionKind kind);
// Sets the option to its unset value.
void clear_option(CompletionRequest& request, OptionKind kind);

// A wire's answer for one option.
class Mapping {
 public:
  enum class Kind : std::uint8_t { nothing, send, honoured, place, refuse };

  static Mapping nothing() { return Mapping(Kind::nothing, {}, {}); }
  // The value must be a JSON object; it is merged into the request body.
  static Mapping send(json::Value value) { return Mapping(Kind::send, std::move(value), {}); }
  static Mapping honoured(std::string reason) {
    return Mapping(Kind::honoured, {}, std::move(reason));
  }
  // Only `cache` may answer this: the wire places cache markers itself.
  static Mapping place() { return Mapping(Kind::place, {}, {}); }
  static Mapping refuse(std::string reason) { return Mapping(Kind::refuse, {}, std::move(reason)); }

  // Nothing for an unset option, otherwise what `answer` computes from its value.
  template <class T, class Answer>
  static Mapping of(const std::optional<T>& option, Answer&& answer) {
    if (!option) return nothing();
    return std::forward<Answer>(answer)(*option);
  }
  template <class Answer>
  static Mapping of(const std::vector<std::string>& stop, Answer&& answer) {
    if (stop.empty()) return nothing();
    return std::forward<Answer>(answer)(stop);
  }

  Kind kind() const { return kind_; }
  const json::Value& value() const { return value_; }
  const std::string& reason() const { return reason_; }

 private:
  Mapping(Kind kind, json::Value value, std::string reason)
      : kind_(kind), value_(std::move(value)), reason_(std::move(reason)) {}
  Kind kind_;
  json::Value value_;
  std::string reason_;
};

// One answer per option kind 0 to 8, in kind order.
using OptionAnswers = std::array<Mapping, 9>;

// The part of a wire that the option protocol asks: who it is and how it answers options.
class OptionWire {
 public:
  virtual ~OptionWire() = default;
  virtual std::string provider_id() const = 0;
  virtual std::string model_id() const = 0;
  virtual std::string api_name() const = 0;  // e.g. "openai.chat"
  virtual OptionAnswers map_options(const CompletionRequest& request,
                                    const CompletionOptions& options) const = 0;
};

struct MappedOptions {
  std::vector<json::Value> objects;  // body fragments, in kind order
  std::vector<OptionKind> skipped;   // options dropped because the upstream cannot honour them
  // The request's cache setting when `cache` was answered with send or place.
  std::optional<CacheRetention> cache;
};

std::expected<MappedOptions, CompletionError> apply_option_mappings(
    const OptionWire& wire, const CompletionRequest& request);

// Handles one refusal: collected during a dry run, skipped with a warning when the request
// allows it, otherwise an UnsupportedOption error.
std::expected<void, CompletionError> skip_unhonoured_option(const OptionWire& wire,
                                                            const CompletionRequest& request,
                                                            std::string option, std::string reason);

// Appends the refusal to this thread's collector during a dry run; false when none is present.
bool collect_refusal(OptionRefusal refusal);

// ---- provider sections ----

// Names body keys that must not be sent for a request: (reason, key) pairs.
class SectionHook {
 public:
  virtual ~SectionHook() = default;
  virtual std::vector<std::pair<std::string, std::string>> removed_keys(
      const OptionWire& wire, const CompletionRequest& request) const = 0;
};

struct ProviderSection {
  // Members keyed by API name or "*", each an object of raw body parameters.
  std::optional<json::Value> params;
  std::shared_ptr<const SectionHook> hook;
  // Set when the provider's settings could not be read; a request for the provider fails with it.
  std::shared_ptr<const CompletionError> read_error;
  bool operator==(const ProviderSection&) const = default;
};

struct SectionRemoval {
  std::string section;  // "*" or the API name whose object held the key
  std::string key;
  std::string reason;
  bool operator==(const SectionRemoval&) const = default;
};

struct SectionMerge {
  json::Value object = json::Value::object();
  std::vector<SectionRemoval> removals;
};

// The wire's provider section merged deeply: "*" first, the wire's API object over it, then the
// hook's keys removed.
SectionMerge merge_provider_section(const OptionWire& wire, const CompletionRequest& request);

// What every request writer takes from the options before it builds its body: the option answers
// and the provider section. The section's read failure fails the request; each member the
// section's hook removed goes to the unhonoured-option policy as "<provider>.<section>.<key>".
struct AnsweredOptions {
  MappedOptions mapped;
  SectionMerge section;
};
std::expected<AnsweredOptions, CompletionError> answer_request_options(
    const OptionWire& wire, const CompletionRequest& request);

// Deep merge: an object on both sides merges member by member; anything else replaces or appends.
void merge_deep(json::Value& into, const json::Value& from);

// The target of the events that tell how the options were answered and merged.
inline constexpr std::string_view options_merge_target = "gantry_core::completion::options::merge";

// ---- refusals ahead of a call ----

// The connection's cache of the last dry run: one probe and its refusals.
class RefusalCache {
 public:
  RefusalCache();
  ~RefusalCache();
  RefusalCache(const RefusalCache&) = delete;
  RefusalCache& operator=(const RefusalCache&) = delete;

 private:
  friend std::vector<OptionRefusal> option_refusals(
      RefusalCache& cache, const CompletionRequest* request,
      const std::function<std::expected<void, CompletionError>(const CompletionRequest&)>& check);
  struct Entry;
  std::mutex mutex_;
  std::unique_ptr<Entry> entry_;
  bool broken_ = false;  // code holding the lock failed part-way; the cache is passed over
};

// The refusals the connection would produce for `request`, without sending anything: `check`
// prepares a probe request and has the wire write it. `request` is null for a call that is not
// a completion request. Never fails: a failed check answers an empty list.
std::vector<OptionRefusal> option_refusals(
    RefusalCache& cache, const CompletionRequest* request,
    const std::function<std::expected<void, CompletionError>(const CompletionRequest&)>& check);

// While alive, every refusal raised on this thread is collected here (the dry run's collector).
class RefusalCollector {
 public:
  RefusalCollector();
  ~RefusalCollector();
  RefusalCollector(const RefusalCollector&) = delete;
  RefusalCollector& operator=(const RefusalCollector&) = delete;

  std::vector<OptionRefusal> take() { return std::move(refusals_); }

 private:
  friend bool collect_refusal(OptionRefusal refusal);
  friend std::expected<void, CompletionError> skip_unhonoured_option(const OptionWire&,
                                                                     const CompletionRequest&,
                                                                     std::string, std::string);
  std::vector<OptionRefusal> refusals_;
  RefusalCollector* outer_ = nullptr;
};

}  // namespace gantry_core::completion
