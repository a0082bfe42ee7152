// One line of a session log: the envelope (`seq`, `n`, `t`, `by`, `type`), the five conversation
// records (push, splice, halt, aside, reset) and the three meta records (header, state,
// retired).
//
// Lines are compact JSON in a fixed key order, with escapes only where JSON requires them, and
// end with one line feed. Secrets in string values are masked to "[REDACTED]" before a line
// enters the buffer. Reading is lenient: keys in any order, unknown keys skipped, a repeated key
// refused, the positional array form, null as absent; failures carry " at line 1 column N".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_memory {

using gantry_core::conversation::Edit;

struct Envelope {
  std::uint64_t seq = 0;
  std::uint64_t n = 0;
  std::uint64_t t = 0;
};

struct LogRewrite {
  std::uint64_t t = 0;
  gantry_core::completion::message::Author by;
  bool operator==(const LogRewrite&) const = default;
};

struct Header {
  std::optional<std::string> format;
  std::string log;
  std::optional<std::string> parent;
  std::uint64_t lineage = 0;
  std::vector<LogRewrite> rewrites;
  bool operator==(const Header&) const = default;
};

struct StateRecord {
  std::string key;
  std::optional<json::Value> value;  // none: remove the key
  bool operator==(const StateRecord&) const = default;
};

struct Retired {
  bool operator==(const Retired&) const = default;
};

using MetaRecord = std::variant<Header, StateRecord, Retired>;

// What a line carries after its envelope.
using LineBody = std::variant<Edit, MetaRecord>;

// Where a long line may leave in chunks while it is written, so that it is never held whole:
// once the buffer holds `threshold` bytes at the end of a value, `write` is given all of it (the
// buffer's earlier lines first) and the buffer is emptied; what `write` refuses stays. Each chunk
// is masked on its own, which masks as the whole line would be: a chunk ends only after a whole
// value, and secrets are looked for within single string values.
struct LineChunks {
  std::size_t threshold = 0;
  std::function<bool(std::string_view)> write;
};

// Appends one line, line feed included, to `buffer` (the line's end at least, given `chunks`).
json::Result<void> serialize_log_record(
    std::string& buffer, const Envelope& envelope,
    const std::optional<gantry_core::completion::message::Author>& by, const LineBody& body,
    const LineChunks* chunks = nullptr);

// A line read back.
struct ReadRecord {
  std::uint64_t n = 0;
  std::uint64_t seq = 0;
  gantry_core::conversation::LoggedEdit change;  // at = the line's `t`
};
struct ReadMeta {
  std::uint64_t n = 0;
  std::uint64_t seq = 0;
  std::uint64_t t = 0;
  MetaRecord meta;
};
using ReadLine = std::variant<ReadRecord, ReadMeta>;

// Reads one line (without its line feed); the error text is the line's failure.
std::expected<ReadLine, std::string> read_log_record(std::string_view line);

// The meta-record reader (lines whose `type` is "header", "state" or "retired").
json::Result<MetaRecord> read_meta_record(std::string_view line);
// Reads any line as a bare header: `type` and every other key that is no header field ignored.
json::Result<Header> read_header(std::string_view line);

// Masks secrets in the string values (not the keys) of one line of compact JSON; nothing when
// nothing changed.
std::optional<std::string> mask_line_secrets(std::string_view line);

}  // namespace gantry_memory
