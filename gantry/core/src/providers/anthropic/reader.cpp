/*
 * Turns the events of Anthropic's Messages API into one neutral reply, and separately rebuilds the
 * provider's own message object. MessagesReader decodes a frame, folds the event into a
 * MessagesDocument when one is open, and hands it to dispatch_messages_events, which routes it by
 * type. Blocks open, grow and close as items in the SharedReply, whose mutex each helper takes for
 * itself, while MessagesStreamState remembers what is open, skipped or already started. A stop
 * reason or a whole "message" leads to read_messages_stop, which closes leftover blocks and writes
 * usage, cost and stop. The two paths share no state, so their rules for restarts and usage must
 * change together.
 */
#include "gantry/core/providers/anthropic/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/messages_events.h"
#include "gantry/core/providers/stop_reasons.h"

namespace gantry_core::providers::anthropic {

namespace {

using completion::CompletionError;
using completion::ReplyItem;
using completion::SharedReply;
using json::Value;
namespace message = completion::message;

using Error = std::optional<CompletionError>;

ReadStep fail(CompletionError error) {
  return std::unexpected(std::move(error));
}
// Joins the two result styles used here: the item helpers return an optional error, the readers a
// ReadStep. False means the reply goes on; true, returned by read_messages_stop, means it has
// ended.
ReadStep step_of(Error error) {
  if (error) return fail(std::move(*error));
  return false;
}

std::optional<std::string> string_member(const Value& object, std::string_view key) {
  const Value* value = member(object, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::string type_text(const Value& event) {
  return string_member(event, "type").value_or("");
}

// A string member where it lies in its object, read without a copy.
std::optional<std::string_view> string_view_member(const Value& object, std::string_view key) {
  const Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view points into the string held by the object, so it lasts only while that object is
  // neither changed nor freed.
  return std::string_view(value->get_ref<const std::string&>());
}

// The event's "type", for the choice of its handling.
std::optional<std::string_view> type_view(const Value& event) {
  return string_view_member(event, "type");
}

// Blank text gives an empty view, which callers use to treat whitespace-only text or input as
// empty. The result borrows from the argument.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Clamps instead of truncating: a key of 4294967296 becomes position 4294967295, where a plain
// cast would wrap it to 0 and sort the item first.
std::uint32_t position_of(std::uint64_t key) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(key, UINT32_MAX));
}

// ---- the reply's item steps, each under the reply's lock ----

Error add_item(SharedReply& shared, std::uint64_t key, decltype(ReplyItem::kind) kind,
               std::optional<Value> native) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  // A key names at most one open item. A second start for it is an error, since replacing the
  // entry would lose the text or input gathered so far.
  if (items.open.contains(key)) {
    return CompletionError::response_error("the reply opened item " + std::to_string(key) +
                                           " twice");
  }
  items.closed.erase(key);  // a stopped block index may start a new block
  ReplyItem item;
  item.position = position_of(key);
  item.kind = std::move(kind);
  if (native) item.native = message::Native{std::move(*native), 0, {}, false, {}};
  items.open.emplace(key, std::move(item));
  return std::nullopt;
}

// Settles the native form before close_tool_call is called on the same item, all under one lock.
// With drop_native set, a typed item keeps its neutral content and loses the native copy.
Error close_item(SharedReply& shared, std::uint64_t key, bool drop_native) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  if (auto found = items.open.find(key); found != items.open.end()) {
    // A native form pruned to null is no native form.
    auto& native = found->second.native;
    if (native && native->item.is_null()) native.reset();
    if (drop_native) {
      // An opaque item's native form is all it holds: it stays, but is never sent back.
      if (auto* opaque = std::get_if<ReplyItem::OpaqueItem>(&found->second.kind)) {
        opaque->replay = false;
      } else {
        native.reset();
      }
    }
  }
  auto closed = completion::close_tool_call(items, shared.state.queue, key, false);
  if (!closed) return closed.error();
  return std::nullopt;
}

// Runs `edit` on the open item's native form (an empty object when it had none).
template <class Edit>
Error item_native_form(SharedReply& shared, std::uint64_t key, Edit edit) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  auto found = items.open.find(key);
  if (found == items.open.end()) return item_not_open(key);
  if (!found->second.native)
    found->second.native = message::Native{Value::object(), 0, {}, false, {}};
  // The edit runs with the reply's mutex held, so it must not call another helper here that locks
  // the same reply.
  edit(found->second.native->item);
  return std::nullopt;
}

// Stores an input that came whole with the block's start. A null input, or an item that is not a
// call, leaves the item as it is and still counts as success; a key that is not open is an error.
Error set_call_input(SharedReply& shared, std::uint64_t key, Value input) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  auto found = items.open.find(key);
  if (found == items.open.end()) return item_not_open(key);
  if (auto* call = std::get_if<ReplyItem::CallItem>(&found->second.kind);
      call && !input.is_null()) {
    call->input.whole = std::move(input);
  }
  return std::nullopt;
}

// The list is built before the lock is taken, so the mutex covers just the attachment. The quoted
// text comes from the first source; a citation without sources has no quote.
void add_citation(SharedReply& shared, std::uint64_t key, const message::Citations& citations) {
  std::vector<driver::StreamedCitation> streamed;
  for (const auto& citation : citations.list) {
    driver::StreamedCitation one;
    one.sources = citation.sources;
    if (!citation.sources.empty()) one.quoted = citation.sources.front().cited_text;
    streamed.push_back(std::move(one));
  }
  std::lock_guard lock(shared.mutex);
  driver::attach_citations(shared.state.record.items, shared.state.queue, key, std::move(streamed),
                           false);
}

// Gives one past the highest key among open and closed items, or 0 when there are none: open {0,
// 2} and closed {1} give 3. Closed keys count too, so a new item cannot take the place of a
// finished one. Nothing is reserved: the key is free only until another item is added.
std::uint64_t allocate_item_id(SharedReply& shared) {
  std::lock_guard lock(shared.mutex);
  const auto& items = shared.state.record.items;
  std::uint64_t next = 0;
  for (const auto& [key, _] : items.open)
    next = std::max(next, key + 1);
  for (const auto& [key, _] : items.closed)
    next = std::max(next, key + 1);
  return next;
}

// ---- citations ----

std::optional<std::uint32_t> u32_of(const Value* value) {
  if (!value) return std::nullopt;
  auto n = lenient_u64(*value);
  // A number too large for 32 bits counts as absent. Unlike position_of it is not clamped, since a
  // clamped index would point a citation at the wrong place.
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<std::uint64_t> u64_of(const Value* value) {
  return value ? lenient_u64(*value) : std::nullopt;
}

}  // namespace

// ---- numbers, fields and the message object ----

std::expected<const Value*, CompletionError> event_field(const Value& event,
                                                         std::string_view name) {
  const Value* field = member(event, name);
  // Requires an object with a string type, so callers can choose by type without checking again.
  // The returned pointer borrows from the event.
  if (field && field->is_object() && string_view_member(*field, "type")) return field;
  return std::unexpected(CompletionError::response_error(
      fmt::format("Anthropic `{}` carries no `{}` with a string `type`", type_text(event), name)));
}

// A missing or unreadable index is an error rather than 0, which would mix the event into the
// first block.
std::expected<std::uint64_t, CompletionError> event_index(const Value& event) {
  if (const Value* index = member(event, "index")) {
    if (auto n = lenient_u64(*index)) return *n;
  }
  return std::unexpected(CompletionError::response_error(
      fmt::format("Anthropic `{}` names no block index", type_text(event))));
}

void update_container(MessagesStreamState& state, const Value* value) {
  // Null or absent means no news, not removal: a container seen earlier stays until another value
  // replaces it.
  if (value && !value->is_null()) state.container = *value;
}

// Combines stored and new counts without changing the state; the caller decides whether to store
// the result. Output and thinking counts are replaced, not added, because each report is a running
// total. Cache counts stay when the new report leaves them out.
openai::MessagesUsage merge_usage(const MessagesStreamState& state, const Value* usage) {
  const openai::MessagesUsage fresh = openai::read_messages_usage(usage);
  openai::MessagesUsage out = state.usage;
  // A zero does not overwrite a known input count: 25 from the start followed by 0 in a delta
  // stays 25.
  if (fresh.input_tokens && *fresh.input_tokens != 0) out.input_tokens = fresh.input_tokens;
  out.output_tokens = fresh.output_tokens;
  out.thinking_tokens = fresh.thinking_tokens;
  if (fresh.cache_read_input_tokens) out.cache_read_input_tokens = fresh.cache_read_input_tokens;
  if (fresh.cache_creation_input_tokens) {
    out.cache_creation_input_tokens = fresh.cache_creation_input_tokens;
  }
  if (fresh.cache_creation) out.cache_creation = fresh.cache_creation;
  return out;
}

// Serves both the streamed start and a whole message, as both carry usage, id, model and container
// at the same level. Usage is replaced outright, so this must run before any delta is merged.
void read_messages_start(MessagesStreamState& state, const Value& message) {
  state.usage = openai::read_messages_usage(member(message, "usage"));
  state.message_id = string_member(message, "id");
  state.model = string_member(message, "model");
  update_container(state, member(message, "container"));
}

// ---- the router ----

ReadStep dispatch_messages_events(MessagesStreamState& state, std::string_view text,
                                  const Value& event, SharedReply& reply) {
  const auto type = type_view(event);
  // An event without a string type, like an unknown type at the end of the chain, is passed over
  // and the reply goes on.
  if (!type) return false;
  if (*type == "error") return fail(driver::error_reply_from_text(text));
  if (*type == "message_start") {
    const Value* message = member(event, "message");
    const bool object = message && message->is_object();
    // The first start sets id, model and usage. A later one changes none of them; it only notes
    // that blocks already read may now be sent again.
    if (state.started) {
      if (object) state.restarted = true;
      return false;
    }
    if (object) {
      state.started = true;
      read_messages_start(state, *message);
    }
    return false;
  }
  if (*type == "message_delta") {
    const Value* delta = member(event, "delta");
    // Runs before the stop reason is looked at, because read_messages_stop turns the stored
    // container into an item and a container in this same event must be part of it.
    update_container(state, delta ? member(*delta, "container") : nullptr);
    if (delta) {
      // A string stop reason ends the reply here, with the merged usage passed straight on. A null
      // or missing one falls through, and the usage is stored for a later event.
      if (auto stop = string_member(*delta, "stop_reason")) {
        const openai::MessagesUsage usage = merge_usage(state, member(event, "usage"));
        return read_messages_stop(state, usage, stop, member(*delta, "stop_details"), reply);
      }
    }
    if (const Value* usage = member(event, "usage")) state.usage = merge_usage(state, usage);
    return false;
  }
  if (*type == "content_block_start") {
    auto block = event_field(event, "content_block");
    if (!block) return fail(std::move(block.error()));
    auto index = event_index(event);
    if (!index) return fail(std::move(index.error()));
    return read_messages_content_block(state, *index, **block, reply);
  }
  if (*type == "content_block_delta") {
    auto delta = event_field(event, "delta");
    if (!delta) return fail(std::move(delta.error()));
    auto index = event_index(event);
    if (!index) return fail(std::move(index.error()));
    return read_messages_delta(state, *index, **delta, reply);
  }
  if (*type == "content_block_stop") {
    auto index = event_index(event);
    if (!index) return fail(std::move(index.error()));
    return stop_messages_block(state, *index, reply);
  }
  // A whole message takes the same path as a stream: each content element is started and stopped
  // at once under its array position, then the reply ends. Native pruning, citations and tool
  // input therefore follow one set of rules in both modes.
  if (*type == "message") {
    read_messages_start(state, event);
    if (const Value* content = member(event, "content"); content && content->is_array()) {
      std::uint64_t i = 0;
      for (const Value& element : *content) {
        if (!element.is_object() || !string_member(element, "type")) {
          return fail(CompletionError::response_error(
              fmt::format("Anthropic content block {} has no string `type`", i)));
        }
        auto started = read_messages_content_block(state, i, element, reply);
        // Both an error and an early end leave the loop; only a step of false moves on to the next
        // element.
        if (!started || *started) return started;
        auto stopped = stop_messages_block(state, i, reply);
        if (!stopped || *stopped) return stopped;
        ++i;
      }
    }
    return read_messages_stop(state, state.usage, string_member(event, "stop_reason"),
                              member(event, "stop_details"), reply);
  }
  return false;
}

// ---- content blocks ----

bool repeats_earlier_start(const std::vector<Value>& earlier, const Value& block, bool restarted) {
  // Matters only after a second message_start. Without that condition, two blocks that merely
  // begin alike, such as empty text blocks at a reused index, would be taken for one and the
  // second would be lost.
  if (!restarted || earlier.empty()) return false;
  for (const Value& start : earlier) {
    if (same_json(start, block)) return true;  // object members compare by name, in any order
  }
  return false;
}

// Opens the item for a block and applies whatever content the start already carries. The block is
// taken by value because it is moved into the item as its native form, so everything needed from
// it must be read first.
ReadStep read_messages_content_block(MessagesStreamState& state, std::uint64_t index, Value block,
                                     SharedReply& reply) {
  // A repeated start for a block still open is ignored, which keeps add_item from failing on the
  // duplicate key.
  if (state.open_blocks.contains(index)) return false;
  if (auto earlier = state.block_starts.find(index);
      earlier != state.block_starts.end() &&
      repeats_earlier_start(earlier->second, block, state.restarted)) {
    // Marks the index so that the deltas of the repeated block are dropped too; its stop removes
    // the mark.
    state.skipped_blocks.insert(index);
    return false;
  }
  state.skipped_blocks.erase(index);
  // The first block that is not a repeat ends the replay. From here on a start equal to an earlier
  // one counts as new output, until another message_start arrives.
  state.restarted = false;
  // Starts are kept per index as a list, since an index may be used again after its stop. The copy
  // must be made before the block is moved below.
  state.block_starts[index].push_back(block);

  // An owned string, not a view, because the block it is read from is moved away before the
  // function ends.
  const std::string type = type_text(block);
  if (type == "fallback") {
    // A fallback block is accepted only ahead of other output. It does not set output_begun
    // itself, so several may lead the reply; after any other block it fails the whole reply.
    if (state.output_begun) {
      return fail(CompletionError::response_error(
          "Anthropic performed an unsupported mid-output model fallback"));
    }
    state.open_blocks[index] = {BlockKind::other, {}};
    return step_of(add_item(reply, index, ReplyItem::OpaqueItem{false}, std::move(block)));
  }
  state.output_begun = true;

  if (type == "tool_use") {
    state.open_blocks[index] = {BlockKind::tool_use, {}};
    std::string id = string_member(block, "id").value_or("");
    std::string name = string_member(block, "name").value_or("");
    const Value* given = member(block, "input");
    // Copied out now, because the block is moved into add_item below. A missing input becomes
    // null, which set_call_input ignores.
    Value input = given ? *given : Value(nullptr);
    // A call without a name goes in as a fragment, with its id when there is one, and the block is
    // not handed over as a native form. A named call becomes a full CallItem with the block as its
    // native form.
    if (name.empty()) {
      completion::CallFragment fragment;
      if (!id.empty()) fragment.id = id;
      if (auto failed = completion::take_call_fragment(reply, index, std::move(fragment))) {
        return fail(std::move(*failed));
      }
    } else {
      ReplyItem::CallItem call;
      call.name = std::move(name);
      if (!id.empty()) call.id = std::move(id);
      if (auto failed = add_item(reply, index, std::move(call), std::move(block))) {
        return fail(std::move(*failed));
      }
    }
    return step_of(set_call_input(reply, index, std::move(input)));
  }

  BlockKind kind = BlockKind::other;
  decltype(ReplyItem::kind) item = ReplyItem::OpaqueItem{true};
  // The opening text and the citations are gathered here and applied only once add_item has opened
  // the item. Reading them later would find a block already moved from.
  std::string first;
  std::vector<message::Citations> citations;
  if (type == "text") {
    kind = BlockKind::text;
    item = ReplyItem::TextItem{};
    first = string_member(block, "text").value_or("");
    if (const Value* list = member(block, "citations"); list && list->is_array()) {
      for (const Value& entry : *list) {
        if (auto citation = read_messages_citation(entry))
          citations.push_back(std::move(*citation));
      }
    }
  } else if (type == "thinking") {
    kind = BlockKind::thinking;
    item = ReplyItem::ReasoningItem{{}, false};
    first = string_member(block, "thinking").value_or("");
  } else if (type == "redacted_thinking") {
    kind = BlockKind::redacted_thinking;
    item = ReplyItem::ReasoningItem{{}, true};
  }
  state.open_blocks[index] = {kind, {}};
  if (auto failed = add_item(reply, index, std::move(item), std::move(block))) {
    return fail(std::move(*failed));
  }
  for (const auto& citation : citations)
    add_citation(reply, index, citation);
  return step_of(apply_item_delta(reply, index, first));
}

// Folds a delta into a block by the type of each member: two strings are joined, two arrays are
// appended, anything else is replaced. A signature of "ab" with a delta of "cd" becomes "abcd".
// Both the item's native form and the rebuilt message use it.
void merge_delta_fields(Value& target, const Value& delta) {
  if (!target.is_object()) target = Value::object();
  if (!delta.is_object()) return;
  for (const auto& [key, value] : delta.items()) {
    // The delta's own type, such as "signature_delta", must not be added to the type of the block.
    if (key == "type") continue;
    auto found = target.find(key);
    if (found != target.end() && found->is_string() && value.is_string()) {
      found->get_ref<std::string&>() += value.get_ref<const std::string&>();
    } else if (found != target.end() && found->is_array() && value.is_array()) {
      for (const Value& element : value)
        found->push_back(element);
    } else {
      target[key] = value;
    }
  }
}

ReadStep read_messages_delta(MessagesStreamState& state, std::uint64_t index, const Value& delta,
                             SharedReply& reply) {
  if (state.skipped_blocks.contains(index)) return false;
  const std::string_view type = type_view(delta).value_or("");
  // Text or thinking may arrive for an index that never had a start; an empty block is then opened
  // for it. The test is on past starts, not open blocks, so a delta after a stop does not open the
  // block again. Other delta types open nothing and fail if the item is not open.
  if (!state.block_starts.contains(index)) {
    if (type == "text_delta") {
      auto started =
          read_messages_content_block(state, index, Value{{"type", "text"}, {"text", ""}}, reply);
      if (!started) return started;
    } else if (type == "thinking_delta") {
      auto started = read_messages_content_block(
          state, index, Value{{"type", "thinking"}, {"thinking", ""}}, reply);
      if (!started) return started;
    }
  }
  auto required = [&](std::string_view name) -> std::expected<std::string_view, CompletionError> {
    if (auto text = string_view_member(delta, name)) return *text;
    return std::unexpected(CompletionError::response_error(
        fmt::format("Anthropic `{}` carries no string `{}`", type, name)));
  };
  if (type == "text_delta" || type == "thinking_delta") {
    auto text = required(type == "text_delta" ? "text" : "thinking");
    if (!text) return fail(std::move(text.error()));
    if (auto failed = apply_item_delta(reply, index, *text)) return fail(std::move(*failed));
    // Text deltas do not touch the native form. A block that began with empty text still has empty
    // native text at its stop, where prune_native_block removes that form and the neutral text
    // remains.
    if (type == "text_delta") return false;
    // A thinking block goes back to the provider as it came, and the provider checks its
    // signature against the whole thinking text: the native form grows with the text.
    return step_of(
        item_native_form(reply, index, [&](Value& native) { merge_delta_fields(native, delta); }));
  }
  if (type == "citations_delta") {
    const Value* given = member(delta, "citation");
    const Value citation = given ? *given : Value(nullptr);
    auto read = read_messages_citation(citation);
    // The raw citation enters the native list even when it could not be read, with null for a
    // missing one, so the native form keeps the provider's own data. Only a readable citation is
    // also attached to the neutral item.
    if (auto failed = item_native_form(reply, index, [&](Value& native) {
          Value& list = native["citations"];
          if (!list.is_array()) list = Value::array();
          list.push_back(citation);
        })) {
      return fail(std::move(*failed));
    }
    if (read) add_citation(reply, index, *read);
    return false;
  }
  if (type == "input_json_delta") {
    auto partial = required("partial_json");
    if (!partial) return fail(std::move(partial.error()));
    auto open = state.open_blocks.find(index);
    // Text and thinking blocks take no input. Blocks of other types are let through, since types
    // without a kind of their own may carry input as well.
    if (open == state.open_blocks.end() ||
        (open->second.kind != BlockKind::tool_use && open->second.kind != BlockKind::other)) {
      return fail(CompletionError::response_error(
          fmt::format("Anthropic streamed input to content block {}, which takes none", index)));
    }
    // Fragments are joined here and parsed only at the stop, as a single piece is seldom valid
    // JSON. For tool_use each piece is also streamed to the item; for other blocks it goes into
    // the native form at the stop.
    open->second.input += *partial;
    if (open->second.kind == BlockKind::tool_use)
      return step_of(apply_item_delta(reply, index, *partial));
    return false;
  }
  // Remaining delta types, such as signatures, change only the native form, by the merge rules
  // above.
  return step_of(
      item_native_form(reply, index, [&](Value& native) { merge_delta_fields(native, delta); }));
}

// Brings a block's native form into a state that can be kept, or sets it to null, which close_item
// then clears. The result is false only for a block of another type whose input is not an object;
// the caller then closes it with drop_native.
bool prune_native_block(Value& native, BlockKind kind, FinishedInput input,
                        bool unsigned_thinking) {
  // With no streamed input, the block's own "input" is judged instead. After this, none means that
  // the block has no input at all. The value is copied, since the native form is about to be
  // changed.
  if (input.kind == FinishedInput::Kind::none) {
    if (const Value* own = member(native, "input")) input = {FinishedInput::Kind::value, *own};
  }
  auto non_empty = [&](std::string_view key, bool trim) {
    auto text = string_member(native, key);
    return text && !(trim ? trimmed(*text) : std::string_view(*text)).empty();
  };
  switch (kind) {
    case BlockKind::text:
      if (!non_empty("text", true)) native = Value(nullptr);
      return true;
    case BlockKind::thinking:
      // Thinking without a signature loses its native form, unless the wire's quirk allows
      // unsigned thinking. The neutral reasoning text is not affected.
      if (!unsigned_thinking && !non_empty("signature", false)) native = Value(nullptr);
      return true;
    case BlockKind::redacted_thinking:
      if (!non_empty("data", false)) native = Value(nullptr);
      return true;
    case BlockKind::tool_use:
      // The native input of a call must be an object. Missing or null input becomes {}, while
      // broken JSON or a value such as [1] drops the native form; the call item itself stays.
      if (input.kind == FinishedInput::Kind::unparsable) {
        native = Value(nullptr);
      } else if (input.kind == FinishedInput::Kind::value && input.value.is_object()) {
        native["input"] = std::move(input.value);
      } else if (input.kind == FinishedInput::Kind::none || input.value.is_null()) {
        native["input"] = Value::object();
      } else {
        native = Value(nullptr);
      }
      return true;
    case BlockKind::other:
      // Blocks of other types are left untouched when they have no input, as many carry none.
      if (input.kind == FinishedInput::Kind::none) return true;
      if (input.kind == FinishedInput::Kind::value && input.value.is_object()) {
        native["input"] = std::move(input.value);
        return true;
      }
      return false;
  }
  return true;
}

// Ends a block: joins its streamed input into a value, prunes the native form, then closes the
// item. The order matters, because item_native_form works on open items only.
ReadStep stop_messages_block(MessagesStreamState& state, std::uint64_t index, SharedReply& reply) {
  // The stop of a repeated block only clears its mark. The item built from the first copy is
  // already closed and must not be closed again.
  if (state.skipped_blocks.erase(index) > 0) return false;
  auto open = state.open_blocks.find(index);
  if (open == state.open_blocks.end()) return step_of(close_item(reply, index, false));
  // The block is moved out and its entry erased before anything can fail. The loop in
  // read_messages_stop depends on this, as it runs until no open blocks are left.
  const MessagesStreamState::Block block = std::move(open->second);
  state.open_blocks.erase(open);

  FinishedInput input;
  // Three cases: no streamed text leaves the kind at none, so the input from the start is used;
  // blank text counts as {}; anything else must parse or is marked unparsable.
  if (!block.input.empty()) {
    if (trimmed(block.input).empty()) {
      input = {FinishedInput::Kind::value, Value::object()};
    } else if (auto parsed = json::parse(block.input)) {
      input = {FinishedInput::Kind::value, std::move(*parsed)};
    } else {
      input.kind = FinishedInput::Kind::unparsable;
    }
  }
  bool usable = true;
  // The edit runs inside the call, so usable is set by the time close_item reads it.
  if (auto failed = item_native_form(reply, index, [&](Value& native) {
        usable = prune_native_block(native, block.kind, std::move(input), state.unsigned_thinking);
      })) {
    return fail(std::move(*failed));
  }
  return step_of(close_item(reply, index, !usable));
}

// Turns one provider citation into a neutral one with a single source. An unknown type, or a type
// without its essential fields, gives no value; the caller then skips it without failing the
// reply.
std::optional<message::Citations> read_messages_citation(const Value& citation) {
  const auto type = string_member(citation, "type");
  if (!type) return std::nullopt;
  using Location = message::SourceLocation;
  using Range = message::DocumentRange;
  Location location;
  auto document = [&](std::optional<Range> within) {
    Location::Document doc;
    doc.index = u32_of(member(citation, "document_index"));
    doc.id = string_member(citation, "file_id");
    doc.within = within;
    return Location{doc};
  };
  auto range32 = [&](Range::Unit unit, std::string_view from,
                     std::string_view to) -> std::optional<Range> {
    auto a = u32_of(member(citation, from));
    auto b = u32_of(member(citation, to));
    // A range needs both ends. With one missing, the range is dropped but the citation still names
    // its document.
    if (!a || !b) return std::nullopt;
    return Range{unit, *a, *b};
  };
  if (*type == "char_location") {
    // Character offsets are read as 64-bit numbers, while pages and blocks go through the 32-bit
    // reader.
    auto a = u64_of(member(citation, "start_char_index"));
    auto b = u64_of(member(citation, "end_char_index"));
    location =
        document(a && b ? std::optional<Range>(Range{Range::Unit::chars, *a, *b}) : std::nullopt);
  } else if (*type == "page_location") {
    location = document(range32(Range::Unit::pages, "start_page_number", "end_page_number"));
  } else if (*type == "content_block_location") {
    location = document(range32(Range::Unit::blocks, "start_block_index", "end_block_index"));
  } else if (*type == "search_result_location") {
    auto index = u32_of(member(citation, "search_result_index"));
    auto source = string_member(citation, "source");
    // Index and source are what identify a search result, so the citation is dropped without them.
    // The block range is optional.
    if (!index || !source) return std::nullopt;
    Location::SearchResult result{*index, std::move(*source), std::nullopt};
    auto a = u32_of(member(citation, "start_block_index"));
    auto b = u32_of(member(citation, "end_block_index"));
    if (a && b) result.blocks = message::Range{*a, *b};
    location = Location{std::move(result)};
  } else if (*type == "web_search_result_location") {
    auto url = string_member(citation, "url");
    if (!url) return std::nullopt;
    location = Location{Location::Url{std::move(*url)}};
  } else {
    return std::nullopt;
  }
  message::Source source;
  source.location = std::move(location);
  // Documents and search results name their title differently; "document_title" wins when both are
  // present.
  source.title = string_member(citation, "document_title");
  if (!source.title) source.title = string_member(citation, "title");
  source.cited_text = string_member(citation, "cited_text");
  message::Citations out;
  out.list.push_back(message::Citation{std::nullopt, {std::move(source)}});
  return out;
}

// ---- the end of the reply ----

completion::Usage messages_usage(const openai::MessagesUsage& usage) {
  completion::Usage out;
  // The neutral input count includes cache reads and writes: 100 input, 40 read and 10 written
  // give 150. Without an input count it stays unset, even when cache counts are known, and so does
  // the total.
  if (usage.input_tokens) {
    out.input_tokens = *usage.input_tokens + usage.cache_read_input_tokens.value_or(0) +
                       usage.cache_creation_input_tokens.value_or(0);
  }
  out.output_tokens = usage.output_tokens;
  if (out.input_tokens && out.output_tokens)
    out.total_tokens = *out.input_tokens + *out.output_tokens;
  out.cached_input_tokens = usage.cache_read_input_tokens;
  out.cache_creation_input_tokens = usage.cache_creation_input_tokens;
  out.reasoning_tokens = usage.thinking_tokens;
  return out;
}

std::optional<completion::CallCost> messages_cost(const openai::MessagesUsage& usage,
                                                  const catalog::Pricing& prices) {
  // The cache writes, priced by TTL: one hour at twice the input price.
  std::optional<double> cache_write;
  const std::uint64_t created = usage.cache_creation_input_tokens.value_or(0);
  // No cache writes cost exactly 0, which is a known price. An unset value means that the cost
  // could not be worked out, and marks the result incomplete below.
  if (created == 0) {
    cache_write = 0.0;
  } else if (usage.cache_creation && usage.cache_creation->is_object()) {
    const Value* five = member(*usage.cache_creation, "ephemeral_5m_input_tokens");
    const Value* hour = member(*usage.cache_creation, "ephemeral_1h_input_tokens");
    // Accepts only non-negative integers, so a negative or fractional count leaves the write cost
    // unknown instead of being converted.
    auto unsigned_of = [](const Value* v) -> std::optional<std::uint64_t> {
      if (!v ||
          !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) {
        return std::nullopt;
      }
      return v->get<std::uint64_t>();
    };
    auto f = unsigned_of(five);
    auto h = unsigned_of(hour);
    // The split is trusted only if its parts add up to the reported total. Comparing against the
    // maximum first keeps the sum from wrapping, and a price for five-minute writes is needed only
    // when there are some.
    if (f && h && *f <= std::numeric_limits<std::uint64_t>::max() - *h && *f + *h == created &&
        (*f == 0 || prices.cache_write)) {
      const double five_cost = *f == 0 ? 0.0 : double(*f) * *prices.cache_write;
      // Prices are per million tokens. With 1000 five-minute and 2000 one-hour tokens, an input
      // price of 3 and a write price of 3.75, this is (2000 * 3 * 2 + 1000 * 3.75) / 1000000 =
      // 0.01575.
      cache_write = (double(*h) * prices.input * 2 + five_cost) / 1'000'000;
    }
  }
  if (!usage.input_tokens || !usage.output_tokens) return std::nullopt;
  const completion::Usage neutral = messages_usage(usage);
  const std::uint64_t cached = usage.cache_read_input_tokens.value_or(0);
  // Takes the cache counts back out of the neutral sum, so they are not charged at the input price
  // as well: 150 less 40 read and 10 written leaves 100. Each subtraction stops at 0 because the
  // counts are unsigned.
  std::uint64_t uncached = *neutral.input_tokens;
  uncached = uncached > cached ? uncached - cached : 0;
  if (usage.cache_creation_input_tokens) uncached = uncached > created ? uncached - created : 0;
  completion::CallCost cost;
  cost.input = double(uncached) * prices.input / 1'000'000;
  cost.output = double(*usage.output_tokens) * prices.output / 1'000'000;
  if (cached == 0) {
    cost.cache_read = 0.0;
  } else if (prices.cache_read) {
    cost.cache_read = double(cached) * *prices.cache_read / 1'000'000;
  }
  cost.cache_write = cache_write;
  // Unknown cache costs enter the total as 0, so the total is a lower bound whenever incomplete is
  // set.
  cost.total =
      *cost.input + *cost.output + cost.cache_read.value_or(0) + cost.cache_write.value_or(0);
  cost.incomplete = (cached > 0 && !prices.cache_read) || !cache_write;
  return cost;
}

// Ends the reply in a fixed order: open blocks, container, stop reason, usage and cost, then the
// final facts. It returns true on success, which tells the caller that no more events are needed.
ReadStep read_messages_stop(MessagesStreamState& state, const openai::MessagesUsage& usage,
                            const std::optional<std::string>& stop_reason,
                            const Value* stop_details, SharedReply& reply) {
  // The blocks still open, in index order.
  while (!state.open_blocks.empty()) {
    // The first entry is looked up anew each time, because stopping a block erases it from the map
    // and would invalidate a held iterator.
    auto stopped = stop_messages_block(state, state.open_blocks.begin()->first, reply);
    if (!stopped) return stopped;
  }
  // The container as an item of its own.
  if (state.container) {
    // Allocated after the blocks are closed, so the container's key comes after theirs. It opens
    // and closes like any other item, but has no entry in open_blocks.
    const std::uint64_t key = allocate_item_id(reply);
    Value native = Value::object();
    native["type"] = "container";
    native["container"] = *state.container;
    if (auto failed = add_item(reply, key, ReplyItem::OpaqueItem{true}, std::move(native))) {
      return fail(std::move(*failed));
    }
    if (auto failed = close_item(reply, key, false)) return fail(std::move(*failed));
  }
  // The stop reason.
  std::optional<catalog::FinishReason> finish;
  std::optional<std::string> refusal;
  // Without a stop reason, finish stays unset and chat_stop decides what that means.
  if (stop_reason) {
    using Kind = catalog::FinishReason::Kind;
    const std::string& r = *stop_reason;
    if (r == "end_turn" || r == "pause_turn" || r == "stop_sequence") {
      finish = catalog::FinishReason{Kind::stop, {}};
    } else if (r == "max_tokens" || r == "model_context_window_exceeded") {
      finish = catalog::FinishReason{Kind::length, {}};
    } else if (r == "tool_use") {
      finish = catalog::FinishReason{Kind::tool_calls, {}};
    } else if (r == "refusal") {
      finish = catalog::FinishReason{Kind::content_filter, {}};
      auto explanation = stop_details ? string_member(*stop_details, "explanation") : std::nullopt;
      // An absent or empty explanation falls back to a fixed sentence, so a refusal has a message
      // to show in either case.
      refusal = explanation && !explanation->empty() ? *explanation
                                                     : "The model refused to complete the request";
    } else {
      // An unknown reason keeps its text, and chat_stop is told whether the reply accepts such
      // finishes.
      finish = catalog::FinishReason{Kind::other, r};
    }
  }
  // 4.-5. Usage and, when this wire prices, the cost.
  completion::FinalFacts facts;
  facts.usage = messages_usage(usage);
  // Taken only now, because the block and container helpers above lock the same mutex themselves.
  // It is held to the end, so the cost, the stop and the end are written as one step.
  std::lock_guard lock(reply.mutex);
  if (state.cache_ttl_pricing && reply.state.record.catalog_priced) {
    const auto& origin = reply.state.record.origin;
    std::string model = origin.model;
    // The model set in the reply's origin is looked up first; the one named by the provider is
    // used only when that is empty.
    if (model.empty() && state.model) model = *state.model;
    if (auto entry = catalog::catalog_entry(reply.state.record.facts, origin.provider, model);
        entry && entry->pricing) {
      facts.usage.cost = messages_cost(usage, *entry->pricing);
    }
  }
  // The reply's end.
  facts.response_id = state.message_id;
  facts.response_model = state.model;
  ChatStop stop = chat_stop(finish, reply.state.record.accept_unknown_finish);
  facts.stop = std::move(stop.stop);
  facts.stop_note = std::move(stop.stop_note);
  facts.unknown_finish = std::move(stop.unknown_finish);
  // A refusal is reported as an error, replacing the stop that chat_stop derived from
  // content_filter.
  if (refusal) {
    facts.stop_note = *refusal;
    facts.stop = message::StopReason::error(*refusal);
  }
  reply.state.end = std::move(facts);
  return true;
}

// ---- the native message ----

namespace {

// The open block of `index` in the native message, found in one pass.
Value* open_block(MessagesDocument& document, std::uint64_t index) {
  // Maps a block index to its slot in the content array; the two differ once an index has been
  // used again. Null means there is no block to edit: index unknown, no message yet, slot outside
  // the array, or a slot that holds no object.
  auto position = document.positions.find(index);
  if (position == document.positions.end() || !document.message) return nullptr;
  // The cast is sound because the document is not const; member merely returns a const pointer.
  // The pointer must not be kept while the content array grows, as growing may move its elements.
  Value* content = const_cast<Value*>(member(*document.message, "content"));
  if (!content || !content->is_array() || position->second >= content->size()) return nullptr;
  Value& block = (*content)[position->second];
  return block.is_object() ? &block : nullptr;
}

bool block_open(MessagesDocument& document, std::uint64_t index) {
  return open_block(document, index) != nullptr;
}

// Creates the message on first use, so deltas and blocks that come without a message_start still
// have something to be written into.
Value& message_of(MessagesDocument& document) {
  if (!document.message) document.message = Value::object();
  return *document.message;
}

// Places a block at its index where that slot is missing or null, and otherwise appends it, so a
// reused index does not overwrite a finished block. With one block in the array, index 3 pads
// slots 1 and 2 with null; a later start for index 1 fills its slot, while a second one for index
// 0 goes to the end.
void begin_native_block(MessagesDocument& document, std::uint64_t index, Value block) {
  Value& message = message_of(document);
  std::size_t position = static_cast<std::size_t>(index);
  if (const Value* content = member(message, "content");
      content && content->is_array() && index < content->size()) {
    position = (*content)[index].is_null() ? static_cast<std::size_t>(index) : content->size();
  }
  // Points the index at its newest slot, so later deltas reach this block and not an earlier one
  // with the same index.
  document.positions[index] = position;
  Value& content = ensure_array_at(message, "content");
  if (position >= content.size()) {
    while (content.size() < position)
      content.push_back(nullptr);
    content.push_back(std::move(block));
  } else {
    content[position] = std::move(block);
  }
}

// Parses the input gathered for a block and stores it there. Blank text becomes {}; text that does
// not parse is dropped, and the block keeps the input it started with.
void finish_native_block(MessagesDocument& document, std::uint64_t index) {
  auto entry = document.inputs.find(index);
  if (entry == document.inputs.end()) return;
  const std::string text = std::move(entry->second);
  // Erased before parsing, so each return path leaves the entry gone. The loop in
  // finish_messages_document would not end otherwise.
  document.inputs.erase(entry);
  Value value;
  if (trimmed(text).empty()) {
    value = Value::object();
  } else if (auto parsed = json::parse(text)) {
    value = std::move(*parsed);
  } else {
    return;
  }
  if (Value* block = open_block(document, index)) (*block)["input"] = std::move(value);
}

// Applies one delta to the rebuilt message. Where read_messages_delta reports errors, this skips
// what it cannot place, so a bad delta leaves the document without that piece.
void assemble_messages_blocks(MessagesDocument& document, std::uint64_t index, const Value& delta) {
  const std::string_view type = type_view(delta).value_or("");
  Value* block = open_block(document, index);
  if (!block) {
    if (type == "text_delta")
      begin_native_block(document, index, Value{{"type", "text"}, {"text", ""}});
    if (type == "thinking_delta") {
      begin_native_block(document, index, Value{{"type", "thinking"}, {"thinking", ""}});
    }
  }
  if (type == "input_json_delta") {
    // Gathered by index even if no block is open; finish_native_block discards it when it finds no
    // block to put it in.
    if (auto partial = string_view_member(delta, "partial_json"))
      document.inputs[index] += *partial;
    return;
  }
  // Looked up again because begin_native_block may just have created the block.
  if (!block) block = open_block(document, index);
  if (!block) return;
  if (type == "citations_delta") {
    const Value* citation = member(delta, "citation");
    Value& list = (*block)["citations"];
    if (!list.is_array()) list = Value::array();
    list.push_back(citation ? *citation : Value(nullptr));
    return;
  }
  merge_delta_fields(*block, delta);
}

}  // namespace

// Follows the stream's events to rebuild the provider's message, with the same rules for repeated
// starts as the router but with sets of its own. Malformed events are ignored here, since
// dispatch_messages_events is where they become errors.
void read_messages_event(MessagesDocument& document, const Value& event) {
  const auto type = type_view(event);
  if (!type) return;
  if (*type == "message") {
    document.message = event;
    document.inputs.clear();
  } else if (*type == "message_start") {
    const Value* message = member(event, "message");
    const bool object = message && message->is_object();
    // A second start must not be merged, as its empty content could replace blocks already
    // gathered. It only allows the blocks that follow to be recognized as repeats.
    if (document.started) {
      if (object) document.restarted = true;
      return;
    }
    if (!object) return;
    document.started = true;
    Value& into = message_of(document);
    for (const auto& [key, value] : message->items())
      merge_json_key(into, key, value);
  } else if (*type == "message_delta") {
    if (const Value* delta = member(event, "delta"); delta && delta->is_object()) {
      Value& into = message_of(document);
      for (const auto& [key, value] : delta->items())
        merge_json_key(into, key, value);
    }
    if (const Value* usage = member(event, "usage"); usage && usage->is_object()) {
      Value& stored = ensure_object_at(message_of(document), "usage");
      const Value* input = member(stored, "input_tokens");
      // The same rule as in merge_usage: a later zero does not replace an input count already
      // known, while other usage members are merged as they come.
      const bool keep_input =
          input && input->is_number_unsigned() && input->get<std::uint64_t>() != 0;
      for (const auto& [key, value] : usage->items()) {
        if (keep_input && key == "input_tokens" && value.is_number_unsigned() &&
            value.get<std::uint64_t>() == 0) {
          continue;
        }
        merge_json_key(stored, key, value);
      }
    }
  } else if (*type == "content_block_start") {
    const Value* raw_index = member(event, "index");
    auto index = raw_index ? lenient_u64(*raw_index) : std::nullopt;
    auto block = event_field(event, "content_block");
    if (!index || !block) return;
    // A closed index may be a repeat after a restart or a new block. A repeat is marked and its
    // events are dropped; otherwise the index is opened afresh. A start for a block still open is
    // ignored.
    if (document.closed.contains(*index)) {
      if (auto earlier = document.starts.find(*index);
          earlier != document.starts.end() &&
          repeats_earlier_start(earlier->second, **block, document.restarted)) {
        document.skipped.insert(*index);
        return;
      }
      document.closed.erase(*index);
      document.skipped.erase(*index);
    } else if (block_open(document, *index)) {
      return;
    }
    document.restarted = false;
    document.starts[*index].push_back(**block);
    begin_native_block(document, *index, **block);
  } else if (*type == "content_block_delta") {
    auto index = event_index(event);
    auto delta = event_field(event, "delta");
    if (!index || !delta) return;
    if (document.skipped.contains(*index)) return;
    assemble_messages_blocks(document, *index, **delta);
  } else if (*type == "content_block_stop") {
    const Value* raw_index = member(event, "index");
    auto index = raw_index ? lenient_u64(*raw_index) : std::nullopt;
    if (!index) return;
    // The stop of a repeated block only removes its mark; the index stays closed from its first
    // stop.
    if (document.skipped.erase(*index) > 0) return;
    finish_native_block(document, *index);
    document.closed.insert(*index);
  }
}

// Parses input left over from blocks that never got a stop, then hands the message over. The
// document has no message afterwards, so a second call gives null unless more events were read.
Value finish_messages_document(MessagesDocument& document) {
  while (!document.inputs.empty())
    finish_native_block(document, document.inputs.begin()->first);
  if (!document.message) return Value(nullptr);
  return std::exchange(document.message, std::nullopt).value();
}

// ---- the reader on the driver's pump ----

namespace {

// Connects both paths to the driver. One reader serves one reply, because its state and document
// gather across events and are not reset between replies.
class MessagesReader final : public driver::ReplyReader {
 public:
  MessagesReader(const Messages& wire) {
    state_.unsigned_thinking = wire.provider.dialect.quirks.unsigned_thinking;
    state_.cache_ttl_pricing = wire.provider.dialect.quirks.cache_ttl_pricing;
  }

  // Until this is called there is no document: fold does nothing and reply_object gives no value,
  // which spares the copies when the native message is not wanted.
  void open_accumulator() override { document_.emplace(); }

  driver::Decoded decode(gantry_http::BodyRecord& frame) override {
    auto event = classify_messages_event(frame.bytes);
    if (!event) return {driver::Decoded::Undecodable{std::move(event.error())}};
    if (auto* other = std::get_if<MessagesEvent::Other>(&event->value)) {
      return {driver::Decoded::Unmodeled{other->type.value_or(""), std::move(other->value)}};
    }
    auto& known = std::get<MessagesEvent::Known>(event->value);
    // The router reads the payload text of an "error" event only; the classifier keeps it.
    text_ = known.raw ? std::move(*known.raw) : std::string();
    return {driver::Decoded::Event{std::move(known.value)}};
  }

  void fold(const json::Value& event) override {
    if (document_) read_messages_event(*document_, event);
  }

  std::expected<bool, CompletionError> handle(json::Value event, SharedReply& shared) override {
    // Taking the text empties the field, so it cannot be matched with a later event. The step owns
    // its error, so releasing the event afterwards does not affect it.
    auto step = dispatch_messages_events(state_, std::exchange(text_, {}), event, shared);
    json::release(event);  // freed in place: one event after another
    return step;
  }

  std::optional<json::Value> reply_object() override {
    if (!document_) return std::nullopt;
    json::Value object = finish_messages_document(*document_);
    if (object.is_null()) return std::nullopt;
    return object;
  }

 private:
  MessagesStreamState state_;
  std::optional<MessagesDocument> document_;
  std::string text_;
};

}  // namespace

// A whole message and a stream need no separate readers, since the router handles the "message"
// type beside the stream's events.
std::unique_ptr<driver::ReplyReader> make_messages_reader(const Messages& wire, bool /*stream*/) {
  return std::make_unique<MessagesReader>(wire);
}

}  // namespace gantry_core::providers::anthropic
