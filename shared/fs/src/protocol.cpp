/*
 * Turns a line of JSON into a Request, turns an Outcome back into JSON text, and maps errno values
 * to the failures that replies carry. Decoding runs in two phases: read_line walks the whole text,
 * finds the operation and keeps the other values unparsed, then decode_request converts those by
 * the operation's row in a table and hands the filled slots to build. An operation is passed
 * between these steps as a plain index, so the tables and the switch in build must share one
 * order. No state is kept between calls; a refused line comes back as message text, which the
 * server wraps in an invalid_input failure.
 */
#include "fs/protocol.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/json.h"

namespace fs {
namespace {

// The position here is the operation's index: it also selects the row in shapes and the case in
// build, so a new name needs all three changed together.
constexpr std::array<std::string_view, 7> op_names = {"stat",   "read",      "write", "remove",
                                                      "rename", "canonical", "files"};

// A value set aside by read_line. The raw text is a view that owns nothing, so it has to be
// converted while the request line is still alive.
struct Kept {
  std::string name;  // empty in the array form
  std::string_view raw;
};

// A found value as the type errors write it; strings escape as in "string \"a\\tb\"".
std::string found_text(const json::Value& value) {
  if (!value.is_string()) return json::describe(value);
  std::string out = "string \"";
  for (const char c : value.get_ref<const std::string&>()) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

std::string invalid_type_text(const json::Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(value), expected);
}

// The field kinds of the variants, in declared order.
enum class Field : std::uint8_t { path, text, limit, glob };

// What one operation takes besides "op". Only the first count entries of names and kinds mean
// anything; the rest are value-initialised, so a loop past count would match a member whose key is
// empty.
struct Shape {
  std::string_view expectation;  // for too few array elements
  std::array<std::string_view, 3> names;
  std::array<Field, 3> kinds;
  std::size_t count;
};

// Rows follow op_names, and the fields in a row follow the order of the array form, which is also
// the slot order build relies on.
constexpr std::array<Shape, 7> shapes = {{
    {"struct variant Request::Stat with 1 element", {"path"}, {Field::path}, 1},
    {"struct variant Request::Read with 2 elements",
     {"path", "limit"},
     {Field::path, Field::limit},
     2},
    {"struct variant Request::Write with 2 elements",
     {"path", "bytes"},
     {Field::path, Field::text},
     2},
    {"struct variant Request::Remove with 1 element", {"path"}, {Field::path}, 1},
    {"struct variant Request::Rename with 2 elements",
     {"from", "to"},
     {Field::path, Field::path},
     2},
    {"struct variant Request::Canonical with 1 element", {"path"}, {Field::path}, 1},
    {"struct variant Request::Files with 3 elements",
     {"root", "glob", "listing"},
     {Field::path, Field::glob, Field::text},
     3},
}};

// One field's value: a string, a u64 or an optional string.
struct Slot {
  // Set as soon as a value parses, before its type is checked. It tells an absent member from one
  // given as null, zero or an empty string.
  bool set = false;
  std::string text;
  std::uint64_t number = 0;
  bool null = false;
};

// Parses one raw value and stores it in the slot member that suits the field's kind; the returned
// text is the whole error message.
std::expected<void, std::string> convert(std::string_view raw, Field field, Slot& slot) {
  auto parsed = json::parse(raw, json::ReadOptions{json::Duplicates::keep_all, 128});
  if (!parsed) return std::unexpected(parsed.error().message);
  const json::Value& value = *parsed;
  slot.set = true;
  switch (field) {
    case Field::path:
    case Field::text:
      if (!value.is_string())
        return std::unexpected(
            invalid_type_text(value, field == Field::path ? "path string" : "a string"));
      slot.text = value.get<std::string>();
      return {};
    case Field::glob:
      if (value.is_null()) {
        slot.null = true;
        return {};
      }
      if (!value.is_string()) return std::unexpected(invalid_type_text(value, "a string"));
      slot.text = value.get<std::string>();
      return {};
    case Field::limit:
      if (value.is_number_unsigned()) {
        slot.number = value.get<std::uint64_t>();
        return {};
      }
      // Comes after the unsigned test, so -1 ends here as "invalid value: integer `-1`, expected
      // u64", while 1.5 or a string falls through to the type error.
      if (value.is_number_integer())
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
      return std::unexpected(invalid_type_text(value, "u64"));
  }
  return {};
}

// Moves the texts out of the slots, so they are spent afterwards. It checks nothing itself:
// decode_request must already have established that the required slots are filled.
Request build(std::size_t op, std::array<Slot, 3>& slots) {
  switch (op) {
    case 0:
      return Request{Request::Stat{std::move(slots[0].text)}};
    case 1:
      return Request{Request::Read{std::move(slots[0].text), slots[1].number}};
    case 2:
      return Request{Request::Write{std::move(slots[0].text), std::move(slots[1].text)}};
    case 3:
      return Request{Request::Remove{std::move(slots[0].text)}};
    case 4:
      return Request{Request::Rename{std::move(slots[0].text), std::move(slots[1].text)}};
    case 5:
      return Request{Request::Canonical{std::move(slots[0].text)}};
    default: {
      std::optional<std::string> glob;
      // An absent glob and a null one both become nullopt; an empty string stays a present, empty
      // glob.
      if (slots[1].set && !slots[1].null) glob = std::move(slots[1].text);
      return Request{
          Request::Files{std::move(slots[0].text), std::move(glob), std::move(slots[2].text)}};
    }
  }
}

// Reads the "op" value where the reader stands: its variant's index.
json::Result<std::size_t> read_op(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::string)
    return std::unexpected(reader.invalid_type("variant identifier"));
  auto name = reader.read_string_view();
  if (!name) return std::unexpected(name.error());
  for (std::size_t i = 0; i < op_names.size(); ++i)
    if (*name == op_names[i]) return i;
  return std::unexpected(reader.unknown_variant(*name, op_names));
}

// Phase one: the JSON text read whole, "op" found, every other member or element kept raw.
json::Result<std::size_t> read_line(json::Reader& reader, bool& array_form,
                                    std::vector<Kept>& kept) {
  // The first token picks the form: {"op":"rename","from":"a","to":"b"} and ["rename","a","b"]
  // both give index 4 and two kept values.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  std::optional<std::size_t> op;
  if (*token == json::Token::object) {
    if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
    while (true) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      // "op" may stand anywhere in the object. Until it is found the other members' types are
      // unknown, which is why they are kept raw.
      if (**key == "op") {
        if (op) return std::unexpected(reader.duplicate_field("op"));
        auto index = read_op(reader);
        if (!index) return std::unexpected(index.error());
        op = *index;
        continue;
      }
      auto raw = reader.raw_value();
      if (!raw) return std::unexpected(raw.error());
      kept.push_back(Kept{std::move(**key), *raw});
    }
    if (!op) return std::unexpected(reader.missing_field("op"));
  } else if (*token == json::Token::array) {
    array_form = true;
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    auto first = reader.next_element();
    if (!first) return std::unexpected(first.error());
    // An empty array has no operation, so it gets the same error as an object without "op".
    if (!*first) return std::unexpected(reader.missing_field("op"));
    auto index = read_op(reader);
    if (!index) return std::unexpected(index.error());
    op = *index;
    while (true) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto raw = reader.raw_value();
      if (!raw) return std::unexpected(raw.error());
      kept.push_back(Kept{{}, *raw});
    }
  } else {
    return std::unexpected(reader.invalid_type("internally tagged enum Request"));
  }
  // Both forms have set op by now; what remains is to refuse a line that carries more text after
  // the value.
  if (auto done = reader.finish(); !done) return std::unexpected(done.error());
  return *op;
}

}  // namespace

// Syntax errors and a bad, repeated or missing "op" win over any fault in the fields, because the
// whole line is read before a field is converted.
std::expected<Request, std::string> decode_request(std::string_view line) {
  // Values of members the request does not use are only checked for syntax: a repeated key
  // inside one is no fault of the request.
  json::Reader reader(line, json::ReadOptions{json::Duplicates::keep_all, 128});
  bool array_form = false;
  std::vector<Kept> kept;
  auto op = read_line(reader, array_form, kept);
  if (!op) {
    // The reader names an unpaired trailing surrogate for what it is; the protocol's text for
    // every unpaired surrogate escape is the one below.
    json::Error error = op.error();
    if (error.message == "lone trailing surrogate in hex escape")
      error.message = "lone leading surrogate in hex escape";
    return std::unexpected(error.text());
  }
  const Shape& shape = shapes[*op];
  std::array<Slot, 3> slots;
  if (array_form) {
    // The count leaves out the operation: ["read","a"] gives "invalid length 1, expected struct
    // variant Request::Read with 2 elements". An array must also spell out a null glob, which an
    // object may omit.
    if (kept.size() < shape.count)
      return std::unexpected(
          fmt::format("invalid length {}, expected {}", kept.size(), shape.expectation));
    if (kept.size() > shape.count)
      return std::unexpected(
          fmt::format("invalid length {}, expected {}", kept.size(),
                      shape.count == 1 ? std::string("1 element in sequence")
                                       : fmt::format("{} elements in sequence", shape.count)));
    for (std::size_t i = 0; i < shape.count; ++i)
      if (auto done = convert(kept[i].raw, shape.kinds[i], slots[i]); !done)
        return std::unexpected(done.error());
    return build(*op, slots);
  }
  // Members are converted in the order they were written, so the first faulty one decides the
  // message. A name the operation doesn't have matches no slot and is ignored.
  for (const Kept& member : kept) {
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (member.name != shape.names[i]) continue;
      // Tested before converting, so a repeated field is reported as such even when its second
      // value has the wrong type.
      if (slots[i].set) return std::unexpected(fmt::format("duplicate field `{}`", member.name));
      if (auto done = convert(member.raw, shape.kinds[i], slots[i]); !done)
        return std::unexpected(done.error());
    }
  }
  // Runs after all members, so a wrong type is reported ahead of a missing field. Only glob may be
  // left out.
  for (std::size_t i = 0; i < shape.count; ++i)
    if (!slots[i].set && shape.kinds[i] != Field::glob)
      return std::unexpected(fmt::format("missing field `{}`", shape.names[i]));
  return build(*op, slots);
}

std::string_view kind_name(Kind kind) {
  // Indexed by the enumerator's value, so the names must stand in the order in which Kind declares
  // its enumerators.
  static constexpr std::array<std::string_view, 12> names = {
      "not_found",    "permission_denied", "already_exists",  "invalid_input",
      "invalid_data", "is_a_directory",    "not_a_directory", "directory_not_empty",
      "unsupported",  "crosses_devices",   "storage_full",    "other"};
  return names[static_cast<std::size_t>(kind)];
}

Kind kind_of_errno(int error) {
  switch (error) {
    case ENOENT:
      return Kind::not_found;
    case EACCES:
    case EPERM:
      return Kind::permission_denied;
    case EEXIST:
      return Kind::already_exists;
    case EINVAL:
      return Kind::invalid_input;
    case EISDIR:
      return Kind::is_a_directory;
    case ENOTDIR:
      return Kind::not_a_directory;
    case ENOTEMPTY:
      return Kind::directory_not_empty;
    case ENOSYS:
    case EOPNOTSUPP:
      return Kind::unsupported;
    case EXDEV:
      return Kind::crosses_devices;
    case ENOSPC:
    case EDQUOT:
      return Kind::storage_full;
    // Errors without a case end up here, ENAMETOOLONG from overlong_path among them; the message
    // from os_failure still tells them apart.
    default:
      return Kind::other;
  }
}

Failure os_failure(int error) {
  char buffer[256];
  // This is the GNU strerror_r, which returns the text and may leave the buffer untouched, so the
  // returned pointer is what counts. ENOENT reads "No such file or directory (os error 2)".
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Failure{kind_of_errno(error), fmt::format("{} (os error {})", text, error)};
}

std::string reply_line(const Outcome& outcome) {
  std::string out;
  if (outcome) {
    // The wrapper takes 7 bytes, which leaves one for the line feed the server appends.
    out.reserve(outcome->size() + 8);
    out += "{\"ok\":";
    // Copied in unescaped: a successful outcome must already be JSON text without a line feed, or
    // the reply would no longer be one line.
    out += *outcome;
    out += '}';
    return out;
  }
  out += "{\"error\":{\"kind\":";
  json::write_string(out, kind_name(outcome.error().kind));
  out += ",\"message\":";
  // The message can hold text taken from the request, such as quotes, so it is written as an
  // escaped JSON string.
  json::write_string(out, outcome.error().message);
  out += "}}";
  return out;
}

}  // namespace fs
