// Wire tool names and the ids under which tool calls and their results travel.
//
// Providers take tool names of a narrow alphabet, and every tool call of a request needs an id on
// the wire, also the calls that the system made ids for itself (local ids, which have no text).
// One table per request build gives each call id one wire id: a provider id keeps its own text,
// a local id gets "tool-0", "tool-1", ... in the wire's form, skipping texts already taken, so a
// call and its result always meet again and no two calls share an id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::providers {

// At most `limit` characters of ASCII letters, digits, "-" and "_"; every other character
// (decoded from UTF-8) becomes one "_".
std::string sanitize_tool_name(std::string_view name, std::size_t limit);

struct CallIdHash {
  std::size_t operator()(const completion::message::CallId& id) const;
};

class WireCallIds {
 public:
  // The wire id of a call id, absent when the request does not hold it.
  std::optional<std::string_view> wire_id(const completion::message::CallId& id) const;

 private:
  friend WireCallIds assign_wire_call_ids(
      std::span<const completion::message::Message* const>,
      const std::function<std::string(std::string)>&,
      const std::function<std::optional<std::string>(const json::Value&)>&);
  friend bool extend_wire_call_ids(
      WireCallIds&, std::span<const completion::message::Message* const>,
      const std::function<std::string(std::string)>&,
      const std::function<std::optional<std::string>(const json::Value&)>&);
  std::unordered_map<completion::message::CallId, std::string, CallIdHash> ids_;
  std::unordered_set<std::string> taken_;
  std::unordered_set<std::string> generated_;  // the texts given to local ids
  std::uint64_t counter_ = 0;                  // the number the next generated text tries
};

// `make_wire_id` turns a generated id into the wire's form; `native_call_id` reads the call id
// kept in an assistant Opaque item (a wire without such items answers none).
WireCallIds assign_wire_call_ids(
    std::span<const completion::message::Message* const> messages,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id);
WireCallIds assign_wire_call_ids(
    const std::vector<completion::message::Message>& messages,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id);

// Goes on from a table assigned over a front of a list, with the messages that follow it: the
// table is then the one assigned over the whole list at once. When one of those messages holds an
// id the table gave a local id of the front (which would have moved that one on), nothing is
// added and the answer is false: the whole list is to be assigned again.
bool extend_wire_call_ids(
    WireCallIds& table, std::span<const completion::message::Message* const> added,
    const std::function<std::string(std::string)>& make_wire_id,
    const std::function<std::optional<std::string>(const json::Value&)>& native_call_id);

// The id a call travels under: its entry in the table, else its own text or UUID text.
std::string wire_call_id(const WireCallIds& ids, const completion::message::CallId& id);

}  // namespace gantry_core::providers
