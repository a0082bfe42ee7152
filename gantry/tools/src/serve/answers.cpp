/*
 * Turns the records that file tools answer with into JSON values, and reads such records back from
 * JSON text. Writing goes through a `RecordWriter`, which notes the first text that isn't UTF-8,
 * lets the building go on and reports the error only in `finish`. Reading fills a default-made
 * record field by field through a `Reader`, and the first error drops the whole record. The
 * `read_answer_value` overloads write their value to text and then use the same readers. Both
 * directions share the name tables and side marks, so a change to these changes both.
 */
#include "gantry/tools/serve/answers.h"

#include <fmt/format.h>

#include <memory>

#include "gantry/tools/serve/serve.h"
#include "json/utf8.h"

namespace gantry_tools::serve {

using json::Reader;
using json::Result;
using json::Value;

// `cause` may be null; the encode and decode messages then end after the colon with nothing behind
// it. The `return {}` at the end is reached only by a `kind` outside the three named ones.
std::string ToolContextError::message() const {
  const std::string error = cause ? cause->text() : std::string();
  switch (kind) {
    case Kind::missing:
      return fmt::format("required tool context value `{}` was not found", key);
    case Kind::encode:
      return fmt::format("tool context value `{}` could not be encoded: {}", key, error);
    case Kind::decode:
      return fmt::format("tool context value `{}` could not be decoded: {}", key, error);
  }
  return {};
}

// The message is stored twice: as the failure's own text and, wrapped in a custom JSON error, as
// its `cause`, so code that follows the cause finds the same words. `std::nullopt` leaves open
// whether a retry would help.
ToolExecutionError tool_context_failure(const ToolContextError& error) {
  ToolExecutionError failure = file_tool_error(ToolErrorKind::other, error.message(), std::nullopt);
  failure.cause = std::make_shared<const json::Error>(json::errors::custom(error.message()));
  return failure;
}

// ---- writing ----

namespace {

// The order must follow the values of `ChangeKind`: `change` indexes this table with the enum, and
// `read_change_into` casts the found index back. Value 1 is written as "modified", and "modified"
// reads back as `ChangeKind(1)`.
constexpr std::string_view kind_names[] = {"created", "modified", "deleted"};
// Tied to `OutputCut::Kept` in the same way: 0 is "start" and 1 is "ends".
constexpr std::string_view kept_names[] = {"start", "ends"};
// Indexed by `HunkLine::Side`, so side 1 is written as '-' and a line that starts with '-' gets
// side 1.
constexpr char side_marks[] = {' ', '-', '+'};

// Writing refuses text that is not UTF-8 rather than let the writer replace it unseen.
class RecordWriter {
 public:
  // Returns a value even for bad text, so callers can build on without a check at every field.
  // That value must not get out, which holds as long as the record ends in `finish`. Once an error
  // is set, later texts aren't checked any more, so the first error is the one reported.
  Value text(std::string_view text) {
    if (!error_ && !json::utf8::is_valid(text)) {
      error_ = json::errors::custom("text contains invalid UTF-8 characters");
    }
    return Value(std::string(text));
  }
  // A POSIX file name may hold bytes that aren't UTF-8, so a path that exists on disk can still
  // fail here.
  Value strict_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (!error_ && !json::utf8::is_valid(bytes)) {
      error_ = json::errors::custom("path contains invalid UTF-8 characters");
    }
    return Value(bytes);
  }
  // Sets no error, which is why it can be static and needs no writer.
  static Value lossy_path(const std::filesystem::path& path) {
    std::string text;
    json::utf8::append_lossy(text, path.native());
    return Value(std::move(text));
  }

  Value lines(const Lines& lines) {
    Value out = Value::object();
    out["start"] = lines.start;
    out["count"] = lines.count;
    return out;
  }
  Value hunk(const Hunk& hunk) {
    Value out = Value::object();
    out["old"] = lines(hunk.old_lines);
    out["new"] = lines(hunk.new_lines);
    Value shown = Value::array();
    for (const auto& line : hunk.lines) {
      // Mark and text become one string: side 2 with "int a;" gives "+int a;". `read_hunk_line`
      // takes it apart again by cutting off one character, so a mark has to stay exactly one
      // character long.
      shown.push_back(text(std::string(1, side_marks[std::size_t(line.side)]) + line.text));
    }
    out["lines"] = std::move(shown);
    return out;
  }
  Value state(const FileState& state) {
    Value out = Value::object();
    out["bytes"] = state.bytes;
    // An absent optional is left out rather than written as null; `read_state_into` takes both
    // forms as none.
    if (state.lines) out["lines"] = *state.lines;
    if (state.hash) out["hash"] = text(*state.hash);
    return out;
  }
  Value change(const FileChange& change) {
    Value out = Value::object();
    out["path"] = text(change.path);
    out["kind"] = std::string(kind_names[std::size_t(change.kind)]);
    out["added"] = change.added;
    out["removed"] = change.removed;
    // An empty list is left out too. It reads back as empty, because `hunks` then keeps its
    // default in the new record.
    if (!change.hunks.empty()) {
      Value hunks = Value::array();
      for (const auto& each : change.hunks)
        hunks.push_back(hunk(each));
      out["hunks"] = std::move(hunks);
    }
    if (change.before_text) out["before_text"] = text(*change.before_text);
    if (change.before) out["before"] = state(*change.before);
    if (change.after) out["after"] = state(*change.after);
    return out;
  }
  Value read(const FileRead& read) {
    Value out = Value::object();
    out["path"] = text(read.path);
    out["hash"] = text(read.hash);
    if (read.lines) {
      Value shown = Value::object();
      shown["first"] = read.lines->first;
      shown["count"] = read.lines->count;
      shown["total"] = read.lines->total;
      out["lines"] = std::move(shown);
    }
    return out;
  }
  Value texts(const std::vector<std::string>& list) {
    Value out = Value::array();
    for (const auto& each : list)
      out.push_back(text(each));
    return out;
  }

  // Has to be the last call for a record, since it is the only place where a noted error comes
  // out. With an error set, the finished value is dropped, however much of it was good.
  Result<Value> finish(Value value) {
    if (error_) return std::unexpected(*error_);
    return value;
  }

 private:
  std::optional<json::Error> error_;
};

// An array of the records, each written by the writer's `write`.
template <class T>
Result<Value> list_answer(const std::vector<T>& records, Value (RecordWriter::*write)(const T&)) {
  // One writer serves the whole list, so a single bad text in one record turns the entire answer
  // into an error; no shortened list is returned.
  RecordWriter writer;
  Value out = Value::array();
  for (const auto& record : records)
    out.push_back((writer.*write)(record));
  return writer.finish(std::move(out));
}

}  // namespace

Result<Value> answer_value(const std::vector<FileChange>& changes) {
  return list_answer(changes, &RecordWriter::change);
}

Result<Value> answer_value(const std::vector<FileRead>& reads) {
  return list_answer(reads, &RecordWriter::read);
}

Result<Value> answer_value(const OutputCut& cut) {
  RecordWriter writer;
  Value out = Value::object();
  out["kept"] = std::string(kept_names[std::size_t(cut.kept)]);
  out["kept_lines"] = cut.kept_lines;
  out["total_lines"] = cut.total_lines;
  // `spill` is the only member that can fail here, as the others are a fixed name and two counts.
  if (cut.spill) out["spill"] = writer.text(*cut.spill);
  return writer.finish(std::move(out));
}

Result<Value> answer_value(const FilesListed& listed) {
  RecordWriter writer;
  Value out = Value::object();
  out["root"] = writer.text(listed.root);
  out["entries"] = writer.texts(listed.entries);
  return writer.finish(std::move(out));
}

Result<Value> answer_value(const Found& found) {
  RecordWriter writer;
  Value out = Value::object();
  Value hits = Value::array();
  for (const auto& hit : found.hits) {
    Value each = Value::object();
    // A hit whose path isn't UTF-8 is still shown, under a lossy path, while the same path in
    // `names` below fails the whole answer.
    each["path"] = RecordWriter::lossy_path(hit.path);
    each["line"] = hit.line;
    each["text"] = writer.text(hit.text);
    hits.push_back(std::move(each));
  }
  out["hits"] = std::move(hits);
  if (!found.names.empty()) {
    Value names = Value::array();
    for (const auto& name : found.names)
      names.push_back(writer.strict_path(name));
    out["names"] = std::move(names);
  }
  // `stopped` and `files` are written every time, even when `files` is empty. Only `names` is
  // dropped when empty, which `read_found_into` has to allow for.
  out["stopped"] = found.stopped;
  Value files = Value::array();
  for (const auto& read : found.files)
    files.push_back(writer.read(read));
  out["files"] = std::move(files);
  return writer.finish(std::move(out));
}

// ---- reading ----

namespace {

// `out` is touched only on success. The small readers share this form, a reader and a target, so
// that `read_nullable` and `read_list` can take them as their `read` argument.
Result<void> read_count(Reader& reader, std::uint64_t& out) {
  auto number = reader.read_u64();
  if (!number) return std::unexpected(number.error());
  out = *number;
  return {};
}

Result<void> read_text(Reader& reader, std::string& out) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

// A single optional value: null stands for none.
template <class T, class Read>
Result<void> read_nullable(Reader& reader, std::optional<T>& out, Read&& read) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  // Read into a local first, so `out` keeps its earlier content when `read` fails.
  T value{};
  if (auto done = read(reader, value); !done) return done;
  out = std::move(value);
  return {};
}

template <class T, class Read>
Result<void> read_list(Reader& reader, std::vector<T>& out, Read&& read) {
  // Drops earlier elements, so the list holds just what this array gives. If an element fails, the
  // ones before it stay in `out`, but `read_whole` then returns the error alone and no caller sees
  // them.
  out.clear();
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // The array has ended; for an empty one this happens in the first round, and `out` stays
    // empty.
    if (!*more) return {};
    T value{};
    if (auto done = read(reader, value); !done) return done;
    out.push_back(std::move(value));
  }
}

// Gives the position of the text in `names`, compared exactly, for the caller to cast to its enum.
// An unknown name ends in an error, so a returned position is always below the size of the table.
template <class Names>
Result<std::size_t> read_name(Reader& reader, const Names& names) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (names[i] == *text) return i;
  }
  return std::unexpected(reader.unknown_variant(*text, names));
}

Result<void> read_lines_into(Reader& reader, Lines& lines) {
  static constexpr std::string_view fields[] = {"start", "count"};
  // The last number in the braces tells how many leading entries of `fields` are required, here
  // both. The callback gets a position in `fields`, so the order there and the tests on `field`
  // must change together.
  return json::read_record(reader, {"Lines", fields, 2}, [&](std::size_t field) {
    return read_count(reader, field == 0 ? lines.start : lines.count);
  });
}

Result<void> read_hunk_line(Reader& reader, HunkLine& line) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  const std::string& given = *text;
  // An empty string has no first character to take, so '\0' stands in for it and matches none of
  // the marks.
  const char mark = given.empty() ? '\0' : given.front();
  std::size_t side = 0;
  while (side < std::size(side_marks) && side_marks[side] != mark)
    ++side;
  // `side` equal to the number of marks means that none matched, and casting it would give a side
  // that has no mark. "+a" gives side 2 with text "a", and "-" gives side 1 with an empty text,
  // while "a" and "" are refused.
  if (given.empty() || side == std::size(side_marks)) {
    return std::unexpected(reader.error("a hunk line starts with ' ', '-' or '+': " + given));
  }
  line.side = HunkLine::Side(side);
  line.text = given.substr(1);
  return {};
}

Result<void> read_hunk_into(Reader& reader, Hunk& hunk) {
  static constexpr std::string_view fields[] = {"old", "new", "lines"};
  return json::read_record(reader, {"Hunk", fields, 3}, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0:
        return read_lines_into(reader, hunk.old_lines);
      case 1:
        return read_lines_into(reader, hunk.new_lines);
      default:
        return read_list(reader, hunk.lines, read_hunk_line);
    }
  });
}

Result<void> read_state_into(Reader& reader, FileState& state) {
  static constexpr std::string_view fields[] = {"bytes", "lines", "hash"};
  // Only `bytes` is required. A missing `lines` or `hash` leaves its optional as it was, which is
  // none in a new record.
  return json::read_record(reader, {"FileState", fields, 1}, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_count(reader, state.bytes);
      case 1:
        return read_nullable(reader, state.lines, read_count);
      default:
        return read_nullable(reader, state.hash, read_text);
    }
  });
}

Result<void> read_change_into(Reader& reader, FileChange& change) {
  static constexpr std::string_view fields[] = {"path",  "kind",        "added",  "removed",
                                                "hunks", "before_text", "before", "after"};
  // The four required fields are the ones `RecordWriter::change` writes every time. An optional
  // field has to stand after them, because only leading fields can be required.
  return json::read_record(reader, {"FileChange", fields, 4},
                           [&](std::size_t field) -> Result<void> {
                             switch (field) {
                               case 0:
                                 return read_text(reader, change.path);
                               case 1: {
                                 auto kind = read_name(reader, kind_names);
                                 if (!kind) return std::unexpected(kind.error());
                                 change.kind = ChangeKind(*kind);
                                 return {};
                               }
                               case 2:
                                 return read_count(reader, change.added);
                               case 3:
                                 return read_count(reader, change.removed);
                               case 4:
                                 // A plain list, not a nullable one like the fields after it: a
                                 // missing list stays empty, but a null goes to `begin_array` like
                                 // any other value.
                                 return read_list(reader, change.hunks, read_hunk_into);
                               case 5:
                                 return read_nullable(reader, change.before_text, read_text);
                               case 6:
                                 return read_nullable(reader, change.before, read_state_into);
                               default:
                                 return read_nullable(reader, change.after, read_state_into);
                             }
                           });
}

// Once `lines` is given, all three numbers are required; what may be absent is the group as a
// whole, through `read_nullable` in `read_file_read_into`.
Result<void> read_shown_into(Reader& reader, LinesShown& shown) {
  static constexpr std::string_view fields[] = {"first", "count", "total"};
  return json::read_record(reader, {"LinesShown", fields, 3}, [&](std::size_t field) {
    return read_count(reader, field == 0 ? shown.first : field == 1 ? shown.count : shown.total);
  });
}

Result<void> read_file_read_into(Reader& reader, FileRead& read) {
  static constexpr std::string_view fields[] = {"path", "hash", "lines"};
  return json::read_record(reader, {"FileRead", fields, 2}, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_text(reader, read.path);
      case 1:
        return read_text(reader, read.hash);
      default:
        return read_nullable(reader, read.lines, read_shown_into);
    }
  });
}

Result<void> read_cut_into(Reader& reader, OutputCut& cut) {
  static constexpr std::string_view fields[] = {"kept", "kept_lines", "total_lines", "spill"};
  // Only `spill` may be missing or null, which matches the writer leaving it out when there is
  // none.
  return json::read_record(reader, {"OutputCut", fields, 3},
                           [&](std::size_t field) -> Result<void> {
                             switch (field) {
                               case 0: {
                                 auto kept = read_name(reader, kept_names);
                                 if (!kept) return std::unexpected(kept.error());
                                 cut.kept = OutputCut::Kept(*kept);
                                 return {};
                               }
                               case 1:
                                 return read_count(reader, cut.kept_lines);
                               case 2:
                                 return read_count(reader, cut.total_lines);
                               default:
                                 return read_nullable(reader, cut.spill, read_text);
                             }
                           });
}

Result<void> read_listed_into(Reader& reader, FilesListed& listed) {
  static constexpr std::string_view fields[] = {"root", "entries"};
  return json::read_record(reader, {"FilesListed", fields, 2}, [&](std::size_t field) {
    return field == 0 ? read_text(reader, listed.root) : reader.read_strings(listed.entries);
  });
}

// The string becomes the path as it stands: it isn't made absolute, and '.' or '..' in it aren't
// folded.
Result<void> read_path(Reader& reader, std::filesystem::path& path) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  path = std::filesystem::path(std::move(*text));
  return {};
}

Result<void> read_hit_into(Reader& reader, Hit& hit) {
  static constexpr std::string_view fields[] = {"path", "line", "text"};
  return json::read_record(reader, {"Hit", fields, 3}, [&](std::size_t field) {
    switch (field) {
      case 0:
        // This gives the path as it was written. Where `lossy_path` had to change bytes, it no
        // longer names the file that was found.
        return read_path(reader, hit.path);
      case 1:
        return read_count(reader, hit.line);
      default:
        return read_text(reader, hit.text);
    }
  });
}

// `names` stands between two required fields, so the record's own check of the required ones
// (the leading ones) cannot be used: which fields came is counted here.
Result<void> read_found_into(Reader& reader, Found& found) {
  static constexpr std::string_view fields[] = {"hits", "names", "stopped", "files"};
  static constexpr json::RecordShape shape{"Found", fields, 0};
  // Looked at before the record is read, since afterwards nothing here would tell whether it came
  // as an array or an object, and the two are checked differently below.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  bool seen[4] = {false, false, false, false};
  auto done = json::read_record(reader, shape, [&](std::size_t field) -> Result<void> {
    seen[field] = true;
    switch (field) {
      case 0:
        return read_list(reader, found.hits, read_hit_into);
      case 1:
        return read_list(reader, found.names, read_path);
      case 2: {
        auto stopped = reader.read_bool();
        if (!stopped) return std::unexpected(stopped.error());
        found.stopped = *stopped;
        return {};
      }
      default:
        return read_list(reader, found.files, read_file_read_into);
    }
  });
  // An error from a field comes first; the checks for absent fields run only on a record that was
  // otherwise read.
  if (!done) return done;
  // In an array, a field is known by its position, so `stopped` can come only after `hits` and
  // `names`. Checking `stopped` alone therefore covers all three.
  if (*token == json::Token::array) {
    if (!seen[2]) {
      // The number of elements that did come, taken from the last field seen: `[[], []]` marks
      // `hits` and `names` and reports 2, and `[]` reports 0.
      const std::size_t length = seen[1] ? 2 : seen[0] ? 1 : 0;
      return std::unexpected(reader.invalid_length(length, "struct Found with 3 elements"));
    }
    return {};
  }
  // In an object, `names` may be left out, so `hits` and `stopped` are checked by name, and `hits`
  // is reported first when both are absent. A missing `files` isn't refused in either form and
  // stays empty.
  for (std::size_t field : {0u, 2u}) {
    if (!seen[field]) return std::unexpected(reader.missing_field(fields[field]));
  }
  return {};
}

// Reads the text as exactly one value. `finish` runs after the record because a good record
// followed by further text must not pass, and `value` is returned only when both steps succeed.
template <class T, class Read>
Result<T> read_whole(std::string_view text, Read&& read) {
  Reader reader(text);
  T value{};
  if (auto done = read(reader, value); !done) return std::unexpected(done.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return value;
}

template <class T, class Read>
Result<std::vector<T>> read_whole_list(std::string_view text, Read&& read) {
  // `read_list` needs a reader for the elements as well as the target, so the lambda binds `read`
  // to fit the two arguments that `read_whole` passes. Capturing by reference is enough, as the
  // lambda is called only before `read_whole` returns.
  return read_whole<std::vector<T>>(
      text, [&](Reader& reader, std::vector<T>& list) { return read_list(reader, list, read); });
}

}  // namespace

Result<Lines> read_lines(std::string_view text) {
  return read_whole<Lines>(text, read_lines_into);
}
Result<Hunk> read_hunk(std::string_view text) {
  return read_whole<Hunk>(text, read_hunk_into);
}
Result<FileState> read_file_state(std::string_view text) {
  return read_whole<FileState>(text, read_state_into);
}
Result<FileChange> read_file_change(std::string_view text) {
  return read_whole<FileChange>(text, read_change_into);
}
Result<LinesShown> read_lines_shown(std::string_view text) {
  return read_whole<LinesShown>(text, read_shown_into);
}
Result<FileRead> read_file_read(std::string_view text) {
  return read_whole<FileRead>(text, read_file_read_into);
}
Result<OutputCut> read_output_cut(std::string_view text) {
  return read_whole<OutputCut>(text, read_cut_into);
}
Result<FilesListed> read_files_listed(std::string_view text) {
  return read_whole<FilesListed>(text, read_listed_into);
}
Result<Hit> read_hit(std::string_view text) {
  return read_whole<Hit>(text, read_hit_into);
}
Result<Found> read_found(std::string_view text) {
  return read_whole<Found>(text, read_found_into);
}

// The unnamed `AnswerKey` argument carries no data. It only picks the overload, which the value
// and the return type can't do.
Result<std::vector<FileChange>> read_answer_value(const Value& value,
                                                  AnswerKey<std::vector<FileChange>>) {
  // Going through text applies the same field checks as `read_file_change`. The temporary string
  // from `json::write` lives until the full expression ends, so the view into it holds for the
  // whole read.
  return read_whole_list<FileChange>(json::write(value), read_change_into);
}
Result<std::vector<FileRead>> read_answer_value(const Value& value,
                                                AnswerKey<std::vector<FileRead>>) {
  return read_whole_list<FileRead>(json::write(value), read_file_read_into);
}
Result<OutputCut> read_answer_value(const Value& value, AnswerKey<OutputCut>) {
  return read_output_cut(json::write(value));
}
Result<FilesListed> read_answer_value(const Value& value, AnswerKey<FilesListed>) {
  return read_files_listed(json::write(value));
}
// Accepts what `answer_value` writes for a `Found` with no names, where the `names` key is absent.
Result<Found> read_answer_value(const Value& value, AnswerKey<Found>) {
  return read_found(json::write(value));
}

}  // namespace gantry_tools::serve
