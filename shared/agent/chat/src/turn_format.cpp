/*
 * Turns a ShownTurn into JSON text and back. serialize_shown_turn walks the turn with one
 * json::Writer and hands each answer item to write_shown; deserialize_shown_turn passes one Reader
 * by reference down the read helpers, so each helper has to consume its own value and no more. The
 * first error ends the read and is handed up as a Result. The writers spell their keys out while
 * the readers know them by position in the key arrays, so a renamed key or a new kind has to be
 * changed in both halves.
 */
#include "agent/chat/turn_format.h"

#include <array>
#include <cstdint>
#include <utility>

namespace corvella::agent {

namespace {

using json::Reader;
using json::Result;

void write_tool_line(json::Writer& out, const ToolLine& line) {
  out.begin_object();
  out.key("id").u64(line.id);
  // The enumerator's value is the index into its name table, so each table must keep the order of
  // its enum. read_name relies on the same order on the way back.
  out.key("icon").string(tool_icon_names[static_cast<std::size_t>(line.icon)]);
  out.key("state").string(tool_line_state_names[static_cast<std::size_t>(line.state)]);
  out.key("title").string(line.title);
  out.key("input").string(line.input);
  out.key("output").string(line.output);
  out.end_object();
}

void write_shown(json::Writer& out, const Shown& shown) {
  // std::visit needs an overload that fits each alternative, so a kind added to the variant
  // without one here fails to compile. A kind with a payload becomes an object whose single key is
  // its name, such as {"words":"hi"}.
  struct ShownWriter {
    json::Writer& out;
    void operator()(const Shown::Thinking& thinking) {
      out.begin_object().key("thinking").begin_object();
      out.key("text").string(thinking.text);
      out.key("seconds").u64(thinking.seconds);
      out.end_object().end_object();
    }
    void operator()(const Shown::Words& words) {
      out.begin_object().key("words").string(words.text).end_object();
    }
    void operator()(const ToolLine& line) {
      out.begin_object().key("tool");
      write_tool_line(out, line);
      out.end_object();
    }
    // With nothing to carry there is no object around the name; read_shown meets this form as a
    // variant without a payload.
    void operator()(const Shown::Stopped&) { out.string("stopped"); }
    void operator()(const Shown::Error& error) {
      out.begin_object().key("error").string(error.text).end_object();
    }
    void operator()(const Shown::Limit& limit) {
      out.begin_object().key("limit").string(limit.text).end_object();
    }
  };
  std::visit(ShownWriter{out}, shown.value);
}

// Moves a read value into its field, or hands on the error and leaves the field as it was. Fields
// of different types all end in a Result<void>, which lets a case in the switches below be a
// single return.
template <class T>
Result<void> into(Result<T> read, T& field) {
  if (!read) return std::unexpected(read.error());
  field = std::move(*read);
  return {};
}

// ---- reading ----

constexpr std::array<std::string_view, 4> turn_keys = {"message", "files", "answer", "summarized"};
// read_payload switches on these positions, and read_shown knows "stopped" as 3.
constexpr std::array<std::string_view, 6> shown_names = {"thinking", "words", "tool",
                                                         "stopped",  "error", "limit"};
constexpr std::array<std::string_view, 2> thinking_keys = {"text", "seconds"};
constexpr std::array<std::string_view, 6> tool_line_keys = {"id",    "icon",  "state",
                                                            "title", "input", "output"};

// Reads one of `names` and casts its index to E, which is right only while E counts from 0 in the
// order of the names.
template <class E, std::size_t N>
Result<E> read_name(Reader& reader, std::string_view enum_name,
                    const std::array<std::string_view, N>& names) {
  auto variant = json::read_variant(reader, enum_name, names);
  if (!variant) return std::unexpected(variant.error());
  return static_cast<E>(variant->index);
}

Result<ToolLine> read_tool_line(Reader& reader) {
  ToolLine line;
  // Passing the full key count makes all six keys required, unlike the turn itself, which passes
  // 0.
  auto read = json::read_record(
      reader, {"ToolLine", tool_line_keys, tool_line_keys.size()},
      [&](std::size_t index) -> Result<void> {
        switch (index) {
          case 0:
            return into(reader.read_u32(), line.id);
          case 1:
            return into(read_name<ToolIcon>(reader, "ToolIcon", tool_icon_names), line.icon);
          case 2:
            return into(read_name<ToolLineState>(reader, "ToolLineState", tool_line_state_names),
                        line.state);
          case 3:
            return into(reader.read_string(), line.title);
          case 4:
            return into(reader.read_string(), line.input);
          // Index 5, the output. A seventh key would land here too until it had a case of its own.
          default:
            return into(reader.read_string(), line.output);
        }
      });
  if (!read) return std::unexpected(read.error());
  return line;
}

Result<Shown::Thinking> read_thinking(Reader& reader) {
  Shown::Thinking thinking;
  auto read =
      json::read_record(reader, {"variant Shown::Thinking", thinking_keys, thinking_keys.size()},
                        [&](std::size_t index) {
                          return index == 0 ? into(reader.read_string(), thinking.text)
                                            : into(reader.read_u32(), thinking.seconds);
                        });
  if (!read) return std::unexpected(read.error());
  return thinking;
}

// A payload that is a text, in the kind it belongs to.
template <class Kind>
Result<Shown::Value> read_text_payload(Reader& reader) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  // The three text kinds hold the same data; building Kind here is what keeps them apart in the
  // variant.
  return Kind{std::move(*text)};
}

// `index` is a position in shown_names, and the last name, "limit", falls to the default.
Result<Shown::Value> read_payload(Reader& reader, std::size_t index) {
  switch (index) {
    case 0:
      return read_thinking(reader);
    case 1:
      return read_text_payload<Shown::Words>(reader);
    case 2:
      return read_tool_line(reader);
    case 3:
      // The object form {"stopped":null} is accepted as well as the bare name. Testing for null
      // first lets any other payload, such as {"stopped":1}, be refused as not being a unit
      // variant.
      if (!reader.at_null()) return std::unexpected(reader.invalid_type("unit variant"));
      if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
      return Shown::Stopped{};
    case 4:
      return read_text_payload<Shown::Error>(reader);
    default:
      return read_text_payload<Shown::Limit>(reader);
  }
}

Result<Shown> read_shown(Reader& reader) {
  auto variant = json::read_variant(reader, "Shown", shown_names, false);
  if (!variant) return std::unexpected(variant.error());
  if (!variant->with_payload) {
    // Only `stopped`, which carries nothing, may be written as its bare name.
    if (variant->index == 3) return Shown{Shown::Stopped{}};
    // A bare "thinking" should have had named fields, hence "struct variant"; a bare "words" or
    // "tool" should have had one value, hence "newtype variant".
    return std::unexpected(
        reader.error(variant->index == 0 ? "invalid type: unit variant, expected struct variant"
                                         : "invalid type: unit variant, expected newtype variant"));
  }
  auto value = read_payload(reader, variant->index);
  if (!value) return std::unexpected(value.error());
  // The object around the payload can be closed only once the payload has been read.
  if (auto end = json::end_variant(reader); !end) return std::unexpected(end.error());
  return Shown{std::move(*value)};
}

Result<std::vector<std::string>> read_files(Reader& reader) {
  std::vector<std::string> files;
  if (auto begin = reader.begin_array(); !begin) return std::unexpected(begin.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // False marks the end of the array, so [] gives an empty list.
    if (!*more) return files;
    auto file = reader.read_string();
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
}

// Keeps the order of the array. One item that can't be read fails the whole answer; the items
// before it are dropped.
Result<std::vector<Shown>> read_answer(Reader& reader) {
  std::vector<Shown> answer;
  if (auto begin = reader.begin_array(); !begin) return std::unexpected(begin.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return answer;
    auto shown = read_shown(reader);
    if (!shown) return std::unexpected(shown.error());
    answer.push_back(std::move(*shown));
  }
}

// Null means no message, which stays distinct from an empty string. It mirrors the null
// serialize_shown_turn writes for a turn without a message.
Result<std::optional<std::string>> read_message(Reader& reader) {
  if (reader.at_null()) {
    if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
    return std::nullopt;
  }
  auto message = reader.read_string();
  if (!message) return std::unexpected(message.error());
  return std::optional<std::string>(std::move(*message));
}

}  // namespace

// All four keys are written even when there is nothing in them: a turn with no message, files or
// answer, not summarized, gives {"message":null,"files":[],"answer":[],"summarized":false}.
std::string serialize_shown_turn(const ShownTurn& turn) {
  std::string text;
  // The writer fills `text` in place, so the object must be closed before `text` is returned.
  json::Writer out(text);
  out.begin_object();
  out.key("message");
  if (turn.message)
    out.string(*turn.message);
  else
    out.null();
  out.key("files").begin_array();
  for (const std::string& file : turn.files)
    out.string(file);
  out.end_array();
  out.key("answer").begin_array();
  for (const Shown& shown : turn.answer)
    write_shown(out, shown);
  out.end_array();
  out.key("summarized").boolean(turn.summarized);
  out.end_object();
  return text;
}

json::Result<ShownTurn> deserialize_shown_turn(std::string_view text) {
  // Repeated keys of the turn's own records are refused by the record reader; those inside an
  // unknown key's value are skipped with it, as the rest of that value is.
  Reader reader(text, {.duplicates = json::Duplicates::keep_all});
  ShownTurn turn;
  // Every field may be left out; an empty object is an empty turn.
  auto read = json::read_record(reader, {"ShownTurn", turn_keys, 0},
                                [&](std::size_t index) -> Result<void> {
                                  switch (index) {
                                    case 0:
                                      return into(read_message(reader), turn.message);
                                    case 1:
                                      return into(read_files(reader), turn.files);
                                    case 2:
                                      return into(read_answer(reader), turn.answer);
                                    default:
                                      return into(reader.read_bool(), turn.summarized);
                                  }
                                });
  if (!read) return std::unexpected(read.error());
  // Comes after the record, since only then can the reader tell whether anything is left over
  // behind the turn's object.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return turn;
}

}  // namespace corvella::agent
