// The generic codecs of the protocol's records, shared by the files that define them.
//
// Each record is described once, as the list of its members (wire name, the C++ member, whether
// the member is required, defaulted or optional, and what the protocol forgives in it); one
// generic reader and one generic writer walk that list. Records whose wire form mixes members of
// a choice into the record's own object (config options, elicitation requests) are read and
// written by hand from the same pieces.
//
// The descriptions (SHAPE, TAGGED, GANTRY_ACP_ENUM and the hand-written codecs) live in the file
// that defines the record's `decode` and `encode` (GANTRY_ACP_RECORD): content.cpp,
// tool_calls.cpp, session_updates.cpp, session_config.cpp, requests.cpp, handshake.cpp and
// questions.cpp. A record that holds another record with its own `decode` and `encode` (a content
// block, a tool call update, an MCP server, ...) reads and writes it through those (OwnCodecs),
// so the member walk of each record is compiled once, in its own file, and not again in every
// file that reaches it. Everything here has internal linkage; a unity build may put several of
// those files into one translation unit, which only works because no description is repeated.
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

// ---- records with their own decode and encode ----

template <class... T>
struct TypeList {};

// The records whose `decode` and `encode` are defined out of line (GANTRY_ACP_RECORD), each in
// one of the files that include this header.
using OwnCodecs = TypeList<
    ContentBlock, ToolCallContent, ToolCallLocation, ToolCall, ToolCallUpdate, UserMessageChunk,
    AgentMessageChunk, AgentThoughtChunk, Plan, AvailableCommand, AvailableCommandsUpdate,
    CurrentModeUpdate, ConfigOptionUpdate, SessionInfoUpdate, UsageUpdate, Notice, CompactionUpdate,
    CompactionSummaryChunk, SessionUpdate, SessionNotification, Implementation, ClientCapabilities,
    AgentCapabilities, InitializeRequest, InitializeResponse, McpServer, PermissionOption,
    RequestPermissionRequest, RequestPermissionResponse, ElicitationSchema,
    CreateElicitationRequest, CreateElicitationResponse, SessionConfigOption, SessionModeState,
    SessionInfo, NewSessionRequest, NewSessionResponse, LoadSessionRequest, LoadSessionResponse,
    ResumeSessionRequest, ResumeSessionResponse, ListSessionsRequest, ListSessionsResponse,
    CloseSessionRequest, CloseSessionResponse, PromptRequest, PromptResponse, CancelNotification,
    SetSessionConfigOptionRequest, SetSessionConfigOptionResponse, CancelRequestNotification>;

template <class T, class... Listed>
constexpr bool listed(TypeList<Listed...>) {
  return (std::is_same_v<T, Listed> || ...);
}
template <class T>
inline constexpr bool has_own_codec = listed<T>(OwnCodecs{});

// A record with its own codec, read and written by calling it.
template <class T>
struct OutOfLineCodec {
  static Status read(const Value& v, T& out) {
    auto record = decode<T>(v);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
  }
  static Value write(const T& record) { return encode<T>(record); }
};

// The codec of a member, a list item or a choice's alternative of type T.
template <class T>
using MemberCodec = std::conditional_t<has_own_codec<T>, OutOfLineCodec<T>, Codec<T>>;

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
      if (auto s = MemberCodec<T>::read(item, element); !s) return s;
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
      if (MemberCodec<T>::read(item, element)) out.push_back(std::move(element));
    }
    return {};
  }
  static Value write(const std::vector<T>& items) {
    Value array = Value::array();
    for (const T& item : items)
      array.push_back(MemberCodec<T>::write(item));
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
  using C = MemberCodec<typename unwrap_optional<Member>::type>;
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
  return Field<Owner, Member, MemberCodec<Member>>{name, member, Presence::defaulted, leniency};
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
    if (auto s = MemberCodec<std::variant_alternative_t<I, V>>::read(v, alternative); !s) return s;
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
          Value body = MemberCodec<std::remove_cvref_t<decltype(alternative)>>::write(alternative);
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

template <class T>
json::Result<T> decode_record(const Value& value) {
  T record{};
  if (auto s = Codec<T>::read(value, record); !s) return std::unexpected(s.error());
  return record;
}

}  // namespace

// Defines the record's `decode` and `encode`: the member walk of the record, compiled here only.
#define GANTRY_ACP_RECORD(T)                                                       \
  static_assert(has_own_codec<T>, "a record defined out of line is in OwnCodecs"); \
  template <>                                                                      \
  json::Result<T> decode<T>(const json::Value& value) {                            \
    return decode_record<T>(value);                                                \
  }                                                                                \
  template <>                                                                      \
  json::Value encode<T>(const T& record) {                                         \
    return Codec<T>::write(record);                                                \
  }

}  // namespace gantry_acp::protocol
