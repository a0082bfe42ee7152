// The record of one agent's exchange with its model: the messages in order with one record each,
// the asides kept beside them under their own ids, and how the last request was halted.
//
// Every change is one of five edits (push, splice, halt, aside, reset). An edit applies whole or
// is refused with a reason and changes nothing; an applied edit is stamped with a time (the
// conversation's fixed clock, else the system clock) and queued in the outbox, from which the
// session log writes its records; a resumed session applies the same edits with `replay_edit`.
// Asides that are not saved live in memory only and never reach the outbox. The agent world
// keeps one conversation in each agent's conversation component and saves it through the
// reflection registry (gantry/ecs/agent/conversation.h).
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::conversation {

using completion::message::Author;
using completion::message::Message;

// How the last request was halted. Declaration order is the order numeric tags select.
enum class Halt : std::uint8_t {
  stopped,  // the user stopped it; the next push carries a note saying so
  kept,     // a user message stays without an answer
  cut,      // the agent stopped (its process ended or restarted); the next push says so
};
inline constexpr std::string_view halt_names[] = {"stopped", "kept", "cut"};

// One unchanging author to share: the plain authors (a kind alone) are made once and shared by
// every holder.
std::shared_ptr<const Author> shared_author(Author author);

// A record's author, if it has one, read as a `std::optional<Author>` is. A conversation keeps
// one record a message and most have no author, so the author is held apart, unchanging and
// shared by the copies of the record: in place it made each record about six times its size.
class MetaAuthor {
 public:
  MetaAuthor() = default;
  MetaAuthor(std::nullopt_t) {}
  MetaAuthor(Author author) : held_(shared_author(std::move(author))) {}
  MetaAuthor(std::optional<Author> author) {
    if (author) held_ = shared_author(std::move(*author));
  }

  bool has_value() const { return held_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const Author& operator*() const { return *held_; }
  const Author* operator->() const { return held_.get(); }
  operator std::optional<Author>() const {
    return held_ ? std::optional<Author>(*held_) : std::nullopt;
  }
  void reset() { held_.reset(); }

  bool operator==(const MetaAuthor& other) const {
    return held_ == other.held_ || (held_ && other.held_ && *held_ == *other.held_);
  }
  bool operator==(const std::optional<Author>& other) const {
    return other ? held_ && *held_ == *other : !held_;
  }
  bool operator==(const Author& other) const { return held_ && *held_ == other; }
  bool operator==(std::nullopt_t) const { return !held_; }

 private:
  std::shared_ptr<const Author> held_;
};

// The record kept beside each message.
struct Meta {
  std::uint64_t id = 0;  // unique within the conversation, below its next_id
  MetaAuthor author;
  std::uint64_t made = 0;  // milliseconds since 1970
  bool operator==(const Meta&) const;
};

// An aside's author, read as an `Author` is; the user when none is given. Held apart and shared
// as a record's is: a conversation keeps an aside for every turn.
class AsideAuthor {
 public:
  AsideAuthor() : held_(shared_author({})) {}
  AsideAuthor(Author author) : held_(shared_author(std::move(author))) {}

  operator const Author&() const { return *held_; }
  const Author& operator*() const { return *held_; }
  const Author* operator->() const { return held_.get(); }

  bool operator==(const AsideAuthor& other) const {
    return held_ == other.held_ || *held_ == *other.held_;
  }
  bool operator==(const Author& other) const { return *held_ == other; }

 private:
  std::shared_ptr<const Author> held_;
};

// An aside's value. One that is written whole and read back now and then (a turn's record, one
// for every turn) may be held as its compact JSON text, a block of its own instead of a tree of
// them; any other is held as a JSON tree, read in place. Either is written out the same, and two
// values are equal when their JSON is.
class AsideValue {
 public:
  AsideValue() = default;  // null
  AsideValue(std::nullptr_t) {}
  AsideValue(json::Value value) : held_(std::move(value)) {}
  // `value` held as its text; held as a tree when its text would not read back as it (a
  // floating-point number, whose text depends on the writer's number mode; a text or key that is
  // not UTF-8, which the writer mends; a deep nesting).
  static AsideValue compact(const json::Value& value);

  bool is_null() const;
  bool is_compact() const { return std::holds_alternative<std::string>(held_); }
  // The tree held, when it is held as one.
  const json::Value* tree() const { return std::get_if<json::Value>(&held_); }
  // The compact text held, when it is held as one.
  const std::string* text() const { return std::get_if<std::string>(&held_); }
  // The value: the tree held, or the text read into `scratch`.
  const json::Value& read(json::Value& scratch) const;
  // A copy of the value as a tree.
  json::Value json() const;

  bool operator==(const AsideValue& other) const;
  bool operator==(const json::Value& other) const;

 private:
  std::variant<json::Value, std::string> held_;
};

// A keyed side record that is not a message.
struct Aside {
  std::string kind;                    // what the value holds ("gantry.turn", "gantry.call")
  std::optional<std::uint64_t> after;  // the id of the message it follows
  AsideAuthor author;
  AsideValue value;   // null when there is none
  bool saved = true;  // false: lives only in memory, never in the stored state
  bool operator==(const Aside&) const;
};

// What a push or a splice brings in.
struct Entry {
  std::optional<std::uint64_t> id;
  std::optional<std::uint64_t> made;
  std::optional<Author> author;
  std::shared_ptr<const Message> message;
};

struct Conversation;

// One change of a conversation; the kinds bear the names of the session log's records.
struct Edit {
  struct Push {
    std::vector<Entry> entries;
  };
  // Replaces the entries at positions from..to (to excluded), whose ids `removed` names.
  struct Splice {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::vector<std::uint64_t> removed;
    std::vector<Entry> with;
  };
  struct SetHalt {
    std::optional<Halt> halt;  // none clears it
  };
  // Sets the aside of the id, or removes it when none is given.
  struct SetAside {
    std::uint64_t id = 0;
    std::optional<Aside> aside;
  };
  struct Reset {
    std::shared_ptr<const Conversation> state;
  };
  std::variant<Push, Splice, SetHalt, SetAside, Reset> value;
};

struct LoggedEdit {
  std::optional<std::uint64_t> at;  // milliseconds since 1970
  Edit edit;
  std::optional<Author> by;
};

struct Conversation {
  std::optional<std::uint64_t> clock;  // fixed time for stamping records, when set
  std::vector<std::shared_ptr<const Message>> messages;
  std::vector<Meta> meta;                               // same length and order as messages
  std::vector<std::pair<std::uint64_t, Aside>> asides;  // in insertion order
  std::uint64_t next_id = 0;                            // every id in meta is below it
  std::uint64_t next_aside = 0;                         // every aside id is below it
  std::uint64_t changes = 0;                            // applied edits, saturating
  std::uint64_t mark = 0;
  std::optional<Halt> halted;
  std::vector<LoggedEdit> outbox;  // applied and logged edits the session log has not taken

  Conversation() = default;
  // A copy shares the messages and everything stored, but not the fixed clock or the outbox.
  Conversation(const Conversation& other);
  Conversation& operator=(const Conversation& other);
  Conversation(Conversation&&) noexcept = default;
  Conversation& operator=(Conversation&&) noexcept = default;
  ~Conversation() = default;
};

// A conversation from its stored parts, after the checks that keep ids unique: "{} messages but
// {} ids", "message id {} reused", "aside id {} reused". It has no clock, no changes and a mark
// with every bit set.
std::expected<Conversation, std::string> conversation_from_parts(
    std::vector<std::shared_ptr<const Message>> messages, std::vector<Meta> meta,
    std::vector<std::pair<std::uint64_t, Aside>> asides, std::uint64_t next_id,
    std::uint64_t next_aside, std::optional<Halt> halted);

// "[The user stopped the request above ...]": the note a push after a stop starts with.
extern const std::string_view stop_note_text;
// "[The request above was cut off ... because the agent stopped ...]": the note a push starts
// with after the agent stopped mid-request.
extern const std::string_view cut_note_text;
// The note a push after the halt starts with; none for a halt that has none.
std::optional<std::string_view> halt_note_text(std::optional<Halt> halt);

// The time of an edit: the fixed clock, else the system clock in milliseconds since 1970 (0
// before 1970).
std::uint64_t edit_time(const Conversation& conversation);

// Applies one edit at `time`; the reason when it does not fit (nothing changed then).
std::optional<std::string> apply_edit(Conversation& conversation, const Edit& edit,
                                      std::uint64_t time);
// Applies and queues an edit; a refused one is dropped with the error event "a conversation
// edit did not fit; dropped".
void edit_conversation(Conversation& conversation, Edit edit, std::optional<Author> by = {});
// Queues an edit without applying it, for changes already made.
void log_edit(Conversation& conversation, Edit edit, std::optional<Author> by = {});
// Applies an edit read back from the session log, without queueing it.
std::optional<std::string> replay_edit(Conversation& conversation, std::optional<std::uint64_t> at,
                                       const Edit& edit);
// The id check of push and splice: the new next id, or the reason.
std::expected<std::uint64_t, std::string> check_entry_ids(
    const Conversation& conversation, const std::vector<Entry>& entries,
    const std::vector<std::uint64_t>& reusable, std::uint64_t from, std::uint64_t to);

void clear_halt(Conversation& conversation);
void halt_if_unanswered(Conversation& conversation, Halt halt);
// Pushes the entries with fresh ids (after the halt's note when halted by a stop, the user's or
// the agent's), clears the halt, and gives the entries' ids.
std::vector<std::uint64_t> add_stop_note(Conversation& conversation, std::vector<Entry> entries,
                                         std::optional<Author> by = {});

std::uint64_t add_aside(Conversation& conversation, Aside aside);
bool replace_aside(Conversation& conversation, std::uint64_t id, Aside aside);
std::optional<Aside> take_aside(Conversation& conversation, std::uint64_t id);
const Aside* find_aside(const Conversation& conversation, std::uint64_t id);

// Replaces the entries at positions from..to with new ones under fresh ids.
void splice(Conversation& conversation, std::uint64_t from, std::uint64_t to,
            std::vector<std::shared_ptr<const Message>> with, Author by);

// One entry of a conversation: its position, its message and its record.
struct EntryView {
  std::size_t index = 0;
  const Message* message = nullptr;
  const Meta* meta = nullptr;
  // A user message written by the user (no author, or an author of kind user).
  bool is_users_own() const;
};
std::vector<EntryView> entries(const Conversation& conversation);

Conversation conversation_from_messages(std::vector<std::shared_ptr<const Message>> messages);

}  // namespace gantry_core::conversation
