/*
 * Turns log records into single JSON lines and reads them back. `serialize_log_record` writes the
 * envelope, then an edit or a meta record, and masks secrets in string values before the line feed
 * is added; a long edit can leave in pieces through `LineChunks`. `read_log_record` reads a line
 * into `Read`, which has room for the fields of all edit types, then checks what the type needs
 * and builds the edit. Meta records are handed on to `read_meta_record`, which reads the same line
 * again. The field tables tie both directions together: their order gives the field numbers used
 * in the readers' switches.
 */
#include "gantry/memory/log_lines.h"

#include <fmt/format.h>

#include "gantry/core/conversation/records_json.h"
#include "gantry/core/conversation/state_json.h"
#include "gantry/core/telemetry/secrets.h"
#include "gantry/memory/logged_message.h"
#include "json/utf8.h"

namespace gantry_memory {

namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;
using json::Reader;
using json::Result;

namespace {

// `read_log_record` compares by position in this list, while `write_edit` spells the same names
// out. A changed name or order has to be carried through in both.
constexpr std::string_view record_types[] = {"push", "splice", "halt", "aside", "reset"};

void write_entry(json::Writer& out, const conversation::Entry& entry) {
  out.begin_object().key("message");
  if (entry.message) {
    write_logged_message(*entry.message, out);
  } else {
    out.null();
  }
  if (entry.author) {
    out.key("author");
    write_author_kind(*entry.author, out);
  }
  if (entry.id) out.key("id").u64(*entry.id);
  if (entry.made) out.key("made").u64(*entry.made);
  out.end_object();
}

// An entry's `author`, `id` and `made` are left out when unset, so a reader finds them absent and
// not null; `message` is written even when there is none.
void write_entries(json::Writer& out, const std::vector<conversation::Entry>& entries) {
  out.begin_array();
  for (const auto& entry : entries)
    write_entry(out, entry);
  out.end_array();
}

// ---- the size of a line ahead ----

// The bytes of a value's strings and keys: the bulk of a long record's line.
std::size_t string_bytes(const json::Value& value) {
  // Numbers, booleans and nulls count as 0. For {"ab":"cde","n":[1,"x"]} the sum is 2 + 3 + 1 + 1
  // = 7.
  if (value.is_string()) return value.get_ref<const std::string&>().size();
  std::size_t bytes = 0;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      bytes += it.key().size() + string_bytes(*it);
  } else if (value.is_array()) {
    for (const auto& item : value)
      bytes += string_bytes(item);
  }
  return bytes;
}

// The `requires` checks pick what a part type has, so a new kind of part compiles without a change
// here. A part with neither `text` nor `native` counts as 0, which makes the estimate smaller but
// does no harm to the line.
template <class Part>
std::size_t part_bytes(const Part& part) {
  std::size_t bytes = 0;
  if constexpr (requires { part.text.size(); }) bytes += part.text.size();
  if constexpr (requires { part.native; }) {
    if (part.native) bytes += string_bytes(part.native->item);
  }
  return bytes;
}

// Content may be one string or a list of parts, and the two are told apart at compile time because
// both have `size()` and `begin()`. A message kind without such content counts as 0.
std::size_t message_bytes(const message::Message& message) {
  return std::visit(
      [](const auto& kind) {
        std::size_t bytes = 0;
        if constexpr (requires {
                        kind.content.size();
                        kind.content.begin();
                      }) {
          if constexpr (std::is_same_v<std::decay_t<decltype(kind.content)>, std::string>) {
            bytes += kind.content.size();
          } else {
            for (const auto& part : kind.content) {
              bytes += std::visit([](const auto& p) { return part_bytes(p); }, part);
            }
          }
        }
        return bytes;
      },
      message.value);
}

std::size_t entries_bytes(const std::vector<conversation::Entry>& entries) {
  std::size_t bytes = 0;
  for (const auto& entry : entries) {
    if (entry.message) bytes += message_bytes(*entry.message);
  }
  return bytes;
}

// About the bytes the texts of an edit's messages take in its line (no less than they take
// unescaped); none for the kinds without messages. A reset's are those of its conversation.
std::size_t edit_text_bytes(const Edit& edit) {
  if (const auto* push = std::get_if<Edit::Push>(&edit.value)) return entries_bytes(push->entries);
  if (const auto* splice = std::get_if<Edit::Splice>(&edit.value))
    return entries_bytes(splice->with);
  // A reset without a state falls through to 0, and null messages inside a state are skipped.
  if (const auto* reset = std::get_if<Edit::Reset>(&edit.value); reset && reset->state) {
    std::size_t bytes = 0;
    for (const auto& item : reset->state->messages)
      if (item) bytes += message_bytes(*item);
    return bytes;
  }
  return 0;
}

// A line of a large reply would grow its buffer by doubling, to up to twice its size and with a
// copy at each step (the last one holding both buffers at once): the buffer is sized for the line
// once instead. A fresh buffer, since growing one in place doubles whatever is asked for.
void make_room(std::string& buffer, std::size_t text_bytes) {
  constexpr std::size_t large = 64 * 1024;
  if (text_bytes < large) return;
  // The extra 1/32 and 4096 bytes leave room for escapes, keys and the envelope. With an empty
  // buffer and 65536 bytes of text, 65536 + 2048 + 4096 = 71680 bytes are reserved. Text with many
  // escapes can still outgrow this, and the buffer then grows as usual.
  const std::size_t wanted = buffer.size() + text_bytes + text_bytes / 32 + 4096;
  if (wanted <= buffer.capacity()) return;
  std::string sized;
  sized.reserve(wanted);
  // What the buffer already holds, such as earlier lines, is carried over before the swap.
  sized.append(buffer);
  buffer.swap(sized);
}

// Writes its keys into the object that `serialize_log_record` has open. The last branch takes
// whatever is not one of the four kinds named before it, so a new kind of edit needs its own
// branch or it is treated as a reset.
void write_edit(json::Writer& out, const Edit& edit) {
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Edit::Push>) {
          out.key("type").string("push").key("entries");
          write_entries(out, kind.entries);
        } else if constexpr (std::is_same_v<K, Edit::Splice>) {
          out.key("type").string("splice").key("from").u64(kind.from).key("to").u64(kind.to);
          out.key("removed").begin_array();
          for (auto id : kind.removed)
            out.u64(id);
          out.end_array().key("with");
          write_entries(out, kind.with);
        } else if constexpr (std::is_same_v<K, Edit::SetHalt>) {
          out.key("type").string("halt").key("halt");
          if (kind.halt) {
            conversation::write_halt(out, *kind.halt);
          } else {
            out.null();
          }
        } else if constexpr (std::is_same_v<K, Edit::SetAside>) {
          out.key("type").string("aside").key("id").u64(kind.id).key("aside");
          if (kind.aside) {
            conversation::write_aside(out, *kind.aside);
          } else {
            out.null();
          }
        } else {
          out.key("type").string("reset").key("state");
          if (kind.state) {
            conversation::write_logged_state(out, *kind.state);
          } else {
            // An empty conversation is written in place of null, because `read_log_record` takes a
            // null `state` as missing and refuses the line.
            conversation::write_logged_state(out, conversation::Conversation{});
          }
        }
      },
      edit.value);
}

void write_meta_record(json::Writer& out, const MetaRecord& meta) {
  if (const auto* header = std::get_if<Header>(&meta)) {
    out.key("type").string("header");
    // The optional `format`, `parent` and `rewrites` are left out when they hold nothing. `log`
    // and `lineage` are written for every header.
    if (header->format) out.key("format").string(*header->format);
    out.key("log").string(header->log);
    if (header->parent) out.key("parent").string(*header->parent);
    out.key("lineage").u64(header->lineage);
    if (!header->rewrites.empty()) {
      out.key("rewrites").begin_array();
      for (const auto& rewrite : header->rewrites) {
        out.begin_object().key("t").u64(rewrite.t).key("by");
        write_author_kind(rewrite.by, out);
        out.end_object();
      }
      out.end_array();
    }
  } else if (const auto* state = std::get_if<StateRecord>(&meta)) {
    out.key("type").string("state").key("key").string(state->key).key("value");
    // An unset value and a JSON null both become null in the line, and `read_state_field` reads
    // null back as unset. The difference between the two does not survive a round trip.
    if (state->value && !state->value->is_null()) {
      out.value(*state->value);
    } else {
      out.null();
    }
  } else {
    out.key("type").string("retired");
  }
}

// Defines the runs that `escaped_value_is_candidate` cuts a value into. Any other byte, including
// those of non-ASCII characters, ends a run.
bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether an escaped value must be decoded and handed to the secret finder.
bool escaped_value_is_candidate(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\\') {
      if (i + 1 < raw.size() && raw[i + 1] == 'u') {
        if (i + 6 > raw.size()) return true;
        int value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
          int h = hex_value(raw[k]);
          if (h < 0) return true;
          value = value * 16 + h;
        }
        if (value > 31) return true;
        i += 6;
      } else {
        // Both characters of a short escape are skipped. Otherwise the `n` of `\n` would be joined
        // to the word after it and hide how that word starts.
        i += 2;
      }
    } else if (is_word_char(c)) {
      std::size_t end = i;
      while (end < raw.size() && is_word_char(static_cast<unsigned char>(raw[end])))
        ++end;
      // The whole run is tested at once, and `i` then jumps behind it, so the middle of a word is
      // not tried as a start.
      if (gantry_core::telemetry::could_start_secret(raw.substr(i, end - i))) return true;
      i = end;
    } else {
      ++i;
    }
  }
  return false;
}

// Puts the error of a value read on its own at the place of that value in the line.
json::Error placed(json::Error error, std::size_t offset) {
  // Only an error on the value's first line shares that line with the text before it. An error at
  // column 3 of a value that starts at offset 40 is moved to column 43; on later lines the column
  // already counts from the line's own start.
  if (error.line <= 1) {
    error.line = 1;
    error.column = static_cast<std::uint32_t>(error.column + offset);
  }
  return error;
}

// `raw` must be a view into the reader's own text. For a copy, the difference of the two pointers
// would mean nothing.
std::size_t offset_in(const Reader& reader, std::string_view raw) {
  return static_cast<std::size_t>(raw.data() - reader.text().data());
}

// The result lies in `out`, where null becomes unset. The returned number is 0 for null as well as
// for a real 0, so callers use it just to see whether the read failed.
Result<std::uint64_t> read_u64_or_null(Reader& reader, std::optional<std::uint64_t>& out) {
  if (reader.at_null()) {
    auto r = reader.read_null();
    if (!r) return std::unexpected(r.error());
    out.reset();
    return 0;
  }
  auto v = reader.read_u64();
  if (!v) return std::unexpected(v.error());
  out = *v;
  return *v;
}

Result<message::Author> read_author_here(Reader& reader) {
  auto raw = reader.raw_value();
  if (!raw) return std::unexpected(raw.error());
  auto author = read_logged_author_text(*raw);
  if (!author) return std::unexpected(placed(author.error(), offset_in(reader, *raw)));
  return author;
}

// A value read as a tree and converted by one of the shared record readers.
template <class Convert>
auto read_tree_here(Reader& reader, Convert&& convert)
    -> decltype(convert(std::declval<const json::Value&>())) {
  // Noted before the read, since the reader stands behind the value afterwards. White space before
  // the value is stepped over below, when an error needs the position.
  std::size_t start = reader.offset();
  auto value = reader.read_value();
  if (!value) return std::unexpected(value.error());
  auto converted = convert(*value);
  if (!converted) {
    json::Error error = converted.error();
    if (error.line == 0) {
      // A reader of parsed values gives no position: point at the value.
      std::string_view text = reader.text();
      while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                     text[start] == '\r' || text[start] == '\n'))
        ++start;
      error.line = 1;
      // Columns count from 1, offsets from 0.
      error.column = static_cast<std::uint32_t>(start + 1);
    }
    return std::unexpected(error);
  }
  return converted;
}

constexpr std::string_view entry_fields[] = {"message", "author", "id", "made"};
constexpr json::RecordShape entry_shape{"Entry", entry_fields, 1, false};

// The field numbers are positions in `entry_fields`, so 2 is `id` and 3 is `made`, which share the
// default case. The message is read from its raw text by a reader of its own, and its errors are
// moved back to their place in this line.
Result<conversation::Entry> read_entry(Reader& reader) {
  conversation::Entry entry;
  auto read = json::read_record(reader, entry_shape, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: {
        auto raw = reader.raw_value();
        if (!raw) return std::unexpected(raw.error());
        auto message = read_logged_message(*raw);
        if (!message) return std::unexpected(placed(message.error(), offset_in(reader, *raw)));
        entry.message = std::make_shared<const message::Message>(std::move(*message));
        return {};
      }
      case 1:
        if (reader.at_null()) {
          entry.author.reset();
          return reader.read_null();
        } else {
          auto author = read_author_here(reader);
          if (!author) return std::unexpected(author.error());
          entry.author = std::move(*author);
          return {};
        }
      default: {
        auto r = read_u64_or_null(reader, field == 2 ? entry.id : entry.made);
        if (!r) return std::unexpected(r.error());
        return {};
      }
    }
  });
  if (!read) return std::unexpected(read.error());
  return entry;
}

Result<std::vector<conversation::Entry>> read_entries(Reader& reader) {
  std::vector<conversation::Entry> entries;
  if (auto r = reader.begin_array(); !r) return std::unexpected(r.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto entry = read_entry(reader);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// The position here is the field number in `read_field`, and also the place of the value in a line
// written as an array. New fields belong at the end, or both meanings shift.
constexpr std::string_view read_fields[] = {"seq",     "n",    "t",     "type",    "by",
                                            "entries", "from", "to",    "removed", "with",
                                            "halt",    "id",   "aside", "state"};
// The two shapes share their fields and differ in the third number: 4 for an object, the fields up
// to `type`, and 14 for an array, all of them.
constexpr json::RecordShape read_object_shape{"Read", read_fields, 4, false};
constexpr json::RecordShape read_array_shape{"Read", read_fields, 14, false};

// Holds the fields of all edit types together, because in an object `type` may come after the
// fields that depend on it. Whether a field was given is kept in the optionals, and
// `read_log_record` checks them once the type is known.
struct Read {
  std::uint64_t seq = 0, n = 0, t = 0;
  std::string type;
  std::optional<message::Author> by;
  std::optional<std::vector<conversation::Entry>> entries;
  std::optional<std::uint64_t> from, to;
  std::optional<std::vector<std::uint64_t>> removed;
  std::optional<std::vector<conversation::Entry>> with;
  std::optional<conversation::Halt> halt;
  std::optional<std::uint64_t> id;
  std::optional<conversation::Aside> aside;
  std::shared_ptr<const conversation::Conversation> state;
};

Result<void> read_field(Reader& reader, Read& read, std::size_t field) {
  // From `by` on, null leaves the field as if it were absent. The four fields before it have no
  // such way out, so a null there goes to the number or string reader.
  if (field >= 4 && reader.at_null()) return reader.read_null();
  switch (field) {
    case 0:
    case 1:
    case 2: {
      auto v = reader.read_u64();
      if (!v) return std::unexpected(v.error());
      (field == 0 ? read.seq : field == 1 ? read.n : read.t) = *v;
      return {};
    }
    case 3: {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      read.type = std::move(*v);
      return {};
    }
    case 4: {
      auto author = read_author_here(reader);
      if (!author) return std::unexpected(author.error());
      read.by = std::move(*author);
      return {};
    }
    case 5:
    case 9: {
      auto entries = read_entries(reader);
      if (!entries) return std::unexpected(entries.error());
      (field == 5 ? read.entries : read.with) = std::move(*entries);
      return {};
    }
    case 6:
    case 7:
    case 11: {
      auto r = read_u64_or_null(reader, field == 6 ? read.from : field == 7 ? read.to : read.id);
      if (!r) return std::unexpected(r.error());
      return {};
    }
    case 8: {
      std::vector<std::uint64_t> ids;
      if (auto r = reader.begin_array(); !r) return r;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto id = reader.read_u64();
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
      }
      read.removed = std::move(ids);
      return {};
    }
    case 10: {
      // `halt`, `aside` and `state` are parsed into a tree first, because their readers take a
      // parsed value and not the stream. They read in the `logged` mode.
      auto halt = read_tree_here(reader, [](const json::Value& v) {
        return conversation::read_halt(v, message::ReadMode::logged());
      });
      if (!halt) return std::unexpected(halt.error());
      read.halt = *halt;
      return {};
    }
    case 12: {
      auto aside = read_tree_here(reader, [](const json::Value& v) {
        return conversation::read_aside(v, message::ReadMode::logged());
      });
      if (!aside) return std::unexpected(aside.error());
      read.aside = std::move(*aside);
      return {};
    }
    default: {
      auto state = read_tree_here(reader, [](const json::Value& v) {
        return conversation::read_state(v, message::ReadMode::logged());
      });
      if (!state) return std::unexpected(state.error());
      read.state = std::make_shared<const conversation::Conversation>(std::move(*state));
      return {};
    }
  }
}

std::string missing(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

// ---- meta records ----

constexpr std::string_view meta_types[] = {"header", "state", "retired"};
// `read_meta_record` puts `state_fields` right behind these five, so `key` gets number 5 and
// `value` number 6 there. A field added here moves those numbers and the bounds tested with them.
constexpr std::string_view header_fields[] = {"format", "log", "parent", "lineage", "rewrites"};
constexpr std::string_view state_fields[] = {"key", "value"};
constexpr std::string_view rewrite_fields[] = {"t", "by"};
constexpr json::RecordShape rewrite_shape{"LogRewrite", rewrite_fields, 2, false};

Result<std::optional<std::string>> read_string_or_null(Reader& reader) {
  if (reader.at_null()) {
    auto r = reader.read_null();
    if (!r) return std::unexpected(r.error());
    return std::optional<std::string>();
  }
  auto v = reader.read_string();
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

// `format` and `parent` may be null. `log` and `lineage` must hold a string and a number.
Result<void> read_header_field(Reader& reader, Header& header, std::size_t field) {
  switch (field) {
    case 0:
    case 2: {
      auto v = read_string_or_null(reader);
      if (!v) return std::unexpected(v.error());
      (field == 0 ? header.format : header.parent) = std::move(*v);
      return {};
    }
    case 1: {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      header.log = std::move(*v);
      return {};
    }
    case 3: {
      auto v = reader.read_u64();
      if (!v) return std::unexpected(v.error());
      header.lineage = *v;
      return {};
    }
    default: {
      // Cleared first, so the list ends up with just what this array holds.
      header.rewrites.clear();
      if (auto r = reader.begin_array(); !r) return r;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        LogRewrite rewrite;
        auto read = json::read_record(reader, rewrite_shape, [&](std::size_t f) -> Result<void> {
          if (f == 0) {
            auto t = reader.read_u64();
            if (!t) return std::unexpected(t.error());
            rewrite.t = *t;
            return {};
          }
          auto by = read_author_here(reader);
          if (!by) return std::unexpected(by.error());
          rewrite.by = std::move(*by);
          return {};
        });
        if (!read) return std::unexpected(read.error());
        header.rewrites.push_back(std::move(rewrite));
      }
      return {};
    }
  }
}

Result<void> read_state_field(Reader& reader, StateRecord& state, std::size_t field) {
  if (field == 0) {
    auto v = reader.read_string();
    if (!v) return std::unexpected(v.error());
    state.key = std::move(*v);
    return {};
  }
  auto v = reader.read_value();
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) {
    state.value.reset();
  } else {
    state.value = std::move(*v);
  }
  return {};
}

// Reads an object's members, remembering where each field of `fields` stands; `type` when asked.
struct Members {
  // Filled when the scan is asked for the type. Otherwise a `type` key is skipped like any unknown
  // one.
  std::optional<std::string> type;
  std::vector<std::optional<std::size_t>> at;  // offsets of the fields' values
};

// The first of two passes over an object: values are skipped and their offsets kept, so that the
// type may stand anywhere in the line. Unknown keys are ignored, while a second `type` or a second
// known field is an error, even if the type found has no use for that field.
Result<Members> scan_members(Reader& reader, std::span<const std::string_view> fields,
                             bool with_type, std::span<const std::string_view> header_like = {}) {
  Members members;
  members.at.resize(fields.size());
  std::vector<bool> seen_other(header_like.size());
  if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (with_type && **key == "type") {
      if (members.type) return std::unexpected(reader.duplicate_field("type"));
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      members.type = std::move(*v);
      continue;
    }
    std::size_t index = 0;
    while (index < fields.size() && fields[index] != **key)
      ++index;
    if (index == fields.size()) {
      if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
      continue;
    }
    if (members.at[index]) return std::unexpected(reader.duplicate_field(**key));
    members.at[index] = reader.offset();
    if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
  }
  return members;
}

template <class Fill>
Result<void> fill_from(const Reader& reader, const Members& members, Fill&& fill) {
  // The second pass goes in the order of the field table, not of the line. With several bad
  // values, the error returned is therefore that of the first field in the table. A field that is
  // absent is not filled and keeps its default.
  for (std::size_t i = 0; i < members.at.size(); ++i) {
    if (!members.at[i]) continue;
    Reader at = reader.resumed_at(*members.at[i], 1);
    if (auto r = fill(at, i); !r) return r;
  }
  return {};
}

}  // namespace

// ---- writing ----

std::optional<std::string> mask_line_secrets(std::string_view line) {
  // An empty result means that the line stays as it is, so callers replace the text only when they
  // get one. Text that isn't valid UTF-8 is left unchanged.
  if (!json::utf8::is_valid(line)) return std::nullopt;
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    std::size_t start = i + 1;
    std::size_t end = start;
    bool escaped = false;
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    while (end < line.size() && line[end] != '"') {
      if (line[end] == '\\') {
        escaped = true;
        ++end;
      }
      ++end;
    }
    // The string isn't closed within this text, so the search stops; replacements made before it
    // are kept.
    if (end >= line.size()) break;
    i = end;
    // Relies on the colon standing directly behind the key's closing quote. With a space between
    // them, the key would be masked like a value.
    if (end + 1 < line.size() && line[end + 1] == ':') continue;  // a key
    std::string_view raw = line.substr(start, end - start);
    std::optional<std::string> masked;
    // Without escapes the raw bytes are the text itself, so the costly decoding is left to strings
    // that have an escape and could hold a secret.
    if (!escaped) {
      masked = gantry_core::telemetry::mask_secrets_in_text(raw);
    } else if (escaped_value_is_candidate(raw)) {
      // The span takes in both quotes, so that it parses as a JSON string: with `start` 10 and
      // `end` 20, the 12 characters from 9 to 20.
      auto decoded = json::parse(line.substr(start - 1, end - start + 2));
      if (decoded && decoded->is_string()) {
        auto text =
            gantry_core::telemetry::mask_secrets_in_text(decoded->get_ref<const std::string&>());
        if (text) {
          std::string quoted;
          json::write_string(quoted, *text);
          // The masked text is escaped again and its new quotes are dropped, because those of the
          // line are kept.
          masked = quoted.substr(1, quoted.size() - 2);
        }
      }
    }
    if (!masked) continue;
    out.append(line.substr(copied, start - copied));
    out.append(*masked);
    // `copied` stands on the closing quote, which goes out with the next stretch. In {"k":"abc"}
    // the value runs from 6 to 9: the first 6 characters are copied, then the masked text, and at
    // the end the rest from 9.
    copied = end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(line.substr(copied));
  return out;
}

json::Result<void> serialize_log_record(std::string& buffer, const Envelope& envelope,
                                        const std::optional<message::Author>& by,
                                        const LineBody& body, const LineChunks* chunks) {
  const auto* edit = std::get_if<Edit>(&body);
  const std::size_t text_bytes = edit ? edit_text_bytes(*edit) : 0;
  // Short lines ignore the chunks and stay whole in the buffer. A meta record has 0 text bytes, so
  // it is written in one piece unless the threshold is 0.
  if (chunks && text_bytes < chunks->threshold) chunks = nullptr;
  if (!chunks) make_room(buffer, text_bytes);
  // Marks where the text not yet masked starts. Lines already in the buffer lie before it and are
  // not touched.
  std::size_t begin = buffer.size();
  // What the store takes leaves the buffer; what is left is never masked again. (It outlives
  // the writer, whose spills call it.)
  const auto write = [&begin, chunks](std::string& text) {
    if (chunks->write(text)) text.clear();
    begin = text.size();
  };
  json::Writer out(buffer);
  if (chunks) {
    out.spill_at(chunks->threshold, [&begin, &write](std::string& text) {
      // The part since the last spill is masked before it is handed out, since it can't be changed
      // once the store has it.
      if (auto masked = mask_line_secrets(std::string_view(text).substr(begin))) {
        text.resize(begin);
        text += *masked;
      }
      write(text);
    });
    // A long text (a long reply) leaves in pieces as it is written, so the line never holds it
    // whole. A piece of a string can't be masked as the line is, so the text is masked whole
    // before it is written, as the line's masking would mask it.
    out.spill_strings(write, [](std::string_view text) {
      return gantry_core::telemetry::mask_secrets_in_text(text);
    });
  }
  // The envelope comes first, in the order of `read_fields`.
  out.begin_object().key("seq").u64(envelope.seq).key("n").u64(envelope.n).key("t").u64(envelope.t);
  if (edit) {
    // The author is written for edits; for a meta record `by` is ignored.
    if (by) {
      out.key("by");
      write_author_kind(*by, out);
    }
    write_edit(out, *edit);
  } else {
    write_meta_record(out, std::get<MetaRecord>(body));
  }
  out.end_object();
  // After spills, this covers just the end of the line that is still in the buffer, and the caller
  // has that rest to write.
  if (auto masked = mask_line_secrets(std::string_view(buffer).substr(begin))) {
    buffer.resize(begin);
    buffer += *masked;
  }
  // Added last, because the line feed is what makes a line complete for a reader such as
  // `replay_log_until_message`.
  buffer += '\n';
  return {};
}

// ---- reading ----

json::Result<Header> read_header(std::string_view line) {
  Reader reader(line);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  Header header;
  // A header may be an array with its values in the order of `header_fields`, or an object with
  // keys in any order. The array form has no place for a type.
  if (*token == json::Token::array) {
    static constexpr json::RecordShape shape{"Header", header_fields, 0, false};
    auto read = json::read_record(reader, shape, [&](std::size_t f) -> Result<void> {
      // Null stands for "not given" in all but `log` and `lineage`, which go on to their own
      // readers.
      if (f != 1 && f != 3 && reader.at_null()) return reader.read_null();
      return read_header_field(reader, header, f);
    });
    if (!read) return std::unexpected(read.error());
  } else {
    if (*token != json::Token::object) return std::unexpected(reader.invalid_type("struct Header"));
    // The scan is not asked for the type, so this function does not check that the line calls
    // itself a header. In an object, the envelope's keys are skipped as unknown too.
    auto members = scan_members(reader, header_fields, false);
    if (!members) return std::unexpected(members.error());
    auto filled = fill_from(reader, *members, [&](Reader& at, std::size_t f) {
      return read_header_field(at, header, f);
    });
    if (!filled) return std::unexpected(filled.error());
  }
  // Refuses text left over behind the value.
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return header;
}

json::Result<MetaRecord> read_meta_record(std::string_view line) {
  Reader reader(line);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  MetaRecord meta;
  if (*token == json::Token::array) {
    // In the array form the type is the first element and the fields follow by position, so an
    // empty array is an error at once.
    if (auto r = reader.begin_array(); !r) return std::unexpected(r.error());
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.invalid_length(0, "struct variant Meta"));
    auto variant = json::read_variant(reader, "Meta", meta_types);
    if (!variant) return std::unexpected(variant.error());
    // The number of fields that may follow the type: five for a header, two for a state, none for
    // a retired record.
    std::size_t count = variant->index == 0 ? 5 : variant->index == 1 ? 2 : 0;
    Header header;
    StateRecord state;
    std::size_t index = 0;
    for (;;) {
      more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // The length in the error counts the type and the element too many. A retired record with
      // one extra element has `index` 0 and `count` 0, so it reports a length of 2 where 1 was
      // expected.
      if (index == count)
        return std::unexpected(
            reader.invalid_length(index + 2, fmt::format("{} elements", count + 1)));
      Result<void> r;
      if (variant->index == 0) {
        r = (index != 1 && index != 3 && reader.at_null())
                ? reader.read_null()
                : read_header_field(reader, header, index);
      } else {
        r = read_state_field(reader, state, index);
      }
      if (!r) return std::unexpected(r.error());
      ++index;
    }
    // A state needs at least its key, while its value may be left off and stays unset. A header
    // may stop after any field.
    if (variant->index == 1 && index == 0)
      return std::unexpected(reader.invalid_length(1, "2 elements"));
    if (variant->index == 0)
      meta = std::move(header);
    else if (variant->index == 1)
      meta = std::move(state);
    else
      meta = Retired{};
  } else {
    if (*token != json::Token::object)
      return std::unexpected(reader.invalid_type("internally tagged enum Meta"));
    // Both kinds are scanned for together because the type isn't known until the scan ends.
    std::vector<std::string_view> all(std::begin(header_fields), std::end(header_fields));
    all.insert(all.end(), std::begin(state_fields), std::end(state_fields));
    auto members = scan_members(reader, all, true);
    if (!members) return std::unexpected(members.error());
    if (!members->type) return std::unexpected(reader.missing_field("type"));
    std::size_t kind = 0;
    while (kind < 3 && meta_types[kind] != *members->type)
      ++kind;
    if (kind == 3) return std::unexpected(reader.unknown_variant(*members->type, meta_types));
    if (kind == 0) {
      Header header;
      auto filled = fill_from(reader, *members, [&](Reader& at, std::size_t f) -> Result<void> {
        // Header fields have the numbers 0 to 4. A `key` or `value` in a header line is passed
        // over without being read.
        if (f >= 5) return {};
        return read_header_field(at, header, f);
      });
      if (!filled) return std::unexpected(filled.error());
      meta = std::move(header);
    } else if (kind == 1) {
      // Number 5 is `key`. A missing `value` is accepted and leaves the state's value unset.
      if (!members->at[5]) return std::unexpected(reader.missing_field("key"));
      StateRecord state;
      auto filled = fill_from(reader, *members, [&](Reader& at, std::size_t f) -> Result<void> {
        // Subtracting 5 turns the shared numbers 5 and 6 into the 0 and 1 that `read_state_field`
        // expects.
        if (f < 5) return {};
        return read_state_field(at, state, f - 5);
      });
      if (!filled) return std::unexpected(filled.error());
      meta = std::move(state);
    } else {
      meta = Retired{};
    }
  }
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return meta;
}

std::expected<ReadLine, std::string> read_log_record(std::string_view line) {
  Reader reader(line);
  Read read;
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error().text());
  const json::RecordShape& shape =
      *token == json::Token::array ? read_array_shape : read_object_shape;
  auto ok = json::read_record(reader, shape,
                              [&](std::size_t field) { return read_field(reader, read, field); });
  // `ok` takes on the result of `finish`, so one check covers both a bad record and text behind
  // it.
  if (ok) ok = reader.finish();
  if (!ok) return std::unexpected(ok.error().text());

  // These lines have passed the reading above, which gave the envelope; the record's own fields
  // come from a second reading of the whole line.
  if (read.type == "header" || read.type == "state" || read.type == "retired") {
    auto meta = read_meta_record(line);
    if (!meta) return std::unexpected(meta.error().text());
    return ReadMeta{read.n, read.seq, read.t, std::move(*meta)};
  }
  // `n` comes before `seq` here, the other way round than in the line.
  ReadRecord record{read.n, read.seq, {read.t, {}, read.by}};
  Edit& edit = record.change.edit;
  if (read.type == record_types[0]) {
    // The first reading can't know which fields a type needs, so they are checked here. A null
    // field was left unset and counts as missing as well.
    if (!read.entries) return std::unexpected(missing("entries"));
    edit.value = Edit::Push{std::move(*read.entries)};
  } else if (read.type == record_types[1]) {
    if (!read.from) return std::unexpected(missing("from"));
    if (!read.to) return std::unexpected(missing("to"));
    if (!read.removed) return std::unexpected(missing("removed"));
    if (!read.with) return std::unexpected(missing("with"));
    edit.value =
        Edit::Splice{*read.from, *read.to, std::move(*read.removed), std::move(*read.with)};
  } else if (read.type == record_types[2]) {
    // A halt that is null or absent is no error: it is an edit that carries no halt. The same goes
    // for the aside below, which needs just its `id`.
    edit.value = Edit::SetHalt{read.halt};
  } else if (read.type == record_types[3]) {
    if (!read.id) return std::unexpected(missing("id"));
    edit.value = Edit::SetAside{*read.id, std::move(read.aside)};
  } else if (read.type == record_types[4]) {
    if (!read.state) return std::unexpected(missing("state"));
    edit.value = Edit::Reset{std::move(read.state)};
  } else {
    // An unknown type is an error and is not skipped, since a replay that left out an edit would
    // go on with a wrong conversation.
    return std::unexpected(fmt::format("unknown record type {}", read.type));
  }
  return record;
}

}  // namespace gantry_memory
