/*
 * Turns the JSON arguments of a tool call into a typed record, guided by the record's table of
 * fields. `read_arguments` chooses between reading by key and reading by position; both hand each
 * value to `read_field`, which visits the field's member pointer so that the member's type selects
 * the `read_value` overload. Enumerations go through `variant_index`, which yields a position in a
 * list of names. The first refusal ends the read, and its text is returned in place of a record.
 */
#include "agent/chat/arguments.h"

#include <bitset>
#include <limits>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "agent/chat/references.h"
#include "agent/tools/argument_fields.h"

namespace corvella::agent {
namespace {

using Read = std::expected<void, std::string>;

std::unexpected<std::string> refused(json::Error error) {
  return std::unexpected(std::move(error.message));
}

std::unexpected<std::string> invalid_type(const json::Value& value, std::string_view expected) {
  return refused(json::errors::invalid_type(value, expected));
}

// Accepts an enumeration value as a bare name or as an object whose one key is the name and whose
// value is null: `"x"` and `{"x": null}` give the same index. Callers cast that index to the
// enumeration, so the names must stand in the order of the enumerators, counted from 0.
template <std::size_t N>
std::expected<std::size_t, std::string> variant_index(
    const json::Value& value, std::string_view enum_name,
    const std::array<std::string_view, N>& names) {
  const auto lookup = [&](std::string_view name) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == name) return i;
    return refused(json::errors::unknown_variant(name, names));
  };
  if (value.is_string()) return lookup(value.get_ref<const std::string&>());
  if (!value.is_object()) return invalid_type(value, fmt::format("enum {}", enum_name));
  // Also keeps an empty object from reaching `begin()`, which would have no member to give.
  if (value.size() != 1)
    return refused(json::errors::invalid_value(value, "map with a single key"));
  const auto member = value.begin();
  const json::Value& payload = member.value();
  // The name is looked up before the payload is tested, so an unknown name that carries a payload
  // is refused for its name.
  auto index = lookup(member.key());
  if (!index) return index;
  if (!payload.is_null()) return invalid_type(payload, "unit variant");
  return index;
}

Read read_value(const json::Value& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return {};
}

Read read_value(const json::Value& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

// Any JSON number, converted to the member's width. A number beyond the 32-bit range becomes
// an infinity of its sign, as the conversion rounds it; the tools refuse what is not finite.
Read read_value(const json::Value& value, float& out) {
  if (!value.is_number()) return invalid_type(value, "f32");
  const double number = value.get<double>();
  constexpr double largest = std::numeric_limits<float>::max();
  // Compared while still a double, since casting a value outside float's range is undefined in
  // C++. 1e39 becomes infinity and -1e39 negative infinity.
  if (number > largest || number < -largest) {
    out = number > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  } else {
    out = static_cast<float>(number);
  }
  return {};
}

Read read_value(const json::Value& value, double& out) {
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return {};
}

// A whole number within the unsigned type; a fraction is the wrong type, a whole number out of
// range the wrong value.
template <class Unsigned>
Read read_unsigned(const json::Value& value, Unsigned& out, std::string_view type_name) {
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    // Compiled only for types narrower than 64 bits, where the cast below could lose digits: for a
    // 32-bit member 4294967295 is taken and 4294967296 refused.
    if constexpr (sizeof(Unsigned) < sizeof(std::uint64_t)) {
      if (number > std::numeric_limits<Unsigned>::max())
        return refused(json::errors::invalid_value(value, type_name));
    }
    out = static_cast<Unsigned>(number);
    return {};
  }
  // The JSON library parses whole numbers from zero up as unsigned, so a parsed integer that gets
  // here is negative: -1 is a wrong value, while 2.5 falls through to the wrong type.
  if (value.is_number_integer()) return refused(json::errors::invalid_value(value, type_name));
  return invalid_type(value, type_name);
}

Read read_value(const json::Value& value, std::uint32_t& out) {
  return read_unsigned(value, out, "u32");
}

Read read_value(const json::Value& value, std::uint64_t& out) {
  return read_unsigned(value, out, "usize");
}

// A refused element ends the read with the elements before it left in `out`; the record readers
// then return the error and drop the whole record.
template <class T>
Read read_value(const json::Value& value, std::vector<T>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const json::Value& element : value) {
    T read_element{};
    if (auto read = read_value(element, read_element); !read) return read;
    out.push_back(std::move(read_element));
  }
  return {};
}

Read read_value(const json::Value& value, NewKind& out) {
  auto index = variant_index(value, "NewKind", new_kind_names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<NewKind>(*index);
  return {};
}

Read read_value(const json::Value& value, Bullets& out) {
  auto bullets = deserialize_bullets(value);
  if (!bullets) return std::unexpected(std::move(bullets.error()));
  out = *bullets;
  return {};
}

Read read_value(const json::Value& value, SlideRef& out) {
  auto slide = parse_slide_ref(value);
  if (!slide) return std::unexpected(std::move(slide.error()));
  out = *slide;
  return {};
}

// Null empties the member; anything else must read as a `T`, and a refusal leaves `out` as it was.
// The overloads for wrapped types have to be declared above this template: they are in an unnamed
// namespace, where argument-dependent lookup doesn't find later ones.
template <class T>
Read read_value(const json::Value& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T given{};
  if (auto read = read_value(value, given); !read) return read;
  out = std::move(given);
  return {};
}

// True only for a pointer to a member that is itself a vector; an optional holding a vector
// doesn't match, so `one_or_many` has no effect on it.
template <class Slot>
constexpr bool is_list_slot = false;
template <class R, class T>
constexpr bool is_list_slot<std::vector<T> R::*> = true;

template <class R>
Read read_field(const json::Value& value, const Field<R>& field, R& record) {
  return std::visit(
      [&](auto slot) -> Read {
        if constexpr (std::is_same_v<decltype(slot), Look R::*>) {
          return {};  // its members are read by their own names
        } else {
          if constexpr (is_list_slot<decltype(slot)>) {
            // A lone value fills a list of one: 7 reads as [7] does. An array, even an empty one,
            // goes on to the vector overload.
            if (field.one_or_many && !value.is_array()) {
              typename std::remove_reference_t<decltype(record.*slot)>::value_type one{};
              if (auto read = read_value(value, one); !read) return read;
              (record.*slot).assign(1, std::move(one));
              return {};
            }
          }
          return read_value(value, record.*slot);
        }
      },
      field.slot);
}

// The member holding the Look is passed over, so its own table name isn't accepted as a key.
template <class R>
std::optional<std::size_t> field_index(const RecordTable<R>& table, std::string_view name) {
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    const Field<R>& field = table.fields[i];
    if (field.name == name && !std::holds_alternative<Look R::*>(field.slot)) return i;
  }
  return std::nullopt;
}

// The pointer leads into `record` and is good only while that object lives; null when the table
// has no Look.
template <class R>
Look* flattened_look(const RecordTable<R>& table, R& record) {
  for (const Field<R>& field : table.fields)
    if (auto* slot = std::get_if<Look R::*>(&field.slot)) return &(record.**slot);
  return nullptr;
}

std::string length_text(std::string_view record, std::size_t count) {
  return fmt::format("struct {} with {} element{}", record, count, count == 1 ? "" : "s");
}

// The value at position i goes to field i, so the table's order is part of the accepted input.
// With three fields and two values, the third keeps its default if its need is `defaulted`;
// otherwise the array is refused with length 2.
template <class R>
std::expected<R, std::string> read_positional(const json::Value& values,
                                              const RecordTable<R>& table) {
  R record{};
  const std::size_t count = table.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= values.size()) {
      if (table.fields[i].need == Need::defaulted) continue;
      return refused(json::errors::invalid_length(i, length_text(table.name, count)));
    }
    if (auto read = read_field(values[i], table.fields[i], record); !read)
      return std::unexpected(std::move(read.error()));
  }
  // Tested last, so a bad value among the expected ones is reported before the surplus.
  if (values.size() > count)
    return refused(json::errors::invalid_length(values.size(), "fewer elements in array"));
  return record;
}

// Each key is sought among the record's own fields first, then among Look's when the record has
// one. A key found in neither is ignored.
template <class R>
std::expected<R, std::string> read_object(const json::Value& object, const RecordTable<R>& table) {
  R record{};
  Look* look = flattened_look(table, record);
  const RecordTable<Look>& look_table = record_table<Look>();
  // Records and Look have far fewer than 32 members.
  std::bitset<32> seen;
  // Kept apart from `seen` because each table numbers its fields from 0: index 0 means a different
  // field in each.
  std::bitset<32> seen_in_look;
  for (const auto& [key, value] : object.items()) {
    if (auto index = field_index(table, key)) {
      if (seen[*index]) return refused(json::errors::duplicate_field(key));
      seen[*index] = true;
      if (auto read = read_field(value, table.fields[*index], record); !read)
        return std::unexpected(std::move(read.error()));
      continue;
    }
    if (look == nullptr) continue;
    auto index = field_index(look_table, key);
    if (!index) continue;
    if (seen_in_look[*index]) return refused(json::errors::duplicate_field(key));
    seen_in_look[*index] = true;
    if (auto read = read_field(value, look_table.fields[*index], *look); !read)
      return std::unexpected(std::move(read.error()));
  }
  // Presence is what counts here: a key given as null was seen, and its reader decided whether
  // null is allowed. Absent fields of any other need keep what `R{}` gave them, and Look's fields
  // aren't checked.
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (table.fields[i].need == Need::required && !seen[i])
      return refused(json::errors::missing_field(table.fields[i].name));
  }
  return record;
}

}  // namespace

std::expected<Bullets, std::string> deserialize_bullets(const json::Value& value) {
  auto index = variant_index(value, "Bullets", bullets_names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<Bullets>(*index);
}

// Null stands for an object without keys, so a record with a required field still refuses it. An
// array is read only when the table is marked positional.
template <class R>
std::expected<R, std::string> read_arguments(const json::Value& arguments) {
  const RecordTable<R>& table = record_table<R>();
  if (arguments.is_null()) return read_object(json::Value::object(), table);
  if (arguments.is_object()) return read_object(arguments, table);
  if (arguments.is_array() && table.positional) return read_positional(arguments, table);
  return invalid_type(arguments, fmt::format("struct {}", table.name));
}

// The template's body is in this source file, so a record type read from elsewhere needs its own
// line here, or the program won't link.
template std::expected<NoArguments, std::string> read_arguments(const json::Value&);
template std::expected<SlideArgs, std::string> read_arguments(const json::Value&);
template std::expected<GetLayout, std::string> read_arguments(const json::Value&);
template std::expected<EditShapes, std::string> read_arguments(const json::Value&);
template std::expected<AddShape, std::string> read_arguments(const json::Value&);
template std::expected<Arrange, std::string> read_arguments(const json::Value&);
template std::expected<Python, std::string> read_arguments(const json::Value&);
template std::expected<SearchIcons, std::string> read_arguments(const json::Value&);
template std::expected<InsertIcon, std::string> read_arguments(const json::Value&);

}  // namespace corvella::agent
