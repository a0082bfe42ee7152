// The argument records of the seven tools. Each reads the object form (unknown keys refused,
// a key given twice refused) or the array form of the fields in order; an array may end early
// only where the tool's record says so.
#include <utility>

#include "gantry/tools/files/tools.h"

namespace gantry_tools::files {

namespace {

using json::Reader;
using json::Result;

// On failure `out` keeps what it had, and the reader's error goes up unchanged.
Result<void> read_text_into(Reader& reader, std::string& out) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

// A null is consumed and leaves `out` as it was, so null and a missing key come to the same for a
// fresh record. An empty string is a value of its own: it engages the optional.
Result<void> read_optional_text(Reader& reader, std::optional<std::string>& out) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Token::null) return reader.read_null();
  // The string is read in place, so a failed read leaves an engaged, empty optional behind. That
  // does no harm here because `finished` drops the whole record on an error.
  out.emplace();
  return read_text_into(reader, *out);
}

// Null leaves the count unset, which is not the same as 0: a 0 is stored.
Result<void> read_optional_count(Reader& reader, std::optional<std::uint64_t>& out) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Token::null) return reader.read_null();
  auto count = reader.read_u64();
  if (!count) return std::unexpected(count.error());
  out = *count;
  return {};
}

Result<void> read_flag(Reader& reader, bool& out) {
  auto flag = reader.read_bool();
  if (!flag) return std::unexpected(flag.error());
  out = *flag;
  return {};
}

// One record: `object_required` leading fields must come in the object form, `array_required`
// leading elements in the array form.
template <class ReadField>
Result<void> read_args_record(Reader& reader, std::string_view name,
                              std::span<const std::string_view> fields, std::size_t object_required,
                              std::size_t array_required, ReadField&& read_field) {
  // The token is only looked at, not consumed: `read_record` still has to read the opening bracket
  // itself. The two forms need separate minimums because an object can skip a field by name, while
  // an array must fill each place before the last one it gives.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  const std::size_t required = *token == json::Token::array ? array_required : object_required;
  return json::read_record(reader, {name, fields, required, true},
                           std::forward<ReadField>(read_field));
}

// The record's own error wins, and `finish` is asked only after a record that was read well. An
// error from either one discards `value`, so a half-filled record never reaches the caller.
template <class T>
Result<T> finished(Reader& reader, Result<void> done, T value) {
  if (!done) return std::unexpected(done.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return value;
}

Result<void> read_replacement(Reader& reader, Replacement& edit) {
  static constexpr std::string_view fields[] = {"old_text", "new_text", "replace_all"};
  // The callback gets the index into `fields`, so the order of the names and the case numbers must
  // change together. With 2 required fields in both forms, `replace_all` may be left out and then
  // keeps the default of `Replacement`.
  return read_args_record(reader, "Replacement", fields, 2, 2, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_text_into(reader, edit.old_text);
      case 1:
        return read_text_into(reader, edit.new_text);
      default:
        return read_flag(reader, edit.replace_all);
    }
  });
}

// An empty array is accepted and leaves `edits` empty; this reader sets no minimum.
Result<void> read_replacements(Reader& reader, std::vector<Replacement>& edits) {
  if (auto begin = reader.begin_array(); !begin) return begin;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    // The element is added first and filled in place, so a failed read leaves a partial last
    // entry. The error returned with it makes the caller drop the list.
    if (auto read = read_replacement(reader, edits.emplace_back()); !read) return read;
  }
}

}  // namespace

Result<ReadArgs> read_read_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"path", "offset", "limit"};
  Reader reader(text);
  ReadArgs args;
  // The object form needs only `path`, but the array form needs all three places, with null for a
  // count that is not wanted: {"path": "a"} and ["a", null, null] read the same.
  auto done = read_args_record(reader, "ReadArgs", fields, 1, 3, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_text_into(reader, args.path);
      case 1:
        return read_optional_count(reader, args.offset);
      default:
        return read_optional_count(reader, args.limit);
    }
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<WriteArgs> read_write_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"path", "content"};
  Reader reader(text);
  WriteArgs args;
  auto done = read_args_record(reader, "WriteArgs", fields, 2, 2, [&](std::size_t field) {
    // Both fields are required in both forms, so an index other than 0 can only be `content`.
    return read_text_into(reader, field == 0 ? args.path : args.content);
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<EditArgs> read_edit_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"path", "edits"};
  Reader reader(text);
  EditArgs args;
  auto done = read_args_record(reader, "EditArgs", fields, 2, 2, [&](std::size_t field) {
    // The nested list goes on with the same reader, so it must consume exactly its own array
    // before the record can continue.
    return field == 0 ? read_text_into(reader, args.path) : read_replacements(reader, args.edits);
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<ListArgs> read_list_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"path", "depth", "glob", "hidden"};
  Reader reader(text);
  ListArgs args;
  // Nothing is required in the object form, so {} is a valid call. The array form must reach
  // `glob`, as in ["src", 2, null], and may stop before `hidden`.
  auto done = read_args_record(reader, "ListArgs", fields, 0, 3, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_optional_text(reader, args.path);
      case 1:
        return read_optional_count(reader, args.depth);
      case 2:
        return read_optional_text(reader, args.glob);
      default:
        return read_flag(reader, args.hidden);
    }
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<SearchArgs> read_search_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"pattern", "path", "glob", "hidden", "files"};
  Reader reader(text);
  SearchArgs args;
  // Only `pattern` is required in the object form. An array needs the first three places, as in
  // ["x", null, null], and the two flags at the end may be left off.
  auto done = read_args_record(reader, "SearchArgs", fields, 1, 3, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_text_into(reader, args.pattern);
      case 1:
        return read_optional_text(reader, args.path);
      case 2:
        return read_optional_text(reader, args.glob);
      case 3:
        return read_flag(reader, args.hidden);
      default:
        return read_flag(reader, args.files);
    }
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<MoveArgs> read_move_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"from", "to", "overwrite"};
  Reader reader(text);
  MoveArgs args;
  // `overwrite` may be missing in either form; it then keeps the default that `MoveArgs` gives it.
  auto done = read_args_record(reader, "MoveArgs", fields, 2, 2, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_text_into(reader, args.from);
      case 1:
        return read_text_into(reader, args.to);
      default:
        return read_flag(reader, args.overwrite);
    }
  });
  return finished(reader, std::move(done), std::move(args));
}

Result<DeleteArgs> read_delete_args(std::string_view text) {
  static constexpr std::string_view fields[] = {"path"};
  Reader reader(text);
  DeleteArgs args;
  // With a single field the index can only be 0, so the callback ignores it.
  auto done = read_args_record(reader, "DeleteArgs", fields, 1, 1,
                               [&](std::size_t) { return read_text_into(reader, args.path); });
  return finished(reader, std::move(done), std::move(args));
}

}  // namespace gantry_tools::files
