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
// tool_calls.cpp, session_updates.cpp, session_config.cpp, requests.cpp, prompts.cpp,
// handshake.cpp and questions.cpp. A record that holds another record with its own `decode` and
// `encode` (a content block, a tool call update, an MCP server, ...) reads it through that
// record's `read_record` and writes it with its `encode` (OwnCodecs), so the member walk of each
// record is compiled once, in its own file, and not again in every file that reaches it. What
// does not depend on a record's type (scalars, the walk over an object's members, tags, error
// texts) is compiled once, in record_codecs.cpp (namespace codecs).
//
// The rest has internal linkage. A unity build may put several of those files into one
// translation unit; that works because each description is in one file only.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gantry/acp/protocol/records.h"

// What does not depend on a record's type, compiled once (record_codecs.cpp). The error texts
// are those of the JSON library (json::errors).
namespace gantry_acp::protocol::codecs {

json::Result<void> read_string(const json::Value& v, std::string& out);
json::Result<void> read_bool(const json::Value& v, bool& out);
// An integer of the type the texts call `name` ("u32", "i64"), at most `max`; a negative one
// (only if `negative_allowed`) comes back as its two's complement.
json::Result<void> read_integer(const json::Value& v, std::string_view name, std::uint64_t max,
                                bool negative_allowed, std::uint64_t& out);
json::Result<void> read_double(const json::Value& v, double& out);
// An object, kept as it is.
json::Result<void> read_object(const json::Value& v, json::Value& out);
// The index of the name `v` holds, for the enumeration the texts call `type_name`.
json::Result<void> read_enum(const json::Value& v, std::string_view type_name,
                             std::span<const std::string_view> names, std::size_t& index);
json::Value name_value(std::string_view name);

json::Result<void> expect_array(const json::Value& v);
// Fails with "invalid type: ..., expected <kind><type_name>" unless `v` is an object.
json::Result<void> expect_object(const json::Value& v, std::string_view kind,
                                 std::string_view type_name);

// One member of a record's list, as the walk over an object sees it.
struct MemberName {
  std::string_view name;
  bool required = false;
};
// Reads the value of the member at `index` of the list into `record`.
struct MemberReader {
  void* record = nullptr;
  json::Result<void> (*read)(void* record, std::size_t index, const json::Value& value) = nullptr;
};
// Hands each member of the object `v` that `members` names to `reader`, in the order the object
// holds them (members that none of them names are left alone); then reports the first required
// member, in the order of `members`, that was missing. At most 64 members.
json::Result<void> read_members(const json::Value& v, std::span<const MemberName> members,
                                MemberReader reader);
// obj[name] = value.
void put(json::Value& obj, std::string_view name, json::Value value);

// The index of the alternative that the member `tag` of `v` names, for the choice the texts call
// `type_name`.
json::Result<void> find_tag(const json::Value& v, std::string_view type_name, std::string_view tag,
                            std::span<const std::string_view> names, std::size_t& index);
// An object of the member `tag` set to `name` followed by the members of `body`.
json::Value tagged(std::string_view tag, std::string_view name, json::Value body);
// Adds the members of `body` to `obj`, replacing those of the same name.
void merge(json::Value& obj, json::Value body);

// Reads a record with its own codec into `out`, a record as default-constructed (what `out`
// holds after a failure is not to be used). Defined with the record's `decode` and `encode`
// (GANTRY_ACP_RECORD); `decode` is this and a move, which a record holding the record saves.
template <class T>
json::Result<void> read_record(const json::Value& v, T& out);

}  // namespace gantry_acp::protocol::codecs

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
  static Status read(const Value& v, T& out) { return codecs::read_record(v, out); }
  static Value write(const T& record) { return encode<T>(record); }
};

// The codec of a member, a list item or a choice's alternative of type T.
template <class T>
using MemberCodec = std::conditional_t<has_own_codec<T>, OutOfLineCodec<T>, Codec<T>>;

// ---- scalars ----

template <>
struct Codec<std::string> {
  static Status read(const Value& v, std::string& out) { return codecs::read_string(v, out); }
  static Value write(const std::string& s) { return Value(s); }
};

template <>
struct Codec<bool> {
  static Status read(const Value& v, bool& out) { return codecs::read_bool(v, out); }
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
    std::uint64_t n = 0;
    auto s = codecs::read_integer(v, integer_name<I>(),
                                  static_cast<std::uint64_t>(std::numeric_limits<I>::max()),
                                  std::is_signed_v<I>, n);
    if (s) out = static_cast<I>(n);
    return s;
  }
  static Value write(I n) { return Value(n); }
};

template <>
struct Codec<double> {
  static Status read(const Value& v, double& out) { return codecs::read_double(v, out); }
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
  static Status read(const Value& v, Value& out) { return codecs::read_object(v, out); }
  static Value write(const Value& v) { return v; }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(const Value& v, std::vector<T>& out) {
    if (auto s = codecs::expect_array(v); !s) return s;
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
    if (auto s = codecs::expect_array(v); !s) return s;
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
    std::size_t index = 0;
    auto s = codecs::read_enum(v, EnumNames<E>::name, EnumNames<E>::names, index);
    if (s) out = static_cast<E>(index);
    return s;
  }
  static Value write(E e) { return codecs::name_value(EnumNames<E>::names[std::size_t(e)]); }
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
  static_assert(n <= 64, "read_members keeps the members it saw in 64 bits");
  const auto members = std::apply(
      [](const auto&... field) {
        return std::array<codecs::MemberName, n>{
            codecs::MemberName{field.name, field.presence == Presence::required}...};
      },
      fields);
  struct Reading {
    const Fields& fields;
    T& out;
  };
  Reading reading{fields, out};
  const auto read = [](void* context, std::size_t index, const Value& value) {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Status (*)(Reading&, const Value&), n>{[](Reading& r, const Value& v) {
        return read_field(std::get<I>(r.fields), v, r.out);
      }...};
    }
    (std::make_index_sequence<n>{});
    return readers[index](*static_cast<Reading*>(context), value);
  };
  return codecs::read_members(v, members, codecs::MemberReader{&reading, read});
}

template <class Owner, class Member, class C, class T>
void write_field(Value& obj, const T& record, const Field<Owner, Member, C>& field) {
  const Member& slot = record.*(field.member);
  if constexpr (is_optional<Member>::value) {
    if (slot) codecs::put(obj, field.name, C::write(*slot));
  } else {
    codecs::put(obj, field.name, C::write(slot));
  }
}

template <class T, class Fields>
void write_fields(Value& obj, const T& record, const Fields& fields) {
  std::apply([&](const auto&... field) { (write_field(obj, record, field), ...); }, fields);
}

template <class T>
requires requires {
  Shape<T>::fields;
}
struct Codec<T> {
  static Status read(const Value& v, T& out) {
    if (auto s = codecs::expect_object(v, "struct ", Shape<T>::name); !s) return s;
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
    out.template emplace<I>(std::move(alternative));
    return {};
  }

  static Status read(const Value& v, V& out) {
    std::size_t index = 0;
    if (auto s = codecs::find_tag(v, Tagged<V>::name, Tagged<V>::tag, Tagged<V>::names, index); !s)
      return s;
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Status (*)(const Value&, V&), n>{&read_as<I>...};
    }
    (std::make_index_sequence<n>{});
    return readers[index](v, out);
  }

  static Value write(const V& value) {
    Value body = std::visit(
        [](const auto& alternative) {
          return MemberCodec<std::remove_cvref_t<decltype(alternative)>>::write(alternative);
        },
        value);
    return codecs::tagged(Tagged<V>::tag, Tagged<V>::names[value.index()], std::move(body));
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

}  // namespace

// Defines the record's `decode` and `encode`: the member walk of the record, compiled here only.
#define GANTRY_ACP_RECORD(T)                                                                \
  static_assert(has_own_codec<T>, "a record defined out of line is in OwnCodecs");          \
  template <>                                                                               \
  json::Result<void> codecs::read_record<T>(const json::Value& v, T& out) {                 \
    return Codec<T>::read(v, out);                                                          \
  }                                                                                         \
  template <>                                                                               \
  json::Result<T> decode<T>(const json::Value& value) {                                     \
    T record{};                                                                             \
    if (auto s = codecs::read_record(value, record); !s) return std::unexpected(s.error()); \
    return record;                                                                          \
  }                                                                                         \
  template <>                                                                               \
  json::Value encode<T>(const T& record) {                                                  \
    return Codec<T>::write(record);                                                         \
  }

}  // namespace gantry_acp::protocol
