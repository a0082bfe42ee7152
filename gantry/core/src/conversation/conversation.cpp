/*
 * Applies changes to a conversation and records them so that they can be replayed. A change is an
 * Edit: apply_edit checks it against the current state and either carries it out or returns a
 * reason, and edit_conversation then counts it and queues it in outbox with its time. replay_edit
 * takes the same path without queueing, while log_edit queues a change its caller has already
 * made. Messages and meta are parallel vectors and must change together. Asides have their own id
 * counter, and those not marked saved bypass the outbox.
 */
#include "gantry/core/conversation/conversation.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include <fmt/format.h>

#include "gantry/core/events.h"
#include "json/utf8.h"

namespace gantry_core::conversation {

// The outbox and clock are not in this list, so a copy starts with their defaults: edits waiting
// to be written stay with the original and are not queued twice. A new member has to be added here
// by hand to be copied.
Conversation::Conversation(const Conversation& other)
    : messages(other.messages),
      meta(other.meta),
      asides(other.asides),
      next_id(other.next_id),
      next_aside(other.next_aside),
      changes(other.changes),
      mark(other.mark),
      halted(other.halted) {}

Conversation& Conversation::operator=(const Conversation& other) {
  if (this == &other) return *this;
  // Goes through the copy constructor, so both ways of copying leave out the same members.
  Conversation copy(other);
  *this = std::move(copy);
  return *this;
}

// Rebuilds a conversation from stored parts, refusing parts that break the id rules: one meta per
// message, no id twice, and each id below its counter. With next_id 5, ids 0 to 4 pass, while 5 is
// refused because the next new message would take it.
std::expected<Conversation, std::string> conversation_from_parts(
    std::vector<std::shared_ptr<const Message>> messages, std::vector<Meta> meta,
    std::vector<std::pair<std::uint64_t, Aside>> asides, std::uint64_t next_id,
    std::uint64_t next_aside, std::optional<Halt> halted) {
  if (messages.size() != meta.size()) {
    return std::unexpected(fmt::format("{} messages but {} ids", messages.size(), meta.size()));
  }
  std::unordered_set<std::uint64_t> seen;
  for (const Meta& record : meta) {
    if (record.id >= next_id || !seen.insert(record.id).second) {
      return std::unexpected(fmt::format("message id {} reused", record.id));
    }
  }
  // Message ids and aside ids are numbered separately, so the same number may occur once in each.
  seen.clear();
  for (const auto& [id, aside] : asides) {
    if (id >= next_aside || !seen.insert(id).second) {
      return std::unexpected(fmt::format("aside id {} reused", id));
    }
  }
  Conversation out;
  out.messages = std::move(messages);
  out.meta = std::move(meta);
  out.asides = std::move(asides);
  out.next_id = next_id;
  out.next_aside = next_aside;
  out.halted = halted;
  out.mark = std::numeric_limits<std::uint64_t>::max();
  return out;
}

const std::string_view stop_note_text =
    "[The user stopped the request above before it was fully answered; any reply to it above "
    "was cut off there. Do not carry it out unless asked again.]";

const std::string_view cut_note_text =
    "[The request above was cut off before it was fully answered because the agent stopped (its "
    "process ended), not because the user stopped it; any reply to it above was cut off there. "
    "Do not carry it out unless asked again.]";

std::optional<std::string_view> halt_note_text(std::optional<Halt> halt) {
  if (halt == Halt::stopped) return stop_note_text;
  if (halt == Halt::cut) return cut_note_text;
  return std::nullopt;
}

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Stays at the largest value instead of wrapping to 0, which would put a counter below ids already
// given out.
std::uint64_t plus_one(std::uint64_t value) {
  return value == max_u64 ? value : value + 1;
}

void count_change(Conversation& conversation) {
  conversation.changes = plus_one(conversation.changes);
}

// The range count..count is empty and no id is reusable, so the id of any message now present is
// refused. The check comes before the first push_back, so a refused push changes nothing.
std::optional<std::string> apply_push(Conversation& c, const Edit::Push& push, std::uint64_t time) {
  const auto count = std::uint64_t(c.messages.size());
  auto next = check_entry_ids(c, push.entries, {}, count, count);
  if (!next) return next.error();
  for (const Entry& entry : push.entries) {
    c.messages.push_back(entry.message);
    c.meta.push_back(Meta{*entry.id, entry.author, entry.made.value_or(time)});
  }
  c.next_id = *next;
  return std::nullopt;
}

// Replaces the half-open range from..to with new entries; equal bounds make it a plain insertion.
// All checks come before the first change, so a refusal leaves messages and meta as they were.
std::optional<std::string> apply_splice(Conversation& c, const Edit::Splice& splice,
                                        std::uint64_t time) {
  const auto count = std::uint64_t(c.messages.size());
  if (splice.to < splice.from || splice.to > count) {
    return fmt::format("splice of {}..{} in {} entries", splice.from, splice.to, count);
  }
  const auto width = splice.to - splice.from;
  // The edit must name exactly the ids now in the range, in order. This catches an edit made
  // against a different state, where the same positions hold other messages.
  bool same = splice.removed.size() == width;
  for (std::uint64_t i = 0; same && i < width; ++i) {
    same = c.meta[splice.from + i].id == splice.removed[i];
  }
  if (!same) return fmt::format("splice of {}..{} names other ids", splice.from, splice.to);
  auto next = check_entry_ids(c, splice.with, splice.removed, splice.from, splice.to);
  if (!next) return next.error();
  std::vector<std::shared_ptr<const Message>> messages;
  std::vector<Meta> meta;
  for (const Entry& entry : splice.with) {
    std::uint64_t made = entry.made.value_or(time);
    for (std::uint64_t i = splice.from; i < splice.to; ++i) {
      // An entry that keeps the id of a replaced message also keeps its creation time, even over a
      // time given in the entry. The old meta is needed for this, so the new lists are built
      // before anything is erased.
      if (c.meta[i].id == *entry.id) made = c.meta[i].made;
    }
    messages.push_back(entry.message);
    meta.push_back(Meta{*entry.id, entry.author, made});
  }
  const auto first = std::ptrdiff_t(splice.from);
  const auto last = std::ptrdiff_t(splice.to);
  // The erase leaves the position `from` valid as the insertion point, and the iterators are taken
  // afresh for each call because the previous one invalidates them.
  c.messages.erase(c.messages.begin() + first, c.messages.begin() + last);
  c.messages.insert(c.messages.begin() + first, messages.begin(), messages.end());
  c.meta.erase(c.meta.begin() + first, c.meta.begin() + last);
  c.meta.insert(c.meta.begin() + first, meta.begin(), meta.end());
  c.next_id = *next;
  return std::nullopt;
}

auto aside_at(Conversation& c, std::uint64_t id) {
  return std::find_if(c.asides.begin(), c.asides.end(),
                      [&](const auto& pair) { return pair.first == id; });
}

// Sets the aside under a given id, in place if it exists, so its position in the list is kept. The
// counter only moves up: with next_aside 4, id 7 makes it 8 and id 2 leaves it at 4.
void put_aside(Conversation& c, std::uint64_t id, Aside aside) {
  c.next_aside = std::max(c.next_aside, plus_one(id));
  if (auto found = aside_at(c, id); found != c.asides.end()) {
    found->second = std::move(aside);
    return;
  }
  c.asides.emplace_back(id, std::move(aside));
}

// An edit without an aside is a removal, and removing an id that is not there is refused.
std::optional<std::string> apply_aside(Conversation& c, const Edit::SetAside& edit) {
  if (edit.aside) {
    put_aside(c, edit.id, *edit.aside);
    return std::nullopt;
  }
  auto found = aside_at(c, edit.id);
  if (found == c.asides.end()) return fmt::format("no aside {}", edit.id);
  c.asides.erase(found);
  return std::nullopt;
}

// Swaps the whole state but keeps the outbox, changes and mark, which belong to this live object
// and not to the state being loaded. Without this, edits still queued would be lost. A null state
// gives an empty conversation.
void apply_reset(Conversation& c, const Edit::Reset& reset) {
  auto outbox = std::move(c.outbox);
  const auto changes = c.changes;
  const auto mark = c.mark;
  c = reset.state ? Conversation(*reset.state) : Conversation();
  c.outbox = std::move(outbox);
  c.changes = changes;
  c.mark = mark;
}

}  // namespace

// Milliseconds since the epoch, unless the conversation carries a clock value, which then wins.
std::uint64_t edit_time(const Conversation& conversation) {
  if (conversation.clock) return *conversation.clock;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system time before the epoch becomes 0, since the unsigned cast would turn it into a huge
  // number.
  if (since.count() < 0) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Checks the ids of incoming entries and returns the counter value to use after them. `reusable`
// lists ids being replaced, and from..to is the range they leave. With next_id 10, ids 10 and 12
// give 13, but a following 11 is refused: new ids must rise within a batch, and 11 was never given
// out before it.
std::expected<std::uint64_t, std::string> check_entry_ids(
    const Conversation& conversation, const std::vector<Entry>& entries,
    const std::vector<std::uint64_t>& reusable, std::uint64_t from, std::uint64_t to) {
  std::uint64_t next = conversation.next_id;
  std::unordered_set<std::uint64_t> accepted;
  std::unordered_set<std::uint64_t> reused;
  std::optional<std::unordered_set<std::uint64_t>> staying;
  auto refuse = [](std::uint64_t id) {
    return std::unexpected(fmt::format("message id {} reused", id));
  };
  for (const Entry& entry : entries) {
    if (!entry.id) return std::unexpected(std::string("a recorded entry without an id"));
    const std::uint64_t id = *entry.id;
    if (id >= next) {
      next = plus_one(id);
      accepted.insert(id);
      continue;
    }
    // A replaced id may come back, but only once in the batch.
    if (std::find(reusable.begin(), reusable.end(), id) != reusable.end()) {
      if (!reused.insert(id).second) return refuse(id);
      accepted.insert(id);
      continue;
    }
    if (id >= conversation.next_id) return refuse(id);
    // Built only when an entry brings an older id that is not being replaced, so ordinary pushes
    // with new ids do not scan the whole conversation. An older id that no remaining message
    // holds, such as that of a message removed earlier, is accepted.
    if (!staying) {
      staying.emplace();
      for (std::uint64_t i = 0; i < conversation.meta.size(); ++i) {
        if (i < from || i >= to) staying->insert(conversation.meta[i].id);
      }
    }
    if (staying->contains(id)) return refuse(id);
    if (!accepted.insert(id).second) return refuse(id);
  }
  return next;
}

// Returns nothing when the edit was applied and the reason when it was refused, in which case the
// conversation is unchanged. Counting and queueing are left to the callers.
std::optional<std::string> apply_edit(Conversation& conversation, const Edit& edit,
                                      std::uint64_t time) {
  if (const auto* push = std::get_if<Edit::Push>(&edit.value)) {
    return apply_push(conversation, *push, time);
  }
  if (const auto* splice = std::get_if<Edit::Splice>(&edit.value)) {
    return apply_splice(conversation, *splice, time);
  }
  if (const auto* halt = std::get_if<Edit::SetHalt>(&edit.value)) {
    conversation.halted = halt->halt;
    return std::nullopt;
  }
  if (const auto* aside = std::get_if<Edit::SetAside>(&edit.value)) {
    return apply_aside(conversation, *aside);
  }
  apply_reset(conversation, std::get<Edit::Reset>(edit.value));
  return std::nullopt;
}

// The edit is applied first and queued only if it fitted, so the outbox holds no refused edit from
// here. One time serves both steps: replaying with the logged time gives new messages the same
// creation time.
void edit_conversation(Conversation& conversation, Edit edit, std::optional<Author> by) {
  const std::uint64_t time = edit_time(conversation);
  if (auto refused = apply_edit(conversation, edit, time)) {
    events::emit({events::Level::error,
                  "gantry_core::conversation",
                  "a conversation edit did not fit; dropped",
                  {{"error", std::move(*refused)}}});
    return;
  }
  count_change(conversation);
  conversation.outbox.push_back(LoggedEdit{time, std::move(edit), std::move(by)});
}

// For changes already made directly on the conversation; the edit is not applied here, so the
// caller must have brought the state to what it describes.
void log_edit(Conversation& conversation, Edit edit, std::optional<Author> by) {
  const std::uint64_t time = edit_time(conversation);
  count_change(conversation);
  conversation.outbox.push_back(LoggedEdit{time, std::move(edit), std::move(by)});
}

// Applies an edit without putting it in the outbox, which would record it a second time. A refusal
// goes back to the caller instead of being emitted as an event.
std::optional<std::string> replay_edit(Conversation& conversation, std::optional<std::uint64_t> at,
                                       const Edit& edit) {
  const std::uint64_t time = at ? *at : edit_time(conversation);
  if (auto refused = apply_edit(conversation, edit, time)) return refused;
  count_change(conversation);
  return std::nullopt;
}

void clear_halt(Conversation& conversation) {
  if (conversation.halted) edit_conversation(conversation, Edit{Edit::SetHalt{}});
}

// Walks back from the newest message, passing over replies that ended in an error or were aborted;
// the first other message decides. A user message followed only by an aborted reply sets the halt,
// while one followed by a completed reply does not. A halt already set is kept.
void halt_if_unanswered(Conversation& conversation, Halt halt) {
  using completion::message::AssistantMessage;
  using completion::message::StopReason;
  for (auto it = conversation.messages.rbegin(); it != conversation.messages.rend(); ++it) {
    if (const auto* reply = std::get_if<AssistantMessage>(&(*it)->value)) {
      if (reply->stop && (reply->stop->kind == StopReason::Kind::error ||
                          reply->stop->kind == StopReason::Kind::aborted)) {
        continue;
      }
    }
    if (std::holds_alternative<Message::User>((*it)->value) && !conversation.halted) {
      edit_conversation(conversation, Edit{Edit::SetHalt{halt}});
    }
    return;
  }
}

// Appends entries, preceded by a note if the conversation is halted, and returns the ids of the
// entries without the note's. With next_id 7, a halt and two entries, the note gets 7 and the
// result is 8 and 9. An empty list returns early and leaves the halt for a later call.
std::vector<std::uint64_t> add_stop_note(Conversation& conversation, std::vector<Entry> entries,
                                         std::optional<Author> by) {
  if (entries.empty()) return {};
  std::vector<Entry> pushed;
  std::uint64_t next = conversation.next_id;
  if (const auto note_text = halt_note_text(conversation.halted)) {
    Author framework;
    framework.kind.kind = completion::message::AuthorKind::Kind::gantry;
    completion::message::Text note{std::string(*note_text), std::nullopt, std::nullopt};
    pushed.push_back(Entry{next, std::nullopt, framework,
                           std::make_shared<const Message>(Message::user({std::move(note)}))});
    next = plus_one(next);
  }
  std::vector<std::uint64_t> ids;
  for (Entry& entry : entries) {
    entry.id = next;
    // Ids and times brought by the caller are dropped, so the entries get the time of this push.
    entry.made.reset();
    ids.push_back(next);
    next = plus_one(next);
    pushed.push_back(std::move(entry));
  }
  edit_conversation(conversation, Edit{Edit::Push{std::move(pushed)}}, std::move(by));
  // Clearing the halt keeps the next call from adding the note again.
  if (conversation.halted) edit_conversation(conversation, Edit{Edit::SetHalt{}});
  return ids;
}

std::uint64_t add_aside(Conversation& conversation, Aside aside) {
  const std::uint64_t id = conversation.next_aside;
  if (aside.saved) {
    // Copied out first, because the aside is moved into the edit in the next statement.
    Author by = aside.author;
    edit_conversation(conversation, Edit{Edit::SetAside{id, std::move(aside)}}, std::move(by));
    return id;
  }
  put_aside(conversation, id, std::move(aside));
  return id;
}

// Replaces an existing aside and returns false if the id is unknown. A saved one goes through the
// edit path, an unsaved one is set directly.
bool replace_aside(Conversation& conversation, std::uint64_t id, Aside aside) {
  auto found = aside_at(conversation, id);
  if (found == conversation.asides.end()) return false;
  if (aside.saved) {
    Author by = aside.author;
    edit_conversation(conversation, Edit{Edit::SetAside{id, std::move(aside)}}, std::move(by));
    return true;
  }
  // Read before put_aside overwrites the old value. When a saved aside becomes unsaved, a removal
  // is logged so that a replay no longer holds it; applying that removal here would delete the new
  // aside.
  const bool was_saved = found->second.saved;
  put_aside(conversation, id, std::move(aside));
  if (was_saved) log_edit(conversation, Edit{Edit::SetAside{id, std::nullopt}});
  return true;
}

std::optional<Aside> take_aside(Conversation& conversation, std::uint64_t id) {
  auto found = aside_at(conversation, id);
  if (found == conversation.asides.end()) return std::nullopt;
  Aside aside = std::move(found->second);
  conversation.asides.erase(found);
  // The aside is already erased, so the removal is only logged. An unsaved aside leaves without a
  // trace in the outbox.
  if (aside.saved) log_edit(conversation, Edit{Edit::SetAside{id, std::nullopt}});
  return aside;
}

// The pointer leads into the asides list and holds only until that list changes.
const Aside* find_aside(const Conversation& conversation, std::uint64_t id) {
  for (const auto& [aside_id, aside] : conversation.asides) {
    if (aside_id == id) return &aside;
  }
  return nullptr;
}

void splice(Conversation& conversation, std::uint64_t from, std::uint64_t to,
            std::vector<std::shared_ptr<const Message>> with, Author by) {
  Edit::Splice edit{from, to, {}, {}};
  // The bound on meta only keeps the read in range. If `to` lies past the end, apply_splice
  // refuses the edit, which is then reported and dropped.
  for (std::uint64_t i = from; i < to && i < conversation.meta.size(); ++i) {
    edit.removed.push_back(conversation.meta[i].id);
  }
  std::uint64_t next = conversation.next_id;
  for (auto& message : with) {
    edit.with.push_back(Entry{next, std::nullopt, std::nullopt, std::move(message)});
    next = plus_one(next);
  }
  edit_conversation(conversation, Edit{std::move(edit)}, std::move(by));
}

// A user message without an author counts as the user's own; the note from add_stop_note does not,
// as its author has another kind.
bool EntryView::is_users_own() const {
  if (!std::holds_alternative<Message::User>(message->value)) return false;
  return !meta->author || meta->author->kind.kind == completion::message::AuthorKind::Kind::user;
}

// The views point into the conversation's messages and meta, so they must not be used after either
// has changed.
std::vector<EntryView> entries(const Conversation& conversation) {
  std::vector<EntryView> out;
  for (std::size_t i = 0; i < conversation.messages.size() && i < conversation.meta.size(); ++i) {
    out.push_back(EntryView{i, conversation.messages[i].get(), &conversation.meta[i]});
  }
  return out;
}

Conversation conversation_from_messages(std::vector<std::shared_ptr<const Message>> messages) {
  Conversation conversation;
  std::vector<Entry> entries;
  for (auto& message : messages) {
    entries.push_back(Entry{std::nullopt, std::nullopt, std::nullopt, std::move(message)});
  }
  // Fills in the blank ids, and queues the messages as one push.
  add_stop_note(conversation, std::move(entries));
  return conversation;
}

// The comparisons the header declares, defined here once: defaulted inline, each file that
// included the header instantiated the comparison of every variant and vector they hold.
std::shared_ptr<const Author> shared_author(Author author) {
  using Kind = completion::message::AuthorKind::Kind;
  // An author with nothing but a kind shares one prebuilt object per kind, which saves an
  // allocation for each.
  const bool plain = author.kind.plugin.empty() && !author.from && !author.request && !author.title;
  if (!plain) return std::make_shared<const Author>(std::move(author));
  static const std::shared_ptr<const Author> kinds[] = {
      std::make_shared<const Author>(Author{{Kind::user, {}}, {}, {}, {}}),
      std::make_shared<const Author>(Author{{Kind::agent, {}}, {}, {}, {}}),
      std::make_shared<const Author>(Author{{Kind::plugin, {}}, {}, {}, {}}),
      std::make_shared<const Author>(Author{{Kind::gantry, {}}, {}, {}, {}}),
  };
  // The kind's number is the index, so the table must follow the order of the enumerators. A kind
  // beyond the table gets its own object.
  const auto index = static_cast<std::size_t>(author.kind.kind);
  if (index < std::size(kinds)) return kinds[index];
  return std::make_shared<const Author>(std::move(author));
}

bool Meta::operator==(const Meta&) const = default;
namespace {

// Whether the value's compact text reads back as the same value and writes out as it would:
// no floating-point number (written by the writer's number mode), no text or key that is not
// UTF-8 (the writer mends it) and no nesting the reader refuses.
bool reads_back_from_text(const json::Value& value, std::uint32_t depth = 0) {
  if (value.is_number_float()) return false;
  if (value.is_string()) return json::utf8::is_valid(value.get_ref<const std::string&>());
  if (!value.is_structured()) return true;
  // Depth counts the containers around this one, and an empty container counts too. With a limit
  // of 4, three nested levels pass and a fourth is refused.
  if (depth + 1 >= json::ReadOptions{}.max_depth) return false;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (!json::utf8::is_valid(key) || !reads_back_from_text(item, depth + 1)) return false;
    }
    return true;
  }
  for (const auto& item : value) {
    if (!reads_back_from_text(item, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// Holds the value as text where that loses nothing, and as a tree otherwise. Null stays a tree
// because is_null looks only at the tree and does not parse.
AsideValue AsideValue::compact(const json::Value& value) {
  if (value.is_null() || !reads_back_from_text(value)) return AsideValue(value);
  AsideValue out;
  std::string text;
  json::Writer(text).value(value);
  text.shrink_to_fit();
  out.held_ = std::move(text);
  return out;
}

bool AsideValue::is_null() const {
  const auto* held = tree();
  return held && held->is_null();
}

// Returns the held tree, or parses the text into scratch and returns that. The reference may
// therefore point into either, and both must outlive its use. Text that does not parse reads as
// null.
const json::Value& AsideValue::read(json::Value& scratch) const {
  if (const auto* held = tree()) return *held;
  auto parsed = json::parse(*text());
  scratch = parsed ? std::move(*parsed) : json::Value();
  return scratch;
}

json::Value AsideValue::json() const {
  json::Value scratch;
  const json::Value& value = read(scratch);
  // The address tells which case read took: a freshly parsed value can be moved out, while the
  // held tree has to be copied.
  return &value == &scratch ? std::move(scratch) : value;
}

// Two values in the same form are compared directly, without parsing; only a mixed pair is turned
// into JSON first.
bool AsideValue::operator==(const AsideValue& other) const {
  if (is_compact() && other.is_compact()) return *text() == *other.text();
  if (!is_compact() && !other.is_compact()) return *tree() == *other.tree();
  return json() == other.json();
}

bool AsideValue::operator==(const json::Value& other) const {
  if (const auto* held = tree()) return *held == other;
  return json() == other;
}

bool Aside::operator==(const Aside&) const = default;

}  // namespace gantry_core::conversation
