// The machinery of the message readers: records in their object or positional form, tagged
// unions with the tag at any place, enumerations by name, and the typed leaves, all over parsed
// trees whose objects may hold a key more than once (json::Duplicates::keep_all).
//
// Readers take a mutable tree and a context that says whether the tree belongs to the read: an
// owned tree has its texts and values moved out instead of copied. A reader never changes a tree
// it does not own.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gantry/core/completion/message_json.h"
#include "json/json.h"

namespace gantry_core::completion::message::detail {

using json::Value;
template <class T>
using Result = json::Result<T>;
using Member = Value::object_t::value_type;
using Members = std::vector<Member>;
namespace errors = json::errors;

inline Members& members(Value& value) {
  return value.get_ref<Value::object_t&>();
}
inline Value::array_t& items(Value& value) {
  return value.get_ref<Value::array_t&>();
}

struct Ctx {
  ReadMode mode;
  bool owned = false;  // texts and values may be moved out of the tree
};

// A reader over a tree the caller keeps: nothing is moved out of it.
inline Value& borrow(const Value& value) {
  return const_cast<Value&>(value);
}

#define GANTRY_TRY(expr)                                            \
  do {                                                              \
    if (auto gantry_try_result = (expr); !gantry_try_result) {      \
      return std::unexpected(std::move(gantry_try_result).error()); \
    }                                                               \
  } while (false)

// Puts a value read into its place, or hands the failure on.
template <class T, class U>
Result<void> into(Result<T> value, U& target) {
  if (!value) return std::unexpected(std::move(value).error());
  target = std::move(*value);
  return {};
}

// ---- leaves ----

inline std::string take_string(Value& value, const Ctx& ctx) {
  auto& text = value.get_ref<std::string&>();
  return ctx.owned ? std::move(text) : text;
}

// Any JSON value, stored as a plain object tree (a repeated key keeps its last value).
inline Value take_value(Value& value, const Ctx& ctx) {
  Value out = ctx.owned ? std::move(value) : value;
  json::merge_duplicate_keys(out);
  return out;
}

// A value stored as it came (an item, tool output, parameters): refused when it nests deeper
// than max_stored_depth, since no saved form holding it could be read back.
inline Result<Value> take_stored_value(Value& value, const Ctx& ctx) {
  if (!fits_stored_depth(value)) return std::unexpected(errors::custom("recursion limit exceeded"));
  return take_value(value, ctx);
}

inline Result<std::string> read_string(Value& value, const Ctx& ctx) {
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "a string"));
  return take_string(value, ctx);
}

// Null or absent means none.
inline Result<std::optional<std::string>> read_optional_string(Value& value, const Ctx& ctx) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_string(value, ctx);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

inline Result<bool> read_bool(const Value& value) {
  if (!value.is_boolean()) return std::unexpected(errors::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <class T>
Result<T> read_unsigned(const Value& value, std::string_view type_name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    return std::unexpected(errors::invalid_value(value, type_name));
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) {
      return static_cast<T>(n);
    }
    return std::unexpected(errors::invalid_value(value, type_name));
  }
  return std::unexpected(errors::invalid_type(value, type_name));
}

// A u64: a non-negative JSON integer.
inline Result<std::uint64_t> read_u64(const Value& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

// A non-negative integer of the value, for tags given by position; nullopt for anything else.
inline std::optional<std::uint64_t> as_index(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

inline std::string variant_index_text(std::size_t count) {
  return fmt::format("variant index 0 <= i < {}", count);
}

inline Result<std::size_t> lookup_name(std::string_view name,
                                       std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(errors::unknown_variant(name, names));
}

// A tag naming one of `names`; with `indexes`, an unsigned integer selects by position.
inline Result<std::size_t> read_variant_tag(const Value& tag,
                                            std::span<const std::string_view> names, bool indexes) {
  if (tag.is_string()) return lookup_name(tag.get_ref<const std::string&>(), names);
  if (indexes) {
    if (auto index = as_index(tag)) {
      if (*index < names.size()) return static_cast<std::size_t>(*index);
      return std::unexpected(errors::invalid_value(tag, variant_index_text(names.size())));
    }
  }
  return std::unexpected(errors::invalid_type(tag, "variant identifier"));
}

// An externally tagged member: its name as a string (no data), or {"name": data}.
struct EnumValue {
  std::size_t index = 0;
  Value* data = nullptr;  // null when given by name alone
};

inline Result<EnumValue> read_enum(Value& value, std::span<const std::string_view> names,
                                   std::string_view wrong_type = "string or map",
                                   bool indexes = false) {
  if (value.is_string()) {
    auto index = lookup_name(value.get_ref<const std::string&>(), names);
    if (!index) return std::unexpected(index.error());
    return EnumValue{*index, nullptr};
  }
  if (value.is_object()) {
    auto& list = members(value);
    if (list.size() != 1) {
      return std::unexpected(errors::invalid_value(value, "map with a single key"));
    }
    auto index = lookup_name(list[0].first, names);
    if (!index) return std::unexpected(index.error());
    return EnumValue{*index, &list[0].second};
  }
  if (indexes) {
    if (auto index = as_index(value)) {
      if (*index < names.size()) return EnumValue{static_cast<std::size_t>(*index), nullptr};
      return std::unexpected(errors::invalid_value(value, variant_index_text(names.size())));
    }
  }
  return std::unexpected(errors::invalid_type(value, wrong_type));
}

// A unit member read by read_enum: no data, null or an empty object.
inline Result<void> expect_unit(const EnumValue& member) {
  if (member.data == nullptr || member.data->is_null()) return {};
  if (member.data->is_object() && member.data->empty()) return {};
  return std::unexpected(errors::invalid_type(*member.data, "unit variant"));
}

// A unit member given as its name or as {"name": null} / {"name": {}}.
inline Result<std::size_t> read_unit_enum(const Value& value,
                                          std::span<const std::string_view> names) {
  auto member = read_enum(borrow(value), names);
  if (!member) return std::unexpected(member.error());
  GANTRY_TRY(expect_unit(*member));
  return member->index;
}

// A newtype member read by read_enum must carry its data.
inline Result<Value*> expect_data(const EnumValue& member) {
  if (member.data == nullptr) {
    return std::unexpected(errors::custom("invalid type: unit variant, expected newtype variant"));
  }
  return member.data;
}

// ---- records ----

// The entries of a record: the members of an object less those named `tag_key`, or the elements
// of an array from `first` on.
struct Body {
  Value* container = nullptr;
  bool positional = false;
  std::size_t first = 0;
  std::string_view tag_key;
};

enum class Repeats : std::uint8_t {
  refuse,     // buffered content: a repeated field fails with the duplicate-field error
  take_last,  // a parsed value: the last of a repeated key counts
};

enum class Surplus : std::uint8_t {
  sequence,  // "invalid length N, expected K elements in sequence"
  array,     // "invalid length N, expected fewer elements in array"
};

struct Shape {
  std::string_view expecting;  // "struct Origin": a record of the wrong JSON kind
  std::span<const std::string_view> fields;
  std::uint32_t required = 0;      // bit i: field i must be present in the object form
  std::size_t positional_min = 0;  // elements the positional form must hold
  std::string_view short_text;     // "struct Origin with 6 elements"
  Repeats repeats = Repeats::refuse;
  Surplus surplus = Surplus::sequence;
  bool deny_unknown = false;  // unknown keys fail, naming the fields, instead of being skipped

  Shape(std::string_view expecting, std::span<const std::string_view> fields,
        std::uint32_t required, std::size_t positional_min, std::string_view short_text)
      : expecting(expecting),
        fields(fields),
        required(required),
        positional_min(positional_min),
        short_text(short_text) {}

  // A record read as a parsed value: the last of a repeated key counts.
  Shape parsed_value() const {
    Shape shape = *this;
    shape.repeats = Repeats::take_last;
    shape.surplus = Surplus::array;
    return shape;
  }
  // A repeated key fails, and surplus array elements are named as for a parsed value.
  Shape array_surplus() const {
    Shape shape = *this;
    shape.surplus = Surplus::array;
    return shape;
  }
  // Unknown keys fail with an unknown-field error naming the fields.
  Shape only_fields() const {
    Shape shape = *this;
    shape.deny_unknown = true;
    return shape;
  }
};

constexpr std::uint32_t bits(std::initializer_list<int> indexes) {
  std::uint32_t mask = 0;
  for (int i : indexes)
    mask |= 1u << i;
  return mask;
}

inline json::Error surplus_error(std::size_t length, const Shape& shape) {
  if (shape.surplus == Surplus::array) {
    return errors::invalid_length(length, "fewer elements in array");
  }
  const std::size_t count = shape.fields.size();
  return errors::invalid_length(
      length, fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s"));
}

// Calls field(index, value) for each field given, then checks what is missing.
template <class Field>
Result<void> read_body(const Body& body, const Shape& shape, Field&& field) {
  if (body.positional) {
    auto& list = items(*body.container);
    const std::size_t first = body.first;
    const std::size_t length = list.size() - first;
    const std::size_t count = std::min(length, shape.fields.size());
    for (std::size_t i = 0; i < count; ++i)
      GANTRY_TRY(field(i, list[first + i]));
    if (length < shape.positional_min) {
      return std::unexpected(errors::invalid_length(length, shape.short_text));
    }
    if (length > shape.fields.size()) return std::unexpected(surplus_error(length, shape));
    return {};
  }
  auto& list = members(*body.container);
  std::bitset<32> seen;
  for (std::size_t m = 0; m < list.size(); ++m) {
    const std::string& key = list[m].first;
    if (!body.tag_key.empty() && key == body.tag_key) continue;
    std::size_t index = 0;
    while (index < shape.fields.size() && shape.fields[index] != key)
      ++index;
    if (index == shape.fields.size()) {
      if (shape.deny_unknown) return std::unexpected(errors::unknown_field(key, shape.fields));
      continue;
    }
    if (shape.repeats == Repeats::take_last) {
      bool later = false;
      for (std::size_t n = m + 1; n < list.size() && !later; ++n)
        later = list[n].first == key;
      if (later) continue;
    } else if (seen[index]) {
      return std::unexpected(errors::duplicate_field(key));
    }
    seen[index] = true;
    GANTRY_TRY(field(index, list[m].second));
  }
  for (std::size_t index = 0; index < shape.fields.size(); ++index) {
    if ((shape.required >> index & 1u) && !seen[index]) {
      return std::unexpected(errors::missing_field(shape.fields[index]));
    }
  }
  return {};
}

// A record given as an object or in its positional form.
template <class Field>
Result<void> read_record(Value& value, const Shape& shape, Field&& field) {
  if (value.is_object()) return read_body(Body{&value, false, 0, {}}, shape, field);
  if (value.is_array()) return read_body(Body{&value, true, 0, {}}, shape, field);
  return std::unexpected(errors::invalid_type(value, shape.expecting));
}

// An internally tagged value: the tag under `tag_key` at any place of an object, or first in an
// array. `read_tag` turns the tag value into the variant's position.
struct Tagged {
  std::size_t index = 0;
  Body body;
};

template <class ReadTag>
Result<Tagged> read_tagged(Value& value, std::string_view tag_key, std::string_view expecting,
                           ReadTag&& read_tag, Repeats repeats = Repeats::refuse) {
  if (value.is_array()) {
    auto& list = items(value);
    if (list.empty()) return std::unexpected(errors::missing_field(tag_key));
    auto index = read_tag(list[0]);
    if (!index) return std::unexpected(index.error());
    return Tagged{*index, Body{&value, true, 1, {}}};
  }
  if (!value.is_object()) return std::unexpected(errors::invalid_type(value, expecting));
  auto& list = members(value);
  std::size_t at = list.size();
  if (repeats == Repeats::take_last) {
    for (std::size_t m = 0; m < list.size(); ++m) {
      if (list[m].first == tag_key) at = m;
    }
    if (at == list.size()) return std::unexpected(errors::missing_field(tag_key));
    auto index = read_tag(list[at].second);
    if (!index) return std::unexpected(index.error());
    return Tagged{*index, Body{&value, false, 0, tag_key}};
  }
  std::size_t index = 0;
  for (std::size_t m = 0; m < list.size(); ++m) {
    if (list[m].first != tag_key) continue;
    if (at != list.size()) return std::unexpected(errors::duplicate_field(tag_key));
    at = m;
    auto read = read_tag(list[m].second);
    if (!read) return std::unexpected(read.error());
    index = *read;
  }
  if (at == list.size()) return std::unexpected(errors::missing_field(tag_key));
  return Tagged{index, Body{&value, false, 0, tag_key}};
}

// Each element of a JSON array, in order.
template <class Each>
Result<void> read_list(Value& value, Each&& each) {
  if (!value.is_array()) return std::unexpected(errors::invalid_type(value, "a sequence"));
  for (auto& item : items(value))
    GANTRY_TRY(each(item));
  return {};
}

// ---- readers shared between the files of the encoding ----

Result<Message> read_message_at(Value& value, const Ctx& ctx);
Result<UserContent> read_user_content_at(Value& value, const Ctx& ctx);
Result<AssistantContent> read_assistant_content_at(Value& value, const Ctx& ctx);
Result<std::vector<ToolResultContent>> read_tool_result_list_at(Value& value, const Ctx& ctx);
Result<Text> read_text_body(const Body& body, const Ctx& ctx);
Result<Image> read_image_body(const Body& body, const Ctx& ctx);
Result<Audio> read_audio_body(const Body& body, const Ctx& ctx);
Result<Video> read_video_body(const Body& body, const Ctx& ctx);
Result<Document> read_document_body(const Body& body, const Ctx& ctx);
Result<Citations> read_citations_at(Value& value, const Ctx& ctx);
Result<std::vector<Source>> read_sources_at(Value& value, const Ctx& ctx);
Result<Span> read_span_at(Value& value);
Result<Native> read_native_at(Value& value, const Ctx& ctx);
Result<Fingerprint> read_fingerprint_at(const Value& value);
Result<CallId> read_call_id_at(Value& value, const Ctx& ctx);
Result<ToolFunction> read_tool_function_at(Value& value, const Ctx& ctx);
Result<DocumentSourceKind> read_source_kind_at(Value& value, const Ctx& ctx);
Result<DocumentData> read_document_data_at(Value& value, const Ctx& ctx);
Result<Author> read_author_at(Value& value, const Ctx& ctx);

}  // namespace gantry_core::completion::message::detail
