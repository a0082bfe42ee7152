/*
 * Turns the payloads of a Chat Completions reply, streamed or whole, into the items of a
 * SharedReply. Each payload's delta is split into reasoning, content, images, tool calls and
 * annotations, and the writers open, feed and close items under keys drawn from the stream state.
 * One text or thinking item at most is the open content item, while tool calls stay pending until
 * they are settled. The same state must be passed for all payloads of one reply, in arrival order.
 * The helpers take reply.mutex themselves, so it is released before they are called.
 */
#include "gantry/core/providers/openai/wire/chat_read.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/json_support.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionError;
using completion::ReplyItem;
using completion::SharedReply;
namespace message = completion::message;
using Kind = catalog::FinishReason::Kind;

// Keys rise in the order items are opened. They can have gaps, because read_chat_tool_calls may
// push next_key forward.
std::uint64_t next_item_key(ChatStreamState& state) {
  return state.next_key++;
}

// Opens an item under `key`; a key already used by the reply is a failure.
ChatFailure open_item(SharedReply& reply, std::uint64_t key, decltype(ReplyItem::kind) kind,
                      std::optional<json::Value> native) {
  std::lock_guard lock(reply.mutex);
  auto& items = reply.state.record.items;
  // A closed item keeps its key taken, so both maps are checked.
  if (items.open.contains(key) || items.closed.contains(key)) {
    return CompletionError::response_error("the reply opened item " + std::to_string(key) +
                                           " twice");
  }
  ReplyItem item;
  // The key doubles as the item's position, so the order in which keys are drawn fixes the order
  // of the items.
  item.position = static_cast<std::uint32_t>(key);
  item.kind = std::move(kind);
  // A JSON null still counts as a native form; only nullopt leaves it unset. Opaque tool calls
  // start from such a null and merge their fragments into it.
  if (native) item.native = message::Native{std::move(*native)};
  items.open.emplace(key, std::move(item));
  return std::nullopt;
}

// Used for text, thinking, image and opaque items as well as tool calls. Only
// settle_pending_tool_calls ever passes true for incomplete.
ChatFailure close_item(SharedReply& reply, std::uint64_t key, bool incomplete) {
  std::lock_guard lock(reply.mutex);
  auto closed =
      completion::close_tool_call(reply.state.record.items, reply.state.queue, key, incomplete);
  if (!closed) return closed.error();
  return std::nullopt;
}

// Replaces the native form of an open item, or of one still held closed in the queue.
ChatFailure set_native_item(SharedReply& reply, std::uint64_t key, json::Value native) {
  std::lock_guard lock(reply.mutex);
  auto& items = reply.state.record.items;
  auto found = items.open.find(key);
  if (found == items.open.end()) return item_not_open(key);
  found->second.native = message::Native{std::move(native)};
  return std::nullopt;
}

// Tests for the path first, since at() throws when it is absent. The returned pointer refers into
// value and lasts only as long as that does.
const json::Value* at_pointer(const json::Value& value, const char* pointer) {
  const json::Value::json_pointer where(pointer);
  if (!value.contains(where)) return nullptr;
  return &value.at(where);
}

// Gives citations that were waiting to the first text item of the reply. Until such an item exists
// they stay in the state, so a citation may arrive before its text. The list is emptied as it is
// taken, so a later call does not attach them again.
void attach_waiting(ChatStreamState& state, SharedReply& reply) {
  if (!state.first_text_item || state.unattached_citations.empty()) return;
  auto waiting = std::exchange(state.unattached_citations, {});
  std::lock_guard lock(reply.mutex);
  for (auto& citations : waiting) {
    std::vector<driver::StreamedCitation> streamed;
    for (auto& citation : citations.list) {
      streamed.push_back({std::move(citation.sources), std::nullopt, std::nullopt});
      // Read from the streamed entry because the sources have just been moved there from the
      // citation.
      if (!streamed.back().sources.empty()) {
        streamed.back().quoted = streamed.back().sources.front().cited_text;
      }
    }
    driver::attach_citations(reply.state.record.items, reply.state.queue, *state.first_text_item,
                             std::move(streamed), false);
  }
}

// Matches the exact name, so image/jpg or a type with parameters gives nullopt.
std::optional<message::ImageMediaType> image_media_type(std::string_view text) {
  using T = message::ImageMediaType;
  static constexpr std::pair<std::string_view, T> known[] = {
      {"image/jpeg", T::jpeg},  {"image/png", T::png},   {"image/gif", T::gif},
      {"image/webp", T::webp},  {"image/heic", T::heic}, {"image/heif", T::heif},
      {"image/svg+xml", T::svg}};
  for (const auto& [name, type] : known) {
    if (name == text) return type;
  }
  return std::nullopt;
}

// A fragment's call id: a string other than "" and "null", or a number's JSON text.
std::optional<std::string> fragment_id(const json::Value& fragment) {
  if (!fragment.is_object()) return std::nullopt;
  auto id = fragment.find("id");
  if (id == fragment.end()) return std::nullopt;
  if (id->is_string()) {
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty() || text == "null") return std::nullopt;
    return text;
  }
  if (id->is_number()) return id->dump();
  return std::nullopt;
}

}  // namespace

// Closes the open text or thinking item and does nothing when there is none, so the other writers
// can call it before opening their own item. The open item is cleared from the state first, and
// the native form is set before closing because set_native_item looks among the open items.
ChatFailure close_chat_content_item(ChatStreamState& state, SharedReply& reply) {
  const ChatContentItem open = std::exchange(state.open_content, {});
  if (open.kind == ChatContentItem::Kind::none) return std::nullopt;
  if (open.kind == ChatContentItem::Kind::text) {
    // Only a text item takes the audio id; closing a thinking item leaves it for a later text
    // item. The form with audio and id is what chat_carries_item looks for.
    if (auto audio = std::exchange(state.audio_id, std::nullopt)) {
      json::Value native = json::Value::object();
      native["audio"] = json::Value::object();
      native["audio"]["id"] = std::move(*audio);
      if (auto failed = set_native_item(reply, open.key, std::move(native))) return failed;
    }
  } else {
    // The whole thinking text goes into one text piece, however many deltas brought it. The
    // exchange also empties the buffer for the next thinking item.
    json::Value part = json::Value::object();
    part["type"] = "text";
    part["text"] = std::exchange(state.thinking_text, {});
    json::Value native = json::Value::object();
    native["type"] = "thinking";
    native["thinking"] = json::Value::array({std::move(part)});
    if (auto failed = set_native_item(reply, open.key, std::move(native))) return failed;
  }
  return close_item(reply, open.key, false);
}

// Appends to the open item while the kind stays the same, and otherwise closes it and opens a new
// one. The sequence text a, text b, thinking c, text d gives three items: ab, c and d. An empty
// text still opens an item.
ChatFailure write_chat_text(ChatStreamState& state, ChatTextKind kind, std::string_view text,
                            SharedReply& reply) {
  const auto wanted =
      kind == ChatTextKind::text ? ChatContentItem::Kind::text : ChatContentItem::Kind::thinking;
  if (state.open_content.kind != wanted) {
    if (auto failed = close_chat_content_item(state, reply)) return failed;
    const std::uint64_t key = next_item_key(state);
    if (kind == ChatTextKind::text) {
      // The first text item receives waiting citations and never changes once set; the last one
      // receives reference parts and moves on with each new text item.
      if (!state.first_text_item) state.first_text_item = key;
      state.last_text_item = key;
    }
    decltype(ReplyItem::kind) item;
    if (kind == ChatTextKind::text) {
      item = ReplyItem::TextItem{};
    } else {
      item = ReplyItem::ReasoningItem{};
    }
    if (auto failed = open_item(reply, key, std::move(item), std::nullopt)) return failed;
    state.open_content = {wanted, key};
  }
  // Kept in the state as well, because the native form is built from it when the item closes.
  if (kind == ChatTextKind::thinking) state.thinking_text.append(text);
  return apply_item_delta(reply, state.open_content.key, text);
}

// All reasoning fields of a reply feed one item. It is tracked apart from open_content, so text
// arriving in between neither closes nor splits it.
ChatFailure write_chat_reasoning(ChatStreamState& state, std::string_view text,
                                 SharedReply& reply) {
  if (!state.reasoning_item) {
    const std::uint64_t key = next_item_key(state);
    if (auto failed = open_item(reply, key, ReplyItem::ReasoningItem{}, std::nullopt)) {
      return failed;
    }
    std::lock_guard lock(reply.mutex);
    auto& items = reply.state.record.items;
    auto found = items.open.find(key);
    if (found == items.open.end()) return item_not_open(key);
    state.reasoning_item = key;
    // A lead position that is already set is kept.
    if (!items.lead) items.lead = found->second.position;
  }
  state.reasoning_text.append(text);
  // An empty text opens the item without a delta, which read_chat_delta uses for reasoning details
  // that come without text.
  if (text.empty()) return std::nullopt;
  return apply_item_delta(reply, *state.reasoning_item, text);
}

// For each fragment this finds the call it belongs to, adds its id and arguments to the pending
// entry, and then feeds the reply. Opaque calls gather their fragments in the item's native form;
// function and custom calls go through take_call_fragment. No call is closed here, as
// settle_pending_tool_calls does that.
ChatFailure read_chat_tool_calls(ChatStreamState& state, const json::Value& calls,
                                 SharedReply& reply) {
  if (!calls.is_array()) return std::nullopt;
  for (const json::Value& fragment : calls) {
    // Done before a key is drawn, so text that follows the call starts a new item with a later
    // key.
    if (auto failed = close_chat_content_item(state, reply)) return failed;

    const std::optional<std::string> id = fragment_id(fragment);
    std::optional<std::uint64_t> index;
    std::optional<std::string> arguments;
    std::optional<std::string> name;
    if (fragment.is_object()) {
      // A negative or non-integer index is ignored, and the call is then found by id or by being
      // the last one.
      if (auto at = fragment.find("index"); at != fragment.end()) {
        if (at->is_number_unsigned()) {
          index = at->get<std::uint64_t>();
        } else if (at->is_number_integer() && at->get<std::int64_t>() >= 0) {
          index = static_cast<std::uint64_t>(at->get<std::int64_t>());
        }
      }
      if (const json::Value* args = at_pointer(fragment, "/function/arguments");
          args != nullptr && !args->is_null()) {
        // Arguments sent as a JSON value instead of a string are turned into text, so both forms
        // can be appended to the same buffer.
        arguments = args->is_string() ? args->get<std::string>() : args->dump();
      }
      const json::Value* named = at_pointer(fragment, "/function/name");
      if (named == nullptr || named->is_null()) named = at_pointer(fragment, "/custom/name");
      if (named != nullptr && named->is_string()) name = named->get<std::string>();
    }
    // Tells whether the fragment carries a name or arguments. Only such a fragment may start a new
    // call when it has neither index nor id.
    const bool telling = (name && !name->empty()) || (arguments && !arguments->empty());

    // The pointer refers into the vector and is invalid after a push_back to pending_calls.
    auto find_pending = [&](std::uint64_t key) -> PendingToolCall* {
      for (PendingToolCall& call : state.pending_calls) {
        if (call.key == key) return &call;
      }
      return nullptr;
    };

    std::uint64_t key = 0;
    // The index decides first, then the id, then the order of arrival. Two fragments with index 0
    // share a key even if the second has no id.
    if (index) {
      auto known = state.index_keys.find(*index);
      if (known == state.index_keys.end()) {
        known = state.index_keys.emplace(*index, next_item_key(state)).first;
      }
      key = known->second;
    } else if (id) {
      // The id is compared only with calls still pending; an id not found there starts a new call.
      const PendingToolCall* same = nullptr;
      for (const PendingToolCall& call : state.pending_calls) {
        if (call.call_id == id) {
          same = &call;
          break;
        }
      }
      key = same != nullptr ? same->key : next_item_key(state);
    } else if (state.pending_calls.empty()) {
      key = next_item_key(state);
    } else {
      const PendingToolCall& last = state.pending_calls.back();
      // With neither index nor id, the fragment continues the last call. It starts a new one only
      // if that call is not opaque, its arguments already count as complete and the fragment
      // carries a name or arguments.
      key = !last.opaque && telling && arguments_complete(last.arguments) ? next_item_key(state)
                                                                          : last.key;
    }

    bool opaque = false;
    if (PendingToolCall* call = find_pending(key)) {
      // A later id replaces the earlier one, and a fragment without an id leaves it alone.
      if (id) call->call_id = id;
      if (arguments) call->arguments += *arguments;
      opaque = call->opaque;
    } else {
      const std::string* type = string_member(fragment, "type");
      // Read only from the fragment that starts the call; later fragments follow the pending
      // entry. A missing type counts as an ordinary function call.
      opaque = type != nullptr && *type != "function" && *type != "custom";
      if (opaque) {
        if (auto failed = open_item(reply, key, ReplyItem::OpaqueItem{}, json::Value(nullptr))) {
          return failed;
        }
      }
      state.pending_calls.push_back({arguments.value_or(""), id, key, opaque});
    }

    if (opaque) {
      std::lock_guard lock(reply.mutex);
      auto& items = reply.state.record.items;
      auto found = items.open.find(key);
      if (found == items.open.end()) return item_not_open(key);
      if (!found->second.native) found->second.native = message::Native{json::Value(nullptr)};
      merge_call_fragment(found->second.native->item, fragment);
      continue;
    }
    // The merged raw fragments are kept beside the reply, because settle_pending_tool_calls judges
    // from them whether the arguments are complete.
    merge_call_fragment(state.call_forms[key], fragment);
    if (auto failed = completion::take_call_fragment(reply, key, {id, name, arguments})) {
      return failed;
    }
    // A call that gives way to another under the same key moves to a fresh position; keys
    // handed out later start past it.
    std::lock_guard lock(reply.mutex);
    // An open item at position 5, for example, makes the next key at least 6.
    for (const auto& [index_key, item] : reply.state.record.items.open) {
      state.next_key = std::max(state.next_key, std::uint64_t{item.position} + 1);
    }
  }
  return std::nullopt;
}

// Looks for the address at image_url.url and then at image_url itself, which may be a plain
// string. If neither is a string, the item is still made with an empty URL, and the received JSON
// is kept as its native form. The item is opened and closed within this one call.
ChatFailure read_chat_image(ChatStreamState& state, const json::Value& image, SharedReply& reply) {
  const json::Value* url = nullptr;
  if (image.is_object()) {
    url = at_pointer(image, "/image_url/url");
    if (url != nullptr && url->is_null()) url = nullptr;
    if (url == nullptr) {
      if (auto at = image.find("image_url"); at != image.end()) url = &*at;
    }
  }
  message::Image made;
  std::string data;
  bool inline_data = false;
  if (url != nullptr && url->is_string()) {
    const auto& text = url->get_ref<const std::string&>();
    // The search starts after the five characters of data:. In data:image/png;base64,QUJD the
    // marker is at 14, so the media type is the 9 characters from 5 and the data starts at 22. A
    // data URI without the marker is kept as a URL.
    const std::size_t marker = text.find(";base64,", 5);
    if (text.size() > 4 && text.starts_with("data:") && marker != std::string::npos) {
      inline_data = true;
      made.media_type = image_media_type(std::string_view(text).substr(5, marker - 5));
      made.data.value = message::DocumentSourceKind::Base64{};
      data = text.substr(marker + 8);
    } else {
      made.data.value = message::DocumentSourceKind::Url{text};
    }
  } else {
    made.data.value = message::DocumentSourceKind::Url{};
  }
  if (auto failed = close_chat_content_item(state, reply)) return failed;
  const std::uint64_t key = next_item_key(state);
  if (auto failed = open_item(reply, key, ReplyItem::ImageItem{std::move(made)}, image)) {
    return failed;
  }
  // The item was opened with an empty Base64 source, and its data follows as a delta like streamed
  // content.
  if (inline_data) {
    if (auto failed = apply_item_delta(reply, key, data)) return failed;
  }
  return close_item(reply, key, false);
}

// Closes the pending calls whose arguments are complete, or all of them when final is true. The
// others go back to the pending list in their old order, so that later fragments can still reach
// them.
ChatFailure settle_pending_tool_calls(ChatStreamState& state, SharedReply& reply, bool final) {
  std::vector<PendingToolCall> walk = std::exchange(state.pending_calls, {});
  std::vector<PendingToolCall> staying;
  // A call is marked incomplete only when the length limit ended the reply and its arguments are
  // unfinished.
  const bool cut_by_length = state.finish_reason && state.finish_reason->kind == Kind::length;
  for (PendingToolCall& call : walk) {
    // Opaque calls are closed at the first settling, final or not, without a look at their
    // arguments.
    if (call.opaque) {
      if (auto failed = close_item(reply, call.key, false)) return failed;
      state.call_forms.erase(call.key);
      continue;
    }
    // Declared outside the block because it is needed after the lock is released; close_item takes
    // the same mutex again.
    CallArgumentState arguments;
    {
      std::lock_guard lock(reply.mutex);
      auto& items = reply.state.record.items;
      auto found = items.open.find(call.key);
      if (found == items.open.end()) return item_not_open(call.key);
      // The call's native form: its merged fragments, with the arguments as they stand.
      json::Value form = state.call_forms[call.key];
      // The arguments are replaced in a copy, so the stored form stays as merged if the call
      // remains pending.
      if (const json::Value* args = at_pointer(form, "/function/arguments");
          args != nullptr && args->is_string()) {
        form["function"]["arguments"] = call.arguments;
      }
      arguments = tool_call_argument_state(form);
      if (arguments.complete || final) {
        // Custom input is wrapped as the input member of an object, so the item holds JSON like
        // other calls. The text is dumped first because the object is then moved into whole.
        if (arguments.custom_input) {
          auto* item = std::get_if<ReplyItem::CallItem>(&found->second.kind);
          if (item != nullptr) {
            json::Value input = json::Value::object();
            input["input"] = *arguments.custom_input;
            item->input.text = input.dump();
            item->input.whole = std::move(input);
            item->input.has_content = true;
          }
        }
      }
    }
    if (!arguments.complete && !final) {
      staying.push_back(std::move(call));
      continue;
    }
    if (auto failed = close_item(reply, call.key, cut_by_length && !arguments.complete)) {
      return failed;
    }
    state.call_forms.erase(call.key);
  }
  state.pending_calls = std::move(staying);
  return std::nullopt;
}

// Sends text, refusal, thinking and image parts to their writers. A part without a type counts as
// text if it has a text string. What is left, references included, becomes an opaque item that
// keeps the part as its native form.
ChatFailure read_chat_content_part(ChatStreamState& state, const json::Value& part,
                                   SharedReply& reply) {
  const std::string* type = string_member(part, "type");
  // The view points into part. A missing member gives an empty text, which still opens a text
  // item.
  auto text_of = [&](std::string_view name) {
    const std::string* text = string_member(part, name);
    return text != nullptr ? std::string_view(*text) : std::string_view();
  };
  if (type != nullptr && *type == "text")
    return write_chat_text(state, ChatTextKind::text, text_of("text"), reply);
  if (type != nullptr && *type == "refusal") {
    return write_chat_text(state, ChatTextKind::text, text_of("refusal"), reply);
  }
  if (type != nullptr && *type == "thinking") {
    // Thinking comes as one string or as an array of pieces; pieces without a text string are
    // skipped.
    std::string joined;
    if (auto at = part.find("thinking"); at != part.end() && at->is_string()) {
      joined = at->get<std::string>();
    } else if (at != part.end() && at->is_array()) {
      for (const json::Value& piece : *at) {
        if (const std::string* text = string_member(piece, "text")) joined += *text;
      }
    }
    return write_chat_text(state, ChatTextKind::thinking, joined, reply);
  }
  if (type != nullptr && *type == "image_url") return read_chat_image(state, part, reply);
  if (type == nullptr && string_member(part, "text") != nullptr) {
    return write_chat_text(state, ChatTextKind::text, text_of("text"), reply);
  }

  // The open item is closed here, so text after an opaque part starts a new item and the order of
  // the parts is kept.
  if (auto failed = close_chat_content_item(state, reply)) return failed;
  if (type != nullptr && *type == "reference") {
    if (auto ids = part.find("reference_ids");
        ids != part.end() && ids->is_array() && !ids->empty()) {
      message::Citation citation;
      for (const json::Value& id : *ids) {
        message::Source source;
        // An id that is not a string is kept as its JSON text, so 3 becomes "3".
        source.location.value = message::SourceLocation::Document{
            std::nullopt, id.is_string() ? id.get<std::string>() : id.dump(), std::nullopt};
        citation.sources.push_back(std::move(source));
      }
      message::Citations citations;
      citations.list.push_back(std::move(citation));
      // The last text item can take the citation even though it was just closed. Without one, the
      // citation waits for attach_waiting.
      if (state.last_text_item) {
        std::lock_guard lock(reply.mutex);
        std::vector<driver::StreamedCitation> streamed{
            {std::move(citations.list.front().sources), std::nullopt, std::nullopt}};
        driver::attach_citations(reply.state.record.items, reply.state.queue, *state.last_text_item,
                                 std::move(streamed), false);
      } else {
        state.unattached_citations.push_back(std::move(citations));
      }
    }
  }
  const std::uint64_t key = next_item_key(state);
  if (auto failed = open_item(reply, key, ReplyItem::OpaqueItem{true}, part)) return failed;
  return close_item(reply, key, false);
}

// Reads the parts of a delta in a fixed order: reasoning, audio id, content, images, tool calls,
// annotations. Since keys are drawn along the way, this order also sets the positions of items
// that first appear in the same delta. A delta that is not an object is ignored.
ChatFailure read_chat_delta(ChatStreamState& state, const json::Value& delta, SharedReply& reply) {
  if (!delta.is_object()) return std::nullopt;
  // One walk over the members finds those read here (the first of a repeated name counts, as
  // for a lookup by name).
  enum Field : std::size_t {
    reasoning_content,
    reasoning,
    reasoning_text,
    reasoning_details,
    audio,
    content,
    refusal,
    images,
    tool_calls,
    annotations,
    field_count
  };
  // Must list the names in the order of the enum above, because the same number indexes both.
  static constexpr std::string_view field_names[field_count] = {
      "reasoning_content", "reasoning", "reasoning_text", "reasoning_details", "audio",
      "content",           "refusal",   "images",         "tool_calls",        "annotations"};
  const json::Value* fields[field_count] = {};
  for (const auto& [key, value] : delta.get_ref<const json::Value::object_t&>()) {
    const std::string_view name = key;
    for (std::size_t n = 0; n < field_count; ++n) {
      if (name == field_names[n]) {
        if (fields[n] == nullptr) fields[n] = &value;
        break;
      }
    }
  }
  // Absent, non-string and empty fields all give null, so callers can fall through to the next
  // field.
  auto non_empty_field = [&](Field field) -> const std::string* {
    const json::Value* value = fields[field];
    if (value == nullptr || !value->is_string()) return nullptr;
    const auto* text = value->get_ptr<const std::string*>();
    return text->empty() ? nullptr : text;
  };

  // Only the first non-empty field is taken, so text repeated under two names is not written
  // twice. The name first used is remembered for the rest of the reply.
  for (Field field : {reasoning_content, reasoning, reasoning_text}) {
    const std::string* text = non_empty_field(field);
    if (text == nullptr) continue;
    if (auto failed = write_chat_reasoning(state, *text, reply)) return failed;
    if (!state.reasoning_field) state.reasoning_field = std::string(field_names[field]);
    break;
  }
  // The empty text makes sure that a reasoning item exists even if the delta holds details alone.
  if (const json::Value* details = fields[reasoning_details];
      details != nullptr && details->is_array() && !details->empty()) {
    if (auto failed = write_chat_reasoning(state, "", reply)) return failed;
    merge_reasoning_details(state.reasoning_extras, *details);
  }
  // Stored before the content is read, because a part in this same delta may close the text item
  // that takes the id.
  if (fields[audio] != nullptr) {
    if (const json::Value* id = at_pointer(*fields[audio], "/id");
        id != nullptr && !id->is_null()) {
      state.audio_id = *id;
    }
  }

  const json::Value* content_value = fields[content];
  if (content_value != nullptr && content_value->is_array()) {
    for (const json::Value& part : *content_value) {
      if (auto failed = read_chat_content_part(state, part, reply)) return failed;
    }
  } else if (content_value != nullptr && content_value->is_object()) {
    if (auto failed = read_chat_content_part(state, *content_value, reply)) return failed;
  } else {
    // For content that is neither array nor object, the first non-empty text of content, refusal
    // and audio transcript is written and the others are ignored.
    const std::string* text = non_empty_field(content);
    if (text == nullptr) text = non_empty_field(refusal);
    if (text == nullptr && fields[audio] != nullptr && fields[audio]->is_object()) {
      text = non_empty_member(*fields[audio], "transcript");
    }
    if (text != nullptr) {
      if (auto failed = write_chat_text(state, ChatTextKind::text, *text, reply)) return failed;
    }
  }

  if (const json::Value* list = fields[images]; list != nullptr && list->is_array()) {
    for (const json::Value& image : *list) {
      if (auto failed = read_chat_image(state, image, reply)) return failed;
    }
  }
  // Read after the content, so text in the same delta comes before its calls.
  if (const json::Value* calls = fields[tool_calls];
      calls != nullptr && calls->is_array() && !calls->empty()) {
    if (auto failed = read_chat_tool_calls(state, *calls, reply)) return failed;
  }
  if (const json::Value* list = fields[annotations]; list != nullptr && list->is_array()) {
    // The iterator is moved on by next_url_citation, and the loop ends when that returns nothing.
    auto at = list->cbegin();
    while (auto citations = next_url_citation(at, list->cend())) {
      state.unattached_citations.push_back(std::move(*citations));
    }
  }
  // Comes last so that a text item opened by this delta can receive the citations collected above.
  attach_waiting(state, reply);
  return std::nullopt;
}

// Handles one payload and says whether more is expected. The result is ended after a whole reply,
// the end marker or bare text, and an error when the reply fails or is cut short.
std::expected<ChatStep, CompletionError> read_chat_chunk(ChatStreamState& state,
                                                         const ChatPayload& payload,
                                                         SharedReply& reply) {
  auto fail = [](CompletionError error) -> std::expected<ChatStep, CompletionError> {
    return std::unexpected(std::move(error));
  };
  // The final settling closes all pending calls, including those with unfinished arguments.
  auto settle_and_end = [&]() -> std::expected<ChatStep, CompletionError> {
    if (auto failed = settle_pending_tool_calls(state, reply, true)) return fail(*failed);
    return ChatStep::ended;
  };

  if (const auto* chunk = std::get_if<ChatPayload::Chunk>(&payload.kind)) {
    state.chunk_seen = true;
    const json::Value* choice = read_chat_chunk_meta(state, chunk->value);
    // The metadata has been read by now, so a chunk without a choice is not an error, unlike a
    // whole reply without one.
    if (choice == nullptr) return ChatStep::more;
    if (choice->is_object()) {
      if (auto delta = choice->find(std::string_view("delta"));
          delta != choice->end() && delta->is_object()) {
        if (auto failed = read_chat_delta(state, *delta, reply)) return fail(*failed);
      }
    }
    // Complete calls are closed as soon as the finish reason is known, without waiting for the end
    // marker. The settling is not final, so unfinished arguments can still grow with later chunks.
    if (state.finish_reason && state.finish_reason->kind == Kind::tool_calls) {
      if (auto failed = settle_pending_tool_calls(state, reply, false)) return fail(*failed);
    }
    return ChatStep::more;
  }
  if (const auto* whole = std::get_if<ChatPayload::WholeReply>(&payload.kind)) {
    const json::Value* choice = read_chat_chunk_meta(state, whole->value);
    if (choice == nullptr)
      return fail(CompletionError::response_error("Response contained no choices"));
    const json::Value* found = nullptr;
    if (choice->is_object()) {
      if (auto at = choice->find("message"); at != choice->end() && at->is_object()) found = &*at;
    }
    if (found == nullptr) {
      return fail(
          CompletionError::response_error("Response did not contain a valid message or tool call"));
    }
    // Copied because the calls are given an index below and the payload is const.
    json::Value message = *found;
    state.finish_seen = true;
    if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
      std::uint64_t position = 0;
      for (json::Value& call : *calls) {
        // The position in the array replaces any index sent, so each call gets its own key.
        // Without it, two calls lacking ids could be taken for fragments of one.
        if (call.is_object()) call["index"] = position;
        ++position;
      }
    }
    if (auto failed = read_chat_delta(state, message, reply)) return fail(*failed);
    return settle_and_end();
  }
  if (std::holds_alternative<ChatPayload::End>(payload.kind)) {
    // An end without a finish reason is an incomplete reply, unless a chunk was seen and the
    // provider's quirk allows it. The reason is then derived: tool_calls if calls are pending,
    // otherwise stop.
    if (!state.finish_seen) {
      if (!state.chunk_seen || !state.quirks.done_without_finish_reason) {
        return fail(CompletionError(CompletionError::IncompleteReply{}));
      }
      state.finish_reason =
          catalog::FinishReason{state.pending_calls.empty() ? Kind::stop : Kind::tool_calls, {}};
      state.finish_seen = true;
    }
    return settle_and_end();
  }
  if (const auto* error = std::get_if<ChatPayload::ErrorEvent>(&payload.kind)) {
    return fail(error->error);
  }
  if (const auto* bare = std::get_if<ChatPayload::BareText>(&payload.kind)) {
    // Bare text brings no finish reason of its own, so the reply is marked as stopped normally.
    state.finish_seen = true;
    state.finish_reason = catalog::FinishReason{Kind::stop, {}};
    // A text item is opened even for an empty text.
    if (auto failed = write_chat_text(state, ChatTextKind::text, bare->text, reply)) {
      return fail(*failed);
    }
    return ChatStep::ended;
  }
  // Reached by payload kinds not handled above; they change nothing in the state or the reply.
  return ChatStep::more;
}

}  // namespace gantry_core::providers::openai
