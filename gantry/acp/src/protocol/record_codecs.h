// The codecs of the protocol's records, shared by the files that instantiate them.
//
// Each record is described once, as the list of its members (wire name, the C++ member, whether
// the member is required, defaulted or optional, and what the protocol forgives in it); one
// generic reader and one generic writer walk that list. Records whose wire form mixes members of
// a choice into the record's own object (config options, elicitation requests) are read and
// written by hand from the same pieces.
//
// Everything here has internal linkage: each including file compiles the codecs of the records it
// defines `decode` and `encode` for (GANTRY_ACP_RECORD), so the records are split over several
// files that compile side by side.
#pragma once

#include <array>
#include <concepts>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gantry/acp/protocol/records.h"

namespace gantry_acp::protocol {
namespace {

using json::Value;
using Status = json::Result<void>;
namespace jerr = json::errors;

template <class T>
struct Codec;

// ---- scalars ----

template <>
struct Codec<std::string> {
  static Status read(const Value& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(jerr::invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
  }
  static Value write(const std::string& s) { return Value(s); }
};

template <>
struct Codec<bool> {
  static Status read(const Value& v, bool& out) {
    if (!v.is_boolean()) return std::unexpected(jerr::invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
  }
  static Value write(bool b) { return Value(b); }
};

template <std::integral I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else
    return "i64";
}

template <std::integral I>
requires(!std::is_same_v<I, bool>) struct Codec<I> {
  static Status read(const Value& v, I& out) {
    constexpr std::string_view name = integer_name<I>();
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return std::unexpected(jerr::invalid_value(v, name));
      out = static_cast<I>(n);
      return {};
    }
    if (v.is_number_integer()) {
      const auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<I>) {
        return std::unexpected(jerr::invalid_value(v, name));
      } else {
        out = static_cast<I>(n);
        return {};
      }
    }
    return std::unexpected(jerr::invalid_type(v, name));
  }
  static Value write(I n) { return Value(n); }
};

template <>
struct Codec<double> {
  static Status read(const Value& v, double& out) {
    if (!v.is_number()) return std::unexpected(jerr::invalid_type(v, "f64"));
    out = v.get<double>();
    return {};
  }
  static Value write(double d) { return Value(d); }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
  static Status read(const Value& v, Value& out) {
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
};

// `_meta` and declared capabilities: an object, kept as it is.
struct ObjectCodec {
  static Status read(const Value& v, Value& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return std::unexpected(jerr::invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(v.size());
    for (const Value& item : v) {
      T element{};
      if (auto s = Codec<T>::read(item, element); !s) return s;
      out.push_back(std::move(element));
    }
    return {};
  }
  // The same, leaving out the items that do not decode.
  static Status read_surviving(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return std::unexpected(jerr::invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(v.size());
    for (const Value& item : v) {
      T element{};
      if (Codec<T>::read(item, element)) out.push_back(std::move(element));
    }
    return {};
  }
  static Value write(const std::vector<T>& items) {
    Value array = Value::array();
    for (const T& item : items)
      array.push_back(Codec<T>::write(item));
    return array;
  }
};

// ---- enumerations with a fixed list of names ----

template <class E>
struct EnumNames;

#define GANTRY_ACP_ENUM(Type, TypeName, ...)                                      \
  template <>                                                                     \
  struct EnumNames<Type> {                                                        \
    static constexpr std::string_view name = TypeName;                            \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  };

GANTRY_ACP_ENUM(Role, "Role", "assistant", "user")
GANTRY_ACP_ENUM(ToolKind, "ToolKind", "read", "edit", "delete", "move", "search", "execute",
                "think", "fetch", "switch_mode", "other")
GANTRY_ACP_ENUM(ToolCallStatus, "ToolCallStatus", "pending", "in_progress", "completed", "failed")
GANTRY_ACP_ENUM(PlanEntryPriority, "PlanEntryPriority", "high", "medium", "low")
GANTRY_ACP_ENUM(PlanEntryStatus, "PlanEntryStatus", "pending", "in_progress", "completed")
GANTRY_ACP_ENUM(StopReason, "StopReason", "end_turn", "max_tokens", "max_turn_requests", "refusal",
                "cancelled")
GANTRY_ACP_ENUM(PermissionOptionKind, "PermissionOptionKind", "allow_once", "allow_always",
                "reject_once", "reject_always")
#undef GANTRY_ACP_ENUM

template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  static Status read(const Value& v, E& out) {
    constexpr auto& names = EnumNames<E>::names;
    if (!v.is_string()) {
      return std::unexpected(
          jerr::invalid_type(v, std::string("enum ") + std::string(EnumNames<E>::name)));
    }
    const auto& text = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) {
        out = static_cast<E>(i);
        return {};
      }
    }
    return std::unexpected(jerr::unknown_variant(text, names));
  }
  static Value write(E e) { return Value(std::string(EnumNames<E>::names[std::size_t(e)])); }
};

// ---- records described by their members ----

enum class Presence : std::uint8_t { required, defaulted, optional };

// How forgiving the reading of a member is, as the protocol's schema marks it:
//   on_error    a value that does not decode gives the member its default (an optional member
//               is left absent), so one bad capability does not refuse the whole message;
//   on_null     an explicit null gives an empty value, even to a required member;
//   skip_items  the items of a list that do not decode are left out; the rest are kept.
// A required member stays required: only a member that is there is forgiven.
enum Leniency : std::uint8_t { strict = 0, on_error = 1, on_null = 2, skip_items = 4 };
inline constexpr std::uint8_t lenient_list = on_error | skip_items;

template <class Owner, class Member, class C>
struct Field {
  using codec = C;
  std::string_view name;
  Member Owner::*member;
  Presence presence;
  std::uint8_t leniency = strict;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct unwrap_optional {
  using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
  using type = T;
};

// A member read with the codec of its type; an std::optional member is optional.
template <class Owner, class Member>
constexpr auto req(std::string_view name, Member Owner::*member, std::uint8_t leniency = strict) {
  using C = Codec<typename unwrap_optional<Member>::type>;
  return Field<Owner, Member, C>{
      name, member, is_optional<Member>::value ? Presence::optional : Presence::required, leniency};
}
template <class Owner, class Member>
constexpr auto opt(std::string_view name, Member Owner::*member, std::uint8_t leniency = strict) {
  static_assert(is_optional<Member>::value);
  return req(name, member, leniency);
}
// A member that takes its default when absent, and is always written.
template <class Owner, class Member>
constexpr auto dflt(std::string_view name, Member Owner::*member, std::uint8_t leniency = strict) {
  return Field<Owner, Member, Codec<Member>>{name, member, Presence::defaulted, leniency};
}
// An object member kept as sent (`_meta`, declared capabilities).
template <class Owner>
constexpr auto object(std::string_view name, std::optional<Value> Owner::*member,
                      std::uint8_t leniency = strict) {
  return Field<Owner, std::optional<Value>, ObjectCodec>{name, member, Presence::optional,
                                                         leniency};
}
// `_meta` is forgiven everywhere: a bad one reads as none.
template <class Owner>
constexpr auto meta(Meta Owner::*member) {
  return object("_meta", member, on_error);
}

template <class T>
struct Shape;  // static constexpr name; static constexpr fields (a tuple of Field)

template <class C, class T>
Status read_member_value(const Value& v, T& out, std::uint8_t leniency) {
  if constexpr (requires { C::read_surviving(v, out); }) {
    if (leniency & skip_items) return C::read_surviving(v, out);
  }
  return C::read(v, out);
}

template <class Owner, class Member, class C, class T>
Status read_field(const Field<Owner, Member, C>& field, const Value& v, T& out) {
  Member& slot = out.*(field.member);
  if (v.is_null()) {
    if constexpr (is_optional<Member>::value) {
      slot.reset();
      return {};
    } else if (field.leniency & on_null) {
      slot = Member{};
      return {};
    }
  }
  typename unwrap_optional<Member>::type value{};
  if (auto s = read_member_value<C>(v, value, field.leniency); !s) {
    if (!(field.leniency & on_error)) return s;
    slot = Owner{}.*(field.member);  // the record's own default: absent for an optional member
    return {};
  }
  slot = std::move(value);
  return {};
}

// Reads the members `fields` name from the object `v` into `out`, in the order the object holds
// them; members that none of them names are left alone. Required members that are missing are
// reported afterwards, in the order of the fields.
template <class T, class Fields>
Status read_fields(const Value& v, T& out, const Fields& fields) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  std::array<bool, n> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(fields).name == key
                  ? (seen[I] = true, status = read_field(std::get<I>(fields), it.value(), out),
                     true)
                  : false) ||
             ...);
    }
    (std::make_index_sequence<n>{});
    if (!status) return status;
  }
  Status missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((!seen[I] && std::get<I>(fields).presence == Presence::required
                ? (missing = std::unexpected(jerr::missing_field(std::get<I>(fields).name)), true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<n>{});
  return missing;
}

template <class T, class Fields>
void write_fields(Value& obj, const T& record, const Fields& fields) {
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& slot = record.*(field.member);
              using C = typename std::remove_cvref_t<decltype(field)>::codec;
              if constexpr (is_optional<std::remove_cvref_t<decltype(slot)>>::value) {
                if (slot) obj[std::string(field.name)] = C::write(*slot);
              } else {
                obj[std::string(field.name)] = C::write(slot);
              }
            }(),
            ...);
      },
      fields);
}

template <class T>
requires requires {
  Shape<T>::fields;
}
struct Codec<T> {
  static Status read(const Value& v, T& out) {
    if (!v.is_object()) {
      return std::unexpected(
          jerr::invalid_type(v, std::string("struct ") + std::string(Shape<T>::name)));
    }
    return read_fields(v, out, Shape<T>::fields);
  }
  static Value write(const T& record) {
    Value obj = Value::object();
    write_fields(obj, record, Shape<T>::fields);
    return obj;
  }
};

#define SHAPE(Type, ...)                                         \
  template <>                                                    \
  struct Shape<Type> {                                           \
    static constexpr std::string_view name = #Type;              \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  };

// ---- choices tagged by a member ----

template <class V>
struct Tagged;  // static constexpr name, tag, names (one per alternative, in order)

template <class V>
requires requires {
  Tagged<V>::tag;
}
struct Codec<V> {
  static constexpr std::size_t n = std::variant_size_v<V>;

  template <std::size_t I>
  static Status read_as(const Value& v, V& out) {
    std::variant_alternative_t<I, V> alternative{};
    if (auto s = Codec<std::variant_alternative_t<I, V>>::read(v, alternative); !s) return s;
    out = std::move(alternative);
    return {};
  }

  static Status read(const Value& v, V& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(
          v, std::string("internally tagged enum ") + std::string(Tagged<V>::name)));
    }
    const auto tag = v.find(std::string(Tagged<V>::tag));
    if (tag == v.end()) return std::unexpected(jerr::missing_field(Tagged<V>::tag));
    if (!tag->is_string()) return std::unexpected(jerr::invalid_type(*tag, "a string"));
    const auto& text = tag->template get_ref<const std::string&>();
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Status (*)(const Value&, V&), n>{&read_as<I>...};
    }
    (std::make_index_sequence<n>{});
    for (std::size_t i = 0; i < n; ++i) {
      if (Tagged<V>::names[i] == text) return readers[i](v, out);
    }
    return std::unexpected(jerr::unknown_variant(text, Tagged<V>::names));
  }

  static Value write(const V& value) {
    Value obj = Value::object();
    obj[std::string(Tagged<V>::tag)] = std::string(Tagged<V>::names[value.index()]);
    std::visit(
        [&](const auto& alternative) {
          Value body = Codec<std::remove_cvref_t<decltype(alternative)>>::write(alternative);
          for (auto it = body.begin(); it != body.end(); ++it)
            obj[it.key()] = std::move(it.value());
        },
        value);
    return obj;
  }
};

#define TAGGED(Type, Name, Tag, ...)                                              \
  template <>                                                                     \
  struct Tagged<Type> {                                                           \
    static constexpr std::string_view name = Name;                                \
    static constexpr std::string_view tag = Tag;                                  \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  };

// ---- content ----

SHAPE(Annotations, opt("audience", &Annotations::audience, lenient_list),
      opt("lastModified", &Annotations::last_modified, on_error),
      opt("priority", &Annotations::priority, on_error), meta(&Annotations::meta))
SHAPE(TextContent, opt("annotations", &TextContent::annotations, on_error),
      req("text", &TextContent::text), meta(&TextContent::meta))
SHAPE(ImageContent, opt("annotations", &ImageContent::annotations, on_error),
      req("data", &ImageContent::data), req("mimeType", &ImageContent::mime_type),
      opt("uri", &ImageContent::uri, on_error), meta(&ImageContent::meta))
SHAPE(AudioContent, opt("annotations", &AudioContent::annotations, on_error),
      req("data", &AudioContent::data), req("mimeType", &AudioContent::mime_type),
      meta(&AudioContent::meta))
SHAPE(ResourceLink, opt("annotations", &ResourceLink::annotations, on_error),
      opt("description", &ResourceLink::description, on_error),
      opt("mimeType", &ResourceLink::mime_type, on_error), req("name", &ResourceLink::name),
      opt("size", &ResourceLink::size, on_error), opt("title", &ResourceLink::title, on_error),
      req("uri", &ResourceLink::uri), meta(&ResourceLink::meta))
SHAPE(TextResourceContents, opt("mimeType", &TextResourceContents::mime_type, on_error),
      req("text", &TextResourceContents::text), req("uri", &TextResourceContents::uri),
      meta(&TextResourceContents::meta))
SHAPE(BlobResourceContents, req("blob", &BlobResourceContents::blob),
      opt("mimeType", &BlobResourceContents::mime_type, on_error),
      req("uri", &BlobResourceContents::uri), meta(&BlobResourceContents::meta))

template <>
struct Codec<EmbeddedResourceResource> {
  static Status read(const Value& v, EmbeddedResourceResource& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "untagged enum EmbeddedResourceResource"));
    }
    if (v.contains("text") || !v.contains("blob")) {
      TextResourceContents text;
      if (auto s = Codec<TextResourceContents>::read(v, text); !s) return s;
      out = std::move(text);
      return {};
    }
    BlobResourceContents blob;
    if (auto s = Codec<BlobResourceContents>::read(v, blob); !s) return s;
    out = std::move(blob);
    return {};
  }
  static Value write(const EmbeddedResourceResource& r) {
    return std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, r);
  }
};

SHAPE(EmbeddedResource, opt("annotations", &EmbeddedResource::annotations, on_error),
      req("resource", &EmbeddedResource::resource), meta(&EmbeddedResource::meta))
TAGGED(ContentBlock, "ContentBlock", "type", "text", "image", "audio", "resource_link", "resource")

// ---- tool calls ----

SHAPE(Content, req("content", &Content::content), meta(&Content::meta))
SHAPE(Diff, req("path", &Diff::path), opt("oldText", &Diff::old_text, on_error),
      req("newText", &Diff::new_text), meta(&Diff::meta))
SHAPE(Terminal, req("terminalId", &Terminal::terminal_id), meta(&Terminal::meta))
SHAPE(SessionReference, req("sessionId", &SessionReference::session_id),
      meta(&SessionReference::meta))
TAGGED(ToolCallContent, "ToolCallContent", "type", "content", "diff", "terminal", "session")
SHAPE(ToolCallLocation, req("path", &ToolCallLocation::path),
      opt("line", &ToolCallLocation::line, on_error), meta(&ToolCallLocation::meta))
SHAPE(ToolCall, req("toolCallId", &ToolCall::tool_call_id), req("title", &ToolCall::title),
      opt("name", &ToolCall::name, on_error), opt("kind", &ToolCall::kind, on_error),
      opt("status", &ToolCall::status, on_error), opt("content", &ToolCall::content, lenient_list),
      opt("locations", &ToolCall::locations, lenient_list),
      opt("rawInput", &ToolCall::raw_input, on_error),
      opt("rawOutput", &ToolCall::raw_output, on_error), meta(&ToolCall::meta))
SHAPE(ToolCallUpdate, req("toolCallId", &ToolCallUpdate::tool_call_id),
      opt("kind", &ToolCallUpdate::kind, on_error),
      opt("status", &ToolCallUpdate::status, on_error),
      opt("title", &ToolCallUpdate::title, on_error), opt("name", &ToolCallUpdate::name, on_error),
      opt("content", &ToolCallUpdate::content, lenient_list),
      opt("locations", &ToolCallUpdate::locations, lenient_list),
      opt("rawInput", &ToolCallUpdate::raw_input, on_error),
      opt("rawOutput", &ToolCallUpdate::raw_output, on_error), meta(&ToolCallUpdate::meta))

// ---- configuration ----

SHAPE(SessionConfigSelectOption, req("value", &SessionConfigSelectOption::value),
      req("name", &SessionConfigSelectOption::name),
      opt("description", &SessionConfigSelectOption::description, on_error),
      meta(&SessionConfigSelectOption::meta))
SHAPE(SessionConfigSelectGroup, req("group", &SessionConfigSelectGroup::group),
      req("name", &SessionConfigSelectGroup::name),
      req("options", &SessionConfigSelectGroup::options, lenient_list),
      meta(&SessionConfigSelectGroup::meta))

// A list of groups when its first item names a group, else a list of choices.
template <>
struct Codec<SessionConfigSelectOptions> {
  static Status read(const Value& v, SessionConfigSelectOptions& out) {
    if (!v.is_array()) return std::unexpected(jerr::invalid_type(v, "a sequence"));
    if (!v.empty() && v.front().is_object() && v.front().contains("group")) {
      std::vector<SessionConfigSelectGroup> groups;
      if (auto s = Codec<std::vector<SessionConfigSelectGroup>>::read(v, groups); !s) return s;
      out = std::move(groups);
      return {};
    }
    std::vector<SessionConfigSelectOption> options;
    if (auto s = Codec<std::vector<SessionConfigSelectOption>>::read(v, options); !s) return s;
    out = std::move(options);
    return {};
  }
  static Value write(const SessionConfigSelectOptions& options) {
    return std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, options);
  }
};

SHAPE(SessionConfigSelect, req("currentValue", &SessionConfigSelect::current_value),
      req("options", &SessionConfigSelect::options))
SHAPE(SessionConfigBoolean, req("currentValue", &SessionConfigBoolean::current_value))

using SessionConfigKind = std::variant<SessionConfigSelect, SessionConfigBoolean>;
TAGGED(SessionConfigKind, "SessionConfigKind", "type", "select", "boolean")

struct SessionConfigOptionCommon {
  static constexpr auto fields =
      std::make_tuple(req("id", &SessionConfigOption::id), req("name", &SessionConfigOption::name),
                      opt("description", &SessionConfigOption::description, on_error),
                      opt("category", &SessionConfigOption::category, on_error));
};

template <>
struct Codec<SessionConfigOption> {
  static Status read(const Value& v, SessionConfigOption& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct SessionConfigOption"));
    }
    if (auto s = read_fields(v, out, SessionConfigOptionCommon::fields); !s) return s;
    if (auto s = read_fields(v, out, std::make_tuple(meta(&SessionConfigOption::meta))); !s)
      return s;
    return Codec<SessionConfigKind>::read(v, out.kind);
  }
  static Value write(const SessionConfigOption& option) {
    Value obj = Value::object();
    write_fields(obj, option, SessionConfigOptionCommon::fields);
    Value kind = Codec<SessionConfigKind>::write(option.kind);
    for (auto it = kind.begin(); it != kind.end(); ++it)
      obj[it.key()] = std::move(it.value());
    write_fields(obj, option, std::make_tuple(meta(&SessionConfigOption::meta)));
    return obj;
  }
};

SHAPE(SessionMode, req("id", &SessionMode::id), req("name", &SessionMode::name),
      opt("description", &SessionMode::description, on_error), meta(&SessionMode::meta))
SHAPE(SessionModeState, req("currentModeId", &SessionModeState::current_mode_id),
      req("availableModes", &SessionModeState::available_modes, lenient_list),
      meta(&SessionModeState::meta))

// ---- session updates ----

SHAPE(ContentChunk, req("content", &ContentChunk::content),
      opt("messageId", &ContentChunk::message_id, on_error), meta(&ContentChunk::meta))
template <class Chunk>
struct ChunkShape {
  static constexpr std::string_view name = "ContentChunk";
  static constexpr auto fields = Shape<ContentChunk>::fields;
};
template <>
struct Shape<UserMessageChunk> : ChunkShape<UserMessageChunk> {};
template <>
struct Shape<AgentMessageChunk> : ChunkShape<AgentMessageChunk> {};
template <>
struct Shape<AgentThoughtChunk> : ChunkShape<AgentThoughtChunk> {};

SHAPE(PlanEntry, req("content", &PlanEntry::content), req("priority", &PlanEntry::priority),
      req("status", &PlanEntry::status), meta(&PlanEntry::meta))
SHAPE(Plan, req("entries", &Plan::entries, lenient_list), meta(&Plan::meta))
SHAPE(UnstructuredCommandInput, req("hint", &UnstructuredCommandInput::hint),
      meta(&UnstructuredCommandInput::meta))
SHAPE(AvailableCommand, req("name", &AvailableCommand::name),
      req("description", &AvailableCommand::description),
      opt("input", &AvailableCommand::input, on_error), meta(&AvailableCommand::meta))
SHAPE(AvailableCommandsUpdate,
      req("availableCommands", &AvailableCommandsUpdate::available_commands, lenient_list),
      meta(&AvailableCommandsUpdate::meta))
SHAPE(CurrentModeUpdate, req("currentModeId", &CurrentModeUpdate::current_mode_id),
      meta(&CurrentModeUpdate::meta))
SHAPE(ConfigOptionUpdate, req("configOptions", &ConfigOptionUpdate::config_options, lenient_list),
      meta(&ConfigOptionUpdate::meta))
SHAPE(SessionInfoUpdate, opt("title", &SessionInfoUpdate::title, on_error),
      opt("updatedAt", &SessionInfoUpdate::updated_at, on_error), meta(&SessionInfoUpdate::meta))
SHAPE(Cost, req("amount", &Cost::amount), req("currency", &Cost::currency), meta(&Cost::meta))
SHAPE(UsageUpdate, req("used", &UsageUpdate::used), req("size", &UsageUpdate::size),
      opt("cost", &UsageUpdate::cost, on_error), meta(&UsageUpdate::meta))
SHAPE(Notice, req("severity", &Notice::severity), req("title", &Notice::title),
      opt("description", &Notice::description, on_error), meta(&Notice::meta))
SHAPE(CompactionUpdate, req("compactionId", &CompactionUpdate::compaction_id),
      req("status", &CompactionUpdate::status),
      opt("summary", &CompactionUpdate::summary, lenient_list),
      opt("error", &CompactionUpdate::error, on_error), meta(&CompactionUpdate::meta))
SHAPE(CompactionSummaryChunk, req("compactionId", &CompactionSummaryChunk::compaction_id),
      req("content", &CompactionSummaryChunk::content), meta(&CompactionSummaryChunk::meta))
TAGGED(SessionUpdate, "SessionUpdate", "sessionUpdate", "user_message_chunk", "agent_message_chunk",
       "agent_thought_chunk", "tool_call", "tool_call_update", "plan", "available_commands_update",
       "current_mode_update", "config_option_update", "session_info_update", "usage_update",
       "notice", "compaction_update", "compaction_summary_chunk")
SHAPE(SessionNotification, req("sessionId", &SessionNotification::session_id),
      req("update", &SessionNotification::update), meta(&SessionNotification::meta))

// ---- initialize ----

SHAPE(Implementation, req("name", &Implementation::name),
      opt("title", &Implementation::title, on_error), req("version", &Implementation::version),
      meta(&Implementation::meta))
SHAPE(FileSystemCapabilities,
      dflt("readTextFile", &FileSystemCapabilities::read_text_file, on_error),
      dflt("writeTextFile", &FileSystemCapabilities::write_text_file, on_error),
      meta(&FileSystemCapabilities::meta))
SHAPE(BooleanConfigOptionCapabilities, meta(&BooleanConfigOptionCapabilities::meta))
SHAPE(SessionConfigOptionsCapabilities,
      opt("boolean", &SessionConfigOptionsCapabilities::boolean, on_error),
      meta(&SessionConfigOptionsCapabilities::meta))
SHAPE(ClientSessionCapabilities,
      object("compaction", &ClientSessionCapabilities::compaction, on_error),
      opt("configOptions", &ClientSessionCapabilities::config_options, on_error),
      object("notices", &ClientSessionCapabilities::notices, on_error),
      meta(&ClientSessionCapabilities::meta))
SHAPE(AuthCapabilities, dflt("terminal", &AuthCapabilities::terminal, on_error),
      meta(&AuthCapabilities::meta))
SHAPE(ElicitationCapabilities, object("form", &ElicitationCapabilities::form, on_error),
      object("url", &ElicitationCapabilities::url, on_error), meta(&ElicitationCapabilities::meta))
SHAPE(ClientCapabilities, dflt("fs", &ClientCapabilities::fs, on_error),
      dflt("terminal", &ClientCapabilities::terminal, on_error),
      opt("session", &ClientCapabilities::session, on_error),
      object("subagents", &ClientCapabilities::subagents, on_error),
      object("plan", &ClientCapabilities::plan, on_error),
      dflt("auth", &ClientCapabilities::auth, on_error),
      opt("elicitation", &ClientCapabilities::elicitation, on_error),
      meta(&ClientCapabilities::meta))
SHAPE(InitializeRequest, req("protocolVersion", &InitializeRequest::protocol_version),
      dflt("clientCapabilities", &InitializeRequest::client_capabilities, on_error),
      opt("clientInfo", &InitializeRequest::client_info, on_error), meta(&InitializeRequest::meta))
SHAPE(PromptCapabilities, dflt("image", &PromptCapabilities::image, on_error),
      dflt("audio", &PromptCapabilities::audio, on_error),
      dflt("embeddedContext", &PromptCapabilities::embedded_context, on_error),
      meta(&PromptCapabilities::meta))
SHAPE(McpCapabilities, dflt("http", &McpCapabilities::http, on_error),
      dflt("sse", &McpCapabilities::sse, on_error), meta(&McpCapabilities::meta))
SHAPE(SessionCapabilities, object("list", &SessionCapabilities::list, on_error),
      object("delete", &SessionCapabilities::delete_, on_error),
      object("additionalDirectories", &SessionCapabilities::additional_directories, on_error),
      object("systemPrompt", &SessionCapabilities::system_prompt, on_error),
      object("resume", &SessionCapabilities::resume, on_error),
      object("close", &SessionCapabilities::close, on_error), meta(&SessionCapabilities::meta))
SHAPE(AgentAuthCapabilities, object("logout", &AgentAuthCapabilities::logout, on_error),
      meta(&AgentAuthCapabilities::meta))
SHAPE(AgentCapabilities, dflt("loadSession", &AgentCapabilities::load_session, on_error),
      dflt("promptCapabilities", &AgentCapabilities::prompt_capabilities, on_error),
      dflt("mcpCapabilities", &AgentCapabilities::mcp_capabilities, on_error),
      dflt("sessionCapabilities", &AgentCapabilities::session_capabilities, on_error),
      dflt("auth", &AgentCapabilities::auth, on_error), meta(&AgentCapabilities::meta))
SHAPE(InitializeResponse, req("protocolVersion", &InitializeResponse::protocol_version),
      dflt("agentCapabilities", &InitializeResponse::agent_capabilities, on_error),
      dflt("authMethods", &InitializeResponse::auth_methods, lenient_list),
      opt("agentInfo", &InitializeResponse::agent_info, on_error), meta(&InitializeResponse::meta))

// ---- MCP servers ----

SHAPE(EnvVariable, req("name", &EnvVariable::name), req("value", &EnvVariable::value),
      meta(&EnvVariable::meta))
SHAPE(HttpHeader, req("name", &HttpHeader::name), req("value", &HttpHeader::value),
      meta(&HttpHeader::meta))
SHAPE(McpServerHttp, req("name", &McpServerHttp::name), req("url", &McpServerHttp::url),
      req("headers", &McpServerHttp::headers, on_null), meta(&McpServerHttp::meta))
SHAPE(McpServerSse, req("name", &McpServerSse::name), req("url", &McpServerSse::url),
      req("headers", &McpServerSse::headers, on_null), meta(&McpServerSse::meta))
SHAPE(McpServerStdio, req("name", &McpServerStdio::name), req("command", &McpServerStdio::command),
      req("args", &McpServerStdio::args, on_null), req("env", &McpServerStdio::env, on_null),
      meta(&McpServerStdio::meta))

template <>
struct Codec<McpServer> {
  static Status read(const Value& v, McpServer& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "enum McpServer"));
    const auto type = v.find("type");
    if (type != v.end() && *type == "http") return read_as<McpServerHttp>(v, out);
    if (type != v.end() && *type == "sse") return read_as<McpServerSse>(v, out);
    return read_as<McpServerStdio>(v, out);
  }
  template <class S>
  static Status read_as(const Value& v, McpServer& out) {
    S server;
    if (auto s = Codec<S>::read(v, server); !s) return s;
    out = std::move(server);
    return {};
  }
  static Value write(const McpServer& server) {
    if (const auto* stdio = std::get_if<McpServerStdio>(&server))
      return Codec<McpServerStdio>::write(*stdio);
    Value obj = Value::object();
    obj["type"] = std::holds_alternative<McpServerHttp>(server) ? "http" : "sse";
    Value body = std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, server);
    for (auto it = body.begin(); it != body.end(); ++it)
      obj[it.key()] = std::move(it.value());
    return obj;
  }
};

// ---- session methods ----

SHAPE(NewSessionRequest, req("cwd", &NewSessionRequest::cwd),
      opt("additionalDirectories", &NewSessionRequest::additional_directories, on_null),
      req("mcpServers", &NewSessionRequest::mcp_servers, on_null),
      opt("systemPrompt", &NewSessionRequest::system_prompt), meta(&NewSessionRequest::meta))
SHAPE(NewSessionResponse, req("sessionId", &NewSessionResponse::session_id),
      opt("modes", &NewSessionResponse::modes, on_error),
      opt("configOptions", &NewSessionResponse::config_options, lenient_list),
      meta(&NewSessionResponse::meta))
SHAPE(LoadSessionRequest, req("mcpServers", &LoadSessionRequest::mcp_servers, on_null),
      req("cwd", &LoadSessionRequest::cwd),
      opt("additionalDirectories", &LoadSessionRequest::additional_directories, on_null),
      req("sessionId", &LoadSessionRequest::session_id),
      opt("systemPrompt", &LoadSessionRequest::system_prompt), meta(&LoadSessionRequest::meta))
SHAPE(LoadSessionResponse, opt("modes", &LoadSessionResponse::modes, on_error),
      opt("configOptions", &LoadSessionResponse::config_options, lenient_list),
      meta(&LoadSessionResponse::meta))
SHAPE(ResumeSessionRequest, req("sessionId", &ResumeSessionRequest::session_id),
      req("cwd", &ResumeSessionRequest::cwd),
      opt("additionalDirectories", &ResumeSessionRequest::additional_directories, on_null),
      opt("mcpServers", &ResumeSessionRequest::mcp_servers, on_null),
      opt("systemPrompt", &ResumeSessionRequest::system_prompt), meta(&ResumeSessionRequest::meta))
SHAPE(ResumeSessionResponse, opt("modes", &ResumeSessionResponse::modes, on_error),
      opt("configOptions", &ResumeSessionResponse::config_options, lenient_list),
      meta(&ResumeSessionResponse::meta))
SHAPE(ListSessionsRequest, opt("cwd", &ListSessionsRequest::cwd),
      opt("cursor", &ListSessionsRequest::cursor), meta(&ListSessionsRequest::meta))
SHAPE(SessionInfo, req("sessionId", &SessionInfo::session_id), req("cwd", &SessionInfo::cwd),
      opt("additionalDirectories", &SessionInfo::additional_directories, lenient_list),
      opt("title", &SessionInfo::title, on_error),
      opt("updatedAt", &SessionInfo::updated_at, on_error), meta(&SessionInfo::meta))
SHAPE(ListSessionsResponse, req("sessions", &ListSessionsResponse::sessions, lenient_list),
      opt("nextCursor", &ListSessionsResponse::next_cursor, on_error),
      meta(&ListSessionsResponse::meta))
SHAPE(CloseSessionRequest, req("sessionId", &CloseSessionRequest::session_id),
      meta(&CloseSessionRequest::meta))
SHAPE(CloseSessionResponse, meta(&CloseSessionResponse::meta))
SHAPE(PromptRequest, req("sessionId", &PromptRequest::session_id),
      req("prompt", &PromptRequest::prompt), meta(&PromptRequest::meta))
SHAPE(PromptResponse, req("stopReason", &PromptResponse::stop_reason), meta(&PromptResponse::meta))
SHAPE(CancelNotification, req("sessionId", &CancelNotification::session_id),
      meta(&CancelNotification::meta))
SHAPE(SetSessionConfigOptionResponse,
      req("configOptions", &SetSessionConfigOptionResponse::config_options, lenient_list),
      meta(&SetSessionConfigOptionResponse::meta))

// `type` "boolean" with a boolean `value`; otherwise `value` is a choice's id.
template <>
struct Codec<SetSessionConfigOptionRequest> {
  using R = SetSessionConfigOptionRequest;
  static constexpr auto common =
      std::make_tuple(req("sessionId", &R::session_id), req("configId", &R::config_id));
  static Status read(const Value& v, R& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct SetSessionConfigOptionRequest"));
    }
    if (auto s = read_fields(v, out, common); !s) return s;
    if (auto s = read_fields(v, out, std::make_tuple(meta(&R::meta))); !s) return s;
    const auto type = v.find("type");
    const auto value = v.find("value");
    if (value == v.end()) return std::unexpected(jerr::missing_field("value"));
    if (type != v.end() && !type->is_null()) {
      if (!type->is_string()) return std::unexpected(jerr::invalid_type(*type, "a string"));
      static constexpr auto kinds = std::to_array<std::string_view>({"boolean"});
      if (*type != "boolean") {
        return std::unexpected(jerr::unknown_variant(type->get<std::string>(), kinds));
      }
      bool flag = false;
      if (auto s = Codec<bool>::read(*value, flag); !s) return s;
      out.value = flag;
      return {};
    }
    std::string choice;
    if (auto s = Codec<std::string>::read(*value, choice); !s) return s;
    out.value = std::move(choice);
    return {};
  }
  static Value write(const R& request) {
    Value obj = Value::object();
    write_fields(obj, request, common);
    if (const bool* flag = std::get_if<bool>(&request.value)) {
      obj["type"] = "boolean";
      obj["value"] = *flag;
    } else {
      obj["value"] = std::get<std::string>(request.value);
    }
    write_fields(obj, request, std::make_tuple(meta(&R::meta)));
    return obj;
  }
};

// A request id: null, an integer or a string.
struct RequestIdCodec {
  static Status read(const Value& v, Value& out) {
    if (!v.is_null() && !v.is_string() && !v.is_number_integer()) {
      return std::unexpected(jerr::invalid_type(v, "a request id"));
    }
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
};

SHAPE(CancelRequestNotification,
      (Field<CancelRequestNotification, Value, RequestIdCodec>{
          "requestId", &CancelRequestNotification::request_id, Presence::required}),
      meta(&CancelRequestNotification::meta))

// ---- questions ----

SHAPE(PermissionOption, req("optionId", &PermissionOption::option_id),
      req("name", &PermissionOption::name), req("kind", &PermissionOption::kind),
      meta(&PermissionOption::meta))
SHAPE(RequestPermissionRequest, req("sessionId", &RequestPermissionRequest::session_id),
      req("toolCall", &RequestPermissionRequest::tool_call),
      req("options", &RequestPermissionRequest::options), meta(&RequestPermissionRequest::meta))

template <>
struct Shape<CancelledPermissionOutcome> {
  static constexpr std::string_view name = "CancelledPermissionOutcome";
  static constexpr std::tuple<> fields{};
};
SHAPE(SelectedPermissionOutcome, req("optionId", &SelectedPermissionOutcome::option_id),
      meta(&SelectedPermissionOutcome::meta))
TAGGED(RequestPermissionOutcome, "RequestPermissionOutcome", "outcome", "cancelled", "selected")
SHAPE(RequestPermissionResponse, req("outcome", &RequestPermissionResponse::outcome),
      meta(&RequestPermissionResponse::meta))

// Whom a form or link belongs to, mixed into the request's own object: a `sessionId` (and
// perhaps a `toolCallId`) or a `requestId`.
template <>
struct Codec<ElicitationScope> {
  static Status read(const Value& v, ElicitationScope& out) {
    if (v.contains("sessionId")) {
      ElicitationSessionScope scope;
      auto fields =
          std::make_tuple(req("sessionId", &ElicitationSessionScope::session_id),
                          opt("toolCallId", &ElicitationSessionScope::tool_call_id, on_error));
      if (auto s = read_fields(v, scope, fields); !s) return s;
      out = std::move(scope);
      return {};
    }
    const auto id = v.find("requestId");
    if (id == v.end()) return std::unexpected(jerr::missing_field("sessionId"));
    ElicitationRequestScope scope;
    if (auto s = RequestIdCodec::read(*id, scope.request_id); !s) return s;
    out = std::move(scope);
    return {};
  }
  static void write(Value& obj, const ElicitationScope& scope) {
    if (const auto* session = std::get_if<ElicitationSessionScope>(&scope)) {
      obj["sessionId"] = session->session_id;
      if (session->tool_call_id) obj["toolCallId"] = *session->tool_call_id;
      return;
    }
    obj["requestId"] = std::get<ElicitationRequestScope>(scope).request_id;
  }
};

// The properties of a form: an object of property schemas, kept in order as written.
struct PropertiesCodec {
  using Properties = std::vector<std::pair<std::string, Value>>;
  static Status read(const Value& v, Properties& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it.value().is_object()) return std::unexpected(jerr::invalid_type(it.value(), "a map"));
      out.emplace_back(it.key(), it.value());
    }
    return {};
  }
  static Value write(const Properties& properties) {
    Value obj = Value::object();
    for (const auto& [name, schema] : properties)
      obj[name] = schema;
    return obj;
  }
};

struct SchemaTypeCodec {
  static Status read(const Value& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(jerr::invalid_type(v, "a string"));
    static constexpr auto types = std::to_array<std::string_view>({"object"});
    if (v != "object") return std::unexpected(jerr::unknown_variant(v.get<std::string>(), types));
    out = "object";
    return {};
  }
  static Value write(const std::string& type) { return Value(type); }
};

SHAPE(ElicitationSchema,
      (Field<ElicitationSchema, std::string, SchemaTypeCodec>{"type", &ElicitationSchema::type,
                                                              Presence::defaulted}),
      opt("title", &ElicitationSchema::title, on_error),
      (Field<ElicitationSchema, std::vector<std::pair<std::string, Value>>, PropertiesCodec>{
          "properties", &ElicitationSchema::properties, Presence::defaulted}),
      opt("required", &ElicitationSchema::required),
      opt("description", &ElicitationSchema::description, on_error), meta(&ElicitationSchema::meta))

template <>
struct Codec<CreateElicitationRequest> {
  using R = CreateElicitationRequest;
  static Status read(const Value& v, R& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct CreateElicitationRequest"));
    }
    if (auto s = read_fields(v, out, std::make_tuple(req("message", &R::message), meta(&R::meta)));
        !s)
      return s;
    const auto mode = v.find("mode");
    if (mode == v.end()) return std::unexpected(jerr::missing_field("mode"));
    if (!mode->is_string()) return std::unexpected(jerr::invalid_type(*mode, "a string"));
    if (*mode == "form") {
      ElicitationFormMode form;
      if (auto s = read_fields(
              v, form,
              std::make_tuple(req("requestedSchema", &ElicitationFormMode::requested_schema)));
          !s)
        return s;
      if (auto s = Codec<ElicitationScope>::read(v, form.scope); !s) return s;
      out.mode = std::move(form);
      return {};
    }
    if (*mode == "url") {
      ElicitationUrlMode link;
      if (auto s =
              read_fields(v, link,
                          std::make_tuple(req("elicitationId", &ElicitationUrlMode::elicitation_id),
                                          req("url", &ElicitationUrlMode::url)));
          !s)
        return s;
      if (auto s = Codec<ElicitationScope>::read(v, link.scope); !s) return s;
      out.mode = std::move(link);
      return {};
    }
    static constexpr auto modes = std::to_array<std::string_view>({"form", "url"});
    return std::unexpected(jerr::unknown_variant(mode->get<std::string>(), modes));
  }
  static Value write(const R& request) {
    Value obj = Value::object();
    if (const auto* form = std::get_if<ElicitationFormMode>(&request.mode)) {
      obj["mode"] = "form";
      Codec<ElicitationScope>::write(obj, form->scope);
      obj["requestedSchema"] = Codec<ElicitationSchema>::write(form->requested_schema);
    } else {
      const auto& link = std::get<ElicitationUrlMode>(request.mode);
      obj["mode"] = "url";
      Codec<ElicitationScope>::write(obj, link.scope);
      obj["elicitationId"] = link.elicitation_id;
      obj["url"] = link.url;
    }
    obj["message"] = request.message;
    if (request.meta) obj["_meta"] = *request.meta;
    return obj;
  }
};

// The values of an accepted form: strings, integers, numbers, booleans, lists of strings.
struct FormContentCodec {
  static Status read(const Value& v, Value& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
    for (const Value& item : v) {
      if (item.is_string() || item.is_number() || item.is_boolean()) continue;
      if (item.is_array()) {
        for (const Value& text : item) {
          if (!text.is_string()) return std::unexpected(jerr::invalid_type(text, "a string"));
        }
        continue;
      }
      return std::unexpected(jerr::invalid_type(item, "an elicitation content value"));
    }
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
};

SHAPE(CreateElicitationResponse, req("action", &CreateElicitationResponse::action),
      (Field<CreateElicitationResponse, std::optional<Value>, FormContentCodec>{
          "content", &CreateElicitationResponse::content, Presence::optional}),
      meta(&CreateElicitationResponse::meta))

template <class T>
json::Result<T> decode_record(const Value& value) {
  T record{};
  if (auto s = Codec<T>::read(value, record); !s) return std::unexpected(s.error());
  return record;
}

}  // namespace

// Defines the record's `decode` and `encode`.
#define GANTRY_ACP_RECORD(T)                            \
  template <>                                           \
  json::Result<T> decode<T>(const json::Value& value) { \
    return decode_record<T>(value);                     \
  }                                                     \
  template <>                                           \
  json::Value encode<T>(const T& record) {              \
    return Codec<T>::write(record);                     \
  }

}  // namespace gantry_acp::protocol
