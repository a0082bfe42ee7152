// Reading a Responses reply stream.
#include "gantry/core/providers/openai/responses_api/streaming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/cut_pairs.h"

namespace gantry_core::providers::openai {

using completion::CompletionError;
using completion::ReplyItem;
using completion::SharedReply;
using Error = std::optional<CompletionError>;

namespace {

// The event types read as Typed or Error. A type missing here becomes Other and does not reach the
// handlers by type below, so a new handler needs its type listed. Several listed types, such as
// `keepalive`, are recognized and then do nothing.
constexpr std::string_view known_types[] = {"error",
                                            "keepalive",
                                            "response.queued",
                                            "response.created",
                                            "response.in_progress",
                                            "response.completed",
                                            "response.failed",
                                            "response.incomplete",
                                            "response.output_item.added",
                                            "response.output_item.done",
                                            "response.content_part.added",
                                            "response.content_part.done",
                                            "response.output_text.delta",
                                            "response.output_text.done",
                                            "response.refusal.delta",
                                            "response.refusal.done",
                                            "response.reasoning_text.delta",
                                            "response.reasoning_text.done",
                                            "response.reasoning_summary_part.added",
                                            "response.reasoning_summary_part.done",
                                            "response.reasoning_summary_text.delta",
                                            "response.reasoning_summary_text.done",
                                            "response.function_call_arguments.delta",
                                            "response.function_call_arguments.done",
                                            "response.custom_tool_call_input.delta",
                                            "response.custom_tool_call_input.done"};

// Events whose `response` object the summary takes as the reply so far. Each must be in
// `known_types` too, since the summary looks at types on Typed events alone.
constexpr std::string_view lifecycle_types[] = {"response.queued",      "response.created",
                                                "response.in_progress", "response.completed",
                                                "response.failed",      "response.incomplete"};

bool listed(std::span<const std::string_view> list, std::string_view type) {
  return std::ranges::find(list, type) != list.end();
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Treats an empty string as absent, so that an empty id or name does not match, or stand in the
// way of, a real one given later.
std::optional<std::string> non_empty_text(const json::Value& object, std::string_view name) {
  const auto* text = string_member(object, name);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

std::optional<std::uint64_t> output_index_of(const json::Value& payload) {
  const auto* value = member(payload, "output_index");
  return value ? json_count(*value) : std::nullopt;
}

// Clamped before the cast, as an index above the signed maximum would turn negative. Such indexes
// share one key.
std::int64_t map_key(std::uint64_t index) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(index, std::numeric_limits<std::int64_t>::max()));
}

// ---- reply item steps ----

Error open_output_item(SharedReply& shared, std::uint32_t key, decltype(ReplyItem::kind) kind,
                       std::optional<json::Value> native = std::nullopt) {
  // The check and the insertion happen under one lock, so no other holder of the mutex can open
  // the same key in between.
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  // Closed keys count as used too: a key names one item for the whole reply.
  if (items.open.contains(key) || items.closed.contains(key)) {
    return CompletionError::response_error("the reply opened item " + std::to_string(key) +
                                           " twice");
  }
  ReplyItem item;
  item.position = key;
  item.kind = std::move(kind);
  if (native) item.native = completion::message::Native{std::move(*native), 0, {}, false, {}};
  items.open.emplace(key, std::move(item));
  return std::nullopt;
}

// Closes items of each kind, not just calls, and hands `cut_short` on to mark an item that did not
// reach its proper end.
Error close_output_item(SharedReply& shared, std::uint32_t key, bool cut_short) {
  std::lock_guard lock(shared.mutex);
  auto closed =
      completion::close_tool_call(shared.state.record.items, shared.state.queue, key, cut_short);
  if (!closed) return closed.error();
  return std::nullopt;
}

// Replaces what the item has streamed instead of adding to it; used when the final text does not
// continue the streamed one. An opaque item has no text to set and is left alone without an error.
Error set_item_input(SharedReply& shared, std::uint32_t key, std::string_view text) {
  std::lock_guard lock(shared.mutex);
  auto found = shared.state.record.items.open.find(key);
  if (found == shared.state.record.items.open.end()) return item_not_open(key);
  if (auto* item = std::get_if<ReplyItem::TextItem>(&found->second.kind)) {
    item->text.assign(text);
  } else if (auto* reasoning = std::get_if<ReplyItem::ReasoningItem>(&found->second.kind)) {
    reasoning->text = std::string(text);
  } else if (auto* call = std::get_if<ReplyItem::CallItem>(&found->second.kind)) {
    // Starts from a fresh input, since appending to the old one would join the streamed fragments
    // and the final text.
    call->input = driver::ToolInput{};
    driver::append_tool_input(call->input, text, call->name);
  }
  return std::nullopt;
}

// The text or reasoning the open item `key` has streamed so far, viewed under the lock by `use`.
template <class Use>
auto with_streamed_text(SharedReply& shared, std::uint32_t key, Use use)
    -> std::expected<decltype(use(std::string_view())), CompletionError> {
  // The view is good only while the lock is held, so `use` must not keep it, nor call a helper
  // that takes the lock again. Calls and opaque items give an empty view.
  std::lock_guard lock(shared.mutex);
  auto found = shared.state.record.items.open.find(key);
  if (found == shared.state.record.items.open.end()) return std::unexpected(item_not_open(key));
  if (const auto* item = std::get_if<ReplyItem::TextItem>(&found->second.kind)) {
    return use(item->text.view());
  }
  if (const auto* reasoning = std::get_if<ReplyItem::ReasoningItem>(&found->second.kind)) {
    return use(reasoning->text);
  }
  return use(std::string_view());
}

// The size of what an item streamed when its final text carries that on, else none. The
// comparison is made in place: the reader keeps no copy of a large reply's text beside its reply
// item's.
std::expected<std::optional<std::size_t>, CompletionError> carried_on_size(
    SharedReply& shared, std::uint32_t key, std::string_view final_text) {
  return with_streamed_text(
      shared, key, [&](std::string_view streamed) -> std::optional<std::size_t> {
        // Streamed "Hel" with final "Hello" gives 3. Streamed "Help" with final "Hello" gives
        // none, and so does a final text shorter than the streamed one. With nothing streamed the
        // answer is 0, so the whole final text counts as new.
        if (final_text.size() < streamed.size() || !final_text.starts_with(streamed)) return {};
        return streamed.size();
      });
}

// Copies the text, for callers that need it after the lock is released.
std::expected<std::string, CompletionError> streamed_text(SharedReply& shared, std::uint32_t key) {
  return with_streamed_text(shared, key,
                            [](std::string_view streamed) { return std::string(streamed); });
}

template <class Edit>
bool edit_finished_native(completion::message::AssistantContent& content, Edit& edit) {
  return std::visit(
      [&](auto& part) {
        // Chosen at compile time: content kinds without a `native` member answer false, and
        // edit_native_item goes on looking.
        if constexpr (requires { part.native; }) {
          if (!part.native) part.native = completion::message::Native{};
          edit(part.native->item);
          return true;
        } else {
          return false;
        }
      },
      content);
}

// Stores the item's native form (`edit` writes it): on the open item, else on its finished
// content still held by the reply.
template <class Edit>
Error edit_native_item(SharedReply& shared, std::uint32_t key, Edit edit) {
  // Looks in three places in turn: the open items, the finished events still queued, and the
  // finished items in the record. `edit` is run for at most one of them, so a caller may move a
  // value out inside it.
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  if (auto found = items.open.find(key); found != items.open.end()) {
    if (!found->second.native) found->second.native = completion::message::Native{};
    edit(found->second.native->item);
    return std::nullopt;
  }
  // The closed map leads from the item's key to its position among the finished contents; the two
  // numbers need not be equal.
  if (auto closed = items.closed.find(key); closed != items.closed.end()) {
    for (auto& event : shared.state.queue) {
      auto* finished = std::get_if<completion::ReplyEvent::ItemFinished>(&event.value);
      if (finished && finished->position == closed->second &&
          edit_finished_native(finished->content, edit)) {
        return std::nullopt;
      }
    }
    // The content at that position may be absent, so the range and the pointer are tested first.
    // When no place holds it, the caller gets an error.
    if (closed->second < items.items.size() && items.items[closed->second] &&
        edit_finished_native(*items.items[closed->second], edit)) {
      return std::nullopt;
    }
  }
  return item_not_open(key);
}

// One above the highest key in use among open items, closed items and stream entries: keys 0, 1
// and 5 give 6, and an empty reply gives 0. It takes the lock itself, so the caller must not hold
// it.
std::uint32_t fresh_key(const ResponsesStreamState& state, SharedReply& shared) {
  std::lock_guard lock(shared.mutex);
  std::uint64_t next = 0;
  for (const auto& [key, _] : shared.state.record.items.open)
    next = std::max(next, key + 1);
  for (const auto& [key, _] : shared.state.record.items.closed)
    next = std::max(next, key + 1);
  for (const auto& entry : state.entries)
    next = std::max<std::uint64_t>(next, entry.key + 1u);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(next, UINT32_MAX));
}

Error close_deferred_items(ResponsesStreamState& state, SharedReply& shared, bool cut_short) {
  // The list is emptied before the closing starts, so an error halfway cannot lead to a second
  // closing of the same key by a later call.
  auto keys = std::move(state.deferred);
  state.deferred.clear();
  for (auto key : keys) {
    if (auto error = close_output_item(shared, key, cut_short)) return error;
  }
  return std::nullopt;
}

// ---- call input ----

std::string final_call_input(const ResponsesStreamState& state, std::size_t index) {
  const auto& slot = state.slots.slots[index];
  // A function call's streamed text is its JSON input already. A custom call streams bare text,
  // which is wrapped here: `ls` becomes `{"input":"ls"}`. Bytes that are not valid UTF-8 are
  // replaced, because the default handler would throw.
  if (!state.entries[index].custom) return slot.text;
  json::Value object = json::Value::object();
  object["input"] = slot.text;
  return object.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

std::expected<std::string, CompletionError> call_input_remainder(const ResponsesStreamState& state,
                                                                 std::size_t index,
                                                                 std::string_view final_input,
                                                                 SharedReply& shared) {
  // Rebuilds what the item has been given so far. A call with no streamed text has been given
  // nothing, not even the wrapper of a custom call.
  std::string sent =
      state.slots.slots[index].text.empty() ? std::string() : final_call_input(state, index);
  // The wrapper's end has not been sent while a custom call streams, so it is taken off before
  // comparing. With `ls` streamed and `{"input":"ls -l"}` final, the sent part is `{"input":"ls`
  // and the remainder is ` -l"}`.
  if (state.entries[index].custom && sent.size() > 1 && sent.ends_with("\"}")) {
    sent.resize(sent.size() - 2);
  }
  if (final_input.size() >= sent.size() && final_input.starts_with(sent)) {
    return std::string(final_input.substr(sent.size()));
  }
  // The final input does not continue the streamed one, so it replaces the whole. The remainder is
  // then empty, and the caller's last fragment adds nothing to it.
  if (auto error = set_item_input(shared, state.entries[index].key, final_input)) {
    return std::unexpected(std::move(*error));
  }
  return std::string();
}

Error finish_call_entry(ResponsesStreamState& state, std::size_t index, SharedReply& shared) {
  // Ends a call from its own streamed text. For a function call with text the remainder is empty;
  // for a custom call it is the closing `"}`, or the whole `{"input":""}` if nothing was streamed.
  auto remainder = call_input_remainder(state, index, final_call_input(state, index), shared);
  if (!remainder) return std::move(remainder.error());
  return completion::take_call_fragment(shared, state.entries[index].key,
                                        {std::nullopt, std::nullopt, std::move(*remainder)});
}

std::optional<std::size_t> find_entry(const ResponsesStreamState& state, const json::Value& payload,
                                      ResponsesKind kind) {
  // The lookup is told whether a message is wanted, but the entry it finds may still be of another
  // kind, so callers check the kind themselves.
  auto found = completion::responses_item_id(state.slots, payload, kind == ResponsesKind::message);
  if (!found || *found >= state.entries.size()) return std::nullopt;
  return found;
}

// ---- finished items ----

// The non-empty texts of a list of parts, joined. A list of one text is answered with a view of
// it, `joined` left alone: a large reply's text is compared in place rather than copied.
std::string_view joined_texts(const json::Value& list, std::string_view separator,
                              std::string& joined) {
  if (!list.is_array()) return {};
  std::vector<const std::string*> texts;
  for (const auto& part : list) {
    const auto* text = string_member(part, "text");
    if (text && !text->empty()) texts.push_back(text);
  }
  // Without any text `joined` is left as it was, which lets a caller try a second list with the
  // same buffer.
  if (texts.empty()) return {};
  if (texts.size() == 1) return *texts.front();
  for (std::size_t n = 0; n < texts.size(); ++n) {
    if (n > 0) joined += separator;
    joined += *texts[n];
  }
  return joined;
}

// The item's texts, viewed in `item` or joined into `joined`.
std::string_view responses_item_texts(const json::Value& item, ResponsesKind kind,
                                      std::string& joined) {
  if (kind == ResponsesKind::reasoning) {
    const auto* summary = member(item, "summary");
    auto text = summary ? joined_texts(*summary, "\n\n", joined) : std::string_view();
    // The summary is preferred, and the full reasoning content stands in when the summary has no
    // text. `joined` is still empty here, because it is written to only when there are at least
    // two texts.
    if (text.empty()) {
      if (const auto* content = member(item, "content")) {
        text = joined_texts(*content, "\n\n", joined);
      }
    }
    return text;
  }
  if (kind == ResponsesKind::message) {
    const auto* content = member(item, "content");
    return content ? joined_texts(*content, "", joined) : std::string_view();
  }
  return {};
}

std::optional<double> finite_number(const json::Value& value) {
  std::optional<double> out;
  if (value.is_number()) {
    out = value.get<double>();
  } else if (value.is_string()) {
    auto text = trim(value.get_ref<const std::string&>());
    double parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole trimmed string must be a number: " 0.25 " reads as 0.25, while "0.25 USD" gives
    // none.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) out = parsed;
  }
  // from_chars accepts "inf" and "nan", so the finite test is needed for strings as well.
  if (out && !std::isfinite(*out)) out.reset();
  return out;
}

// Gives none, not zero, for a count that is absent or unreadable, so that a reply without usage
// details is not taken for one that used nothing. An exception along the pointer also ends as
// none.
std::optional<std::uint64_t> count_at(const json::Value& usage, const char* pointer) {
  try {
    // Asked first: most counts are absent from most replies, and a throw for each would bring
    // the unwinder's tables and code into the process's memory on every turn.
    const json::Value::json_pointer at(pointer);
    if (!usage.contains(at)) return std::nullopt;
    return json_count(usage.at(at));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void read_end_state(const json::Value& object, completion::FinalFacts& facts) {
  using completion::message::StopReason;
  const auto* status = string_member(object, "status");
  // An object without a status is taken as completed. This covers a final event that brought no
  // response object.
  if (!status || *status == "completed") {
    facts.stop = StopReason{};
    return;
  }
  auto abnormal = [&](std::string note, std::string message) {
    facts.stop_note = std::move(note);
    facts.stop = StopReason::error(std::move(message));
  };
  if (*status == "failed" || *status == "cancelled") {
    const json::Value* error = member(object, "error");
    const std::string* code = error ? string_member(*error, "code") : nullptr;
    const std::string* message = error ? string_member(*error, "message") : nullptr;
    std::string text;
    // Builds the fullest text available: code `quota` and message `used up` give "quota: used up",
    // one alone stands by itself, and with neither the status is named, as in "Response failed".
    if (code && message) {
      text = *code + ": " + *message;
    } else if (code || message) {
      text = code ? *code : *message;
    } else {
      text = "Response " + *status;
    }
    abnormal(*status, std::move(text));
  } else if (*status == "queued" || *status == "in_progress") {
    abnormal(*status, "Response ended while " + *status);
  } else if (*status == "incomplete") {
    const json::Value* details = member(object, "incomplete_details");
    const std::string* reason = details ? string_member(*details, "reason") : nullptr;
    // An incomplete reply without a reason still ends as an error, so that a cut reply is not
    // mistaken for a finished one.
    if (!reason || reason->empty()) {
      abnormal("incomplete", "Response incomplete without a provider reason");
    } else if (*reason == "content_filter") {
      facts.stop_note = "content_filter";
      facts.stop = StopReason::error("content_filter");
    } else if (*reason == "max_output_tokens") {
      // Reaching the token limit is a stop of its own kind, not an error, and gets no note.
      facts.stop = StopReason{StopReason::Kind::length, {}};
    } else {
      abnormal("incomplete: " + *reason, "Response incomplete: " + *reason);
    }
  } else {
    // A status not known here ends as an error that quotes it, instead of passing for a normal
    // stop.
    abnormal(*status, "Response ended with the unknown status `" + *status + "`");
  }
}

void read_usage(const json::Value& object, completion::FinalFacts& facts) {
  const json::Value* usage = member(object, "usage");
  if (!usage) return;
  auto& out = facts.usage;
  out.input_tokens = count_at(*usage, "/input_tokens");
  out.output_tokens = count_at(*usage, "/output_tokens");
  out.total_tokens = count_at(*usage, "/total_tokens");
  out.cached_input_tokens = count_at(*usage, "/input_tokens_details/cached_tokens");
  out.cache_creation_input_tokens = count_at(*usage, "/input_tokens_details/cache_write_tokens");
  out.reasoning_tokens = count_at(*usage, "/output_tokens_details/reasoning_tokens");
  // The counts above tolerate any shape of `usage`; the cost members below are read from an object
  // only.
  if (!usage->is_object()) return;
  std::optional<double> cost;
  const json::Value* ticks = member(*usage, "cost_in_usd_ticks");
  // The tick count wins over `cost` when both are there. If it does not read as a count, `cost` is
  // tried instead.
  if (auto count = ticks ? json_count(*ticks) : std::nullopt) {
    // The divisor makes ten billion ticks one unit of cost: 25,000,000 ticks give 0.0025.
    cost = static_cast<double>(*count) / 10'000'000'000.0;
  } else if (const json::Value* given = member(*usage, "cost")) {
    // `cost` comes either as a plain number or numeric string, or as an object whose `total_cost`
    // holds it.
    if (given->is_object()) {
      if (const json::Value* total = member(*given, "total_cost")) cost = finite_number(*total);
    } else {
      cost = finite_number(*given);
    }
  }
  if (cost && std::isfinite(*cost)) out.cost = completion::CallCost{{}, {}, {}, {}, *cost, false};
}

}  // namespace

// ---- payloads ----

ResponsesKind responses_item_kind(const json::Value& item) {
  // Function calls and custom calls share one kind; what sets them apart is kept in the entry's
  // `custom` flag. An item without a string `type` counts as other.
  const auto* type = string_member(item, "type");
  if (!type) return ResponsesKind::other;
  if (*type == "message") return ResponsesKind::message;
  if (*type == "reasoning") return ResponsesKind::reasoning;
  if (*type == "function_call" || *type == "custom_tool_call") return ResponsesKind::call;
  return ResponsesKind::other;
}

namespace {

// The event a parsed payload holds; `raw` gives the payload's text for the events that keep it.
template <class Raw>
ResponsesEvent responses_event_of(json::Result<json::Value> parsed, Raw raw_text) {
  // A parse error becomes a Failure event and is not thrown, so the caller can report the payload
  // as undecodable.
  if (!parsed) return {ResponsesEvent::Failure{std::move(parsed.error())}};
  json::Value value = std::move(*parsed);
  auto no_type = [] {
    return ResponsesEvent{
        ResponsesEvent::Failure{json::errors::custom("the payload names no `type`")}};
  };
  if (const json::Value* type = member(value, "type")) {
    if (!type->is_string()) return no_type();
    std::string name = type->get<std::string>();
    // Unknown types leave with their value intact, before any of the handling for known ones.
    if (!listed(known_types, name))
      return {ResponsesEvent::Other{std::move(name), std::move(value)}};
    if (name == "error") return {ResponsesEvent::Error{raw_text(value)}};
    std::optional<std::string> raw;
    // The text is taken while `value` is still whole, since the next line moves it away. Only a
    // failed response needs it, to build the error reply from.
    if (name == "response.failed") raw = raw_text(value);
    return {ResponsesEvent::Typed{std::move(name), std::move(raw), std::move(value)}};
  }
  // A payload without `type` may be a complete reply object sent in place of events. Any of
  // `output`, `status`, `object`, `id` or `error` is enough to consider it; with none of them it
  // is a Failure.
  const bool has_output = member(value, "output") != nullptr;
  const bool has_status = member(value, "status") != nullptr;
  const json::Value* error = member(value, "error");
  if (!has_output && !has_status && !error && !member(value, "object") && !member(value, "id")) {
    return no_type();
  }
  // A non-null `error` without output or status is a bare error reply. `{"id":"r1","error":null}`
  // is still read as a whole reply, and so is an object with a status, whose error is then read
  // along with that status.
  if (error && !error->is_null() && !has_output && !has_status) {
    return {ResponsesEvent::Error{raw_text(value)}};
  }
  return {ResponsesEvent::Whole{std::move(value)}};
}

}  // namespace

ResponsesEvent read_responses_payload(std::string_view text) {
  // The end marker is not JSON, so it must be caught before parsing.
  if (trim(text) == "[DONE]") return {ResponsesEvent::End{}};
  return responses_event_of(json::parse(text, reply_read_options),
                            [&](const json::Value&) { return std::string(text); });
}

ResponsesEvent read_owned_responses_payload(std::string&& text) {
  // Short texts are copied and keep their exact wording for errors; handing the buffer over is
  // kept for long ones.
  if (text.size() < json::given_string_bytes) return read_responses_payload(text);
  // A long text is given to the value it holds, so the events that keep their text (errors,
  // which are short) get it written again from the value.
  return responses_event_of(
      json::parse_owned(std::move(text), reply_read_options), [](const json::Value& value) {
        return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
      });
}

// ---- entries ----

std::expected<std::size_t, CompletionError> open_responses_entry(
    ResponsesStreamState& state, std::optional<std::uint64_t> output_index, const json::Value& item,
    SharedReply& shared) {
  // A new item at an output index whose entry is still open means the earlier item will not be
  // finished. It is ended first as cut short, together with the reasoning items waiting to be
  // closed.
  if (output_index) {
    if (auto held = state.slots.by_output_index.find(map_key(*output_index));
        held != state.slots.by_output_index.end() && held->second < state.entries.size() &&
        state.slots.slots[held->second].open) {
      const std::size_t earlier = held->second;
      // Marked closed before its item is, so later deltas and the end of the stream no longer
      // treat the entry as open.
      state.slots.slots[earlier].open = false;
      if (state.entries[earlier].kind == ResponsesKind::call) {
        if (auto error = finish_call_entry(state, earlier, shared)) return std::unexpected(*error);
      }
      if (auto error = close_output_item(shared, state.entries[earlier].key, true)) {
        return std::unexpected(*error);
      }
      if (auto error = close_deferred_items(state, shared, true)) return std::unexpected(*error);
    }
  }

  std::uint32_t key = 0;
  // The output index serves as the item's key when it fits and no entry has it. If index 1 is used
  // again while keys 0 and 1 are taken, the new item gets key 2.
  const bool index_free = output_index && *output_index <= UINT32_MAX &&
                          std::ranges::none_of(state.entries, [&](const ResponsesEntry& entry) {
                            return entry.key == *output_index;
                          });
  key = index_free ? static_cast<std::uint32_t>(*output_index) : fresh_key(state, shared);

  const ResponsesKind kind = responses_item_kind(item);
  const auto* type = string_member(item, "type");
  Error opened;
  switch (kind) {
    case ResponsesKind::message:
      opened = open_output_item(shared, key, ReplyItem::TextItem{});
      break;
    case ResponsesKind::reasoning:
      opened = open_output_item(shared, key, ReplyItem::ReasoningItem{});
      break;
    case ResponsesKind::call: {
      completion::CallFragment first;
      // An absent id or name stays unset here; the finished item can still supply it in
      // complete_responses_entry.
      if (const auto* id = string_member(item, "call_id")) first.id = *id;
      if (const auto* name = string_member(item, "name")) first.name = *name;
      {
        // A call is opened by its first fragment and not through open_output_item, so the double
        // use of a key is checked here. The block ends the lock before take_call_fragment is
        // handed `shared`.
        std::lock_guard lock(shared.mutex);
        const auto& items = shared.state.record.items;
        if (items.open.contains(key) || items.closed.contains(key)) {
          return std::unexpected(CompletionError::response_error("the reply opened item " +
                                                                 std::to_string(key) + " twice"));
        }
      }
      opened = completion::take_call_fragment(shared, key, std::move(first));
      break;
    }
    case ResponsesKind::other: {
      constexpr std::string_view kept[] = {"shell_call", "computer_call", "local_shell_call",
                                           "apply_patch_call", "mcp_approval_request"};
      // Replay is refused for the listed types and for an item without a type; other unmodeled
      // items may be replayed.
      const bool replay = type && !listed(kept, *type);
      // An opaque item has no text to stream, so it stores its native form from the start. Should
      // no finished item follow, this first form is what remains.
      opened = open_output_item(shared, key, ReplyItem::OpaqueItem{replay}, item);
      break;
    }
  }
  if (opened) return std::unexpected(std::move(*opened));

  completion::ResponsesSlot slot;
  slot.message = kind == ResponsesKind::message;
  slot.custom_call = type && *type == "custom_tool_call";
  // The slot's position is the reply item's key, which is how the delta steps find the item.
  slot.position = key;
  if (auto id = non_empty_text(item, "id")) slot.item_id = *id;
  ResponsesEntry entry;
  entry.kind = kind;
  entry.key = key;
  entry.custom = slot.custom_call;
  // Remembered from the opening item: the finished one supplies the call id only if it was missing
  // here, and a call that stays nameless is noticed at its end.
  entry.has_call_id = non_empty_text(item, "call_id").has_value();
  entry.has_name = non_empty_text(item, "name").has_value();
  // Slots and entries are parallel lists: one index names both, so they must be pushed together
  // and not removed from singly.
  state.slots.slots.push_back(std::move(slot));
  state.entries.push_back(entry);
  const std::size_t index = state.entries.size() - 1;
  // Points the index at the newest entry. An earlier, finished entry at the same index loses its
  // pointer, which the matching at the stream's end takes into account.
  if (output_index) state.slots.by_output_index[map_key(*output_index)] = index;
  state.slots.current = index;

  if (kind == ResponsesKind::call) {
    const auto* input = string_member(item, entry.custom ? "input" : "arguments");
    // Input already present in the opening item goes through the same step as a streamed delta, so
    // that the remainder worked out later counts it as sent.
    if (input && !input->empty()) {
      if (auto error =
              completion::take_responses_call_delta(state.slots.slots[index], *input, shared)) {
        return std::unexpected(std::move(*error));
      }
    }
  }
  return index;
}

// Gives one citation for each usable annotation, in the order of the parts. An annotation without
// a url or file id, or of another type, is passed over, since it would have no location to cite.
std::vector<driver::StreamedCitation> responses_citations(const json::Value& item) {
  std::vector<driver::StreamedCitation> out;
  const auto* content = member(item, "content");
  if (!content || !content->is_array()) return out;
  for (const auto& part : *content) {
    const auto* annotations = member(part, "annotations");
    if (!annotations || !annotations->is_array()) continue;
    for (const auto& note : *annotations) {
      const auto* type = string_member(note, "type");
      if (!type) continue;
      completion::message::Source source;
      source.title = non_empty_text(note, "title");
      if (*type == "url_citation") {
        auto url = non_empty_text(note, "url");
        if (!url) continue;
        source.location.value = completion::message::SourceLocation::Url{*url};
      } else if (*type == "file_citation" || *type == "container_file_citation" ||
                 *type == "file_path") {
        auto file = non_empty_text(note, "file_id");
        if (!file) continue;
        source.location.value = completion::message::SourceLocation::File{
            *file, non_empty_text(note, "filename"), non_empty_text(note, "container_id")};
      } else {
        continue;
      }
      driver::StreamedCitation citation;
      citation.sources.push_back(std::move(source));
      out.push_back(std::move(citation));
    }
  }
  return out;
}

// Fills in the encrypted content only where it is absent or empty; a value the finished item
// already brought is kept. A native form that is not an object is left untouched.
void patch_encrypted_content(const json::Value& value, json::Value& native) {
  if (!native.is_object()) return;
  const auto* present = string_member(native, "encrypted_content");
  if (present && !present->empty()) return;
  native["encrypted_content"] = value;
}

// Ends an entry with its finished item. The order matters: the text or input is settled first,
// then citations are attached, then the native form is stored, and last the item is closed, or set
// aside if it is reasoning.
std::optional<CompletionError> complete_responses_entry(ResponsesStreamState& state,
                                                        std::size_t index, json::Value item,
                                                        SharedReply& shared) {
  if (index >= state.entries.size()) return std::nullopt;
  auto& slot = state.slots.slots[index];
  // A copy, as the entry does not change below; `slot` is a reference because its id and open flag
  // do.
  const ResponsesEntry entry = state.entries[index];
  slot.open = false;
  if (slot.item_id.empty()) {
    if (auto id = non_empty_text(item, "id")) slot.item_id = *id;
  }

  // Stays true for anything but a call. A call that was not named at its start or its end makes
  // the waiting reasoning items close as cut short.
  bool named = true;
  if (entry.kind == ResponsesKind::call) {
    named = entry.has_name || non_empty_text(item, "name").has_value();
    std::string final_input;
    const auto* type = string_member(item, "type");
    const auto* input = string_member(item, "input");
    const auto* arguments = member(item, "arguments");
    // The final input is sought in this order: a custom call's `input`, wrapped as an object; a
    // non-empty `arguments` string; `arguments` given as plain JSON; and last the streamed text.
    // An empty `arguments` string therefore does not wipe out what was streamed.
    if (type && *type == "custom_tool_call" && input) {
      json::Value object = json::Value::object();
      object["input"] = *input;
      final_input = object.dump(-1, ' ', false, json::Value::error_handler_t::replace);
    } else if (arguments && arguments->is_string() &&
               !arguments->get_ref<const std::string&>().empty()) {
      final_input = arguments->get<std::string>();
    } else if (arguments && !arguments->is_null() && !arguments->is_string()) {
      // Arguments sent as an object, not a string, are written out as text: the object with `a`
      // set to 1 becomes `{"a":1}`.
      final_input = arguments->dump(-1, ' ', false, json::Value::error_handler_t::replace);
    } else {
      final_input = final_call_input(state, index);
    }
    auto remainder = call_input_remainder(state, index, final_input, shared);
    if (!remainder) return std::move(remainder.error());
    completion::CallFragment last{std::nullopt, std::nullopt, std::move(*remainder)};
    if (item.is_object()) {
      // An id known from the opening item is not sent again, while the name is passed on whenever
      // the finished item has one.
      if (!entry.has_call_id) {
        if (const auto* id = string_member(item, "call_id")) last.id = *id;
      }
      if (const auto* name = string_member(item, "name")) last.name = *name;
    }
    if (auto error = completion::take_call_fragment(shared, entry.key, std::move(last))) {
      return error;
    }
  } else if (entry.kind == ResponsesKind::message || entry.kind == ResponsesKind::reasoning) {
    std::string joined;
    const std::string_view final_text =
        responses_item_texts(item, responses_item_kind(item), joined);
    if (!final_text.empty()) {
      // The final text has the last word. Streamed "Hel" with final "Hello" adds the delta "lo"; a
      // final text that does not carry the streamed one on replaces it.
      auto streamed = carried_on_size(shared, entry.key, final_text);
      if (!streamed) return std::move(streamed.error());
      if (!*streamed) {
        if (auto error = set_item_input(shared, entry.key, final_text)) return error;
      } else if (auto error = apply_item_delta(shared, entry.key, final_text.substr(**streamed))) {
        return error;
      }
    } else if (slot.streamed > 0 && slot.item_type.value_or("") != "reasoning" &&
               item.is_object()) {
      // The finished item has no text though some was streamed. The streamed text is written into
      // it, so that the stored native form does not lose what the reader has already been shown.
      auto streamed = streamed_text(shared, entry.key);
      if (!streamed) return std::move(streamed.error());
      json::Value part = json::Value::object();
      if (entry.kind == ResponsesKind::reasoning) {
        // Reasoning gets its text back as a summary part, a message as an output text part with an
        // empty annotation list.
        part["type"] = "summary_text";
        part["text"] = std::move(*streamed);
        item["summary"] = json::Value::array({part});
      } else {
        part["type"] = "output_text";
        part["text"] = std::move(*streamed);
        part["annotations"] = json::Value::array();
        item["content"] = json::Value::array({part});
      }
    }
    if (entry.kind == ResponsesKind::message) {
      auto citations = responses_citations(item);
      if (!citations.empty()) {
        // Attached while the item is still open; the closing comes further down.
        std::lock_guard lock(shared.mutex);
        driver::attach_citations(shared.state.record.items, shared.state.queue, entry.key,
                                 std::move(citations), false);
      }
    }
  }

  if (entry.kind == ResponsesKind::message) {
    // The item's text is the reply's text by now: the item keeps no second copy of it. An item
    // no longer open keeps its text (storing it below finds it as before).
    (void)with_streamed_text(shared, entry.key, [&](std::string_view streamed) {
      // Runs after the text is settled, because the item may drop only what the reply holds, and
      // before the item is moved into the native form.
      return completion::message::elide_native_text(item, streamed);
    });
  }
  // `item` is spent after this: nothing below may read it.
  if (auto error = edit_native_item(shared, entry.key,
                                    [&](json::Value& native) { native = std::move(item); })) {
    return error;
  }
  if (entry.kind == ResponsesKind::reasoning) {
    // A finished reasoning item stays open until a later item of another kind is completed or the
    // stream ends, so its native form can still be edited in place meanwhile.
    state.deferred.push_back(entry.key);
    return std::nullopt;
  }
  if (auto error = close_output_item(shared, entry.key, false)) return error;
  // Closes the waiting reasoning after the item itself: with reasoning 0 and message 1 both done,
  // 1 is closed first and then 0.
  return close_deferred_items(state, shared, !named);
}

// ---- events ----

namespace {

Error text_delta(ResponsesStreamState& state, json::Value& payload, std::string_view part,
                 std::string_view index_key, SharedReply& shared) {
  const bool message = part == "message";
  // A text delta that points at a call or an opaque item is dropped, since neither has text to add
  // to.
  if (auto found = completion::responses_item_id(state.slots, payload, message);
      found && *found < state.entries.size()) {
    const auto kind = state.entries[*found].kind;
    if (kind == ResponsesKind::call || kind == ResponsesKind::other) return std::nullopt;
  }
  completion::ResponsesItemSteps steps;
  steps.open_item =
      [&](completion::ResponsesSlots&, std::string_view type,
          std::optional<std::int64_t> index) -> std::expected<std::size_t, CompletionError> {
    // A delta may come before its item was announced. A bare item holding just the type is opened
    // for it; the id and the rest can arrive with the finished item. A negative index is treated
    // as no index.
    json::Value item = json::Value::object();
    item["type"] = std::string(type);
    std::optional<std::uint64_t> at;
    if (index && *index >= 0) at = static_cast<std::uint64_t>(*index);
    return open_responses_entry(state, at, item, shared);
  };
  // The event's own delta is taken, not copied: a long one then becomes the item's text as it is.
  auto own = payload.find("delta");
  std::string* owned =
      own != payload.end() && own->is_string() ? &own->get_ref<std::string&>() : nullptr;
  steps.apply_delta = [&](completion::ResponsesSlot& slot, std::string_view delta) -> Error {
    // The address and size show whether the step was handed the event's own string whole. Only
    // then may it be moved out; any other text, or part of the delta, takes the copying path.
    if (owned && !owned->empty() && delta.data() == owned->data() &&
        delta.size() == owned->size()) {
      return apply_owned_item_delta(shared, slot.position, std::exchange(*owned, std::string()));
    }
    return apply_item_delta(shared, slot.position, delta);
  };
  return completion::read_responses_output_item(state.slots, payload, part, index_key, steps);
}

Error call_delta(ResponsesStreamState& state, const json::Value& payload, SharedReply& shared) {
  // A call delta does not open an item by itself. One for an unknown, finished or non-call entry
  // is ignored, as is one whose `delta` is not a string.
  auto found = find_entry(state, payload, ResponsesKind::call);
  if (!found || state.entries[*found].kind != ResponsesKind::call ||
      !state.slots.slots[*found].open) {
    return std::nullopt;
  }
  const auto* delta = string_member(payload, "delta");
  if (!delta) return std::nullopt;
  return completion::take_responses_call_delta(state.slots.slots[*found], *delta, shared);
}

Error item_done(ResponsesStreamState& state, json::Value& payload, SharedReply& shared) {
  auto taken = member(payload, "item");
  if (!taken || !taken->is_object()) return std::nullopt;
  // Moved out to spare a copy of a large item. The payload is still needed afterwards for its
  // index.
  json::Value item = std::move(payload["item"]);
  const auto kind = responses_item_kind(item);
  auto found = find_entry(state, payload, kind);
  std::optional<std::size_t> use;
  if (found) {
    const auto& slot = state.slots.slots[*found];
    const auto id = non_empty_text(item, "id");
    // Differing ids count against a match only when both sides have one, so an entry opened
    // without an id accepts the finished item by its place and kind.
    const bool both_ids = id && !slot.item_id.empty();
    const bool same_id = both_ids && *id == slot.item_id;
    if (slot.open && state.entries[*found].kind == kind && (!both_ids || same_id)) {
      use = found;
    } else if (same_id) {
      return std::nullopt;
    }
  }
  // The item was not announced, or its place is held by another one. With `m1` open at index 0 and
  // `m2` finished at index 0, opening `m2` ends `m1` as cut short.
  if (!use) {
    auto opened = open_responses_entry(state, output_index_of(payload), item, shared);
    if (!opened) return std::move(opened.error());
    use = *opened;
  }
  return complete_responses_entry(state, *use, std::move(item), shared);
}

}  // namespace

std::expected<bool, CompletionError> read_responses_event(ResponsesStreamState& state,
                                                          const ResponsesEvent& event,
                                                          SharedReply& shared) {
  // Works on a copy, because the other overload moves texts and items out of the event it is
  // given.
  return read_responses_event(state, ResponsesEvent(event), shared);
}

// Answers true once the reply has ended, false while more events are expected, and an error when
// the stream reports a failure or an item step fails.
std::expected<bool, CompletionError> read_responses_event(ResponsesStreamState& state,
                                                          ResponsesEvent&& event,
                                                          SharedReply& shared) {
  auto done = [&](Error error) -> std::expected<bool, CompletionError> {
    if (error) return std::unexpected(std::move(*error));
    return false;
  };
  auto finish = [&](json::Value object) -> std::expected<bool, CompletionError> {
    if (auto error = finish_responses_stream(state, std::move(object), shared)) {
      return std::unexpected(std::move(*error));
    }
    return true;
  };
  if (const auto* error = std::get_if<ResponsesEvent::Error>(&event.value)) {
    return std::unexpected(driver::error_reply_from_text(error->raw));
  }
  if (auto* whole = std::get_if<ResponsesEvent::Whole>(&event.value)) {
    return finish(std::move(whole->object));
  }
  auto* typed = std::get_if<ResponsesEvent::Typed>(&event.value);
  if (!typed) return false;
  const std::string_view type = typed->type;
  if (type == "response.failed") {
    // The error reply is built from the payload's text, which responses_event_of keeps for this
    // event.
    return std::unexpected(driver::error_reply_from_text(typed->raw.value_or("")));
  }
  if (type == "response.completed" || type == "response.incomplete") {
    // Without a response object an empty one is used, and the finishing step then reads it as a
    // completed reply with no output.
    json::Value object = json::Value::object();
    if (auto response = typed->payload.find("response");
        response != typed->payload.end() && response->is_object()) {
      object = std::move(*response);
    }
    // The event type decides over whatever status the object carries, so the missing end is not
    // overlooked.
    if (type == "response.incomplete") object["status"] = "incomplete";
    return finish(std::move(object));
  }
  // A refusal is streamed as message text, like ordinary output.
  if (type == "response.output_text.delta" || type == "response.refusal.delta") {
    return done(text_delta(state, typed->payload, "message", "content_index", shared));
  }
  if (type == "response.reasoning_text.delta") {
    return done(text_delta(state, typed->payload, "reasoning", "content_index", shared));
  }
  if (type == "response.reasoning_summary_text.delta") {
    return done(text_delta(state, typed->payload, "summary", "summary_index", shared));
  }
  if (type == "response.output_item.added") {
    const auto* item = member(typed->payload, "item");
    // An announcement without an item object opens nothing; a later delta or finished item can
    // still open the entry.
    if (!item || !item->is_object()) return false;
    auto opened = open_responses_entry(state, output_index_of(typed->payload), *item, shared);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return false;
  }
  if (type == "response.output_item.done") return done(item_done(state, typed->payload, shared));
  if (type == "response.function_call_arguments.delta" ||
      type == "response.custom_tool_call_input.delta") {
    return done(call_delta(state, typed->payload, shared));
  }
  // The remaining known types need no step of their own here. A `response.output_text.done`, for
  // one, is passed over, as the finished item brings the whole text.
  return false;
}

std::optional<CompletionError> finish_responses_stream(ResponsesStreamState& state,
                                                       json::Value final_object,
                                                       SharedReply& shared) {
  static const json::Value empty_object = json::Value::object();
  // `object` refers to `final_object` itself, so after the output is moved out below, its status,
  // usage, id and model can still be read from it.
  const json::Value& object = final_object.is_object() ? final_object : empty_object;
  json::Value output = json::Value::array();
  if (final_object.is_object()) {
    if (auto found = final_object.find("output");
        found != final_object.end() && found->is_array()) {
      output = std::move(*found);
    }
  }
  // Worked out ahead of the loop, which moves items away as it goes and yet asks for the kinds of
  // other positions.
  std::vector<ResponsesKind> kinds;
  for (const auto& item : output)
    kinds.push_back(responses_item_kind(item));

  // Reasoning given as plain text beside an otherwise empty stream.
  if (state.entries.empty() && std::ranges::none_of(kinds, [](ResponsesKind kind) {
        return kind == ResponsesKind::reasoning;
      })) {
    if (auto text = non_empty_text(object, "reasoning")) {
      if (auto error = open_output_item(shared, 0, ReplyItem::ReasoningItem{})) return error;
      if (auto error = apply_item_delta(shared, 0, *text)) return error;
      if (auto error = close_output_item(shared, 0, false)) return error;
    }
  }

  // Each entry is matched with at most one output item, so two items alike in kind cannot both
  // claim it.
  std::vector<bool> matched(state.entries.size(), false);
  // The output index that leads to an entry, or none if it was opened without one or a later entry
  // took its index over.
  auto pointed = [&](std::size_t entry) -> std::optional<std::int64_t> {
    for (const auto& [index, at] : state.slots.by_output_index) {
      if (at == entry) return index;
    }
    return std::nullopt;
  };
  // Pairs each final output item with a streamed entry of the same kind, trying the surest link
  // first: the id, then the output index, then an entry without an index, then an entry whose
  // index cannot belong to another item of its kind.
  for (std::size_t n = 0; n < output.size(); ++n) {
    json::Value& item = output[n];
    if (!item.is_object()) continue;
    const ResponsesKind kind = kinds[n];
    const auto id = non_empty_text(item, "id");
    std::optional<std::size_t> match;
    auto fits = [&](std::size_t e) { return !matched[e] && state.entries[e].kind == kind; };
    auto both_ids = [&](std::size_t e) { return id && !state.slots.slots[e].item_id.empty(); };
    if (id) {
      for (std::size_t e = 0; e < state.entries.size() && !match; ++e) {
        if (fits(e) && state.slots.slots[e].item_id == *id) match = e;
      }
    }
    if (!match) {
      if (auto at = state.slots.by_output_index.find(map_key(n));
          at != state.slots.by_output_index.end()) {
        if (at->second < state.entries.size() && fits(at->second)) match = at->second;
      }
      if (!match) {
        for (std::size_t e = 0; e < state.entries.size() && !match; ++e) {
          // Two differing ids rule a pair out in both of these loops; they are meant for entries
          // or items that lack one.
          if (fits(e) && !pointed(e) && !both_ids(e)) match = e;
        }
        for (std::size_t e = 0; e < state.entries.size() && !match; ++e) {
          if (!fits(e) || both_ids(e)) continue;
          auto index = pointed(e);
          if (!index) continue;
          const auto m = static_cast<std::uint64_t>(*index);
          // Example: a message entry at index 3 while the final output has 2 items, or while item
          // 3 is a call. No item can claim it by index, so it is free for this one.
          if (m >= output.size() || kinds[m] != kind) match = e;
        }
      }
    }
    // The entry was finished by its own event, so it is not completed again. Reasoning may still
    // gain the encrypted content, when only the final object carried it.
    if (match && !state.slots.slots[*match].open) {
      matched[*match] = true;
      if (state.entries[*match].kind == ResponsesKind::reasoning) {
        if (auto encrypted = non_empty_text(item, "encrypted_content")) {
          const json::Value value = *encrypted;
          if (auto error = edit_native_item(
                  shared, state.entries[*match].key,
                  [&](json::Value& native) { patch_encrypted_content(value, native); })) {
            return error;
          }
        }
      }
      continue;
    }
    if (!match) {
      std::optional<std::uint64_t> at;
      // The index is passed on only if no entry holds it. Otherwise open_responses_entry would end
      // an open entry there, or take its index away.
      if (!state.slots.by_output_index.contains(map_key(n))) at = n;
      auto opened = open_responses_entry(state, at, item, shared);
      if (!opened) return std::move(opened.error());
      match = *opened;
      // Opening the item added an entry, and `matched` must cover it before it is marked.
      matched.resize(state.entries.size(), false);
    }
    matched[*match] = true;
    if (auto error = complete_responses_entry(state, *match, std::move(item), shared)) return error;
  }

  // An entry still open here got no finished item from the stream or the final object, so the
  // reasoning held back is closed as cut short.
  const bool any_open = std::ranges::any_of(
      state.slots.slots, [](const completion::ResponsesSlot& slot) { return slot.open; });
  if (auto error = close_deferred_items(state, shared, any_open)) return error;
  for (std::size_t e = 0; e < state.entries.size(); ++e) {
    // Gives an open call the rest of its input, such as the closing `"}` of a custom call, without
    // closing the item.
    if (state.slots.slots[e].open && state.entries[e].kind == ResponsesKind::call) {
      if (auto error = finish_call_entry(state, e, shared)) return error;
    }
  }

  completion::FinalFacts facts;
  read_end_state(object, facts);
  read_usage(object, facts);
  facts.response_id = non_empty_text(object, "id");
  facts.response_model = non_empty_text(object, "model");
  std::lock_guard lock(shared.mutex);
  // Set last, so a reply whose items failed above does not get an end state.
  shared.state.end = std::move(facts);
  return std::nullopt;
}

// ---- the whole reply beside the stream ----

void record_output_item(ResponsesSummary& summary, const json::Value& payload, bool done) {
  const auto* item = member(payload, "item");
  if (!item || !item->is_object()) return;
  // Without an index the item goes after the last one known: keys 0 and 2 give 3. At the top of
  // the range the key stays put instead of wrapping round to 0.
  std::uint64_t key = 0;
  if (auto index = output_index_of(payload)) {
    key = *index;
  } else if (!summary.items.empty()) {
    const auto last = summary.items.rbegin()->first;
    key = last == UINT64_MAX ? last : last + 1;
  }
  if (done) {
    // A finished item replaces what is there, while an announced one fills an empty place only, so
    // a late announcement cannot undo a finished item.
    summary.items[key] = *item;
  } else {
    summary.items.emplace(key, *item);
  }
}

// Keeps the reply object apart from the reply items, for rebuild_responses_reply to put together
// at the end. It works on copies, as the event is read again afterwards.
void record_responses_event(ResponsesSummary& summary, const ResponsesEvent& event) {
  if (const auto* whole = std::get_if<ResponsesEvent::Whole>(&event.value)) {
    // The first ending counts; a whole reply sent after it is ignored.
    if (summary.ended) return;
    summary.ended = true;
    summary.final_object = whole->object;
    return;
  }
  const auto* typed = std::get_if<ResponsesEvent::Typed>(&event.value);
  if (!typed) return;
  const std::string_view type = typed->type;
  if (type == "response.output_item.done" || type == "response.output_item.added") {
    record_output_item(summary, typed->payload, type == "response.output_item.done");
    return;
  }
  // Stands after the item events, which are thus still recorded once the reply has ended.
  if (summary.ended || !listed(lifecycle_types, type)) return;
  // Extra members beside `response` are collected and set on the rebuilt reply; when two events
  // share a name, the later value stays.
  for (const auto& [key, value] : typed->payload.items()) {
    if (key == "type" || key == "response" || key == "sequence_number") continue;
    summary.fields[key] = value;
  }
  // Each lifecycle event replaces the object before it. A stream that breaks off therefore leaves
  // the last state it reported.
  json::Value object = json::Value::object();
  if (const auto* response = member(typed->payload, "response");
      response && response->is_object()) {
    object = *response;
  }
  // For the three ending events the status follows the event type, whatever the object says. The
  // others keep the status they came with.
  if (type == "response.completed") {
    summary.ended = true;
    object["status"] = "completed";
  } else if (type == "response.failed") {
    summary.ended = true;
    object["status"] = "failed";
  } else if (type == "response.incomplete") {
    summary.ended = true;
    object["status"] = "incomplete";
  }
  summary.final_object = std::move(object);
}

std::optional<json::Value> rebuild_responses_reply(ResponsesSummary summary) {
  json::Value object;
  if (summary.final_object) {
    object = std::move(*summary.final_object);
  } else if (!summary.items.empty()) {
    // Items came but no lifecycle event did, so a minimal reply object is made to hold them.
    object = json::Value::object();
    object["object"] = "response";
    object["output"] = json::Value::array();
  } else {
    // Nothing was recorded, so there is no reply to rebuild.
    return std::nullopt;
  }
  if (object.is_object()) {
    for (const auto& [key, value] : summary.fields.items())
      object[key] = value;
    if (!summary.items.empty()) {
      auto output = object.find("output");
      // The recorded items are used only if the final object has no output of its own, or an empty
      // one. They are listed in key order, which is the output order, not that of arrival.
      if (output == object.end() || !output->is_array() || output->empty()) {
        json::Value list = json::Value::array();
        for (auto& [_, item] : summary.items)
          list.push_back(std::move(item));
        object["output"] = std::move(list);
      }
    }
  }
  return object;
}

// ---- the reader on the driver's pump ----

namespace {

// The text of a finished message item that names its id, when it is long.
json::Value* long_item_text(ResponsesEvent& event) {
  // The pointer leads into the event, so the caller can take the text out and put it back. Null
  // means the text is short, missing, or in an item without an id.
  auto* typed = std::get_if<ResponsesEvent::Typed>(&event.value);
  if (!typed || typed->type != "response.output_item.done") return nullptr;
  auto item = typed->payload.find("item");
  if (item == typed->payload.end() || !non_empty_text(*item, "id")) return nullptr;
  json::Value* text = completion::message::native_output_text(*item);
  if (!text || !text->is_string() ||
      text->get_ref<const std::string&>().size() < json::given_string_bytes) {
    return nullptr;
  }
  return text;
}

// The first half of a surrogate pair that ended a delta event's text, written as its escape: an
// upstream that cuts its texts by UTF-16 units may send the pair's halves in two deltas, which
// read one by one would show as two U+FFFD.
struct HeldDeltaHalf {
  std::string escape;  // "\ud83d"
  std::string type;    // the delta event's type ("response.output_text.delta", ...)
  std::string item;    // its item id
};

// The string values of a payload's top-level members "type", "item_id" and "delta" (the places of
// the delta's quotes), found by walking the members, each value skipped by its strings and
// brackets; the walk stops at what no member can be.
struct DeltaEvent {
  // The views and positions refer to the payload as it was walked, and an edit of the payload
  // makes them stale. Texts are raw, with their escapes undecoded.
  std::string_view type;
  std::string_view item;
  std::size_t open = 0;
  std::size_t close = 0;
  bool found = false;
};

// Walks the raw bytes without parsing them. Whatever was found before the walk stops is returned,
// so callers must test `found`; it is set for a string `delta` at the top level only.
DeltaEvent delta_event(std::string_view payload) {
  DeltaEvent out;
  std::size_t i = 0;
  const auto blank = [&] {
    while (i < payload.size() &&
           (payload[i] == ' ' || payload[i] == '\t' || payload[i] == '\n' || payload[i] == '\r'))
      ++i;
  };
  // A string from its opening quote: the place of its closing quote, or none.
  const auto string_end = [&]() -> std::optional<std::size_t> {
    ++i;
    // A backslash skips the byte after it, so an escaped quote does not end the string: in
    // `"a\"b"` the closing quote is found at 5 and the walk goes on from 6.
    while (i < payload.size() && payload[i] != '"')
      i += payload[i] == '\\' ? 2 : 1;
    if (i >= payload.size()) return std::nullopt;
    return i++;
  };
  blank();
  if (i >= payload.size() || payload[i++] != '{') return out;
  for (;;) {
    blank();
    if (i >= payload.size() || payload[i] != '"') return out;
    const std::size_t key_open = i;
    const auto key_close = string_end();
    if (!key_close) return out;
    const std::string_view key = payload.substr(key_open + 1, *key_close - key_open - 1);
    blank();
    if (i >= payload.size() || payload[i++] != ':') return out;
    blank();
    if (i >= payload.size()) return out;
    if (payload[i] == '"') {
      const std::size_t open = i;
      const auto close = string_end();
      if (!close) return out;
      const std::string_view value = payload.substr(open + 1, *close - open - 1);
      if (key == "type") out.type = value;
      if (key == "item_id") out.item = value;
      if (key == "delta") {
        out.open = open;
        out.close = *close;
        out.found = true;
      }
    } else {
      // Skips a value that is not a string. Commas and braces count as its end at depth 0 only,
      // and strings inside are skipped whole, so brackets in them do not change the depth. A
      // nested `delta` is thus passed over.
      std::size_t depth = 0;
      while (i < payload.size()) {
        const char c = payload[i];
        if (c == '"') {
          if (!string_end()) return out;
          continue;
        }
        if (depth == 0 && (c == ',' || c == '}')) break;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && depth > 0) --depth;
        ++i;
      }
    }
    blank();
    // The closing brace of the object ends the walk here as well, with the members found so far.
    if (i >= payload.size() || payload[i++] != ',') return out;
  }
}

// Joins the halves of a pair sent in two delta events: a delta ending in a pair's first half gives
// it up to `held` (one for each type and item), and the next delta of the same type and item takes
// it back at its start (where,
// followed by the second half, it reads as the character; alone, as U+FFFD). A half that no later
// delta of its item takes is no character and is left out; the finished item holds the text whole.
void join_cut_delta_pairs(std::string& payload, std::vector<HeldDeltaHalf>& held) {
  DeltaEvent event = delta_event(payload);
  if (!event.found) return;
  const auto same = [&](const HeldDeltaHalf& half) {
    return event.type == half.type && event.item == half.item;
  };
  if (auto half = std::ranges::find_if(held, same); half != held.end()) {
    // The half goes in just after the opening quote. The insertion moves the closing quote and may
    // move the whole buffer, so the event must be walked again before its places are used.
    const std::string escape = std::move(half->escape);
    held.erase(half);
    payload.insert(event.open + 1, escape);
    event = delta_event(payload);
    if (!event.found) return;
  }
  // Also run on a delta that has just taken a half back, since it may end in the first half of
  // another pair.
  const std::optional<std::size_t> start = first_half_at_end(payload, event.open, event.close);
  if (!start) return;
  held.push_back(
      HeldDeltaHalf{payload.substr(*start, 6), std::string(event.type), std::string(event.item)});
  payload.erase(*start, 6);
}

// Reads one reply, frame by frame. decode parses a frame and parks the event in `pending_`, fold
// records it for the reply object, and handle applies it to the reply items and clears it. fold
// must come before handle, which takes the event away.
class ResponsesReader final : public driver::ReplyReader {
 public:
  explicit ResponsesReader(bool gateway) : gateway_(gateway) {}

  driver::Decoded decode(gantry_http::BodyRecord& frame) override {
    // Halves are joined in the raw text, because parsing would already have turned a lone half
    // into a replacement character.
    join_cut_delta_pairs(frame.bytes, held_halves_);
    auto event = read_owned_responses_payload(std::move(frame.bytes));
    if (auto* failure = std::get_if<ResponsesEvent::Failure>(&event.value)) {
      return {driver::Decoded::Undecodable{std::move(failure->error)}};
    }
    if (auto* other = std::get_if<ResponsesEvent::Other>(&event.value)) {
      if (!native_item_type(other->type)) {
        return {driver::Decoded::Unmodeled{std::move(other->type), std::move(other->value)}};
      }
      // A native item: the gateway's reader passes it on as it is; an OpenAI-compatible
      // connection hands it to its handler like any event.
      if (gateway_) return {driver::Decoded::PassedOn{std::move(other->value)}};
    }
    pending_ = std::move(event);
    // The driver gets an empty value: the real event waits in `pending_`, which is why fold and
    // handle ignore their event argument.
    return {driver::Decoded::Event{json::Value()}};
  }

  // The summary's copy of a finished message item leaves out a long text: the handler keeps
  // that text once, in the reply's content, from which the finished reply object gets it back.
  void fold(const json::Value& /*event*/) override {
    if (!pending_) return;
    json::Value* text = long_item_text(*pending_);
    if (!text) {
      record_responses_event(summary_, *pending_);
      return;
    }
    // The text is set aside while the item is copied, so the copy holds a null there. It must be
    // put back, as handle reads the same event next.
    json::Value held = std::exchange(*text, nullptr);
    record_responses_event(summary_, *pending_);
    *text = std::move(held);
  }

  std::expected<bool, CompletionError> handle(json::Value /*event*/, SharedReply& shared) override {
    if (!pending_) return false;
    auto event = std::move(*pending_);
    // Cleared so that one event cannot be handled twice; a further call without a decode returns
    // false.
    pending_.reset();
    return read_responses_event(state_, std::move(event), shared);
  }

  std::optional<json::Value> reply_object() override {
    // Leaves an empty summary behind, so a second call gives none.
    return rebuild_responses_reply(std::exchange(summary_, ResponsesSummary{}));
  }

 private:
  bool gateway_ = false;
  // Lives across frames, since the two halves of a pair arrive in different ones.
  std::vector<HeldDeltaHalf> held_halves_;
  std::optional<ResponsesEvent> pending_;
  // `state_` is changed by handle and `summary_` by fold; neither reads the other.
  ResponsesStreamState state_;
  ResponsesSummary summary_;
};

}  // namespace

bool native_item_type(std::string_view type) {
  // Types with the `response.` prefix are stream events, not items, and decode reports unknown
  // ones as unmodeled. `error` and `keepalive` lack the prefix and must be excluded by name.
  return !type.empty() && !type.starts_with("response.") && type != "error" && type != "keepalive";
}

std::unique_ptr<driver::ReplyReader> make_responses_reader(bool gateway) {
  // A reader carries the state of one stream, so each reply needs its own.
  return std::make_unique<ResponsesReader>(gateway);
}

}  // namespace gantry_core::providers::openai
