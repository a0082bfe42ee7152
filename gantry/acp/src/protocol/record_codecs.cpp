// The parts of the record codecs (record_codecs.h) that do not depend on a record's type, compiled
// once here instead of in every record's walk: scalar members, the walk over an object's members,
// the tag of a choice and the error texts.
#include "record_codecs.h"

namespace gantry_acp::protocol::codecs {

using Status = json::Result<void>;
namespace jerr = json::errors;

// Checks the JSON type of a value before taking it out, and reports a mismatch as an error result,
// so the templates in the header only add the typed parts. A record is read by checking for an
// object and then walking its members, with each value handed back to the typed code through a
// callback. A choice is read by turning its tag into an index, which selects the alternative's
// reader. Writing runs the other way: members are put into an object, and a choice's body is
// merged in after its tag.
Status read_string(const json::Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(jerr::invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Status read_bool(const json::Value& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(jerr::invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

// The unsigned branch returns first, so the second one sees only integers not held as unsigned.
// For "u32", 4294967296 exceeds the maximum and is an invalid value; for "i64", -1 comes back as
// 2^64 - 1 and the caller's cast restores it. A fraction such as 1.5 matches neither branch and is
// an invalid type.
Status read_integer(const json::Value& v, std::string_view name, std::uint64_t max,
                    bool negative_allowed, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(jerr::invalid_value(v, name));
    out = n;
    return {};
  }
  if (v.is_number_integer()) {
    if (!negative_allowed) return std::unexpected(jerr::invalid_value(v, name));
    out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return {};
  }
  return std::unexpected(jerr::invalid_type(v, name));
}

// Integers are accepted too, so 3 reads as 3.0.
Status read_double(const json::Value& v, double& out) {
  if (!v.is_number()) return std::unexpected(jerr::invalid_type(v, "f64"));
  out = v.get<double>();
  return {};
}

Status read_object(const json::Value& v, json::Value& out) {
  if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
  out = v;
  return {};
}

// The caller casts the index straight to the enumeration, so the names must stand in the order of
// its values, counted from 0. The match is exact, including case.
Status read_enum(const json::Value& v, std::string_view type_name,
                 std::span<const std::string_view> names, std::size_t& index) {
  if (!v.is_string()) {
    return std::unexpected(jerr::invalid_type(v, std::string("enum ") + std::string(type_name)));
  }
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      index = i;
      return {};
    }
  }
  return std::unexpected(jerr::unknown_variant(text, names));
}

json::Value name_value(std::string_view name) {
  return json::Value(std::string(name));
}

Status expect_array(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(jerr::invalid_type(v, "a sequence"));
  return {};
}

// The kind brings its own trailing space: "struct " and "Plan" give "struct Plan".
Status expect_object(const json::Value& v, std::string_view kind, std::string_view type_name) {
  if (!v.is_object()) {
    return std::unexpected(jerr::invalid_type(v, std::string(kind) + std::string(type_name)));
  }
  return {};
}

// The caller must have checked that the value is an object, since the walk asks for keys. A
// failing member stops the walk, leaving the record partly filled.
Status read_members(const json::Value& v, std::span<const MemberName> members,
                    MemberReader reader) {
  std::uint64_t seen = 0;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name != key) continue;
      // Marks the key as present whatever its value, so a null or forgiven value does not count as
      // missing. The 64-bit one keeps the shift valid for indexes above 31.
      seen |= std::uint64_t{1} << i;
      if (auto s = reader.read(reader.record, i, it.value()); !s) return s;
      break;
    }
  }
  // Runs only once every present member has been read, so a bad value is reported ahead of a
  // missing member. With members 0 and 2 seen, the mask is 5 and a required member 1 is reported.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].required && !(seen & (std::uint64_t{1} << i)))
      return std::unexpected(jerr::missing_field(members[i].name));
  }
  return {};
}

void put(json::Value& obj, std::string_view name, json::Value value) {
  obj[std::string(name)] = std::move(value);
}

// The tag stays in the object, and the alternative's reader then gets that same object and passes
// over the tag as a member it does not list.
Status find_tag(const json::Value& v, std::string_view type_name, std::string_view tag,
                std::span<const std::string_view> names, std::size_t& index) {
  if (!v.is_object()) {
    return std::unexpected(
        jerr::invalid_type(v, std::string("internally tagged enum ") + std::string(type_name)));
  }
  const auto found = v.find(std::string(tag));
  if (found == v.end()) return std::unexpected(jerr::missing_field(tag));
  if (!found->is_string()) return std::unexpected(jerr::invalid_type(*found, "a string"));
  const auto& text = found->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      index = i;
      return {};
    }
  }
  return std::unexpected(jerr::unknown_variant(text, names));
}

// The tag goes in before the merge, so a body member with the tag's name would replace it.
json::Value tagged(std::string_view tag, std::string_view name, json::Value body) {
  json::Value obj = json::Value::object();
  obj[std::string(tag)] = std::string(name);
  merge(obj, std::move(body));
  return obj;
}

// The body is taken by value so that its members can be moved out instead of copied.
void merge(json::Value& obj, json::Value body) {
  for (auto it = body.begin(); it != body.end(); ++it)
    obj[it.key()] = std::move(it.value());
}

}  // namespace gantry_acp::protocol::codecs
