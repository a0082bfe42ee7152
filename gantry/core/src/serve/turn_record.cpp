// Turn records: their JSON form and the opening and closing of a turn's record.
#include "gantry/core/serve/turn_record.h"

#include <limits>

#include "gantry/core/completion/message_json.h"

namespace gantry_core::serve {

namespace msg = completion::message;
namespace errors = json::errors;
using conversation::Aside;
using conversation::Conversation;

namespace {

// Stores each turn of a conversation as an aside holding a small JSON record. open_turn_record
// adds one with the turn's index and the id it starts at, and record_turn_end later rewrites the
// newest one with how the turn ended. Records are read from an object or an array but written as
// objects. Parse errors travel up as JSON errors until read_turn_record, which turns them into
// none, so a malformed aside is passed over in the search for the last record.
constexpr std::string_view how_names[] = {"answered", "failed", "stopped"};

// Tells a wrong value from a wrong type: -3 is an integer but no u64, so it is an invalid value,
// while 2.5 or a string is an invalid type.
json::Result<std::uint64_t> read_u64(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return std::unexpected(errors::invalid_value(value, "u64"));
  }
  return std::unexpected(errors::invalid_type(value, "u64"));
}

// Null reads as none, the same as a field that is absent; other values must pass read_u64.
json::Result<std::optional<std::uint64_t>> read_optional_u64(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  auto number = read_u64(value);
  if (!number) return std::unexpected(number.error());
  return *number;
}

json::Result<std::optional<std::string>> read_optional_text(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "a string"));
  return value.get<std::string>();
}

// One bad id fails the whole list, so a partial list is never returned.
json::Result<std::vector<CallId>> read_calls(const json::Value& value) {
  if (!value.is_array()) return std::unexpected(errors::invalid_type(value, "a sequence"));
  std::vector<CallId> calls;
  for (const auto& item : value) {
    auto id = msg::read_call_id(item);
    if (!id) return std::unexpected(id.error());
    calls.push_back(std::move(*id));
  }
  return calls;
}

// The variant's fields from their values in table order (absent ones as null pointers).
json::Result<TurnEnd> build_end(std::size_t how, const std::vector<const json::Value*>& fields) {
  // The array form may pass fewer values than the variant has fields; an index past the end reads
  // as absent.
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : nullptr; };
  if (how == 0) {
    TurnEnd::Answered answered;
    if (const auto* by = field(0)) {
      auto read = read_optional_u64(*by);
      if (!read) return std::unexpected(read.error());
      answered.by = *read;
    }
    return TurnEnd{answered};
  }
  if (how == 1) {
    const auto* why = field(0);
    // The one required field of the three variants. A null isn't accepted either, unlike in a
    // stopped end, where it means no reason.
    if (!why) return std::unexpected(errors::missing_field("why"));
    if (!why->is_string()) return std::unexpected(errors::invalid_type(*why, "a string"));
    return TurnEnd{TurnEnd::Failed{why->get<std::string>()}};
  }
  TurnEnd::Stopped stopped;
  if (const auto* why = field(0)) {
    auto read = read_optional_text(*why);
    if (!read) return std::unexpected(read.error());
    stopped.why = std::move(*read);
  }
  if (const auto* at = field(1)) {
    auto read = read_optional_u64(*at);
    if (!read) return std::unexpected(read.error());
    stopped.at = *read;
  }
  if (const auto* calls = field(2)) {
    // A missing field leaves the list empty, but an explicit null is an error, because read_calls
    // wants an array.
    auto read = read_calls(*calls);
    if (!read) return std::unexpected(read.error());
    stopped.calls = std::move(*read);
  }
  return TurnEnd{std::move(stopped)};
}

json::Result<std::size_t> read_how(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < std::size(how_names); ++i) {
    if (text == how_names[i]) return i;
  }
  return std::unexpected(errors::unknown_variant(text, how_names));
}

// Rows follow the order of how_names, and columns the order in which build_end asks for fields.
// The empty names are padding; field_counts keeps them from being compared with a key.
constexpr std::string_view field_names[3][3] = {
    {"by", "", ""}, {"why", "", ""}, {"why", "at", "calls"}};
constexpr std::size_t field_counts[] = {1, 1, 3};

json::Result<TurnEnd> read_end_object(const json::Value& value) {
  const json::Value* how_value = nullptr;
  for (const auto& [key, item] : value.items()) {
    if (key != "how") continue;
    if (how_value) return std::unexpected(errors::duplicate_field("how"));
    how_value = &item;
  }
  if (!how_value) return std::unexpected(errors::missing_field("how"));
  auto how = read_how(*how_value);
  if (!how) return std::unexpected(how.error());
  std::vector<const json::Value*> fields(field_counts[*how], nullptr);
  // A second pass, because `how` may come after the fields it gives meaning to. Keys unknown to
  // the variant are ignored.
  for (const auto& [key, item] : value.items()) {
    for (std::size_t i = 0; i < field_counts[*how]; ++i) {
      if (key != field_names[*how][i]) continue;
      if (fields[i]) return std::unexpected(errors::duplicate_field(key));
      fields[i] = &item;
    }
  }
  return build_end(*how, fields);
}

// Reads the tag first and then the fields by position: ["stopped", "limit", 7] gives why `limit`
// and at 7, with no calls.
json::Result<TurnEnd> read_end_array(const json::Value& value) {
  if (value.empty()) {
    return std::unexpected(errors::invalid_length(0, "internally tagged enum TurnEnd"));
  }
  auto how = read_how(value[0]);
  if (!how) return std::unexpected(how.error());
  // The tag isn't a field, so ["failed", "x", 1] has two given against the one allowed and is
  // refused.
  const std::size_t given = value.size() - 1;
  if (given > field_counts[*how]) {
    return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
  }
  // Trailing fields may be left out for the other variants, but a failed end needs its reason.
  // Checked here so that the array form reports a length, not a missing field.
  if (*how == 1 && given == 0) {
    return std::unexpected(
        errors::invalid_length(0, "struct variant TurnEnd::Failed with 1 element"));
  }
  std::vector<const json::Value*> fields;
  for (std::size_t i = 1; i < value.size(); ++i)
    fields.push_back(&value[i]);
  return build_end(*how, fields);
}

// Searches from the newest aside back and skips those of another kind or that don't parse. The
// aside's id comes along so that the caller can replace it.
std::optional<std::pair<std::uint64_t, TurnRecord>> last_record(const Conversation& conversation) {
  for (auto it = conversation.asides.rbegin(); it != conversation.asides.rend(); ++it) {
    if (auto record = read_turn_record(it->second)) return std::pair{it->first, std::move(*record)};
  }
  return std::nullopt;
}

}  // namespace

json::Result<TurnEnd> read_turn_end(const json::Value& value) {
  if (value.is_object()) return read_end_object(value);
  if (value.is_array()) return read_end_array(value);
  return std::unexpected(errors::invalid_type(value, "internally tagged enum TurnEnd"));
}

json::Result<TurnRecord> read_turn_record_value(const json::Value& value) {
  // Both shapes only fill these pointers, in the order index, start, end; the shared code below
  // then checks the values, so the two forms can't drift apart.
  const json::Value* fields[3] = {nullptr, nullptr, nullptr};
  if (value.is_array()) {
    // The end may be left out, so two elements are enough: [2, 14] is turn 2, started at 14 and
    // still open.
    if (value.size() < 2) {
      return std::unexpected(
          errors::invalid_length(value.size(), "struct TurnRecord with 3 elements"));
    }
    if (value.size() > 3) {
      return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
    }
    for (std::size_t i = 0; i < value.size(); ++i)
      fields[i] = &value[i];
  } else if (value.is_object()) {
    static constexpr std::string_view names[] = {"index", "start", "end"};
    for (const auto& [key, item] : value.items()) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (key != names[i]) continue;
        if (fields[i]) return std::unexpected(errors::duplicate_field(key));
        fields[i] = &item;
      }
    }
    if (!fields[0]) return std::unexpected(errors::missing_field("index"));
    if (!fields[1]) return std::unexpected(errors::missing_field("start"));
  } else {
    return std::unexpected(errors::invalid_type(value, "struct TurnRecord"));
  }
  TurnRecord record;
  auto index = read_u64(*fields[0]);
  if (!index) return std::unexpected(index.error());
  auto start = read_u64(*fields[1]);
  if (!start) return std::unexpected(start.error());
  record.index = *index;
  record.start = *start;
  // A null end means the same as none: the turn is open.
  if (fields[2] && !fields[2]->is_null()) {
    auto end = read_turn_end(*fields[2]);
    if (!end) return std::unexpected(end.error());
    record.end = std::move(*end);
  }
  return record;
}

std::optional<TurnRecord> read_turn_record(const Aside& aside) {
  if (aside.kind != turn_record_kind) return std::nullopt;
  // Lent to read() as storage for the parsed value, so it must live until the record has been read
  // from it.
  json::Value scratch;
  auto record = read_turn_record_value(aside.value.read(scratch));
  if (!record) return std::nullopt;
  return std::move(*record);
}

json::Value turn_end_value(const TurnEnd& end) {
  json::Value out = json::Value::object();
  // Indexes by the variant's position, so how_names must list the names in the order of the
  // alternatives in TurnEnd.
  out["how"] = std::string(how_names[end.value.index()]);
  if (const auto* answered = std::get_if<TurnEnd::Answered>(&end.value)) {
    if (answered->by) out["by"] = *answered->by;
  } else if (const auto* failed = std::get_if<TurnEnd::Failed>(&end.value)) {
    out["why"] = failed->why;
  } else {
    const auto& stopped = std::get<TurnEnd::Stopped>(end.value);
    if (stopped.why) out["why"] = *stopped.why;
    if (stopped.at) out["at"] = *stopped.at;
    // Empty fields are left out rather than written as null; a missing list reads back as an empty
    // one, so nothing is lost.
    if (!stopped.calls.empty()) {
      json::Value calls = json::Value::array();
      for (const auto& call : stopped.calls)
        calls.push_back(msg::call_id_value(call));
      out["calls"] = std::move(calls);
    }
  }
  return out;
}

json::Value write_turn_record(const TurnRecord& record) {
  json::Value out = json::Value::object();
  out["index"] = record.index;
  out["start"] = record.start;
  if (record.end) out["end"] = turn_end_value(*record.end);
  return out;
}

std::pair<TurnRecord, std::uint64_t> open_turn_record(Conversation& conversation) {
  TurnRecord record;
  if (auto last = last_record(conversation)) {
    const auto index = last->second.index;
    // Counts on from the last record but stays at the largest u64 instead of wrapping to 0, which
    // would look like an early turn.
    record.index = index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
  }
  std::size_t run = 0;
  // Counts the user messages at the conversation's end, which belong to the turn now opening.
  // Checking run against the size first keeps the index from underflowing, also for an empty
  // conversation.
  while (run < conversation.messages.size() &&
         std::holds_alternative<msg::Message::User>(
             conversation.messages[conversation.messages.size() - 1 - run]->value)) {
    ++run;
  }
  // For user, assistant, user, user the run is 2 and the start is the third message's id. With no
  // run the turn starts at next_id. This needs meta to line up with messages at the end.
  record.start =
      run == 0 ? conversation.next_id : conversation.meta[conversation.meta.size() - run].id;
  Aside aside;
  aside.kind = std::string(turn_record_kind);
  aside.author = msg::Author{{msg::AuthorKind::Kind::gantry, {}}, {}, {}, {}};
  // Places the aside after the last message; with no messages, after stays unset.
  if (!conversation.meta.empty()) aside.after = conversation.meta.back().id;
  aside.value = conversation::AsideValue::compact(write_turn_record(record));
  const std::uint64_t id = conversation::add_aside(conversation, std::move(aside));
  return {record, id};
}

void record_turn_end(Conversation& conversation, TurnEnd end) {
  auto last = last_record(conversation);
  // Only the newest record can be closed, and only once: a second end is ignored, so the first one
  // stands.
  if (!last || last->second.end) return;
  const Aside* held = conversation::find_aside(conversation, last->first);
  if (!held) return;
  // Works on a copy because the held aside is const; the copy keeps the author and the place, and
  // only the value changes under the same id.
  Aside copy = *held;
  last->second.end = std::move(end);
  copy.value = conversation::AsideValue::compact(write_turn_record(last->second));
  conversation::replace_aside(conversation, last->first, std::move(copy));
}

}  // namespace gantry_core::serve
