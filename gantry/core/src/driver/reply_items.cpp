// Opening, feeding and closing the items of a streamed reply.
#include <algorithm>
#include <string>
#include <utility>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/events.h"
#include "json/utf8.h"

namespace gantry_core::completion {
namespace {

void warn(std::string message, std::vector<events::Field> fields) {
  events::emit({events::Level::warn, "gantry_core::driver::assembly", std::move(message),
                std::move(fields)});
}

// Steps by whole code points, since next_code_point moves the offset forward. An empty text counts
// as white.
bool white(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, at))) return false;
  }
  return true;
}

// The text without leading and trailing ASCII and Unicode white space is a prefix of "null".
bool null_prefix(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && white(text.substr(begin, 1)))
    ++begin;
  while (end > begin && white(text.substr(end - 1, 1)))
    --end;
  // A blank text is trimmed to nothing, and the empty string is a prefix of "null" too, so it
  // gives true. " nu " leaves "nu" and gives true; "nulls" is longer than "null" and gives false.
  return std::string_view("null").starts_with(text.substr(begin, end - begin));
}

bool boundary(std::string_view text, std::size_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx. In the two bytes C3 A9, offset 0 is a
  // boundary (C3 & C0 is C0) and offset 1 is not (A9 & C0 is 80). The end of the text counts as
  // one.
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A complete JSON object: last non-white character "}" and it parses.
bool complete_object(const driver::ToolInput& input) {
  if (input.truncated) return false;
  const auto last = input.text.find_last_not_of(" \t\r\n");
  // This cheap look at the last character spares a parse for input that is plainly unfinished. The
  // parse is still needed: {"a":{} ends with a brace but is not complete.
  if (last == std::string::npos || input.text[last] != '}') return false;
  auto value = json::Value::parse(input.text, nullptr, false);
  return !value.is_discarded() && value.is_object();
}

// The item's native record on its finished content, taken now: its fingerprint (and, for a call
// with floating-point arguments, its typed baseline) stand for the content as it was finished,
// so that a later request replays it while the content is unchanged.
template <class Part>
void attach_native(Part& done, std::optional<message::Native> native,
                   const std::vector<std::string>& pointers) {
  if (!native) return;
  for (const auto& pointer : pointers) {
    // The first pointer that leads to a non-empty string becomes the blob slot, so the order of
    // the list matters. A malformed pointer throws and is passed over, and the next one is tried.
    try {
      // Asked first, not thrown for: an item holds few of the places looked at.
      const json::Value::json_pointer place(pointer);
      if (!native->item.contains(place)) continue;
      const auto& at = native->item.at(place);
      if (at.is_string() && !at.get_ref<const std::string&>().empty()) {
        native->blob_slot = pointer;
        break;
      }
    } catch (const std::exception&) {
    }
  }
  // The part goes through the stamping and back rather than be copied: its text may be large.
  message::Boxed<message::Native> held = done.native;
  // This calls the function of the same name in history, with an empty record, just to obtain the
  // fingerprint and baseline. The exchange below then puts back the record the part held before,
  // which is also what remains if the depth check refuses the new one.
  auto stamped = history::attach_native(message::AssistantContent(std::move(done)), json::Value());
  done = std::get<Part>(std::move(stamped));
  if (auto record = std::exchange(done.native, std::move(held))) {
    native->fingerprint = record->fingerprint;
    native->baseline = std::move(record->baseline);
  }
  // A record nested deeper than a message stores could not be read back: the content goes on
  // without it, lowered from its parts as content without a record is.
  if (!message::fits_stored_depth(native->item) ||
      (native->baseline && !message::fits_stored_depth(*native->baseline))) {
    return;
  }
  done.native = std::move(native);
}

}  // namespace

// Queues what can be told of a call so far. The start waits for a name and the input waits for the
// start, so arguments that arrive before the name stay in the input and go out together
// afterwards.
void queue_call_events(ReplyItem& item, std::deque<ReplyEvent>& queue) {
  auto* call = std::get_if<ReplyItem::CallItem>(&item.kind);
  if (!call) return;
  if (!item.announced && !call->name.empty()) {
    item.announced = true;
    queue.push_back({ReplyEvent::ItemStarted{item.position, ItemKind::tool_call, call->name}});
  }
  auto& input = call->input;
  if (!item.announced || input.reported >= input.text.size()) return;
  // Input that may still turn out to be a bare "null" is held back. If it never becomes anything
  // else, reported stays 0 and close_tool_call sends the final arguments instead.
  if (!boundary(input.text, input.reported) || null_prefix(input.text)) return;
  queue.push_back({ReplyEvent::ToolInputDelta{item.position, input.text.substr(input.reported)}});
  // Counts the bytes already sent. After {"a" (4 bytes) was reported, a text grown to {"a":1}
  // sends just :1} and moves the count to 7.
  input.reported = input.text.size();
}

// Gives the call the provider's id if it is new, otherwise a random local one. A call without an
// id keeps its native record only under keep_idless_native, and a repeated id loses its record.
// For the ids a, a the first call keeps a and the second gets a local id.
std::pair<message::CallId, std::optional<message::Native>> fresh_call_id(
    ItemState& items, std::optional<std::string> provider_id,
    std::optional<message::Native> native) {
  std::pair<message::CallId, std::optional<message::Native>> out{
      message::CallId::local(message::Uuid::random_v4()), std::nullopt};
  if (!provider_id) {
    if (items.keep_idless_native) out.second = std::move(native);
  } else if (std::ranges::find(items.seen_ids, message::CallId::provider(*provider_id)) ==
             items.seen_ids.end()) {
    out = {message::CallId::provider(std::move(*provider_id)), std::move(native)};
  } else {
    warn("the provider named two tool calls with one id; renaming the second",
         {{"id", *provider_id}});
  }
  items.seen_ids.push_back(out.first);
  return out;
}

// Closes an item of any kind, not just a call. The result is the id of a finished call, empty for
// other kinds and for dropped items, and an error if the index is not open. It takes no lock
// itself; take_call_fragment calls it with the shared lock held.
std::expected<std::optional<message::CallId>, CompletionError> close_tool_call(
    ItemState& items, std::deque<ReplyEvent>& queue, std::uint64_t index, bool incomplete) {
  auto found = items.open.find(index);
  if (found == items.open.end()) {
    return std::unexpected(CompletionError::response_error(
        "the reply wrote to item " + std::to_string(index) + ", which is not open"));
  }
  // Moved out before the erase, which would otherwise destroy the item while the rest of the
  // method still needs it.
  ReplyItem item = std::move(found->second);
  items.open.erase(found);
  queue_call_events(item, queue);
  if (items.current == index) items.current.reset();
  items.closed[index] = item.position;
  const bool opaque = std::holds_alternative<ReplyItem::OpaqueItem>(item.kind);
  if (incomplete && !opaque) {
    // A cut-off item loses its native record, so the partial content carries none. incomplete_from
    // keeps the lowest position: after 5, closing 3 lowers it to 3, and a later 7 leaves it there.
    // An opaque item keeps its record, which is its whole content, and has replay turned off
    // below.
    item.native.reset();
    items.incomplete_from =
        std::min(items.incomplete_from.value_or(item.position), std::uint64_t{item.position});
  }

  // An item that was not announced gets its start queued first, so a reader does not meet the end
  // of an item it has not seen begin.
  auto finish = [&](message::AssistantContent content, ItemKind kind) {
    if (!item.announced) queue.push_back({ReplyEvent::ItemStarted{item.position, kind, {}}});
    queue.push_back({ReplyEvent::ItemFinished{item.position, std::move(content)}});
  };

  if (auto* text = std::get_if<ReplyItem::TextItem>(&item.kind)) {
    // An empty text is dropped unless a native record gives it something to carry. A cut-off one
    // has just lost its record, so it is dropped whenever its text is empty.
    if (text->text.empty() && !item.native) return std::nullopt;
    // The check has to come before take(), which moves the text out of the item.
    auto citations =
        driver::check_citation_span(text->text, text->citations, items.provider, index);
    message::Text done{text->text.take(), std::move(citations), {}};
    attach_native(done, std::move(item.native), items.signature_pointers);
    finish(std::move(done), ItemKind::text);
    return std::nullopt;
  }
  if (auto* reasoning = std::get_if<ReplyItem::ReasoningItem>(&item.kind)) {
    if (reasoning->text.empty() && !reasoning->redacted && !item.native) return std::nullopt;
    message::Reasoning done{std::move(reasoning->text), reasoning->redacted, {}};
    attach_native(done, std::move(item.native), items.signature_pointers);
    finish(std::move(done), ItemKind::reasoning);
    return std::nullopt;
  }
  if (auto* image = std::get_if<ReplyItem::ImageItem>(&item.kind)) {
    message::Image done = image->image;
    attach_native(done, std::move(item.native), items.signature_pointers);
    finish(std::move(done), ItemKind::image);
    return std::nullopt;
  }
  if (auto* op = std::get_if<ReplyItem::OpaqueItem>(&item.kind)) {
    message::Opaque done{item.native ? std::move(item.native->item) : json::Value(),
                         op->replay && !incomplete};
    finish(std::move(done), ItemKind::opaque);
    return std::nullopt;
  }

  auto& call = std::get<ReplyItem::CallItem>(item.kind);
  // queue_call_events announces only named calls, so a start event is not left behind here without
  // its end.
  if (call.name.empty()) {
    warn("the provider closed a tool call without a name; nothing can answer it",
         {{"index", std::to_string(index)}});
    return std::nullopt;
  }
  message::ToolCall done;
  done.function = driver::tool_function(call.name, call.input);
  auto [id, native] = fresh_call_id(items, call.id, std::move(item.native));
  done.id = id;
  // Nothing was sent while the call was open, for instance because its input was empty or "null".
  // The final arguments go out as one delta, so that a reader of deltas gets the input as well.
  if (call.input.reported == 0) {
    queue.push_back({ReplyEvent::ToolInputDelta{item.position, done.function.arguments.dump()}});
  }
  attach_native(done, std::move(native), items.signature_pointers);
  // No start is queued here, unlike in finish: the name is not empty, so queue_call_events above
  // has already announced the call.
  queue.push_back({ReplyEvent::ItemFinished{item.position, std::move(done)}});
  return id;
}

// Adds one fragment to the call at a position, opening the call if needed, all under one lock so
// that items and queue change together. An empty result means success.
std::optional<CompletionError> take_call_fragment(SharedReply& shared, std::uint64_t position,
                                                  CallFragment fragment) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  auto& queue = shared.state.queue;
  if (fragment.id && *fragment.id == "null") fragment.id.reset();

  auto open = items.open.find(position);
  if (open != items.open.end() && fragment.id) {
    if (auto* call = std::get_if<ReplyItem::CallItem>(&open->second.kind);
        call && call->id && *call->id != *fragment.id) {
      const bool complete = complete_object(call->input);
      // A different id alone does not prove a new call. With {"x":1} collected, or with a name in
      // the fragment, the old call is closed and a new one begins. With only {"x": collected and
      // no name, the fragment continues the same call, which takes over the new id.
      if (fragment.name || complete) {
        std::uint32_t fresh = 0;
        // One past the highest position in use: with 0 and 2 closed and 1 open, the result is 3.
        for (const auto& [_, pos] : items.closed)
          fresh = std::max(fresh, pos + 1);
        for (const auto& [_, it] : items.open)
          fresh = std::max(fresh, it.position + 1);
        // The replaced call moves to a fresh position; the new call takes this one.
        open->second.position = fresh;
        auto closed = close_tool_call(items, queue, position, !complete);
        if (!closed) return closed.error();
        // close_tool_call has erased this entry, so the old iterator is no longer valid. Setting
        // it to end() leads into the branch below that opens the new call.
        open = items.open.end();
      }
    }
  }
  items.call_position = position;
  if (open == items.open.end()) {
    ReplyItem item;
    item.position = static_cast<std::uint32_t>(position);
    item.kind = ReplyItem::CallItem{};
    open = items.open.emplace(position, std::move(item)).first;
  }
  auto* call = std::get_if<ReplyItem::CallItem>(&open->second.kind);
  if (!call) {
    return CompletionError::response_error("the reply sent a call fragment for item " +
                                           std::to_string(position) + ", which is not a call");
  }
  if (fragment.id) call->id = std::move(fragment.id);
  // The first non-empty name stays and later ones are ignored, whereas a later id replaces the
  // earlier one.
  if (call->name.empty() && fragment.name) call->name = std::move(*fragment.name);
  if (fragment.arguments) driver::append_tool_input(call->input, *fragment.arguments, call->name);
  queue_call_events(open->second, queue);
  return std::nullopt;
}

}  // namespace gantry_core::completion
