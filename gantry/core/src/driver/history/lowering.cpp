/*
 * Turns a stored message history into the messages one provider wire can take for one model.
 * `lower_history` first settles a key of everything that affects the result, reuses cached entries
 * when the key and the front of the history still agree, and lowers the remaining messages in
 * order, passing call ids from each reply to the tool results after it. The lowered list is then
 * checked for valid call and result pairing; when that fails, the whole history is rebuilt by
 * `tools_as_text` and nothing is cached. On success the cache keeps the messages up to the last
 * assistant reply and the entries in front of it.
 */
#include "gantry/core/driver/history/lowering.h"

#include <algorithm>
#include <unordered_map>

#include "gantry/core/completion/canonical.h"
#include "omission_notes.h"

namespace gantry_core::completion::history {

namespace msg = message;
using Source = msg::DocumentSourceKind;
using Entry = std::optional<SharedMessage>;

namespace {

struct PositionHash {
  KeyedHash hash;
  // Both numbers are widened to 64 bits and hashed as 16 raw bytes, which lets the keyed string
  // hash serve for positions too.
  std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const {
    const std::uint64_t both[2] = {p.first, p.second};
    return hash(std::string_view(reinterpret_cast<const char*>(both), sizeof both));
  }
};
using PositionSet = std::unordered_set<std::pair<std::size_t, std::size_t>, PositionHash>;

// What one lowering settles before it looks at any message.
struct Key {
  std::string api;
  std::string provider;
  std::string model;
  bool context_check = false;
  msg::Fingerprint context = 0;
  driver::ModelTraits traits;
  bool tools = false;
  bool keep_reasoning = false;
  bool pairing = false;

  // `cache_hit` compares these values as one array. Whatever else in the key changes how a message
  // is lowered has to be added here or compared there, or entries made under other conditions
  // would be reused.
  std::array<std::uint8_t, 6> caps() const {
    return {traits.images,
            traits.second,
            traits.image_tool_results,
            std::uint8_t(tools),
            std::uint8_t(keep_reasoning),
            std::uint8_t(pairing)};
  }
};

Key lowering_key(const driver::WireModel& wire, const LoweringOptions& options) {
  Key key;
  key.api = std::string(wire.wire_name());
  key.provider = std::string(wire.provider_id());
  // The override replaces the wire's own model everywhere in the key, so the traits below are
  // asked for the model that is really used.
  key.model = options.model_override ? *options.model_override : std::string(wire.model_id());
  // The context counts only when the caller gives one and the wire fingerprints its prefix for
  // this model. Otherwise it stays 0 and is left out of every comparison.
  key.context_check = options.context && wire.fingerprints_prefix(key.model);
  if (key.context_check) key.context = *options.context;
  key.traits = wire.model_traits(key.model);
  // Tools need both the lowest bit of the model's trait and the caller's permission; reasoning
  // below follows the same pattern.
  key.tools = (key.traits.tools & 1) != 0 && options.tools_allowed;
  key.keep_reasoning = key.traits.fifth != 0 && options.reasoning_allowed;
  key.pairing = !options.chained && wire.lowering_flag_a();
  return key;
}

bool cache_hit(const LoweringCache& cache, const Key& key,
               const std::vector<SharedMessage>& history) {
  if (cache.empty() || cache.caps != key.caps()) return false;
  if (!cache.api || *cache.api != key.api || cache.provider != key.provider ||
      cache.model != key.model) {
    return false;
  }
  const auto check =
      key.context_check ? LoweringCache::ContextCheck::on : LoweringCache::ContextCheck::off;
  if (cache.context_check != check) return false;
  if (key.context_check && cache.context != key.context) return false;
  // The cached messages must be a front part of this history. A shorter history, or one with an
  // edited early message, misses and is lowered from the start.
  if (history.size() < cache.messages.size()) return false;
  for (std::size_t i = 0; i < cache.messages.size(); ++i) {
    // Equal pointers settle most comparisons cheaply; the contents are compared when a message was
    // loaded or built anew.
    if (cache.messages[i] != history[i] && !(*cache.messages[i] == *history[i])) return false;
  }
  return true;
}

const msg::AssistantMessage* as_reply(const SharedMessage& m) {
  return std::get_if<msg::AssistantMessage>(&m->value);
}

bool failed_stop(const msg::AssistantMessage& reply) {
  return reply.stop && (reply.stop->kind == msg::StopReason::Kind::error ||
                        reply.stop->kind == msg::StopReason::Kind::aborted);
}

// Decides whether a reply came from this same api, provider and model, and so may keep its native
// items. With the context check on, a reply without a recorded context does not match.
bool matches_wire(const msg::AssistantMessage& reply, const Key& key) {
  if (!reply.origin) return false;
  const auto& origin = *reply.origin;
  if (origin.api != key.api || origin.provider != key.provider || origin.model != key.model) {
    return false;
  }
  return !key.context_check || (origin.context && *origin.context == key.context);
}

bool is_fresh(const msg::AssistantContent& part) {
  auto state = msg::fresh_native(part);
  return state && state->fresh;
}

// Text and reasoning that are blank count as nothing unless a fresh native item still gives them
// something to send. Redacted reasoning is treated as blank, whatever its text. Tool calls and
// images are not dropped here.
bool carries_nothing(const msg::AssistantContent& part) {
  if (const auto* text = std::get_if<msg::Text>(&part)) {
    return is_blank(text->text) && !is_fresh(part);
  }
  if (const auto* reasoning = std::get_if<msg::Reasoning>(&part)) {
    return (reasoning->redacted || is_blank(reasoning->text)) && !is_fresh(part);
  }
  if (const auto* opaque = std::get_if<msg::Opaque>(&part)) return !opaque->replay;
  return false;
}

// One part's place in the lowered message.
struct Slot {
  enum class Kind : std::uint8_t { keep, drop, replace };
  Kind kind = Kind::keep;
  std::optional<msg::AssistantContent> part;  // for replace

  bool dropped() const { return kind == Kind::drop; }
};

// The reference points into the slot when the part was replaced, so it must not be used after the
// slot is assigned again.
const msg::AssistantContent& slot_part(const Slot& slot, const msg::AssistantContent& stored) {
  return slot.kind == Slot::Kind::replace ? *slot.part : stored;
}

// The state of one pass over the history. `seen` grows over all messages, `used` holds the ids of
// the cached front, and `renames` belongs to the latest reply. The references must outlive the
// pass, and messages have to be lowered in their order, since ids and renames build on what came
// before.
struct Lowering {
  const driver::WireModel& wire;
  const Key& key;
  LoweringWire view;
  IdSet seen;
  Renames renames;
  const IdSet& used;
  PositionSet paired;
  std::optional<std::size_t> open_end;

  Slot matching_slot(const msg::AssistantContent& part) {
    if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
      // The id changes when it clashes with one already sent. The rename is noted for the results
      // that follow; an unchanged id keeps the stored call as it is.
      auto id = unique_call_id(call_id_text(call->id), call->id, renames, seen, used);
      if (id == call->id) return {};
      msg::ToolCall copy = *call;
      copy.id = std::move(id);
      if (copy.native && is_fresh(part) && !wire.call_id_pointer().empty()) {
        // Both values are copied before the call is moved into `attach_native`, and the blob slot
        // is put back because the new native record does not get it from the item.
        auto blob = copy.native->blob_slot;
        auto item = copy.native->item;
        auto made = attach_native(std::move(copy), std::move(item));
        auto& again = std::get<msg::ToolCall>(made);
        if (again.native) again.native->blob_slot = std::move(blob);
        return {Slot::Kind::replace, std::move(made)};
      }
      // The native item still shows the old id, so it is marked as edited and cannot pass for the
      // call's current form.
      if (copy.native) copy.native->edited = true;
      return {Slot::Kind::replace, msg::AssistantContent(std::move(copy))};
    }
    // An image in a reply of the same model is dropped silently here, whereas `foreign_slot`
    // leaves a text in its place.
    if (std::holds_alternative<msg::Image>(part) && !view.assistant_images()) {
      return {Slot::Kind::drop, std::nullopt};
    }
    return {};
  }

  Slot foreign_slot(const msg::AssistantContent& part, const msg::Boxed<msg::Origin>& origin) {
    (void)origin;  // the wire's id rule does not depend on where the call came from
    // A reply from elsewhere loses all native items first. Every part then ends up replaced or
    // dropped, so such a reply does not go out as the stored message itself.
    auto copy = copy_without_native(part);
    if (auto* reasoning = std::get_if<msg::Reasoning>(&copy)) {
      if (reasoning->redacted || is_blank(reasoning->text)) return {Slot::Kind::drop, std::nullopt};
      // Readable reasoning stays reasoning if the model and the caller allow it, and becomes plain
      // text if not, so that its content is not lost.
      if (key.keep_reasoning) return {Slot::Kind::replace, std::move(copy)};
      return {Slot::Kind::replace,
              msg::Text{std::move(reasoning->text), std::nullopt, std::nullopt}};
    }
    if (std::holds_alternative<msg::Image>(copy) && !view.assistant_images()) {
      return {Slot::Kind::replace,
              msg::Text{std::string(image_no_support), std::nullopt, std::nullopt}};
    }
    if (std::holds_alternative<msg::Opaque>(copy)) return {Slot::Kind::drop, std::nullopt};
    if (auto* call = std::get_if<msg::ToolCall>(&copy)) {
      // The id is first brought into a form the wire accepts, then made unique. Two different
      // stored ids can become the same text in the first step, which is why the order matters.
      std::string sent = wire.wire_tool_name(call_id_text(call->id));
      call->id = unique_call_id(sent, call->id, renames, seen, used);
    }
    return {Slot::Kind::replace, std::move(copy)};
  }

  // Whether a part goes out with a provider item the wire can replay.
  bool carries_native(const msg::AssistantContent& part) const {
    if (const auto* opaque = std::get_if<msg::Opaque>(&part)) return opaque->replay;
    auto state = msg::fresh_native(part);
    if (!state) return false;
    return state->fresh || !wire.native_item_fields(state->native->item).empty();
  }

  // The wire's test runs first: it is cheap, and freshness needs the part's fingerprint.
  bool reasoning_item(const msg::AssistantContent& part) const {
    if (const auto* opaque = std::get_if<msg::Opaque>(&part)) {
      return opaque->replay && wire.reasoning_item_test(opaque->item);
    }
    const msg::Native* native = std::visit(
        [](const auto& p) -> const msg::Native* {
          // Opaque has no `native` member, so the requires test keeps the visitor valid for every
          // kind of part.
          if constexpr (requires { p.native; }) {
            return p.native ? &*p.native : nullptr;
          } else {
            return nullptr;
          }
        },
        part);
    return native && wire.reasoning_item_test(native->item) && carries_native(part);
  }

  // Step h: an image without a native item, as the wire can take it in an assistant message.
  void check_image(Slot& slot, const msg::AssistantContent& stored) {
    const auto& part = slot_part(slot, stored);
    const auto* image = std::get_if<msg::Image>(&part);
    if (!image || image->native) return;
    // Raw bytes, and base64 without a media type whose content reveals one, go through
    // normalization even if the wire would take them. Other images stay unchanged when they can be
    // sent as they are.
    const bool raw = std::holds_alternative<Source::Raw>(image->data.value);
    const auto* b64 = std::get_if<Source::Base64>(&image->data.value);
    const bool sniffable = b64 && !image->media_type && sniff_image_type(b64->value);
    if (!raw && !sniffable && view.assistant_images() &&
        !std::holds_alternative<Source::Unknown>(image->data.value) &&
        view.can_send(msg::UserContent(*image))) {
      return;
    }
    msg::Image normal = normalize_image_source(*image);
    if (!std::holds_alternative<Source::Unknown>(normal.data.value) &&
        view.can_send(msg::UserContent(normal))) {
      slot = {Slot::Kind::replace, msg::AssistantContent(std::move(normal))};
      return;
    }
    // An image that cannot be sent after normalization either becomes a short text, so the reply
    // shows that something stood there.
    slot = {Slot::Kind::replace, msg::Text{std::string(image_refused), std::nullopt, std::nullopt}};
  }

  Entry lower_reply(const SharedMessage& message, std::size_t index) {
    const auto& reply = *as_reply(message);
    // Cleared before the early returns as well: results that follow a failed reply must not be
    // renamed by the ids of an older one.
    renames.clear();
    // A failed reply leaves an empty entry instead of vanishing. `pairs_up` refuses a list with
    // such an entry, which sends the history through `tools_as_text`.
    if (reply.stop && reply.stop->kind == msg::StopReason::Kind::error) return std::nullopt;
    if (reply.stop && reply.stop->kind == msg::StopReason::Kind::aborted) {
      msg::AssistantMessage kept;
      // From an aborted reply the non-blank texts survive, without native items. Its tool calls
      // may be unfinished and go, and so do its origin and stop reason.
      for (const auto& part : reply.content) {
        const auto* text = std::get_if<msg::Text>(&part);
        if (text && !is_blank(text->text)) kept.content.push_back(copy_without_native(part));
      }
      if (kept.content.empty()) return std::nullopt;
      return std::make_shared<const msg::Message>(msg::Message::assistant(std::move(kept)));
    }

    const bool matching = matches_wire(reply, key);
    const auto& parts = reply.content;
    std::vector<Slot> slots;
    slots.reserve(parts.size());
    // Slots are made in the order of the parts, one for each, so the same index serves both lists
    // in the steps below.
    for (const auto& part : parts) {
      slots.push_back(matching ? matching_slot(part) : foreign_slot(part, reply.origin));
    }

    for (auto& slot : slots) {
      if (slot.dropped()) continue;
      const auto& part = slot_part(slot, parts[&slot - slots.data()]);
      // With tools off, some wires cannot take the items of server tools; these are dropped
      // although they could be replayed otherwise.
      if (const auto* opaque = std::get_if<msg::Opaque>(&part);
          opaque && !key.tools && wire.drops_server_tool_items() &&
          wire.server_tool_use_id(opaque->item)) {
        slot = {Slot::Kind::drop, std::nullopt};
        continue;
      }
      if (carries_nothing(part)) slot = {Slot::Kind::drop, std::nullopt};
    }

    if (matching) {
      // Unpaired server items go first, because dropping one can leave the reasoning item in front
      // of it loose. Replies from elsewhere need neither step: `foreign_slot` has removed their
      // native and opaque parts.
      drop_unpaired_server_items(slots, parts, index);
      drop_loose_reasoning_items(slots, parts);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].dropped()) check_image(slots[i], parts[i]);
    }

    // The parts are judged where they are: an unchanged reply goes out as the stored message
    // itself, and copying a long one only to look at it would hold it twice.
    bool unchanged = true;
    bool any_out = false;
    bool any_kept = false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].kind != Slot::Kind::keep) unchanged = false;
      if (slots[i].dropped()) continue;
      any_out = true;
      any_kept = any_kept || wire.keeps_reply_item(slot_part(slots[i], parts[i]));
    }
    // A reply that lost all its parts becomes an empty entry, as does one whose remaining parts
    // are all of a kind the wire would not keep. A reply stored without parts passes both tests
    // and goes out unchanged.
    if (!parts.empty() && !any_out) return std::nullopt;
    if (any_out && !any_kept) return std::nullopt;
    if (unchanged) return message;
    std::vector<msg::AssistantContent> out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].dropped()) continue;
      // Replaced parts belong to the slot and can be moved; kept ones are shared with the stored
      // message and have to be copied.
      out.push_back(slots[i].kind == Slot::Kind::replace ? std::move(*slots[i].part) : parts[i]);
    }
    return std::make_shared<const msg::Message>(
        msg::Message::assistant(msg::AssistantMessage{std::move(out), reply.origin, reply.stop}));
  }

  // Step f: a server tool's use or result is replayed only beside its partner, or, as a use,
  // at the open end of the history where its result is still to come.
  void drop_unpaired_server_items(std::vector<Slot>& slots,
                                  const std::vector<msg::AssistantContent>& parts,
                                  std::size_t index) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].dropped()) continue;
      const auto* opaque = std::get_if<msg::Opaque>(&slot_part(slots[i], parts[i]));
      if (!opaque || !opaque->replay) continue;
      auto id = wire.server_tool_use_id(opaque->item);
      if (!id || paired.contains({index, i})) continue;
      // `open_end` is unset or names the last reply, so a use in an earlier reply cannot count as
      // open. A result is not open either, since its use should have come before it.
      bool open_use = !id->result && open_end == index;
      // After an open use only tool calls and opaque items may still follow. A use followed by
      // text is closed, as the model went on without the result, and is dropped. Slots dropped
      // already do not count.
      for (std::size_t j = i + 1; open_use && j < slots.size(); ++j) {
        if (slots[j].dropped()) continue;
        const auto& later = slot_part(slots[j], parts[j]);
        open_use = std::holds_alternative<msg::ToolCall>(later) ||
                   std::holds_alternative<msg::Opaque>(later);
      }
      if (!open_use) slots[i] = {Slot::Kind::drop, std::nullopt};
    }
  }

  // Step g: a native reasoning item goes out only in front of a part that goes out natively.
  void drop_loose_reasoning_items(std::vector<Slot>& slots,
                                  const std::vector<msg::AssistantContent>& parts) {
    // Goes from back to front so that a drop reaches the items before it: with reasoning,
    // reasoning and a dropped part, the second reasoning goes first and then the first one, whose
    // neighbour is now gone.
    for (std::size_t i = slots.size(); i-- > 0;) {
      if (slots[i].dropped() || !reasoning_item(slot_part(slots[i], parts[i]))) continue;
      // Only the direct neighbour counts. A native part further on does not save the item when the
      // slot between them was dropped.
      bool drop = i + 1 == slots.size() || slots[i + 1].dropped();
      if (!drop) {
        const auto& next = slot_part(slots[i + 1], parts[i + 1]);
        drop = !carries_native(next) || (std::holds_alternative<msg::ToolCall>(next) && !key.tools);
      }
      if (drop) slots[i] = {Slot::Kind::drop, std::nullopt};
    }
  }
};

// Whether every call is answered right after it, in a form the wire can send.
bool pairs_up(const std::vector<Entry>& entries, std::size_t from, const Key& key) {
  // Entries before `from` passed this check in an earlier call, so the walk takes up from the last
  // of them. A system message there counts as no predecessor, as one is accepted only at the
  // front.
  const msg::Message* previous = from > 0 ? entries[from - 1]->get() : nullptr;
  if (previous && std::holds_alternative<msg::Message::System>(previous->value)) previous = nullptr;
  std::vector<const msg::CallId*> pending;
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (!entries[i]) return false;
    const msg::Message& message = **entries[i];
    if (std::holds_alternative<msg::Message::System>(message.value)) {
      // A system message after the first user or assistant message fails the check, and the
      // fallback then places it as the wire needs.
      if (previous) return false;
      continue;
    }
    if (const auto* reply = std::get_if<msg::AssistantMessage>(&message.value)) {
      if (!pending.empty()) return false;
      // Two replies in a row fail. A reply as the very first message fails only when the key asks
      // for strict pairing.
      if (previous ? std::holds_alternative<msg::AssistantMessage>(previous->value) : key.pairing) {
        return false;
      }
      for (const auto& part : reply->content) {
        if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
          if (!key.tools) return false;
          // Pending calls are pointers into the entries, which stay unchanged during the walk.
          pending.push_back(&call->id);
        }
      }
      previous = &message;
      continue;
    }
    const auto& user = std::get<msg::Message::User>(message.value);
    if (user.content.empty()) return false;
    if (previous && std::holds_alternative<msg::Message::User>(previous->value)) return false;
    // Results must stand before all other parts of the user message. After calls A and B, the
    // content B, A, text passes, as the order among results is free; A, text, B does not, and
    // neither does A alone.
    bool leading = true;
    for (const auto& part : user.content) {
      const auto* result = std::get_if<msg::ToolResult>(&part);
      if (!result) {
        leading = false;
        continue;
      }
      if (!leading || !key.tools) return false;
      auto it = std::find_if(pending.begin(), pending.end(),
                             [&](const msg::CallId* id) { return *id == result->call; });
      if (it == pending.end()) return false;
      // An answered call is taken off the list, so a second result for the same call finds nothing
      // and fails.
      pending.erase(it);
    }
    if (!pending.empty()) return false;
    previous = &message;
  }
  // Calls at the end of the history without results also fail, as no later message answers them.
  return pending.empty();
}

}  // namespace

// Consulted on the fallback path only; histories that pass `pairs_up` have their system messages
// at the front already.
SystemPlacement system_placement(const driver::WireModel& wire, std::string_view model) {
  if (wire.later_system(model)) return SystemPlacement::front_only;
  if (wire.lowering_flag_b()) return SystemPlacement::later_as_user;
  return SystemPlacement::anywhere;
}

std::vector<SharedMessage> lower_history(std::vector<SharedMessage> history,
                                         const driver::WireModel& wire,
                                         const LoweringOptions& options, LoweringCache& cache,
                                         std::size_t* from_cache) {
  const Key key = lowering_key(wire, options);
  // Set at once, so that the fallback, which returns early and uses no cached entry, reports 0.
  if (from_cache) *from_cache = 0;

  std::size_t start = 0;
  std::vector<Entry> entries;
  const bool hit = cache_hit(cache, key, history);
  if (hit) {
    // The last cached message is a reply whose lowered form is not among the cached entries. It is
    // lowered again because what follows it can change its open end, and because its renames are
    // needed for the tool results after it.
    start = cache.messages.size() - 1;
    entries.assign(cache.entries.begin(), cache.entries.end());
  } else {
    // This has to come before `lowering` is built, which refers to `cache.used_ids` as the ids
    // already taken.
    cache.reset();
  }
  const std::size_t cached_entries = entries.size();

  std::optional<std::size_t> last_reply;
  for (std::size_t i = history.size(); i-- > 0;) {
    if (as_reply(history[i])) {
      last_reply = i;
      break;
    }
  }

  Lowering lowering{wire,
                    key,
                    LoweringWire{wire, key.model, key.traits, key.tools, key.keep_reasoning},
                    IdSet{},
                    Renames{},
                    cache.used_ids,
                    PositionSet{},
                    std::nullopt};

  // The last reply is the open end when it holds a tool call, or when nothing but system messages
  // follows it. A user message after a reply without calls closes it.
  if (last_reply) {
    const auto& reply = *as_reply(history[*last_reply]);
    bool open = false;
    for (const auto& part : reply.content)
      open = open || std::holds_alternative<msg::ToolCall>(part);
    if (!open) {
      open = true;
      for (std::size_t i = *last_reply + 1; i < history.size(); ++i) {
        open = open && std::holds_alternative<msg::Message::System>(history[i]->value);
      }
    }
    if (open) lowering.open_end = *last_reply;
  }

  // Server items whose partner stands in a reply that keeps its native items too.
  bool items_before_last = false;
  {
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>, KeyedHash> open_items;
    for (std::size_t i = start; i < history.size(); ++i) {
      // A server item still waiting for its partner here could be paired by a later reply. That
      // would change an entry in front of the last reply, so such a history is not cached. It is
      // also why the scan may begin at `start` on a hit: no item was left open before it.
      if (last_reply && i == *last_reply) items_before_last = !open_items.empty();
      const auto* reply = as_reply(history[i]);
      if (!reply || failed_stop(*reply) || !matches_wire(*reply, key)) continue;
      for (std::size_t p = 0; p < reply->content.size(); ++p) {
        const auto* opaque = std::get_if<msg::Opaque>(&reply->content[p]);
        if (!opaque || !opaque->replay) continue;
        auto id = wire.server_tool_use_id(opaque->item);
        if (!id) continue;
        // The first item with an id opens it and the second closes the pair, after which the id is
        // free again. Failed replies and those from elsewhere are skipped, since their items are
        // not sent.
        auto [it, inserted] = open_items.try_emplace(id->id, i, p);
        if (inserted) continue;
        lowering.paired.insert(it->second);
        lowering.paired.insert({i, p});
        open_items.erase(it);
      }
    }
  }

  std::size_t front_entries = 0;
  IdSet front_ids;
  for (std::size_t i = start; i < history.size(); ++i) {
    const auto& message = history[i];
    // Taken before the last reply is lowered: the cache must hold neither its entry nor its ids,
    // as the next call lowers it again and would otherwise find its own ids taken.
    if (last_reply && i == *last_reply) {
      front_entries = entries.size();
      front_ids = lowering.seen;
    }
    if (const auto* system = std::get_if<msg::Message::System>(&message->value)) {
      if (!is_blank(system->content)) entries.emplace_back(message);
      continue;
    }
    if (std::holds_alternative<msg::Message::User>(message->value)) {
      // One stored message can become several entries, so indexes into `entries` and `history` do
      // not match from here on.
      for (auto& lowered : lower_user_message(message, lowering.renames, lowering.view)) {
        entries.emplace_back(std::move(lowered));
      }
      continue;
    }
    entries.push_back(lowering.lower_reply(message, i));
  }

  if (!pairs_up(entries, cached_entries, key)) {
    cache.reset();
    // `tools_as_text` needs messages it can change, so the shared ones are copied. Empty entries
    // keep their place in the list.
    std::vector<std::optional<msg::Message>> owned;
    owned.reserve(entries.size());
    for (auto& entry : entries) {
      if (entry) {
        owned.emplace_back(**entry);
      } else {
        owned.emplace_back();
      }
    }
    return share_messages(tools_as_text(std::move(owned), system_placement(wire, key.model),
                                        options.chained, key.tools));
  }

  // The entries are not read again: moved, a long history's messages are not held once more
  // and let go again on every call.
  std::vector<SharedMessage> out;
  out.reserve(entries.size());
  for (auto& entry : entries)
    out.push_back(std::move(*entry));
  if (from_cache) *from_cache = cached_entries;

  // Without a reply there is no point up to which the result is settled, so nothing is kept.
  if (!last_reply || items_before_last) {
    cache.reset();
    return out;
  }
  cache.context_check =
      key.context_check ? LoweringCache::ContextCheck::on : LoweringCache::ContextCheck::off;
  cache.context = key.context;
  cache.provider = key.provider;
  cache.model = key.model;
  cache.api = key.api;
  cache.caps = key.caps();
  // On a hit the cache already holds the front of both lists (the entries the very objects, the
  // messages equal ones): only what follows is added, so a long history is not copied again.
  const std::size_t through = *last_reply + 1;
  if (hit && cache.messages.size() <= through && cached_entries <= front_entries &&
      cache.entries.size() == cached_entries) {
    for (std::size_t i = 0; i < cache.messages.size(); ++i) {
      // Takes over the caller's object where it was equal but not the same, so that the next
      // comparison ends at the pointer.
      if (cache.messages[i] != history[i]) cache.messages[i] = history[i];
    }
    cache.messages.insert(cache.messages.end(),
                          history.begin() + std::ptrdiff_t(cache.messages.size()),
                          history.begin() + std::ptrdiff_t(through));
    cache.entries.insert(cache.entries.end(), out.begin() + std::ptrdiff_t(cached_entries),
                         out.begin() + std::ptrdiff_t(front_entries));
  } else {
    cache.messages.assign(history.begin(), history.begin() + std::ptrdiff_t(through));
    cache.entries.assign(out.begin(), out.begin() + std::ptrdiff_t(front_entries));
  }
  // On the next hit these ids reach the lowering as `used`, because the front that holds them is
  // not walked again and new calls must not clash with them.
  for (const auto& id : front_ids)
    cache.used_ids.insert(id);
  return out;
}

}  // namespace gantry_core::completion::history
