/*
 * Turns a request's options into what one provider's wire will send, and deals with the options it
 * cannot honour. answer_request_options drives this: it asks the wire for one answer per option,
 * merges the request's raw provider section, and sends refusals from both through
 * skip_unhonoured_option. That function either collects a refusal, logs it or makes it an error.
 * option_refusals uses the collecting path for a dry run and caches the outcome. The link between
 * the two is a per-thread pointer to the innermost collector.
 */
#include "gantry/core/completion/options.h"

#include <fmt/format.h>

#include "gantry/core/completion/request.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {

namespace {

// Null when nobody collects. Being per thread, it sees only refusals raised on the thread that
// created the collector.
thread_local RefusalCollector* current_collector = nullptr;

std::string model_of(const OptionWire& wire, const CompletionRequest& request) {
  if (const std::string* model = request.model_override()) return *model;
  return wire.model_id();
}

}  // namespace

// A new option has to be added to this comparison by hand. Otherwise options that differ only in
// it count as equal, and option_refusals could take a request that sets it for one with default
// options.
bool options_equal(const CompletionOptions& a, const CompletionOptions& b) {
  return a.reasoning == b.reasoning && a.cache == b.cache && a.service_tier == b.service_tier &&
         a.verbosity == b.verbosity && a.parallel_tool_calls == b.parallel_tool_calls &&
         a.top_p == b.top_p && a.seed == b.seed && a.stop == b.stop && a.cache_key == b.cache_key &&
         a.skip_unhonoured == b.skip_unhonoured;
}

bool option_set(const CompletionOptions& o, OptionKind kind) {
  switch (kind) {
    case OptionKind::reasoning:
      return o.reasoning.has_value();
    case OptionKind::cache:
      return o.cache.has_value();
    case OptionKind::service_tier:
      return o.service_tier.has_value();
    case OptionKind::verbosity:
      return o.verbosity.has_value();
    case OptionKind::parallel_tool_calls:
      return o.parallel_tool_calls.has_value();
    case OptionKind::top_p:
      return o.top_p.has_value();
    case OptionKind::seed:
      return o.seed.has_value();
    // The stop list has no separate unset state, so an empty list counts as not set.
    case OptionKind::stop:
      return !o.stop.empty();
    case OptionKind::cache_key:
      return o.cache_key.has_value();
    // Temperature is a field of the request and not of its options, so this overload cannot see
    // it; the overload taking a request answers for it.
    case OptionKind::temperature:
      return false;
  }
  return false;
}

bool option_set(const CompletionRequest& request, OptionKind kind) {
  if (kind == OptionKind::temperature) return request.temperature.has_value();
  return option_set(request.options, kind);
}

// The counterpart of option_set: after the call, option_set on the same request and kind gives
// false.
void clear_option(CompletionRequest& request, OptionKind kind) {
  CompletionOptions& o = request.options;
  switch (kind) {
    case OptionKind::reasoning:
      o.reasoning.reset();
      return;
    case OptionKind::cache:
      o.cache.reset();
      return;
    case OptionKind::service_tier:
      o.service_tier.reset();
      return;
    case OptionKind::verbosity:
      o.verbosity.reset();
      return;
    case OptionKind::parallel_tool_calls:
      o.parallel_tool_calls.reset();
      return;
    case OptionKind::top_p:
      o.top_p.reset();
      return;
    case OptionKind::seed:
      o.seed.reset();
      return;
    case OptionKind::stop:
      o.stop.clear();
      return;
    case OptionKind::cache_key:
      o.cache_key.reset();
      return;
    case OptionKind::temperature:
      request.temperature.reset();
      return;
  }
}

// Checks the wire's answers against the request before using them. The rule runs both ways: a set
// option must get an answer other than nothing, and an unset one must get nothing. With seed set,
// "nothing" is an error; with seed unset, "send" is one. The first violation ends the mapping.
std::expected<MappedOptions, CompletionError> apply_option_mappings(
    const OptionWire& wire, const CompletionRequest& request) {
  OptionAnswers answers = wire.map_options(request, request.options);
  const std::string provider = wire.provider_id();
  auto fail = [&](std::string message) {
    return std::unexpected(CompletionError::request_error(fmt::format("{} {}", provider, message)));
  };
  MappedOptions mapped;
  for (std::size_t index = 0; index < answers.size(); ++index) {
    // The answer's position is the option's enum value, so the wire's answers must be laid out in
    // OptionKind order.
    const auto kind = static_cast<OptionKind>(index);
    const std::string_view option = name(kind);
    const Mapping& answer = answers[index];
    const bool set = option_set(request, kind);
    if (answer.kind() == Mapping::Kind::nothing) {
      if (set) {
        return fail(fmt::format(
            "answered `Mapping::Nothing` for the option `{}`, which the request sets", option));
      }
      continue;
    }
    if (!set) {
      return fail(fmt::format(
          "answered the option `{}`, which the request does not set; an unset option answers "
          "`Mapping::Nothing` (see `Mapping::of`)",
          option));
    }
    switch (answer.kind()) {
      case Mapping::Kind::send:
        if (!answer.value().is_object()) {
          return fail(
              fmt::format("sent a value that is not a JSON object for the option `{}`", option));
        }
        // Objects are collected in option order and not merged here.
        mapped.objects.push_back(answer.value());
        if (kind == OptionKind::cache) mapped.cache = request.options.cache;
        break;
      case Mapping::Kind::honoured:
        events::emit({events::Level::debug,
                      std::string(options_merge_target),
                      "option honoured by sending nothing",
                      {{"option", std::string(option)},
                       {"provider", provider},
                       {"reason", answer.reason()}}});
        break;
      case Mapping::Kind::place:
        if (kind != OptionKind::cache) {
          return fail(fmt::format(
              "answered `Mapping::Place` for the option `{}`; only `cache` places markers",
              option));
        }
        // No object is sent for this answer; the cache setting travels in mapped.cache alone.
        mapped.cache = request.options.cache;
        break;
      case Mapping::Kind::refuse: {
        // This succeeds if the refusal was collected or the request allows skipping, and only then
        // is the option listed as skipped. Otherwise its error ends the mapping.
        auto handled = skip_unhonoured_option(wire, request, std::string(option), answer.reason());
        if (!handled) return std::unexpected(std::move(handled).error());
        mapped.skipped.push_back(kind);
        break;
      }
      case Mapping::Kind::nothing:
        break;
    }
  }
  return mapped;
}

// Collectors form a stack through outer_, and the newest one receives the refusals. They must end
// in reverse order of creation and on the same thread, which scoped locals ensure.
RefusalCollector::RefusalCollector() : outer_(current_collector) {
  current_collector = this;
}

RefusalCollector::~RefusalCollector() {
  current_collector = outer_;
}

// False tells the caller that nobody is collecting and that the refusal is still theirs to handle.
bool collect_refusal(OptionRefusal refusal) {
  if (current_collector == nullptr) return false;
  current_collector->refusals_.push_back(std::move(refusal));
  return true;
}

// The order of the tests matters. An active collector takes the refusal first, even if the request
// allows skipping, so a dry run neither logs nor fails. Next comes skip_unhonoured, where unset
// counts as false. Only then does the refusal become an error.
std::expected<void, CompletionError> skip_unhonoured_option(const OptionWire& wire,
                                                            const CompletionRequest& request,
                                                            std::string option,
                                                            std::string reason) {
  OptionRefusal refusal{wire.provider_id(), model_of(wire, request), std::move(reason),
                        std::move(option)};
  if (current_collector != nullptr) {
    current_collector->refusals_.push_back(std::move(refusal));
    return {};
  }
  if (request.options.skip_unhonoured.value_or(false)) {
    events::emit({events::Level::warn,
                  std::string(options_merge_target),
                  "option skipped: the provider cannot honour it",
                  {{"option", refusal.option},
                   {"provider", refusal.provider},
                   {"model", refusal.model},
                   {"reason", refusal.reason}}});
    return {};
  }
  return std::unexpected(CompletionError(CompletionError::UnsupportedOption{std::move(refusal)}));
}

// Objects merge key by key and everything else is replaced. Merging {"a":{"y":3},"b":null} into
// {"a":{"x":1},"b":2} gives {"a":{"x":1,"y":3},"b":null}: null overwrites and does not delete, and
// arrays are replaced whole.
void merge_deep(json::Value& into, const json::Value& from) {
  if (!into.is_object() || !from.is_object()) {
    into = from;
    return;
  }
  for (const auto& [key, value] : from.items()) {
    auto found = into.find(key);
    if (found != into.end() && found->is_object() && value.is_object()) {
      merge_deep(*found, value);
    } else {
      into[key] = value;
    }
  }
}

SectionMerge merge_provider_section(const OptionWire& wire, const CompletionRequest& request) {
  SectionMerge merge;
  const std::string provider = wire.provider_id();
  const std::string api = wire.api_name();
  auto entry = request.provider_sections.find(provider);
  if (entry == request.provider_sections.end()) return merge;
  const ProviderSection& section = entry->second;
  // Held back until the loop is over, because the API's key may come before "*" in the object, and
  // merging it at once would let "*" overwrite it. The pointer refers into the request, which has
  // to stay unchanged meanwhile.
  const json::Value* api_object = nullptr;
  if (section.params && section.params->is_object()) {
    for (const auto& [key, value] : section.params->items()) {
      if (!value.is_object()) continue;
      if (key == "*") {
        merge_deep(merge.object, value);
      } else if (key == api) {
        api_object = &value;
      } else {
        events::emit({events::Level::debug,
                      std::string(options_merge_target),
                      "provider options section skipped: the request takes another route",
                      {{"provider", provider}, {"section", key}, {"api", api}}});
      }
    }
    // The wire's own API object wins over "*".
    if (api_object != nullptr) merge_deep(merge.object, *api_object);
  }
  if (!section.hook) return merge;
  for (auto& [reason, key] : section.hook->removed_keys(wire, request)) {
    // Keys absent from the merged object are not reported, and a key the hook names twice is
    // reported once, as it is gone by the second time.
    if (!merge.object.contains(key)) continue;
    merge.object.erase(key);
    // If both sections hold the key, the API section is named, since its value was the one that
    // won the merge.
    bool from_api = api_object != nullptr && api_object->contains(key);
    merge.removals.push_back({from_api ? api : "*", key, std::move(reason)});
  }
  return merge;
}

// A stored read error comes first, so the wire is not asked about a section that could not be
// read. Removed section keys then follow the same rule as refused options, under a dotted name
// such as provider.*.key, and can fail the request in the same way.
std::expected<AnsweredOptions, CompletionError> answer_request_options(
    const OptionWire& wire, const CompletionRequest& request) {
  const std::string provider = wire.provider_id();
  if (auto found = request.provider_sections.find(provider);
      found != request.provider_sections.end() && found->second.read_error) {
    return std::unexpected(*found->second.read_error);
  }
  auto mapped = apply_option_mappings(wire, request);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  SectionMerge section = merge_provider_section(wire, request);
  for (const auto& removal : section.removals) {
    auto skipped = skip_unhonoured_option(
        wire, request, provider + "." + removal.section + "." + removal.key, removal.reason);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
  }
  return AnsweredOptions{std::move(*mapped), std::move(section)};
}

// One remembered dry run: the probe it was made with and the refusals it gave. The cache holds a
// single entry, so a different probe replaces it.
struct RefusalCache::Entry {
  CompletionRequest probe;
  std::vector<OptionRefusal> refusals;
};

// Defined here, after Entry, because the owning pointer needs the complete type to destroy it.
RefusalCache::RefusalCache() = default;
RefusalCache::~RefusalCache() = default;

std::vector<OptionRefusal> option_refusals(
    RefusalCache& cache, const CompletionRequest* request,
    const std::function<std::expected<void, CompletionError>(const CompletionRequest&)>& check) {
  if (request == nullptr) return {};

  // The probe: the request with its conversation replaced by the system message, if it leads,
  // and one short user message.
  CompletionRequest probe = *request;
  // Only the copy is cleared. Requests that differ just in their later conversation end up with
  // equal probes and can share a cache entry.
  probe.messages.clear();
  if (!request->messages.empty() &&
      std::holds_alternative<message::Message::System>(request->messages.front()->value)) {
    probe.messages.push_back(request->messages.front());
  }
  probe.messages.push_back(std::make_shared<const message::Message>(
      message::Message::user({message::Text{"check", {}, {}}})));

  // A request with provider sections bypasses the cache in both directions and runs the check each
  // time.
  const bool cacheable = request->provider_sections.empty();
  if (cacheable) {
    std::lock_guard lock(cache.mutex_);
    try {
      if (!cache.broken_ && cache.entry_ && requests_equal(cache.entry_->probe, probe)) {
        return cache.entry_->refusals;
      }
    } catch (...) {
      // If the comparison throws, the cache is switched off for good, and this call goes on to the
      // dry run as if nothing were stored.
      cache.broken_ = true;
    }
  }

  // The dry run itself is told to skip what it cannot honour, so that every refusal is
  // collected instead of ending the check; the cached probe stays the request's own shape.
  CompletionRequest checked = probe;
  if (!options_equal(checked.options, CompletionOptions{})) checked.options.skip_unhonoured = true;
  std::vector<OptionRefusal> refusals;
  {
    // The collector lives only in this block, and check has to raise its refusals on this thread
    // for them to be seen. The mutex is not held here, so two threads may run the check at once,
    // and the later one's entry stays.
    RefusalCollector collector;
    auto result = check(checked);
    refusals = collector.take();
    // A failed check may have stopped halfway, so its partial list is dropped.
    if (!result) refusals.clear();
  }

  if (cacheable) {
    std::lock_guard lock(cache.mutex_);
    if (!cache.broken_) {
      try {
        // The refusals are copied because they are also returned; the probe is moved, as this is
        // its last use.
        cache.entry_ =
            std::make_unique<RefusalCache::Entry>(RefusalCache::Entry{std::move(probe), refusals});
      } catch (...) {
        cache.entry_.reset();
        cache.broken_ = true;
      }
    }
  }
  return refusals;
}

}  // namespace gantry_core::completion
