/*
 * Turns a completion request into the form one wire can send. prepare_request drives the steps in
 * a fixed order: it checks the messages, settles the model and the options, folds in documents
 * where the wire takes none, lowers the history, checks the result and at last recomputes the
 * markers in the system prompt. An error at any of these steps ends the preparation and is
 * returned in place of the request. The connection's lowering cache is state shared between calls,
 * so known_front and the lowering step both touch it only under its mutex.
 */
#include "gantry/core/driver/history/prepare.h"

#include <fmt/format.h>

#include "gantry/core/catalog/option_answers.h"

#include <algorithm>
#include <mutex>

namespace gantry_core::completion::history {

namespace msg = message;

namespace {

// The option protocol's view of a wire, for the request's model.
class MappingWire final : public OptionWire {
 public:
  // Keeps a reference to the wire but its own copy of the model name, so the wire must outlive
  // this object.
  MappingWire(const driver::WireModel& wire, std::string model)
      : wire_(wire), model_(std::move(model)) {}
  std::string provider_id() const override { return std::string(wire_.provider_id()); }
  std::string model_id() const override { return model_; }
  std::string api_name() const override { return std::string(wire_.wire_name()); }
  // The position of an answer is the numeric value of its OptionKind, 0 to 8, so the order here
  // must follow that enum. The options argument is ignored because the wire reads them from the
  // request.
  OptionAnswers map_options(const CompletionRequest& request,
                            const CompletionOptions&) const override {
    auto answer = [&](std::size_t kind) { return wire_.map_option(OptionKind(kind), request); };
    return {answer(0), answer(1), answer(2), answer(3), answer(4),
            answer(5), answer(6), answer(7), answer(8)};
  }

 private:
  const driver::WireModel& wire_;
  std::string model_;
};

bool is_system_entry(const SharedMessage& m) {
  return std::holds_alternative<msg::Message::System>(m->value);
}

// Any part that is not plain text counts as a marker, that is, a Count or a Position that refers
// to places in the history.
bool has_markers(const std::vector<SystemPart>& system) {
  return std::any_of(system.begin(), system.end(), [](const SystemPart& part) {
    return !std::holds_alternative<SystemPart::Text>(part.value);
  });
}

// Provider-section items the wire does not place are reported, then taken out of the
// request's section so that the wire's writer does not send them.
std::expected<void, CompletionError> settle_provider_section(const OptionWire& mapper,
                                                             CompletionRequest& request) {
  auto merge = merge_provider_section(mapper, request);
  if (merge.removals.empty()) return {};
  const std::string provider = mapper.provider_id();
  const std::string api = mapper.api_name();
  for (auto& removal : merge.removals) {
    // The reported name joins provider, section and key: provider `p`, section `*` and key `k`
    // give `p.*.k`.
    auto skipped = skip_unhonoured_option(
        mapper, request, fmt::format("{}.{}.{}", provider, removal.section, removal.key),
        removal.reason);
    if (!skipped) return skipped;
    // The entry is looked up again for each removal, because the call above receives the request
    // as well.
    auto entry = request.provider_sections.find(provider);
    if (entry == request.provider_sections.end() || !entry->second.params ||
        !entry->second.params->is_object()) {
      continue;
    }
    auto& params = *entry->second.params;
    // The key is erased from both the shared `*` section and the one named after the API,
    // whichever of them the removal names.
    for (const std::string& section : {std::string("*"), api}) {
      auto object = params.find(section);
      if (object != params.end() && object->is_object()) object->erase(removal.key);
    }
  }
  return {};
}

// Lowers with an empty cache that is dropped on return, so the connection's cache is neither read
// nor changed. It serves the fronts of markers, and whole histories when no usable cache exists.
std::vector<SharedMessage> lower_alone(std::vector<SharedMessage> front,
                                       const driver::WireModel& wire,
                                       const LoweringOptions& options) {
  LoweringCache fresh;
  return lower_history(std::move(front), wire, options, fresh);
}

// The front of the history a marker stands for: through the `count`-th non-system message, that
// message cut to its first `parts` parts when given. None when the history is shorter.
std::optional<std::vector<SharedMessage>> marker_front(const std::vector<SharedMessage>& history,
                                                       std::uint64_t count,
                                                       std::optional<std::uint64_t> parts) {
  // For a history of system, user, assistant, system, user and a count of 2, the front is the
  // first three entries: the loop stops before the second system message, since two others have
  // been seen by then.
  std::vector<SharedMessage> front;
  std::uint64_t seen = 0;
  for (const auto& message : history) {
    if (seen == count) break;
    if (is_system_entry(message)) {
      front.push_back(message);
      continue;
    }
    ++seen;
    if (seen < count || !parts) {
      front.push_back(message);
      continue;
    }
    // Messages are shared and const, so the cut is made on a copy and the caller's history keeps
    // the full message.
    msg::Message cut = *message;
    if (auto* user = std::get_if<msg::Message::User>(&cut.value)) {
      // The minimum keeps resize from growing the list: a part count beyond the end leaves the
      // message whole.
      user->content.resize(std::min<std::size_t>(user->content.size(), *parts));
    } else if (auto* reply = std::get_if<msg::AssistantMessage>(&cut.value)) {
      reply->content.resize(std::min<std::size_t>(reply->content.size(), *parts));
    }
    front.push_back(std::make_shared<const msg::Message>(std::move(cut)));
  }
  if (seen < count) return std::nullopt;
  return front;
}

// The number of leading parts two messages of one kind share, and whether `front`'s parts are
// all among them while `whole` has no further parts.
std::pair<std::size_t, bool> shared_parts(const msg::Message& front, const msg::Message& whole) {
  // Parts [a, b] against [a, b, c] give {2, false}, as the second list goes on. Two empty lists
  // give {0, true} and so count as a whole match.
  auto compare = [](const auto& a, const auto& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
      ++n;
    return std::pair<std::size_t, bool>{n, n == a.size() && n == b.size()};
  };
  const auto* fu = std::get_if<msg::Message::User>(&front.value);
  const auto* wu = std::get_if<msg::Message::User>(&whole.value);
  if (fu && wu) return compare(fu->content, wu->content);
  const auto* fa = std::get_if<msg::AssistantMessage>(&front.value);
  const auto* wa = std::get_if<msg::AssistantMessage>(&whole.value);
  if (fa && wa) return compare(fa->content, wa->content);
  // Messages of different kinds share nothing, which makes marker_for stop at this pair.
  return {0, false};
}

// Finds where a separately lowered front ends within the full lowered history. Both lists are
// walked in step without their system entries, and messages that match whole are counted. If the
// front is a user message and a reply cut to one part, while the full reply has two, the user
// message matches, the reply shares one part, and the result is Position{1, 1}.
SystemPart marker_for(const std::vector<SharedMessage>& front,
                      const std::vector<SharedMessage>& lowered) {
  std::uint64_t matched = 0;
  auto f = front.begin();
  auto w = lowered.begin();
  for (;;) {
    f = std::find_if_not(f, front.end(), is_system_entry);
    w = std::find_if_not(w, lowered.end(), is_system_entry);
    if (f == front.end() || w == lowered.end()) break;
    auto [shared, whole] = shared_parts(**f, **w);
    if (!whole) {
      if (shared >= 1) return SystemPart{SystemPart::Position{matched, shared}};
      // With no shared part there is nothing inside this message to point at, so the marker falls
      // back to the end of the last whole match.
      break;
    }
    ++matched;
    ++f;
    ++w;
  }
  return SystemPart{SystemPart::Count{matched}};
}

}  // namespace

// Markers count messages of the original history, and the lowered one may hold different messages.
// Each marker's front is therefore lowered by itself with the same options and compared with the
// full result. Text parts pass through, and the order of the parts is kept.
std::vector<SystemPart> remake_system_markers(const std::vector<SystemPart>& system,
                                              const std::vector<SharedMessage>& original,
                                              const std::optional<msg::Message>& documents,
                                              const std::vector<SharedMessage>& lowered,
                                              const driver::WireModel& wire,
                                              const LoweringOptions& options) {
  std::vector<SystemPart> out;
  out.reserve(system.size());
  for (const auto& part : system) {
    std::optional<std::vector<SharedMessage>> front;
    if (const auto* count = std::get_if<SystemPart::Count>(&part.value)) {
      // A marker before all messages stays as it is. Were it remade, the documents would be
      // inserted into its empty front and could move it behind them.
      if (count->messages == 0) {
        out.push_back(part);
        continue;
      }
      front = marker_front(original, count->messages, std::nullopt);
    } else if (const auto* position = std::get_if<SystemPart::Position>(&part.value)) {
      if (!position->index) continue;
      // The index starts at 0 while marker_front takes a number of messages, hence the 1 added:
      // index 1 with 2 parts means two messages, the second cut to two parts.
      front = marker_front(original, *position->index + 1, position->parts);
    } else {
      out.push_back(part);
      continue;
    }
    // A marker that points past the end of the history is dropped.
    if (!front) continue;
    // The full history got the documents before lowering, so the front needs them too; otherwise
    // its first user message would not begin with the same parts.
    if (documents) insert_documents(*front, *documents);
    out.push_back(marker_for(lower_alone(std::move(*front), wire, options), lowered));
  }
  return out;
}

namespace {

// The number of leading messages of the request that the connection's lowering cache holds at
// the same places. Every message the cache keeps passed the message check before: its inputs were
// a checked request's messages (or the documents message, which reaches a later request only
// through a prepared one), its entries a checked lowered list, and a list that fails is not kept.
std::size_t known_front(const CompletionRequest& request, const driver::WireContext& context) {
  if (!context.history_cache) return 0;
  std::lock_guard<std::mutex> guard(context.history_cache->mutex);
  if (context.history_cache->broken) return 0;
  const auto& kept = context.history_cache->cache.messages;
  const std::size_t most = std::min(kept.size(), request.messages.size());
  std::size_t same = 0;
  // This compares pointers, not contents: an equal message held in another object ends the run and
  // is checked again.
  while (same < most && kept[same] == request.messages[same])
    ++same;
  return same;
}

}  // namespace

std::expected<CompletionRequest, CompletionError> prepare_request(
    CompletionRequest request, const driver::WireContext& context) {
  if (context.wire == nullptr) {
    return std::unexpected(CompletionError::request_error(
        fmt::format("completion wire `{}` names no replay target", context.provider_id)));
  }
  const driver::WireModel& target = *context.wire;
  if (auto checked = check_request_messages(request.messages, known_front(request, context));
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // The dereferences of request.model further down rely on this default.
  if (!request.model_override()) request.model = std::string(target.model_id());

  // A wire with a delegate has its options mapped by that delegate, but the history below is still
  // lowered for the target itself.
  const driver::WireModel& mapper =
      target.delegate_wire() != nullptr ? *target.delegate_wire() : target;
  const MappingWire options_wire(mapper, *request.model);

  if (auto entry = request.provider_sections.find(std::string(mapper.provider_id()));
      entry != request.provider_sections.end() && entry->second.read_error) {
    return std::unexpected(*entry->second.read_error);
  }
  auto mapped = apply_option_mappings(options_wire, request);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  // Options already reported as not honoured are not sent, and not reported again by the writer.
  for (OptionKind kind : mapped->skipped)
    clear_option(request, kind);
  if (auto entry = catalog::catalog_entry(mapper.facts(), mapper.provider_id(), *request.model);
      entry && !options_equal(request.options, CompletionOptions{})) {
    for (auto& refusal :
         catalog_refusals(*entry, request.options, request.temperature.has_value())) {
      auto skipped = skip_unhonoured_option(
          options_wire, request, std::string(name(refusal.option)), std::move(refusal.reason));
      if (!skipped) return std::unexpected(std::move(skipped.error()));
      clear_option(request, refusal.option);
    }
  }
  if (auto settled = settle_provider_section(options_wire, request); !settled) {
    return std::unexpected(std::move(settled.error()));
  }

  // Markers are remade after lowering, by which time the messages have been moved out and the
  // documents cleared, so both are kept here first. This is done only when markers exist.
  std::optional<msg::Message> documents;
  std::optional<std::vector<SharedMessage>> marked_history;
  if (has_markers(request.system)) {
    if (!target.takes_documents()) documents = documents_message(request.documents);
    marked_history = request.messages;
  }

  LoweringOptions options;
  options.chained = target.supplies_own_input(request);
  const std::string& model = *request.model;
  // The fingerprint reads the system messages out of the request, so it must be taken before the
  // messages are moved out below.
  if (target.fingerprints_prefix(model) && !target.uses_adaptive_thinking(request)) {
    options.context = context_fingerprint(request, system_placement(target, model));
  }
  options.tools_allowed = options.chained || target.uses_tools(request);
  options.reasoning_allowed = request.reasoning_replay;
  options.model_override = model;

  std::vector<SharedMessage> history = std::move(request.messages);
  request.messages.clear();
  if (!target.takes_documents()) {
    if (auto folded = documents_message(request.documents)) {
      insert_documents(history, std::move(*folded));
    }
    // The documents now travel inside the history; left here as well, they would be in the request
    // twice.
    request.documents.clear();
  }

  std::vector<SharedMessage> lowered;
  std::expected<void, CompletionError> lowered_checked;
  std::unique_lock<std::mutex> lock;
  // The lock stays held through lowering and the check that follows, because both the reuse of
  // entries and a possible reset must see one state of the cache.
  if (context.history_cache) lock = std::unique_lock(context.history_cache->mutex);
  if (lock && !context.history_cache->broken) {
    LoweringCache& cache = context.history_cache->cache;
    try {
      std::size_t from_cache = 0;
      lowered = lower_history(std::move(history), target, options, cache, &from_cache);
      // The cache's entries passed this check when they were kept; a list that does not pass
      // is not kept (see known_front).
      lowered_checked = check_request_messages(lowered, from_cache);
      if (!lowered_checked) cache.reset();
    } catch (...) {
      // A throw may leave the cache half updated. Once the flag is set, known_front answers 0 and
      // later calls lower without the cache.
      context.history_cache->broken = true;
      throw;
    }
  } else {
    // A broken cache is not used, so other calls need not wait while this history is lowered.
    if (lock) lock.unlock();
    lowered = lower_alone(std::move(history), target, options);
    // Nothing came from a cache here, so the whole list is checked.
    lowered_checked = check_request_messages(lowered);
  }
  if (lock) lock.unlock();
  if (!lowered_checked) return std::unexpected(std::move(lowered_checked.error()));

  if (marked_history) {
    request.system =
        remake_system_markers(request.system, *marked_history, documents, lowered, target, options);
  }

  request.messages = std::move(lowered);
  return request;
}

}  // namespace gantry_core::completion::history
