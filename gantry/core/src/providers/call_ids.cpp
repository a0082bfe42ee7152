/*
 * Gives each tool call in a conversation the id text it carries on the wire. Provider ids pass
 * through unchanged, while local ids get generated texts that must not collide with any id already
 * in use. The assign functions build a fresh table by way of extend_wire_call_ids, which can also
 * grow an existing table as messages are added. wire_call_id then reads the table when a request
 * is written. Tool names are reduced here to a plain ASCII alphabet as well.
 */
#include "gantry/core/providers/call_ids.h"

#include <functional>

namespace gantry_core::providers {

namespace message = completion::message;

// The limit counts output bytes, which equal characters because the output is pure ASCII: "get
// weather" with limit 4 gives "get_". Distinct names can end up equal, as "a.b" and "a b" both
// give "a_b".
std::string sanitize_tool_name(std::string_view name, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < name.size() && out.size() < limit; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
      out.push_back(kept ? static_cast<char>(byte) : '_');
      continue;
    }
    // One character: the lead byte and its continuation bytes.
    out.push_back('_');
    // Skipping the continuation bytes makes "é" one underscore instead of two.
    while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80)
      ++i;
  }
  return out;
}

std::size_t CallIdHash::operator()(const message::CallId& id) const {
  if (const auto* provider = std::get_if<message::CallId::Provider>(&id.value)) {
    return std::hash<std::string>{}(provider->id);
  }
  const auto& bytes = std::get<message::CallId::Local>(id.value).id.bytes;
  std::size_t h = 1469598103934665603ull;
  for (auto b : bytes)
    h = (h ^ b) * 1099511628211ull;
  return h ^ 0x9e3779b97f4a7c15ull;
}

// The view points into the table's own string, so it must not outlive the table.
std::optional<std::string_view> WireCallIds::wire_id(const message::CallId& id) const {
  auto found = ids_.find(id);
  if (found == ids_.end()) return std::nullopt;
  return std::string_view(found->second);
}

WireCallIds assign_wire_call_ids(
    const std::vector<message::Message>& messages,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id) {
  std::vector<const message::Message*> held;
  held.reserve(messages.size());
  for (const auto& m : messages)
    held.push_back(&m);
  return assign_wire_call_ids(held, make_wire_id, native_call_id);
}

WireCallIds assign_wire_call_ids(
    std::span<const message::Message* const> messages,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id) {
  // An empty table has no generated texts to clash with, so extending it cannot return false and
  // the result is dropped.
  WireCallIds table;
  (void)extend_wire_call_ids(table, messages, make_wire_id, native_call_id);
  return table;
}

bool extend_wire_call_ids(
    WireCallIds& table, std::span<const message::Message* const> added,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id) {
  // The texts the added messages take, and their call ids in order; a text the front's local ids
  // were given, taken by an added message, would have moved those ids on.
  std::vector<std::string> taken;
  // Ids are gathered before any is assigned, so a provider id late in the messages still keeps its
  // text from an earlier local id.
  std::vector<const message::CallId*> collected;
  for (const auto* held : added) {
    const message::Message& m = *held;
    if (const auto* user = std::get_if<message::Message::User>(&m.value)) {
      for (const auto& part : user->content) {
        if (const auto* result = std::get_if<message::ToolResult>(&part)) {
          collected.push_back(&result->call);
        }
      }
    } else if (const auto* assistant = std::get_if<message::AssistantMessage>(&m.value)) {
      for (const auto& part : assistant->content) {
        if (const auto* call = std::get_if<message::ToolCall>(&part)) {
          collected.push_back(&call->id);
        } else if (const auto* opaque = std::get_if<message::Opaque>(&part)) {
          if (auto id = native_call_id(opaque->item)) taken.push_back(std::move(*id));
        }
      }
    }
  }
  for (const auto* id : collected) {
    if (const auto* provider = std::get_if<message::CallId::Provider>(&id->value)) {
      taken.push_back(provider->id);
    }
  }
  for (const auto& text : taken) {
    // This check runs before the table is touched, so false leaves it unchanged. If a local id
    // already holds "tool-0" and an added message brings that text, a full assignment would have
    // picked another one.
    if (table.generated_.contains(text)) return false;
  }
  for (auto& text : taken)
    table.taken_.insert(std::move(text));
  for (const auto* id : collected) {
    // A tool result repeats the id of its call, and both must keep the same text.
    if (table.ids_.contains(*id)) continue;
    if (const auto* provider = std::get_if<message::CallId::Provider>(&id->value)) {
      table.ids_.emplace(*id, provider->id);
      continue;
    }
    std::string text;
    // With an identity make_wire_id and "tool-0" taken, the first local id gets "tool-1" and the
    // counter ends at 2. make_wire_id must vary with the counter, or the loop would not end.
    do {
      text = make_wire_id("tool-" + std::to_string(table.counter_));
      ++table.counter_;
    } while (table.taken_.contains(text));
    table.taken_.insert(text);
    table.generated_.insert(text);
    table.ids_.emplace(*id, std::move(text));
  }
  return true;
}

std::string wire_call_id(const WireCallIds& ids, const message::CallId& id) {
  // An id absent from the table falls back to its provider text or the local id's own text.
  if (auto found = ids.wire_id(id)) return std::string(*found);
  if (const auto* provider = std::get_if<message::CallId::Provider>(&id.value)) return provider->id;
  return std::get<message::CallId::Local>(id.value).id.text();
}

}  // namespace gantry_core::providers
