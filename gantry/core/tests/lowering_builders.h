// Message builders and readers for the lowering tests, and a lowering with a cache of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/driver/history/lowering.h"
#include "lowering_support.h"

namespace gantry_core::completion::history::testing {

namespace msg = message;

// The two empty braces leave the remaining fields of the part at their defaults, so two texts
// built from the same string have equal contents.
inline msg::Text text(std::string t) {
  return msg::Text{std::move(t), {}, {}};
}

// The arguments are fixed at {"a":1}, so calls differ only by id and name. A result() built with
// the same id answers the call.
inline msg::ToolCall call(std::string id, std::string name = "f") {
  return msg::ToolCall{msg::CallId::provider(std::move(id)),
                       msg::ToolFunction{std::move(name), json::Value::parse(R"({"a":1})"), {}},
                       {}};
}

// The tool name is fixed to "f", the default name of call(); a call given another name still gets
// a result that says "f".
inline msg::ToolResult result(std::string id, std::string out = "ok") {
  return msg::ToolResult{msg::CallId::provider(std::move(id)), "f", {text(std::move(out))}, false};
}

// Reads the fields as they stand now: changing wire.model afterwards makes the reply's origin
// differ from the wire.
inline msg::Origin origin_of(const TableWire& wire) {
  return msg::Origin{wire.name, wire.provider, wire.model, {}, {}, {}};
}
// Differs from a default TableWire in name, provider and model alike, so a reply carrying it is
// foreign to that wire.
inline const msg::Origin elsewhere{"other.wire", "other", "x", {}, {}, {}};

// An empty list is accepted here, and user({}) is how the tests build a message without content.
inline SharedMessage user(std::vector<msg::UserContent> parts) {
  return std::make_shared<const msg::Message>(msg::Message::user(std::move(parts)));
}
// The origin has no default, so each caller has to decide whose reply it is.
inline SharedMessage reply(std::vector<msg::AssistantContent> parts,
                           std::optional<msg::Origin> origin,
                           std::optional<msg::StopReason> stop = std::nullopt) {
  return std::make_shared<const msg::Message>(msg::Message::assistant(
      msg::AssistantMessage{std::move(parts), std::move(origin), std::move(stop)}));
}
inline SharedMessage system(std::string t) {
  return std::make_shared<const msg::Message>(msg::Message::system(std::move(t)));
}

// Turns reasoning on as well as tools.
inline LoweringOptions with_tools() {
  LoweringOptions options;
  options.tools_allowed = true;
  options.reasoning_allowed = true;
  return options;
}

// The cache lives for this one call, so nothing is reused between two calls. Tests of reuse call
// lower_history with a cache they keep.
inline std::vector<SharedMessage> lower(std::vector<SharedMessage> history, const TableWire& wire,
                                        const LoweringOptions& options = with_tools()) {
  LoweringCache cache;
  return lower_history(std::move(history), wire, options, cache);
}

// The reference points into the message, so m must stay alive while it is used. Another kind of
// message makes std::get throw.
inline const std::vector<msg::AssistantContent>& reply_parts(const SharedMessage& m) {
  return std::get<msg::AssistantMessage>(m->value).content;
}
inline const std::vector<msg::UserContent>& user_parts(const SharedMessage& m) {
  return std::get<msg::Message::User>(m->value).content;
}
// Tries user, then system, and takes whatever is left for a reply. An empty part list throws from
// at(0), and a first part that is not text throws from std::get: reply({call("c1")}, elsewhere)
// has no first text.
inline std::string first_text(const SharedMessage& m) {
  if (const auto* u = std::get_if<msg::Message::User>(&m->value)) {
    return std::get<msg::Text>(u->content.at(0)).text;
  }
  if (const auto* s = std::get_if<msg::Message::System>(&m->value)) return s->content;
  return std::get<msg::Text>(reply_parts(m).at(0)).text;
}

}  // namespace gantry_core::completion::history::testing
