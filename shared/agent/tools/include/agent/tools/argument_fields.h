// The field tables of the slide tools' argument records: one declarative row per member, read
// by both the schema writer (schema.h) and the dispatcher's decoder (agent/chat/arguments.h).
//
// A row names the member's JSON key, the record member it fills (whose type decides how the
// value is read and which schema type it is offered as), whether it may be left out, its text
// for agents, for a text member that the schema offers as an enumeration, the names, and for a
// list member whether the decoder also takes a single value. A row
// whose member is a `Look` stands for Look's own rows, flattened into the record's object at
// that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/tools/arguments.h"

namespace corvella::agent {

enum class Need : std::uint8_t {
  required,   // absent fails with "missing field `x`"; null is read, and refused, as a value
  optional,   // absent and null both leave the member unset
  defaulted,  // absent keeps the member's default; null is read as a value
};

// A default the schema generator declares before `plain` removes it again.
enum class SchemaDefault : std::uint8_t { none, false_value, null_value };

template <class R>
using Slot =
    std::variant<std::string R::*, std::optional<std::string> R::*, std::vector<std::string> R::*,
                 std::vector<double> R::*, float R::*, std::optional<float> R::*,
                 std::optional<double> R::*, std::optional<std::uint32_t> R::*,
                 std::optional<std::size_t> R::*, bool R::*, std::optional<bool> R::*, NewKind R::*,
                 std::optional<Bullets> R::*, SlideRef R::*, std::optional<SlideRef> R::*,
                 Look R::*>;

template <class R>
struct Field {
  std::string_view name;
  Slot<R> slot;
  Need need = Need::optional;
  std::string_view description = {};
  std::span<const std::string_view> choices = {};  // a text offered as one of these names
  SchemaDefault schema_default = SchemaDefault::none;
  bool one_or_many = false;  // a list member that also takes one bare value as a list of one
};

template <class R>
struct RecordTable {
  std::string_view name;  // "struct <name>" in the reader's texts, the schema's title
  std::span<const Field<R>> fields;
  bool positional = false;  // also read from an array of the values in field order
};

// One table per record: NoArguments, SlideArgs, GetLayout, Look, EditShapes, AddShape, Arrange,
// Python, SearchIcons and InsertIcon.
template <class R>
const RecordTable<R>& record_table();
template <>
const RecordTable<NoArguments>& record_table();
template <>
const RecordTable<SlideArgs>& record_table();
template <>
const RecordTable<GetLayout>& record_table();
template <>
const RecordTable<Look>& record_table();
template <>
const RecordTable<EditShapes>& record_table();
template <>
const RecordTable<AddShape>& record_table();
template <>
const RecordTable<Arrange>& record_table();
template <>
const RecordTable<Python>& record_table();
template <>
const RecordTable<SearchIcons>& record_table();
template <>
const RecordTable<InsertIcon>& record_table();

}  // namespace corvella::agent
