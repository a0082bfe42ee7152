// The saved form of a whole conversation.
#include "gantry/core/conversation/state_json.h"

#include <bitset>
#include <type_traits>

#include "gantry/core/conversation/records_json.h"

#include "../completion/read_support.h"

namespace gantry_core::conversation {

namespace {

namespace message = gantry_core::completion::message;
namespace errors = json::errors;
using completion::message::detail::read_u64;
using json::Value;

// Writes a whole conversation as one JSON object and reads it back. The writers all go through
// put_state, which fills either a text writer or a json::Value tree. Reading starts from a tree:
// read_parts accepts an object, or an array with the fields in order, and read_field puts each
// field into a Parts. Only when that is complete does conversation_from_parts build the
// Conversation. The position of a name in state_fields is the index used throughout the reading,
// so changing the order of that list changes which arrays are accepted.
constexpr std::string_view state_fields[] = {"messages", "meta",    "asides",
                                             "halted",   "next_id", "next_aside"};
constexpr std::string_view aside_pair = "a tuple of size 2";
constexpr std::string_view state_length = "struct State with 6 elements";

// Collects the fields while they are read. The zeros do not serve as defaults for a saved state,
// because read_parts refuses one that lacks either number; an empty halted means that the
// conversation is not halted.
struct Parts {
  std::vector<std::shared_ptr<const message::Message>> messages;
  std::vector<conversation::Meta> meta;
  std::vector<std::pair<std::uint64_t, conversation::Aside>> asides;
  std::optional<conversation::Halt> halted;
  std::uint64_t next_id = 0;
  std::uint64_t next_aside = 0;
};

// The logged flag affects only the messages, and only with a json::Writer: for a ValueWriter that
// branch is compiled out, so write_logged_message need not accept one.
template <class Out>
void put_state(Out& out, const conversation::Conversation& state, bool logged = false) {
  out.begin_object();
  out.key("messages").begin_array();
  for (const auto& item : state.messages) {
    if constexpr (std::is_same_v<Out, json::Writer>) {
      if (logged) {
        message::write_logged_message(out, *item);
        continue;
      }
    }
    message::write_message(out, *item);
  }
  out.end_array();
  out.key("meta").begin_array();
  for (const auto& record : state.meta)
    conversation::write_meta(out, record);
  out.end_array();
  // Unsaved asides live only in memory; the ids of the saved ones are kept as they stand.
  out.key("asides").begin_array();
  for (const auto& [id, aside] : state.asides) {
    // With asides 4 and 6 saved and 5 not, the list holds the pairs for 4 and 6. The numbers are
    // not closed up, and next_aside is written unchanged.
    if (!aside.saved) continue;
    out.begin_array().u64(id);
    conversation::write_aside(out, aside);
    out.end_array();
  }
  out.end_array();
  // Left out when there is no halt, which is why the reader lets this one key be missing.
  if (state.halted) {
    out.key("halted");
    conversation::write_halt(out, *state.halted);
  }
  out.key("next_id").u64(state.next_id);
  out.key("next_aside").u64(state.next_aside);
  out.end_object();
}

// Stops at the first item that is refused and returns its error unchanged. Items before it are
// already in the Parts, which read_parts then gives up as a whole. An empty array is accepted and
// adds nothing.
template <class Each>
json::Result<void> read_each(const Value& value, Each&& each) {
  if (!value.is_array()) return std::unexpected(errors::invalid_type(value, "a sequence"));
  for (const Value& item : value) {
    if (auto read = each(item); !read) return read;
  }
  return {};
}

// [id, aside], element by element, so that a wrong id is reported before a missing aside.
json::Result<std::pair<std::uint64_t, conversation::Aside>> read_aside_pair(
    const Value& value, message::ReadMode read_mode) {
  if (!value.is_array()) return std::unexpected(errors::invalid_type(value, aside_pair));
  if (value.empty()) return std::unexpected(errors::invalid_length(0, aside_pair));
  // The empty array was refused above, so element 0 exists. Thus [] reports length 0, ["x"]
  // reports the bad id, and [5] reports length 1.
  auto id = read_u64(value[0]);
  if (!id) return std::unexpected(id.error());
  if (value.size() < 2) return std::unexpected(errors::invalid_length(1, aside_pair));
  auto aside = conversation::read_aside(value[1], read_mode);
  if (!aside) return std::unexpected(aside.error());
  // Surplus elements are looked at last: [5, aside, 1] reports length 3 only if the aside itself
  // could be read.
  if (value.size() > 2) {
    return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
  }
  return std::pair{*id, std::move(*aside)};
}

// Reads one field into parts. The three lists are appended to, not replaced, so an index may be
// passed only once for the same Parts; read_parts sees to that by position in an array and by its
// seen bits in an object.
json::Result<void> read_field(std::size_t index, const Value& value, Parts& parts,
                              message::ReadMode read_mode) {
  switch (index) {
    case 0:
      return read_each(value, [&](const Value& item) -> json::Result<void> {
        auto read = message::read_message(item, read_mode);
        if (!read) return std::unexpected(read.error());
        parts.messages.push_back(std::make_shared<const message::Message>(std::move(*read)));
        return {};
      });
    case 1:
      return read_each(value, [&](const Value& item) -> json::Result<void> {
        auto read = conversation::read_meta(item, read_mode);
        if (!read) return std::unexpected(read.error());
        parts.meta.push_back(std::move(*read));
        return {};
      });
    case 2:
      return read_each(value, [&](const Value& item) -> json::Result<void> {
        auto read = read_aside_pair(item, read_mode);
        if (!read) return std::unexpected(read.error());
        parts.asides.push_back(std::move(*read));
        return {};
      });
    case 3: {
      // Null means not halted. The array form needs this, since there halted cannot be left out
      // with next_id and next_aside coming after it.
      if (value.is_null()) return {};
      auto halt = conversation::read_halt(value, read_mode);
      if (!halt) return std::unexpected(halt.error());
      parts.halted = *halt;
      return {};
    }
    // Index 4 is next_id and 5 is next_aside. A higher index would also land in next_aside, so a
    // new field needs a case of its own.
    default: {
      auto number = read_u64(value);
      if (!number) return std::unexpected(number.error());
      (index == 4 ? parts.next_id : parts.next_aside) = *number;
      return {};
    }
  }
}

// Only "halted" may be left out: a state missing any other key is not one this program wrote,
// and restoring it as an empty conversation would silently lose what the user had. A repeated
// key is refused, which a tree parsed with json::Duplicates::keep_all lets the reader see.
constexpr std::size_t halted_field = 3;

json::Result<Parts> read_parts(const Value& value, message::ReadMode read_mode) {
  Parts parts;
  if (value.is_array()) {
    // An array that is too long is refused before any element is read, which also keeps the index
    // within state_fields.
    if (value.size() > std::size(state_fields)) {
      return std::unexpected(errors::invalid_length(value.size(), "fewer elements in array"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(i, value[i], parts, read_mode); !read)
        return std::unexpected(read.error());
    }
    // One that is too short is refused only after its elements were read. With four elements of
    // which the third is bad, the error is that of the third and not the length.
    if (value.size() < std::size(state_fields)) {
      return std::unexpected(errors::invalid_length(value.size(), state_length));
    }
    return parts;
  }
  if (!value.is_object()) return std::unexpected(errors::invalid_type(value, "struct State"));
  std::bitset<std::size(state_fields)> seen;
  for (const auto& [key, item] : value.get_ref<const Value::object_t&>()) {
    std::size_t index = 0;
    while (index < std::size(state_fields) && state_fields[index] != key)
      ++index;
    // No name matched, so the key is unknown and is skipped, even if it is repeated.
    if (index == std::size(state_fields)) continue;
    // Tested before the field is read, since a second "messages" would otherwise be added to the
    // end of the first.
    if (seen[index]) return std::unexpected(errors::duplicate_field(key));
    seen[index] = true;
    if (auto read = read_field(index, item, parts, read_mode); !read)
      return std::unexpected(read.error());
  }
  // The first missing name in the order of state_fields is reported, so an empty object reports
  // "messages".
  for (std::size_t index = 0; index < std::size(state_fields); ++index) {
    if (index != halted_field && !seen[index]) {
      return std::unexpected(errors::missing_field(state_fields[index]));
    }
  }
  return parts;
}

}  // namespace

// Gives the same output as write_state, as both call put_state without the logged flag.
void write_conversation_state(json::Writer& out, const conversation::Conversation& state) {
  put_state(out, state);
}

void write_conversation_state(json::ValueWriter& out, const conversation::Conversation& state) {
  put_state(out, state);
}

json::Value conversation_state_value(const conversation::Conversation& state) {
  json::ValueWriter out;
  put_state(out, state);
  return out.take();
}

void write_state(json::Writer& out, const Conversation& state) {
  put_state(out, state);
}

void write_state(json::ValueWriter& out, const Conversation& state) {
  put_state(out, state);
}

void write_logged_state(json::Writer& out, const Conversation& state) {
  put_state(out, state, true);
}

// Builds the tree directly, with no text in between, and therefore with the plain form of the
// messages.
json::Value state_value(const Conversation& state) {
  json::ValueWriter out;
  put_state(out, state);
  return out.take();
}

json::Result<Conversation> read_state(const json::Value& value, message::ReadMode mode) {
  auto parts = read_parts(value, mode);
  if (!parts) return std::unexpected(parts.error());
  auto built = conversation_from_parts(std::move(parts->messages), std::move(parts->meta),
                                       std::move(parts->asides), parts->next_id, parts->next_aside,
                                       parts->halted);
  // Parts that each read well can still be refused when put together. That error is wrapped here
  // so that callers get the same error type as from the reading.
  if (!built) return std::unexpected(errors::custom(std::move(built.error())));
  // Dereferencing built gives an lvalue, so without the move the whole conversation would be
  // copied into the result.
  return std::move(*built);
}

}  // namespace gantry_core::conversation
