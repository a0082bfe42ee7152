// The Messages request body and its prompt-caching markers.
#include "gantry/core/providers/anthropic/request.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/content.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/anthropic/content.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/schema.h"

namespace gantry_core::providers::anthropic {

namespace {

using completion::CompletionError;
using json::Value;
using message::Message;

std::unexpected<CompletionError> refuse(std::string text) {
  // Failures travel as values: each builder returns the error through std::expected, and its
  // caller moves it upward until build_messages_request hands it back.
  return std::unexpected(CompletionError::request_error(std::move(text)));
}

bool type_is(const Value& item, std::string_view type) {
  const Value* found = member(item, "type");
  return found != nullptr && found->is_string() && found->get_ref<const std::string&>() == type;
}

// The returned view points into the item's own string, so it must not outlive the item. A missing
// or non-string type gives an empty view, which matches none of the suffix tests made on it.
std::string_view type_of(const Value& item) {
  const Value* found = member(item, "type");
  if (found == nullptr || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

// ---- which records are sent, and in which order ----

enum class Role : std::uint8_t { system, user, assistant };

// Whatever is neither System nor User counts as an assistant record. record_blocks relies on the
// same split when it reads the assistant alternative without checking it first.
Role role_of(const Message& record) {
  if (std::holds_alternative<Message::System>(record.value)) return Role::system;
  if (std::holds_alternative<Message::User>(record.value)) return Role::user;
  return Role::assistant;
}

// One message to send: a request record, or a system text joined from deferred texts.
struct Send {
  // Borrowed from the request. Null marks a joined system message, and only then does
  // joined_system hold the text to send.
  const Message* record = nullptr;
  std::string joined_system;
  std::optional<std::size_t> non_system;  // the record's place among the non-system records
};

// Splits the request into top-level system texts, the messages to send in order, and the records
// that are not system ones. Cache points and call ids count along non_system, so its positions
// must stay in step with the vectors in Conversation. Both pointer lists borrow from the request,
// which must outlive this value.
struct Order {
  std::vector<std::string> system;
  std::vector<Send> sends;
  std::vector<const Message*> non_system;
};

// Whether an assistant record ends in the native result of a server tool, trailing containers
// aside: after such a result a system message may stand in place.
bool ends_in_tool_result(const completion::message::AssistantMessage& reply) {
  // Walks back from the end of the reply. Content of text, web_search_tool_result, container
  // answers true: the container is stepped over and the result is found. A trailing text answers
  // false at once, and so does a reply that is empty or holds only containers.
  for (auto item = reply.content.rbegin(); item != reply.content.rend(); ++item) {
    const auto* opaque = std::get_if<message::Opaque>(&*item);
    if (opaque == nullptr) return false;
    if (type_is(opaque->item, "container")) continue;
    return type_of(opaque->item).ends_with("_tool_result");
  }
  return false;
}

Order order_records(const completion::CompletionRequest& request, bool mid_system) {
  const auto& records = request.messages;
  // next_non_system[i]: the first non-system record after position i, or none.
  std::vector<const Message*> next_non_system(records.size() + 1, nullptr);
  // Filled from the back so that each entry can inherit the one after it, which keeps the lookup
  // linear. For user, system, assistant, both entries 0 and 1 point at the assistant.
  for (std::size_t i = records.size(); i-- > 0;) {
    next_non_system[i] = next_non_system[i + 1];
    if (i + 1 < records.size() && role_of(*records[i + 1]) != Role::system) {
      next_non_system[i] = records[i + 1].get();
    }
  }
  auto closes_turn = [&](std::size_t i) {  // a user record followed by an assistant or nothing
    const Message* next = next_non_system[i];
    return next == nullptr || role_of(*next) == Role::assistant;
  };
  // later_closing_user[i]: a user record after position i closes a turn.
  std::vector<bool> later_closing_user(records.size() + 1, false);
  // Tells a system text that cannot stand in place whether a later slot exists for it. Without
  // this check a deferred text could be left waiting when the loop ends and never be sent.
  for (std::size_t i = records.size(); i-- > 0;) {
    later_closing_user[i] =
        later_closing_user[i + 1] ||
        (i + 1 < records.size() && role_of(*records[i + 1]) == Role::user && closes_turn(i + 1));
  }

  Order order;
  std::vector<std::string> deferred;
  // The last record that was not a system one. System records leave it alone, so several in a row
  // are all judged against the same neighbour.
  const Message* previous = nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Message& record = *records[i];
    if (const auto* system = std::get_if<Message::System>(&record.value)) {
      // Empty texts are dropped before any placement, which also lets the joining loop below use
      // an empty string to mean that nothing has been joined yet.
      if (system->content.empty()) continue;
      // Leading system texts go to the top-level field, and so does every system text when the
      // model does not take them mid-conversation.
      if (previous == nullptr || !mid_system) {
        order.system.push_back(system->content);
        continue;
      }
      const auto* reply = std::get_if<message::AssistantMessage>(&previous->value);
      // A system message may follow a user record, or an assistant record that ends in a native
      // tool result, but no other assistant record.
      const bool after_ok = reply == nullptr || ends_in_tool_result(*reply);
      const Message* next = next_non_system[i];
      // In place, the next non-system record must be an assistant or absent. Take user A, system
      // S, user B, assistant C: S is followed by a user, so it is deferred, and the order sent
      // becomes A, B, S, C.
      if (after_ok && (next == nullptr || role_of(*next) == Role::assistant)) {
        order.sends.push_back(Send{&record, {}, std::nullopt});
      } else if (later_closing_user[i]) {
        deferred.push_back(system->content);
      } else {
        // With no later user record to carry it, the text joins the top-level system field rather
        // than being lost, although it then precedes the whole conversation.
        order.system.push_back(system->content);
      }
      continue;
    }
    previous = &record;
    // The size is read before the push on the next line, so it equals this record's own index in
    // non_system.
    order.sends.push_back(Send{&record, {}, order.non_system.size()});
    order.non_system.push_back(&record);
    // Deferred texts are released only after a user record that closes its turn, which puts the
    // joined system message directly ahead of an assistant record or at the end.
    if (role_of(record) == Role::user && closes_turn(i) && !deferred.empty()) {
      std::string joined;
      for (const std::string& text : deferred) {
        if (!joined.empty()) joined += "\n\n";
        joined += text;
      }
      order.sends.push_back(Send{nullptr, std::move(joined), std::nullopt});
      deferred.clear();
    }
  }
  return order;
}

// ---- call ids ----

std::optional<std::string> native_call_id(const Value& item) {
  // The suffixes begin with an underscore, so server_tool_use and web_search_tool_result match
  // while a plain tool_use does not. A use carries its id under `id`, and a result refers back to
  // it under `tool_use_id`.
  const std::string_view type = type_of(item);
  const char* key = type.ends_with("_tool_use")      ? "id"
                    : type.ends_with("_tool_result") ? "tool_use_id"
                                                     : nullptr;
  if (key == nullptr) return std::nullopt;
  const Value* id = member(item, key);
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Built once over all the non-system records, and then shared by the lowering of the conversation
// and of the cache points, so a call and its result get matching wire ids in both.
WireCallIds call_id_table(const Order& order) {
  std::vector<Message> records;
  records.reserve(order.non_system.size());
  for (const Message* record : order.non_system)
    records.push_back(*record);
  return assign_wire_call_ids(
      records, [](std::string text) { return sanitize_tool_name(text, 64); }, native_call_id);
}

// ---- messages ----

using Blocks = std::expected<Value, CompletionError>;

// The blocks of a user record's first `limit` parts; the images of failed tool results are
// added after them when `with_failed_images` is set.
Blocks user_blocks(const Message::User& user, const WireCallIds& table, std::size_t limit,
                   bool with_failed_images) {
  Value blocks = Value::array();
  // Images wait here until every part is lowered. With a failed result holding an image and then a
  // text, the blocks come out as result, text, image. Keeping the images last means that the
  // blocks of the first n parts are always a prefix of the full message, which the `within` cache
  // points count on.
  Value aside = Value::array();
  for (std::size_t i = 0; i < std::min(limit, user.content.size()); ++i) {
    const auto& part = user.content[i];
    auto block = lower_messages_content(part, table);
    if (!block) return std::unexpected(std::move(block.error()));
    // A part may lower to nothing, so the block count can be smaller than the part count. Code
    // that needs a block position has to count blocks, not parts.
    if (*block) blocks.push_back(std::move(**block));
    const auto* result = std::get_if<message::ToolResult>(&part);
    if (!with_failed_images || result == nullptr || !result->is_error) continue;
    for (const auto& item : result->content) {
      const auto* image = std::get_if<message::Image>(&item);
      if (image == nullptr) continue;
      auto lowered = completion::messages_source_object(*image);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      aside.push_back(std::move(*lowered));
    }
  }
  for (Value& image : aside)
    blocks.push_back(std::move(image));
  return blocks;
}

Value assistant_blocks(const message::AssistantMessage& reply, const Messages& wire,
                       const WireCallIds& table, std::size_t limit) {
  Value blocks = Value::array();
  for (std::size_t i = 0; i < std::min(limit, reply.content.size()); ++i) {
    if (auto block = lower_assistant_item(reply.content[i], wire, table)) {
      blocks.push_back(std::move(*block));
    }
  }
  return blocks;
}

// Takes non-system records only; std::get throws on a system record. Callers pass SIZE_MAX for the
// whole record, or a smaller limit to learn how many blocks its first parts produce.
Blocks record_blocks(const Message& record, const Messages& wire, const WireCallIds& table,
                     std::size_t limit, bool with_failed_images) {
  if (const auto* user = std::get_if<Message::User>(&record.value)) {
    return user_blocks(*user, table, limit, with_failed_images);
  }
  return assistant_blocks(std::get<message::AssistantMessage>(record.value), wire, table, limit);
}

// The two vectors gain one entry for each non-system record, even one that lowers to no blocks and
// is not sent. For user, empty assistant, user, index_of is 0, 1, 1 and sent_after is 1, 1, 2.
struct Conversation {
  Value messages = Value::array();
  std::vector<std::size_t> index_of;    // per non-system record: its message's index
  std::vector<std::size_t> sent_after;  // per non-system record: messages sent up to it
};

std::expected<Conversation, CompletionError> lower_conversation(const Order& order,
                                                                const Messages& wire,
                                                                const WireCallIds& table) {
  Conversation out;
  for (const Send& send : order.sends) {
    Value message;
    if (send.record == nullptr) {
      message =
          Value{{"role", "system"}, {"content", Value::array({text_block(send.joined_system)})}};
    } else if (const auto* system = std::get_if<Message::System>(&send.record->value)) {
      message = Value{{"role", "system"}, {"content", Value::array({text_block(system->content)})}};
    } else {
      auto blocks = record_blocks(*send.record, wire, table, SIZE_MAX, true);
      if (!blocks) return std::unexpected(std::move(blocks.error()));
      const char* role = role_of(*send.record) == Role::user ? "user" : "assistant";
      // Taken before the push, so it is the message's index if one is sent. For an empty record it
      // names whatever message comes next, so it may be used only once the record is known to have
      // blocks.
      out.index_of.push_back(out.messages.size());
      if (!blocks->empty()) {
        out.messages.push_back(Value{{"role", role}, {"content", std::move(*blocks)}});
      }
      // Recorded after the push and even when nothing was sent, so that a point after an empty
      // record falls back to the last message before it.
      out.sent_after.push_back(out.messages.size());
      continue;
    }
    out.messages.push_back(std::move(message));
  }
  return out;
}

// ---- cache points ----

std::optional<CacheTarget> records_target(const Conversation& conversation, std::uint64_t n) {
  if (n > conversation.sent_after.size()) return std::nullopt;
  const std::size_t sent = n == 0 ? 0 : conversation.sent_after[n - 1];
  if (sent == 0) return CacheTarget{CacheTarget::Kind::system, 0, std::nullopt};
  return CacheTarget{CacheTarget::Kind::message, sent - 1, std::nullopt};
}

std::expected<std::vector<CacheTarget>, CompletionError> cache_targets(
    std::span<const CachePoint> points, const Order& order, const Conversation& conversation,
    const Messages& wire, const WireCallIds& table) {
  std::vector<CacheTarget> targets;
  for (const CachePoint& point : points) {
    switch (point.kind) {
      case CachePoint::Kind::tools:
        targets.push_back({CacheTarget::Kind::tools, 0, std::nullopt});
        break;
      case CachePoint::Kind::system:
        targets.push_back({CacheTarget::Kind::system, 0, std::nullopt});
        break;
      case CachePoint::Kind::records:
        if (auto target = records_target(conversation, point.index)) targets.push_back(*target);
        break;
      case CachePoint::Kind::within: {
        // An index past the last record is ignored rather than refused, as in records_target.
        if (point.index >= order.non_system.size()) break;
        // Lowers the record's first parts again just to count their blocks. Failed images are left
        // out because in the sent message they follow all the parts, and counting them would move
        // the marker too far.
        auto blocks = record_blocks(*order.non_system[point.index], wire, table,
                                    static_cast<std::size_t>(point.count), false);
        if (!blocks) return std::unexpected(std::move(blocks.error()));
        if (!blocks->empty()) {
          // A non-empty prefix means the full record had blocks too, so its message was sent and
          // index_of is valid here.
          targets.push_back(
              {CacheTarget::Kind::message, conversation.index_of[point.index], blocks->size()});
        } else if (auto target = records_target(conversation, point.index)) {
          // The chosen parts produced no blocks, so the point moves back to the end of the records
          // before this one.
          targets.push_back(*target);
        }
        break;
      }
    }
  }
  return targets;
}

// The last tool that is not deferred; `strict` ends the walk at an entry that is no object.
Value* last_live_tool(Value& tools, bool strict) {
  for (auto tool = tools.rbegin(); tool != tools.rend(); ++tool) {
    if (!tool->is_object()) {
      // The static prefix passes false and steps over entries that are not objects; tool cache
      // points pass true and place nothing when they meet one.
      if (strict) return nullptr;
      continue;
    }
    const Value* deferred = member(*tool, "defer_loading");
    if (deferred != nullptr && *deferred == true) continue;
    return &*tool;
  }
  return nullptr;
}

// Finds the block that carries the marker: the last one within the target's block count, or in the
// whole message when no count is set. The pointer refers into messages, so the array must not grow
// while it is held.
Value* message_target(Value& messages, const CacheTarget& target) {
  if (target.message >= messages.size() || !messages[target.message].is_object()) return nullptr;
  auto content = messages[target.message].find("content");
  if (content == messages[target.message].end() || !content->is_array()) return nullptr;
  std::size_t considered = std::min(target.blocks.value_or(content->size()), content->size());
  while (considered-- > 0) {
    Value& block = (*content)[considered];
    // Thinking blocks are passed over and the marker moves to an earlier block. If the considered
    // blocks are all thinking, there is no target and no budget is spent.
    if (type_is(block, "thinking") || type_is(block, "redacted_thinking")) continue;
    return &block;
  }
  return nullptr;
}

// Sets the marker unless the target has one; answers whether budget was used.
bool mark(Value* target, const Value& marker) {
  // An existing marker is kept with its own TTL and costs nothing more, so two points that resolve
  // to one block use a single slot.
  if (target == nullptr || !target->is_object() || target->contains("cache_control")) return false;
  (*target)["cache_control"] = marker;
  return true;
}

bool one_hour(const Value& marker) {
  // A marker without a ttl is not a one-hour one; it counts as the five-minute default.
  const Value* ttl = member(marker, "ttl");
  return ttl != nullptr && *ttl == "1h";
}

// One-hour markers must all come before the first five-minute one.
std::expected<void, CompletionError> check_ttl_order(const Value& tools, const Value& system,
                                                     const Value& messages,
                                                     const std::optional<Value>& top) {
  // Visits the markers in the order tools, system, message blocks, top-level. A five-minute marker
  // is itself accepted but makes any later one-hour marker fail: 1h then 5m passes, 5m then 1h is
  // refused. Only markers directly on a tool or block are seen, not nested ones.
  bool five_seen = false;
  auto visit = [&](const Value& marker) {
    if (!one_hour(marker)) {
      five_seen = true;
      return true;
    }
    return !five_seen;
  };
  auto visit_owner = [&](const Value& owner) {
    const Value* marker = member(owner, "cache_control");
    return marker == nullptr || visit(*marker);
  };
  bool ok = true;
  for (const Value& tool : tools)
    ok = ok && visit_owner(tool);
  for (const Value& block : system)
    ok = ok && visit_owner(block);
  for (const Value& message : messages) {
    const Value* content = member(message, "content");
    if (content == nullptr || !content->is_array()) continue;
    for (const Value& block : *content)
      ok = ok && visit_owner(block);
  }
  if (top) ok = ok && visit(*top);
  if (ok) return {};
  return refuse(
      "Anthropic cache_control markers with ttl `1h` must appear before markers with the "
      "default 5-minute TTL");
}

struct Markers {
  std::optional<Value> top;  // the checked top-level marker
  std::optional<CacheTtl> top_ttl;
};

std::expected<void, CompletionError> place_markers(const Messages& wire,
                                                   const MessagesCallContext& context,
                                                   const Markers& markers,
                                                   std::vector<CacheTarget> targets, Value& tools,
                                                   Value& system, Value& messages) {
  // The caller's own tool markers come out of the budget first.
  std::size_t budget = markers.top ? 3 : 4;
  std::size_t explicit_markers = 0;
  for (Value& tool : tools) {
    if (!tool.is_object()) continue;
    auto marker = tool.find("cache_control");
    // A null marker is removed before counting, so it takes no budget and leaves the tool open to
    // receive a marker later.
    if (marker != tool.end() && marker->is_null()) tool.erase(marker);
    explicit_markers += tool.contains("cache_control");
  }
  if (explicit_markers > budget) {
    return refuse(fmt::format(
        "Too many Anthropic tool `cache_control` markers: {} exceeds the available prompt "
        "caching budget of {}",
        explicit_markers, budget));
  }
  // Cannot wrap below zero, because a count above the budget has already been refused.
  budget -= explicit_markers;

  // Refused early with a message that names the two settings. An unset top-level TTL does not
  // compare equal to one_hour and passes.
  if (wire.static_prefix_cache_ttl == CacheTtl::five_minutes &&
      markers.top_ttl == CacheTtl::one_hour) {
    return refuse(
        "`with_static_prefix_cache_ttl(CacheTtl::FiveMinutes)` conflicts with the 1-hour "
        "top-level cache TTL (`CacheRetention::Long` or a raw top-level `cache_control`): "
        "Anthropic requires 1h markers to precede 5-minute ones, and the static prefix precedes "
        "the conversation tail");
  }
  const bool minimax = wire.provider.dialect.name == "minimax" && context.cache_value.has_value();
  // A top-level marker turns the automatic tail marker off.
  const bool tail = !markers.top && (wire.prompt_caching || minimax);
  if (wire.prompt_caching || minimax || wire.static_prefix_cache_ttl) {
    // The static prefix TTL wins over the top-level one; with neither set, the marker carries no
    // ttl.
    const Value marker =
        cache_marker(wire.static_prefix_cache_ttl ? wire.static_prefix_cache_ttl : markers.top_ttl);
    // The tool marker is mandatory here, so an exhausted budget is an error, unless that tool
    // already has a marker. The system marker below is optional and is skipped silently when
    // nothing is left.
    if (Value* tool = last_live_tool(tools, false); tool && !tool->contains("cache_control")) {
      if (budget == 0) {
        return refuse(
            "Anthropic manual prompt caching requires a cache_control marker on the final "
            "non-deferred tool, but explicit tool markers exhaust the available cache point "
            "budget");
      }
      (*tool)["cache_control"] = marker;
      --budget;
    }
    if (!system.empty() && budget > 0 && mark(&system.back(), marker)) --budget;
  }

  sort_cache_points(targets);
  const Value marker = cache_marker(markers.top_ttl);
  // Walks from the latest target back, so a short budget is spent on the longest prefixes. With a
  // budget of 2 and targets in messages 1, 3 and 5, messages 5 and 3 are marked and message 1 is
  // left out.
  for (auto target = targets.rbegin(); target != targets.rend() && budget > 0; ++target) {
    Value* at = nullptr;
    if (target->kind == CacheTarget::Kind::tools) {
      at = last_live_tool(tools, true);
    } else if (target->kind == CacheTarget::Kind::system) {
      at = system.empty() ? nullptr : &system.back();
    } else {
      at = message_target(messages, *target);
    }
    if (mark(at, marker)) --budget;
  }

  if (tail && budget > 0 && !messages.empty()) {
    Value& last = messages.back();
    const Value* content = member(last, "content");
    // The tail marker goes only on a closing message that is not from the assistant. It needs no
    // budget update, as nothing is placed after it.
    if (last["role"] != "assistant" && content != nullptr && content->is_array() &&
        !content->empty() && content->back().is_object()) {
      last["content"].back()["cache_control"] = cache_marker(std::nullopt);
    }
  }
  // Runs last because only now are the caller's markers and the placed ones both present. A
  // five-minute marker on an early tool followed by a one-hour static prefix is caught here.
  return check_ttl_order(tools, system, messages, markers.top);
}

std::expected<Value, CompletionError> tool_choice(const completion::ToolChoice& choice) {
  using Mode = completion::ToolChoice::Mode;
  switch (choice.mode) {
    case Mode::automatic:
      return Value{{"type", "auto"}};
    case Mode::none:
      return Value{{"type", "none"}};
    case Mode::required:
      return Value{{"type", "any"}};
    case Mode::one_of:
      break;
  }
  // Both an empty list and two or more names are refused, since the wire form holds a single name.
  if (choice.names.size() != 1)
    return refuse("Only one tool may be specified to be used by Claude");
  return Value{{"type", "tool"}, {"name", choice.names.front()}};
}

}  // namespace

json::Value cache_marker(std::optional<CacheTtl> ttl) {
  Value marker{{"type", "ephemeral"}};
  // Without a TTL the key is left out altogether, which leaves the default of five minutes in
  // force.
  if (ttl) marker["ttl"] = *ttl == CacheTtl::one_hour ? "1h" : "5m";
  return marker;
}

void sort_cache_points(std::vector<CacheTarget>& targets) {
  auto key = [](const CacheTarget& t) {
    // Kinds rank by their enumerator values, so reordering that enum changes which points survive
    // a short budget. A target without a block count means the whole message and sorts after any
    // partial one: message 2 with 1 block, then message 2 whole, then message 3.
    return std::tuple(static_cast<int>(t.kind), t.message, t.blocks.value_or(SIZE_MAX));
  };
  std::sort(targets.begin(), targets.end(),
            [&](const CacheTarget& a, const CacheTarget& b) { return key(a) < key(b); });
}

std::optional<std::string> container_id_of(
    std::span<const completion::message::AssistantContent> items) {
  // Searches from the newest item back. A container item without a string id does not end the
  // search; an older one may still supply it.
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    const auto* opaque = std::get_if<message::Opaque>(&*item);
    if (opaque == nullptr || !type_is(opaque->item, "container")) continue;
    const Value* container = member(opaque->item, "container");
    const Value* id = container ? member(*container, "id") : nullptr;
    if (id != nullptr && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

std::expected<json::Value, completion::CompletionError> build_messages_request(
    const Messages& wire, const completion::CompletionRequest& request, std::string_view model,
    std::uint64_t max_tokens, const MessagesCallContext& context) {
  const auto& quirks = wire.provider.dialect.quirks;
  // The top-level marker and its TTL.
  Markers markers;
  auto top = read_cache_control_param(member(context.additional_params, "cache_control"));
  if (!top) return std::unexpected(std::move(top.error()));
  markers.top = std::move(*top);
  if (markers.top) {
    if (const Value* ttl = member(*markers.top, "ttl"); ttl && !ttl->is_null()) {
      // A ttl that cannot be decoded leaves top_ttl unset, while the top-level marker itself still
      // counts against the budget.
      if (auto decoded = read_cache_ttl(*ttl)) markers.top_ttl = *decoded;
    }
  }
  // 2.-4. Tools.
  const bool strict = wire.strict_tools && quirks.strict_tool_schemas;
  const bool eager = wire.tool_input_streaming == ToolInputStreaming::eager;
  auto extra = extra_tools_from_params(context.tools);
  if (!extra) return std::unexpected(std::move(extra.error()));
  Value tools = Value::array();
  for (const auto& tool : request.tools) {
    // Copied, because the strict preparation rewrites the schema and the request is const.
    Value schema = tool->parameters;
    if (strict) schema = prepare_messages_tool_schema(std::move(schema));
    Value entry{{"name", tool->name},
                {"description", tool->description},
                {"input_schema", std::move(schema)}};
    if (strict) entry["strict"] = true;
    if (eager) entry["eager_input_streaming"] = true;
    tools.push_back(std::move(entry));
  }
  // Extra tools follow the request's own and are taken as they are, without the strict or eager
  // flags. Being last, they are also the first candidates for the static prefix marker.
  for (Value& entry : *extra)
    tools.push_back(std::move(entry));
  // 5.-8. The conversation.
  auto spec = catalog::catalog_entry(wire.facts, "anthropic", model);
  // A model with no catalog entry is treated as not accepting system messages mid-conversation, so
  // all its system texts go to the top-level field.
  const Order order = order_records(request, spec && spec->compat.mid_conversation_system);
  const WireCallIds table = call_id_table(order);
  auto conversation = lower_conversation(order, wire, table);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  Value system = Value::array();
  for (const std::string& text : order.system)
    system.push_back(text_block(text));
  // 9.-12. Cache markers.
  auto targets = cache_targets(context.cache_points, order, *conversation, wire, table);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // Markers are written into these three arrays in place, so this must run after they are complete
  // and before they are moved into the body.
  auto placed = place_markers(wire, context, markers, std::move(*targets), tools, system,
                              conversation->messages);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // Output format.
  std::optional<Value> output_config;
  if (request.output_schema) {
    if (quirks.supports_output_format) {
      // Works on a copy, so normalizing and dropping numeric bounds leaves the caller's schema
      // unchanged.
      Value schema = *request.output_schema;
      normalize_tool_schema(schema, SchemaOptions{.drop_numeric_bounds = true});
      output_config =
          Value{{"format", Value{{"type", "json_schema"}, {"schema", std::move(schema)}}}};
    } else {
      events::emit({events::Level::warn,
                    "gantry_core::providers::anthropic::request",
                    "Structured outputs are not supported by this provider; ignoring output_schema",
                    {}});
    }
  }
  // Container, from the newest assistant record that names one.
  std::optional<std::string> container;
  // A container key in the additional parameters takes precedence, and the history is then not
  // searched.
  if (member(context.additional_params, "container") == nullptr) {
    for (auto send = order.sends.rbegin(); send != order.sends.rend() && !container; ++send) {
      if (send->record == nullptr) continue;
      if (const auto* reply = std::get_if<message::AssistantMessage>(&send->record->value)) {
        container = container_id_of(reply->content);
      }
    }
  }
  // Tool choice.
  std::optional<Value> choice;
  if (request.tool_choice) {
    auto chosen = tool_choice(*request.tool_choice);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    choice = std::move(*chosen);
  }
  // The body in its key order.
  Value body{{"model", std::string(model)},
             {"messages", std::move(conversation->messages)},
             {"max_tokens", max_tokens}};
  // Empty system and tools arrays are omitted rather than sent as empty lists.
  if (!system.empty()) body["system"] = std::move(system);
  if (request.temperature) {
    // JSON has no NaN or infinity, so a temperature that is not finite is written as null; the key
    // is still present.
    body["temperature"] =
        std::isfinite(*request.temperature) ? Value(*request.temperature) : Value();
  }
  if (choice) body["tool_choice"] = std::move(*choice);
  if (!tools.empty()) body["tools"] = std::move(tools);
  if (output_config) body["output_config"] = std::move(*output_config);
  if (container) body["container"] = std::move(*container);
  return body;
}

}  // namespace gantry_core::providers::anthropic
