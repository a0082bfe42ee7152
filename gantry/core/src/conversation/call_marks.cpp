// The JSON form of call marks and their reading from a conversation's asides.
#include "gantry/core/conversation/call_marks.h"

#include <functional>
#include <string_view>

#include "gantry/core/completion/message_json.h"

namespace gantry_core::conversation {

namespace msg = completion::message;
namespace errors = json::errors;

namespace {

constexpr std::string_view state_names[] = {"started", "settled"};

json::Result<std::size_t> read_state(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < std::size(state_names); ++i) {
    if (text == state_names[i]) return i;
  }
  return std::unexpected(errors::unknown_variant(text, state_names));
}

json::Result<CallMark> build(std::size_t state, const json::Value* call,
                             const json::Value* result) {
  if (!call) return std::unexpected(errors::missing_field("call"));
  auto id = msg::read_call_id(*call);
  if (!id) return std::unexpected(id.error());
  if (state == 0) return CallMark{CallMark::Started{std::move(*id)}};
  if (!result) return std::unexpected(errors::missing_field("result"));
  auto disposition = msg::read_tool_disposition(*result);
  if (!disposition) return std::unexpected(disposition.error());
  return CallMark{CallMark::Settled{std::move(*id), std::move(*disposition)}};
}

json::Result<CallMark> read_object(const json::Value& value) {
  std::optional<std::size_t> state;
  const json::Value* call = nullptr;
  const json::Value* result = nullptr;
  for (const auto& [key, item] : value.items()) {
    if (key == "state") {
      if (state) return std::unexpected(errors::duplicate_field("state"));
      auto read = read_state(item);
      if (!read) return std::unexpected(read.error());
      state = *read;
    } else if (key == "call" || key == "result") {
      const json::Value*& slot = key == "call" ? call : result;
      if (slot) return std::unexpected(errors::duplicate_field(key));
      slot = &item;
    }
  }
  if (!state) return std::unexpected(errors::missing_field("state"));
  // A started mark has no result member; one given is skipped like any other member.
  return build(*state, call, *state == 0 ? nullptr : result);
}

json::Result<CallMark> read_array(const json::Value& value) {
  if (value.empty()) return std::unexpected(errors::missing_field("state"));
  auto state = read_state(value[0]);
  if (!state) return std::unexpected(state.error());
  const std::size_t fields = value.size() - 1;
  if (*state == 0) {
    if (fields < 1) {
      return std::unexpected(
          errors::invalid_length(0, "struct variant CallMark::Started with 1 element"));
    }
    if (fields > 1)
      return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
    return build(0, &value[1], nullptr);
  }
  if (fields < 2) {
    return std::unexpected(
        errors::invalid_length(fields, "struct variant CallMark::Settled with 2 elements"));
  }
  if (fields > 2)
    return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
  return build(1, &value[1], &value[2]);
}

// The call member of a mark's value, found without reading the rest: where the value reads as a
// whole mark, its call is read from this member.
// Every mark of a reply's calls is passed over this way while one call's mark is looked for, so
// the members are read straight from the object's table.
const json::Value* call_member(const json::Value& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.get_ref<const json::Value::object_t&>()) {
      if (key == "call") return &member;
    }
    return nullptr;
  }
  if (value.is_array() && value.size() >= 2) return &value[1];
  return nullptr;
}

// The text of the provider id a call member holds, when it has the one shape such an id reads
// from: a one-member map whose value is that id's text.
const std::string* provider_text(const json::Value& member) {
  if (!member.is_object()) return nullptr;
  const auto& members = member.get_ref<const json::Value::object_t&>();
  if (members.size() != 1) return nullptr;
  const json::Value& id = members.front().second;
  return id.is_string() ? &id.get_ref<const std::string&>() : nullptr;
}

// False when the member cannot read as the call, found without reading it: a provider's id only
// reads from the shape `provider_text` looks for. A local id is read to be compared.
bool may_be_call(const json::Value& member, const CallId& call) {
  const auto* provider = std::get_if<CallId::Provider>(&call.value);
  if (!provider) return true;
  const std::string* text = provider_text(member);
  return text && *text == provider->id;
}

}  // namespace

const CallId& CallMark::call() const {
  return std::visit([](const auto& mark) -> const CallId& { return mark.call; }, value);
}

json::Value call_mark_value(const CallMark& mark) {
  json::Value out = json::Value::object();
  // Its members in place at once: each settled call writes one, and the members' table would
  // otherwise grow twice.
  out.get_ref<json::Value::object_t&>().reserve(3);
  out["state"] = std::string(state_names[mark.value.index()]);
  out["call"] = msg::call_id_value(mark.call());
  if (const auto* settled = std::get_if<CallMark::Settled>(&mark.value)) {
    out["result"] = msg::tool_disposition_value(settled->result);
  }
  return out;
}

json::Result<CallMark> read_call_mark(const json::Value& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return std::unexpected(errors::invalid_type(value, "internally tagged enum CallMark"));
}

std::vector<std::pair<std::uint64_t, CallMark>> read_call_marks(
    std::span<const std::pair<std::uint64_t, Aside>> asides) {
  std::vector<std::pair<std::uint64_t, CallMark>> marks;
  for (const auto& [id, aside] : asides) {
    if (aside.kind != call_mark_kind) continue;
    json::Value scratch;
    if (auto mark = read_call_mark(aside.value.read(scratch)))
      marks.emplace_back(id, std::move(*mark));
  }
  return marks;
}

std::optional<CallMark> read_mark_of(const Aside& aside, const CallId& call) {
  if (aside.kind != call_mark_kind) return std::nullopt;
  json::Value scratch;
  const json::Value& value = aside.value.read(scratch);
  const json::Value* member = call_member(value);
  if (!member || !may_be_call(*member, call)) return std::nullopt;
  if (auto quick = msg::read_call_id(*member); !quick || *quick != call) return std::nullopt;
  auto mark = read_call_mark(value);
  if (!mark) return std::nullopt;
  return std::move(*mark);
}

std::vector<std::optional<CallMark::Settled>> first_settled_marks(
    std::span<const std::pair<std::uint64_t, Aside>> asides, std::span<const CallId* const> calls) {
  std::vector<std::optional<CallMark::Settled>> found(calls.size());
  std::vector<std::size_t> keys(calls.size(), 0);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (const auto* provider = std::get_if<CallId::Provider>(&calls[i]->value))
      keys[i] = std::hash<std::string_view>{}(provider->id);
  }
  std::size_t open = calls.size();
  for (const auto& [id, aside] : asides) {
    if (open == 0) break;
    if (aside.kind != call_mark_kind) continue;
    json::Value scratch;
    const json::Value* member = call_member(aside.value.read(scratch));
    if (!member) continue;
    const std::string* text = provider_text(*member);
    const std::size_t key = text ? std::hash<std::string_view>{}(*text) : 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (found[i]) continue;
      const auto* provider = std::get_if<CallId::Provider>(&calls[i]->value);
      if (provider && (!text || keys[i] != key || *text != provider->id)) continue;
      std::optional<CallMark> mark = read_mark_of(aside, *calls[i]);
      if (!mark) continue;
      if (auto* settled = std::get_if<CallMark::Settled>(&mark->value)) {
        found[i] = std::move(*settled);
        --open;
      }
    }
  }
  return found;
}

std::uint64_t put_call_mark(Conversation& conversation, const CallMark& mark, Author author,
                            std::optional<std::uint64_t> after) {
  Aside aside{std::string(call_mark_kind), after, std::move(author), call_mark_value(mark), true};
  // The first mark that reads whole and is of the same call.
  for (const auto& [id, existing] : conversation.asides) {
    if (!read_mark_of(existing, mark.call())) continue;
    const std::uint64_t found = id;
    replace_aside(conversation, found, std::move(aside));
    return found;
  }
  return add_aside(conversation, std::move(aside));
}

bool put_settled_mark(Conversation& conversation, const CallId& call, ToolDisposition result,
                      Author author, std::optional<std::uint64_t> after) {
  const auto aside = [&] {
    return Aside{std::string(call_mark_kind), after, std::move(author),
                 call_mark_value(CallMark{CallMark::Settled{call, std::move(result)}}), true};
  };
  for (const auto& [id, existing] : conversation.asides) {
    const std::optional<CallMark> mark = read_mark_of(existing, call);
    if (!mark) continue;
    if (std::holds_alternative<CallMark::Settled>(mark->value)) return false;
    const std::uint64_t found = id;
    replace_aside(conversation, found, aside());
    return true;
  }
  add_aside(conversation, aside());
  return true;
}

}  // namespace gantry_core::conversation
