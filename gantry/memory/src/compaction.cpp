/*
 * Shortens a conversation in two ways: large tool outputs give way to a fixed text, or the leading
 * messages give way to one summary message. Clearing is planned first and applied later by message
 * id, so the conversation may change in between. A summary leaves an aside naming the messages it
 * replaced; from that record undoing finds the summary, and it replays the session's log to get
 * those messages back. Edits of a conversation are queued in its outbox for the log, while
 * clearing a bare message list touches that list alone.
 */
#include "gantry/memory/compaction.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <variant>

#include "gantry/memory/replay.h"
#include "json/utf8.h"

namespace gantry_memory {

namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;
using conversation::Author;
using conversation::Conversation;
using conversation::Edit;
using conversation::Entry;
using message::Message;
using message::ToolResult;

namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// Sums stop at the largest value: a wrapped total would look small and fall back under a keep
// limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > saturated - b ? saturated : a + b;
}

// 5 bytes count as 2. The remainder is tested apart because `bytes + 3` could wrap near the
// largest value.
std::uint64_t quarter_rounded_up(std::uint64_t bytes) {
  return bytes / 4 + (bytes % 4 != 0 ? 1 : 0);
}

// The text without Unicode white space at either end.
std::string_view trimmed(std::string_view text) {
  // The text's size in `first` marks that no other character than white space has been seen yet.
  // `end` moves just past each other character: for "  a b " the loop ends with first 2 and end 5,
  // which gives "a b".
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, at))) {
      if (first == text.size()) first = start;
      end = at;
    }
  }
  if (first == text.size()) return {};
  return text.substr(first, end - first);
}

// Matches the shape cleared_parts leaves behind, so that an output once cleared is not counted or
// chosen again.
bool is_cleared(const ToolResult& result) {
  if (result.content.size() != 1) return false;
  const auto* text = std::get_if<message::Text>(&result.content.front());
  return text && text->text == cleared_output_text;
}

// Per message position (newest first), the tool-result parts chosen for clearing.
struct Choice {
  std::vector<std::pair<std::size_t, std::vector<std::size_t>>> chosen;  // newest first
  std::uint64_t count = 0;
  std::uint64_t tokens = 0;
};

// Walks from the newest output back and starts clearing once the running total exceeds
// keep_tokens; the output that crosses the limit is itself cleared. With keep_tokens 1000,
// keep_under 100 and estimates of 600, 300 and 400 from the newest back, the totals are 600, 900
// and 1300, so the first two stay and the third is cleared.
Choice choose_outputs(const std::vector<std::shared_ptr<const Message>>& messages,
                      std::uint64_t keep_tokens, std::uint64_t keep_under) {
  Choice choice;
  std::uint64_t total = 0;
  // The last message is never a candidate: the first index visited is size - 2. With fewer than
  // two messages the loop does not run, and the subtraction that would wrap on an empty list is
  // avoided.
  for (std::size_t i = messages.size() < 2 ? 0 : messages.size() - 1; i-- > 0;) {
    const auto* user = std::get_if<Message::User>(&messages[i]->value);
    if (!user) continue;
    std::vector<std::size_t> parts;
    for (std::size_t p = user->content.size(); p-- > 0;) {
      const auto* result = std::get_if<ToolResult>(&user->content[p]);
      // Errors, cleared outputs and outputs under keep_under are skipped before the total grows,
      // so they are neither cleared nor use up the keep_tokens allowance.
      if (!result || result->is_error || is_cleared(*result)) continue;
      const std::uint64_t estimate = tool_output_estimate(*result);
      if (estimate < keep_under) continue;
      total = saturating_add(total, estimate);
      if (total <= keep_tokens) continue;
      parts.push_back(p);
      ++choice.count;
      choice.tokens = saturating_add(choice.tokens, estimate);
    }
    if (parts.empty()) continue;
    // The parts were gathered from the back; a plan holds them in ascending order.
    std::sort(parts.begin(), parts.end());
    choice.chosen.emplace_back(i, std::move(parts));
  }
  return choice;
}

// The user message with the given tool-result parts cleared.
Message::User cleared_parts(Message::User user, const std::vector<std::size_t>& parts) {
  for (std::size_t p : parts) {
    // A plan may be older than the message it is applied to, so a position that is out of range or
    // holds no tool result is passed over.
    if (p >= user.content.size()) continue;
    auto* result = std::get_if<ToolResult>(&user.content[p]);
    if (!result) continue;
    // The text is given to the part in place (g++ 12 took a temporary's copy for a write past it
    // at -O2, -Warray-bounds).
    result->content.clear();
    auto& cleared = std::get<message::Text>(result->content.emplace_back(message::Text{}));
    cleared.text.assign(cleared_output_text);
  }
  return user;
}

// The readers below tell fields apart by their position in these lists: reordering names means
// changing the index checks as well.
constexpr std::array<std::string_view, 2> tracked_fields{"name", "values"};
constexpr std::array<std::string_view, 2> summary_state_fields{"summary", "tracked"};
constexpr std::array<std::string_view, 3> compacted_fields{"summary", "replaced", "state"};
constexpr json::RecordShape tracked_shape{"TrackedSet", tracked_fields, 2};
constexpr json::RecordShape summary_state_shape{"SummaryState", summary_state_fields, 1};
constexpr json::RecordShape compacted_shape{"Compacted", compacted_fields, 3};

// Turns the error of a result of any type into the Result<void> that the field callbacks return.
json::Result<void> fail(json::Error error) {
  return std::unexpected(std::move(error));
}

json::Result<TrackedSet> read_tracked(json::Reader& reader) {
  TrackedSet set;
  // Collected in a set, so duplicates vanish and the values come out sorted, as compacted_to_json
  // writes them.
  std::set<std::string> values;
  auto read =
      json::read_record(reader, tracked_shape, [&](std::size_t index) -> json::Result<void> {
        if (index == 0) {
          auto name = reader.read_string();
          if (!name) return fail(name.error());
          set.name = std::move(*name);
          return {};
        }
        values.clear();
        if (auto r = reader.begin_array(); !r) return r;
        for (;;) {
          auto more = reader.next_element();
          if (!more) return fail(more.error());
          if (!*more) return {};
          auto value = reader.read_string();
          if (!value) return fail(value.error());
          values.insert(std::move(*value));
        }
      });
  if (!read) return std::unexpected(read.error());
  set.values.assign(values.begin(), values.end());
  return set;
}

json::Result<SummaryState> read_state(json::Reader& reader) {
  SummaryState state;
  auto read =
      json::read_record(reader, summary_state_shape, [&](std::size_t index) -> json::Result<void> {
        if (index == 0) {
          auto summary = reader.read_string();
          if (!summary) return fail(summary.error());
          state.summary = std::move(*summary);
          return {};
        }
        state.tracked.clear();
        // A null means no tracked sets; compacted_to_json leaves the field out instead when there
        // are none.
        if (reader.at_null()) return reader.read_null();
        if (auto r = reader.begin_array(); !r) return r;
        for (;;) {
          auto more = reader.next_element();
          if (!more) return fail(more.error());
          if (!*more) return {};
          auto set = read_tracked(reader);
          if (!set) return fail(set.error());
          state.tracked.push_back(std::move(*set));
        }
      });
  if (!read) return std::unexpected(read.error());
  return state;
}

// The meta and message lists run in parallel, so a position found here serves for both. Edits move
// positions, which is why plans and records hold ids and look them up again just before use.
std::optional<std::size_t> position_of(const Conversation& c, std::uint64_t id) {
  for (std::size_t i = 0; i < c.meta.size(); ++i) {
    if (c.meta[i].id == id) return i;
  }
  return std::nullopt;
}

// Applies and queues the edit; whether it fitted.
bool applied(Conversation& c, Edit edit, std::optional<Author> by) {
  // The outbox tells the outcome: an edit that fitted leaves an entry there, so a size that did
  // not grow means it was refused.
  const auto before = c.outbox.size();
  conversation::edit_conversation(c, std::move(edit), std::move(by));
  return c.outbox.size() > before;
}

}  // namespace

// Summary messages and their asides are recognised by comparison with this author. A change here
// would hide the compactions already held in conversations and logs from summary_state and
// undo_summary.
Author compaction_author() {
  return Author{message::AuthorKind::of_plugin("compaction"), {}, {}, {}};
}

std::string cleared_output_notes(std::string_view notes) {
  std::string out =
      "<cleared-output-notes>\nNotes on the tool outputs above, written before they were "
      "cleared:\n";
  out += trimmed(notes);
  out += "\n</cleared-output-notes>";
  return out;
}

std::string summary_message_text(const SummaryState& state) {
  std::string out =
      "The conversation before this point was compacted into this summary:\n\n<summary>\n";
  out += trimmed(state.summary);
  out += "\n</summary>";
  for (std::size_t i = 0; i < state.tracked.size(); ++i) {
    // A value held by several sets is shown only under the last of them: with {a, b} followed by
    // {b, c}, the first section lists a and the second b and c. A set left without values gets no
    // section. This shapes the text alone; the recorded state keeps the sets whole.
    std::set<std::string> values(state.tracked[i].values.begin(), state.tracked[i].values.end());
    for (std::size_t later = i + 1; later < state.tracked.size(); ++later) {
      for (const auto& value : state.tracked[later].values)
        values.erase(value);
    }
    if (values.empty()) continue;
    const std::string& name = state.tracked[i].name;
    out += "\n\n<" + name + ">\n";
    bool first = true;
    for (const auto& value : values) {
      if (!first) out += '\n';
      first = false;
      out += value;
    }
    out += "\n</" + name + ">";
  }
  return out;
}

json::Value compacted_to_json(const Compacted& record) {
  json::ValueWriter out;
  out.begin_object().key("summary").u64(record.summary).key("replaced").begin_array();
  for (std::uint64_t id : record.replaced)
    out.u64(id);
  out.end_array().key("state").begin_object().key("summary").string(record.state.summary);
  if (!record.state.tracked.empty()) {
    out.key("tracked").begin_array();
    for (const auto& set : record.state.tracked) {
      // Sorted and without duplicates, so the order in which a set's values were gathered does not
      // show in the record.
      std::set<std::string> values(set.values.begin(), set.values.end());
      out.begin_object().key("name").string(set.name).key("values").begin_array();
      for (const auto& value : values)
        out.string(value);
      out.end_array().end_object();
    }
    out.end_array();
  }
  out.end_object().end_object();
  return out.take();
}

json::Result<Compacted> read_compacted(const json::Value& value) {
  // The record reader works on a json::Reader over text, so the value is written out and parsed
  // again.
  const std::string text = json::write(value);
  json::Reader reader(text);
  Compacted record;
  auto read =
      json::read_record(reader, compacted_shape, [&](std::size_t index) -> json::Result<void> {
        switch (index) {
          case 0: {
            auto id = reader.read_u64();
            if (!id) return fail(id.error());
            record.summary = *id;
            return {};
          }
          case 1: {
            record.replaced.clear();
            if (auto r = reader.begin_array(); !r) return r;
            for (;;) {
              auto more = reader.next_element();
              if (!more) return fail(more.error());
              if (!*more) return {};
              auto id = reader.read_u64();
              if (!id) return fail(id.error());
              record.replaced.push_back(*id);
            }
          }
          default: {
            auto state = read_state(reader);
            if (!state) return fail(state.error());
            record.state = std::move(*state);
            return {};
          }
        }
      });
  if (!read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return record;
}

// Estimates a result in tokens at four bytes each, counting bytes and not characters; an image
// counts 1200 whatever its size. Parts are rounded up one by one, so two texts of 5 bytes give 2 +
// 2 = 4, where 10 bytes in one text give 3.
std::uint64_t tool_output_estimate(const ToolResult& result) {
  std::uint64_t sum = 0;
  for (const auto& part : result.content) {
    std::uint64_t estimate = 0;
    if (const auto* text = std::get_if<message::Text>(&part)) {
      estimate = quarter_rounded_up(text->text.size());
    } else if (std::holds_alternative<message::Image>(part)) {
      estimate = 1200;
    } else {
      estimate = quarter_rounded_up(json::write(std::get<message::Json>(part).value).size());
    }
    sum = saturating_add(sum, estimate);
  }
  return sum;
}

ClearPlan plan_output_clearing(const Conversation& conversation, std::uint64_t keep_tokens,
                               std::uint64_t keep_under) {
  Choice choice = choose_outputs(conversation.messages, keep_tokens, keep_under);
  ClearPlan plan;
  plan.count = choice.count;
  plan.tokens = choice.tokens;
  // The choice is newest first, so its front is the newest message with an output to clear. Notes
  // are attached there, below the outputs they describe. The plan has no anchor when nothing was
  // chosen.
  if (!choice.chosen.empty()) plan.anchor = conversation.meta[choice.chosen.front().first].id;
  for (auto& [index, parts] : choice.chosen) {
    plan.outputs.push_back(PlannedClearing{conversation.meta[index].id, std::move(parts)});
  }
  std::sort(plan.outputs.begin(), plan.outputs.end(),
            [](const auto& a, const auto& b) { return a.message < b.message; });
  return plan;
}

ClearedOutputs apply_output_clearing(Conversation& conversation, const ClearPlan& plan,
                                     std::optional<std::string_view> notes, const Author& by) {
  // Keyed by position, so that the first and last keys bound the range to be spliced.
  std::map<std::size_t, Message::User> changed;
  for (const auto& planned : plan.outputs) {
    auto at = position_of(conversation, planned.message);
    if (!at) continue;
    const auto* user = std::get_if<Message::User>(&conversation.messages[*at]->value);
    if (!user) continue;
    changed[*at] = cleared_parts(*user, planned.parts);
  }
  if (notes && plan.anchor) {
    if (auto at = position_of(conversation, *plan.anchor)) {
      const auto* user = std::get_if<Message::User>(&conversation.messages[*at]->value);
      if (user) {
        // When the anchor already has a cleared copy, try_emplace keeps it and the notes are added
        // to that copy; assigning the conversation's message here would bring its outputs back.
        auto [slot, fresh] = changed.try_emplace(*at, *user);
        slot->second.content.emplace_back(message::Text{cleared_output_notes(*notes), {}, {}});
      }
    }
  }
  if (!changed.empty()) {
    const std::size_t first = changed.begin()->first;
    const std::size_t last = changed.rbegin()->first;
    // One splice covers everything from the first changed message to the last: with changes at 2
    // and 5 it runs from 2 up to 6, and 3 and 4 go back in as the same shared messages. Each entry
    // keeps its id, by which undo_summary sees that this splice replaced no messages.
    Edit::Splice splice{first, last + 1, {}, {}};
    for (std::size_t i = first; i <= last; ++i) {
      const auto& meta = conversation.meta[i];
      splice.removed.push_back(meta.id);
      auto found = changed.find(i);
      auto message = found == changed.end()
                         ? conversation.messages[i]
                         : std::make_shared<const Message>(Message{std::move(found->second)});
      splice.with.push_back(Entry{meta.id, meta.made, meta.author, std::move(message)});
    }
    applied(conversation, Edit{std::move(splice)}, by);
  }
  return ClearedOutputs{plan.count, plan.tokens};
}

void clear_outputs_in_messages(std::vector<std::shared_ptr<const Message>>& messages,
                               std::uint64_t keep_tokens, std::uint64_t keep_under) {
  // The indexes stay valid because messages are exchanged in place, none added or removed. Looping
  // over the `chosen` member keeps the whole temporary Choice alive until the loop ends.
  for (const auto& [index, parts] : choose_outputs(messages, keep_tokens, keep_under).chosen) {
    const auto& user = std::get<Message::User>(messages[index]->value);
    // Messages are shared and const, so a changed copy takes the slot and other holders still see
    // the old one. `user` points into the old message, which lives until the new one is built.
    messages[index] = std::make_shared<const Message>(Message{cleared_parts(user, parts)});
  }
}

std::optional<Edit::Splice> compaction_summary_message(Conversation& conversation,
                                                       std::optional<std::uint64_t> keep,
                                                       const SummaryState& state) {
  // Without `keep` everything is replaced; with it, that message and all after it stay. An unknown
  // `keep` or an empty summary returns before anything is changed.
  std::size_t cut = conversation.messages.size();
  if (keep) {
    auto at = position_of(conversation, *keep);
    if (!at) return std::nullopt;
    cut = *at;
  }
  if (state.summary.empty()) return std::nullopt;
  const bool whole = cut == conversation.messages.size();
  const Author author = compaction_author();
  // Read before the edit, so the summary gets an id no earlier message had. undo_summary relies on
  // this to tell a new summary from an older one put back by an undo.
  const std::uint64_t id = conversation.next_id;
  Edit::Splice splice{0, cut, {}, {}};
  for (std::size_t i = 0; i < cut; ++i)
    splice.removed.push_back(conversation.meta[i].id);
  splice.with.push_back(Entry{id, std::nullopt, author,
                              std::make_shared<const Message>(Message::user(
                                  {message::Text{summary_message_text(state), {}, {}}}))});
  // The splice is moved into the edit, while the aside and the caller still need its contents.
  Edit::Splice kept = splice;
  if (!applied(conversation, Edit{std::move(splice)}, author)) return std::nullopt;
  // A halt is lifted only when no earlier message remains; with messages kept, it stays in force.
  if (whole && conversation.halted) {
    conversation::edit_conversation(conversation, Edit{Edit::SetHalt{std::nullopt}});
  }
  // Added only once the splice has fitted, so a refused summary leaves no record. It ties the
  // summary's id to the ids it replaced and keeps the state as data, so that nobody has to parse
  // the message text.
  conversation::Aside aside{std::string(compaction_aside_kind), id, author,
                            compacted_to_json(Compacted{id, kept.removed, state}), true};
  conversation::add_aside(conversation, std::move(aside));
  return kept;
}

std::optional<FoundCompaction> summary_state(const Conversation& conversation) {
  const Author author = compaction_author();
  std::optional<FoundCompaction> found;
  // Each readable match overwrites the one before, so the last in the order of the asides wins. An
  // aside of another kind or author, or one whose record does not parse, is passed over and does
  // not hide an earlier match.
  for (const auto& [id, aside] : conversation.asides) {
    if (aside.kind != compaction_aside_kind || aside.author != author) continue;
    json::Value scratch;
    auto record = read_compacted(aside.value.read(scratch));
    if (record) found = FoundCompaction{id, std::move(*record)};
  }
  return found;
}

std::string UndoError::text() const {
  switch (variant) {
    case Variant::no_compaction:
      return "there is no compaction to undo";
    case Variant::summary_gone:
      return "its summary is no longer in the conversation";
    case Variant::not_in_log:
      return "the session's log does not hold what it replaced";
    case Variant::store:
      break;
  }
  return store.text();
}

std::expected<Undone, UndoError> undo_summary(Conversation& conversation, LogStore& store,
                                              std::string_view log, const Author& by) {
  using V = UndoError::Variant;
  // The conversation no longer holds what the summary replaced, so the log is replayed and each
  // summary's splice is caught together with the conversation as it stood just before. Nothing is
  // changed until those messages have been found.
  auto newest = summary_state(conversation);
  if (!newest) return std::unexpected(UndoError{V::no_compaction, {}});
  auto at = position_of(conversation, newest->record.summary);
  if (!at) return std::unexpected(UndoError{V::summary_gone, {}});

  auto text = store.read_log(log);
  if (!text) return std::unexpected(UndoError{V::store, text.error()});
  const Author author = compaction_author();
  std::map<std::uint64_t, std::vector<Entry>> replaced;
  auto visit = [&](const conversation::LoggedEdit& change, const Conversation& before) {
    const auto* splice = std::get_if<Edit::Splice>(&change.edit.value);
    if (!splice) return;
    // Ids both removed and put back are messages changed in place. A splice that removes nothing
    // else, such as a clearing of outputs or a plain insertion, replaced no messages and is passed
    // over.
    std::unordered_set<std::uint64_t> put_back;
    for (const auto& entry : splice->with) {
      if (entry.id) put_back.insert(*entry.id);
    }
    if (std::all_of(splice->removed.begin(), splice->removed.end(),
                    [&](std::uint64_t id) { return put_back.contains(id); })) {
      return;
    }
    auto summary = std::find_if(splice->with.begin(), splice->with.end(),
                                [&](const Entry& e) { return e.author == author; });
    // Only a message new to the conversation is a summary: an undo that puts an older summary
    // back must not overwrite what that summary replaced.
    if (summary == splice->with.end() || !summary->id || *summary->id < before.next_id) return;
    std::vector<Entry> gone;
    for (std::uint64_t i = splice->from; i < splice->to && i < before.meta.size(); ++i) {
      const auto& meta = before.meta[i];
      if (put_back.contains(meta.id)) continue;
      // Taken as the message stood when it was summarised: an output cleared before that comes
      // back cleared. Id, time and author go along, so the restored message keeps its identity.
      gone.push_back(Entry{meta.id, meta.made, meta.author, before.messages[i]});
    }
    // Kept per summary because a log may hold several compactions, and a later one may have
    // replaced an earlier summary.
    replaced[*summary->id] = std::move(gone);
  };
  ReplayOptions options;
  // Images kept as blobs are loaded back, so the restored messages do not carry blob URLs where
  // the blob can be read.
  options.blobs = store_blob_reader(store);
  auto replayed = replay_log(log, *text, options, visit);
  if (!replayed) return std::unexpected(UndoError{V::store, replayed.error()});

  auto kept = replaced.find(newest->record.summary);
  // Reached when the stored log does not hold the summary's splice, for instance while that change
  // is still pending, or when the splice took no messages away.
  if (kept == replaced.end() || kept->second.empty()) {
    return std::unexpected(UndoError{V::not_in_log, {}});
  }
  // Only the summary message is exchanged, so what was added after it stays behind the restored
  // messages. With the summary at 0, two later messages and three to restore, the splice from 0 to
  // 1 fills 0 to 2 and the later ones move to 3 and 4.
  Edit::Splice splice{*at, *at + 1, {newest->record.summary}, std::move(kept->second)};
  Edit::Splice done = splice;
  // A restore that no longer fits the conversation is refused whole.
  if (!applied(conversation, Edit{std::move(splice)}, by)) {
    return std::unexpected(UndoError{V::not_in_log, {}});
  }
  // Removed only after the restore has fitted, or a refused undo would lose the record it needs
  // for another try. With it gone, summary_state finds the compaction before it, so repeated undos
  // step back one at a time; an empty state is returned when none is left.
  conversation::take_aside(conversation, newest->aside);
  auto left = summary_state(conversation);
  return Undone{std::move(done), left ? std::move(left->record.state) : SummaryState{}};
}

}  // namespace gantry_memory
