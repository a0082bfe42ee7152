/*
 * Checks the two ways a conversation is made shorter, clearing old tool outputs and replacing
 * older messages by a summary, and the undo of the latter. Both are splices on the conversation,
 * and a summary also leaves an aside holding its record, from which summary_state reads it back.
 * Undo needs the log as well, because the replaced messages are found there and not in the
 * conversation. The undo tests therefore save between steps, and the order of edits and saves
 * decides what an undo can restore. Message ids are given in order from 0, so the expected ids can
 * be followed by counting.
 */
#include "gantry/memory/compaction.h"

#include <gtest/gtest.h>

#include "gantry/core/conversation/state_json.h"
#include "gantry/memory/replay.h"
#include "message_support.h"

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;
using conversation::Conversation;
using conversation::Edit;
using conversation::Entry;
using memory_test_support::MessagePtr;

namespace {

message::ToolResult tool_result(std::vector<message::ToolResultContent> content,
                                bool error = false) {
  return message::ToolResult{message::CallId{message::CallId::Provider{"call"}}, "read",
                             std::move(content), error};
}
// Four characters make one token in the estimate, so the text comes out at exactly the number
// asked for.
message::ToolResult text_output(std::size_t tokens) {
  return tool_result({message::Text{std::string(tokens * 4, 'x'), {}, {}}});
}
MessagePtr user_parts(std::vector<message::UserContent> parts) {
  return std::make_shared<const message::Message>(message::Message::user(std::move(parts)));
}
using memory_test_support::user_text;
// One user message with a tool output for each number, in the order given; the order matters
// because later parts count as newer.
MessagePtr outputs(std::vector<std::size_t> tokens) {
  std::vector<message::UserContent> parts;
  for (auto t : tokens)
    parts.emplace_back(text_output(t));
  return user_parts(std::move(parts));
}
MessagePtr assistant_text(std::string text) {
  message::AssistantMessage a;
  a.content.push_back(message::Text{std::move(text), {}, {}});
  return std::make_shared<const message::Message>(message::Message::assistant(std::move(a)));
}

// Ids equal positions at the start. The push stays in the outbox, so a test that counts edits has
// to clear it first, while save relies on it to write the messages to the log.
Conversation with(std::vector<MessagePtr> messages) {
  Conversation c;
  c.clock = 1000;
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < messages.size(); ++i)
    entries.push_back(Entry{i, std::nullopt, std::nullopt, messages[i]});
  conversation::edit_conversation(c, Edit{Edit::Push{std::move(entries)}});
  return c;
}

const message::ToolResult& part(const Conversation& c, std::size_t at, std::size_t p) {
  return std::get<message::ToolResult>(
      std::get<message::Message::User>(c.messages[at]->value).content[p]);
}
// The whole content must be the one marker text; an output with the marker beside other parts does
// not count as cleared.
bool cleared(const message::ToolResult& r) {
  return r.content.size() == 1 && std::get<message::Text>(r.content[0]).text == cleared_output_text;
}
std::vector<std::uint64_t> ids(const Conversation& c) {
  std::vector<std::uint64_t> out;
  for (const auto& m : c.meta)
    out.push_back(m.id);
  return out;
}
using memory_test_support::state_text;
// The messages with their records, without the id counters.
std::string messages_text(const Conversation& c) {
  Conversation shown = c;
  // Asides go too, as the summary records kept there come and go with compactions. The counters
  // are dropped because an undo brings back old ids but does not take back the ids handed out
  // since.
  shown.asides.clear();
  shown.next_id = shown.next_aside = 0;
  return state_text(shown);
}

// Logs the conversation's pending edits and writes them to the store.
void save(SessionLog& session, Conversation& c) {
  log_conversation_changes(session, "agent", c);
  // A log that is not due is skipped by the store call, which would still report success, and a
  // later undo would then miss the edit.
  session.state.logs["agent"].due = true;
  auto written = call_local_store(session);
  ASSERT_TRUE(written) << written.error().text();
}

}  // namespace

TEST(Compaction, ChoosingOutputsToClear) {
  struct Case {
    const char* what;
    std::vector<MessagePtr> messages;
    // keep_tokens is the amount of newest output left alone; outputs smaller than keep_under are
    // passed over and use none of that amount.
    std::uint64_t keep_tokens, keep_under;
    std::vector<std::uint64_t> chosen;  // message ids
    std::uint64_t count, tokens;
  };
  // Outputs are weighed from the newest back. In the first case 600 fits in 1000 and the next
  // brings the sum to 1200, so it and the older one are chosen. In the second the newest 600 just
  // fits in 600, the 99 adds nothing, and the oldest 600 goes over. In the last, part 1 takes 300
  // of 400 and part 0 would make 600, so part 0 is chosen.
  const Case cases[] = {
      {"newest 600 kept, older two chosen",
       {outputs({600}), outputs({600}), outputs({600}), assistant_text("done")},
       1000,
       100,
       {0, 1},
       2,
       1200},
      {"99 below keep_under neither chosen nor counted",
       {outputs({600}), outputs({99}), outputs({600}), assistant_text("done")},
       600,
       100,
       {0},
       1,
       600},
      {"newest message never looked at", {outputs({600}), outputs({100000})}, 0, 0, {0}, 1, 600},
      {"errors and plain text skipped",
       {user_parts({tool_result({message::Text{std::string(4000, 'e'), {}, {}}}, true)}),
        user_text(std::string(9000, 'u')), assistant_text("r")},
       0,
       0,
       {},
       0,
       0},
      {"within one message the last part is newest",
       {outputs({300, 300}), assistant_text("r")},
       400,
       0,
       {0},
       1,
       300},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Conversation c = with(test.messages);
    ClearPlan plan = plan_output_clearing(c, test.keep_tokens, test.keep_under);
    std::vector<std::uint64_t> chosen;
    for (const auto& o : plan.outputs)
      chosen.push_back(o.message);
    EXPECT_EQ(chosen, test.chosen);
    EXPECT_EQ(plan.count, test.count);
    EXPECT_EQ(plan.tokens, test.tokens);
    // The anchor is the newest message with a chosen output, where the notes will go; with nothing
    // chosen there is no id to compare.
    if (!test.chosen.empty()) {
      EXPECT_EQ(plan.anchor, test.chosen.back());
    }
  }
  Conversation two = with({outputs({300, 300}), assistant_text("r")});
  // Parts are indexes into the message's content, so a message can have some outputs cleared and
  // others kept.
  EXPECT_EQ(plan_output_clearing(two, 400, 0).outputs.at(0).parts, std::vector<std::size_t>{0});
}

// Text is rounded up to whole tokens: 401 characters give 101. JSON is measured as written, 7
// characters giving 2, and an image given by URL counts as a flat 1200.
TEST(Compaction, OutputEstimates) {
  message::Image image{
      message::DocumentSourceKind{message::DocumentSourceKind::Url{"u"}}, {}, {}, {}};
  EXPECT_EQ(tool_output_estimate(tool_result({image})), 1200u);
  EXPECT_EQ(tool_output_estimate(tool_result({message::Text{std::string(401, 'a'), {}, {}}})),
            101u);
  EXPECT_EQ(tool_output_estimate(tool_result({message::Json{json::Value{{"a", 1}}}})),
            2u);  // {"a":1}
  EXPECT_EQ(tool_output_estimate(tool_result({})), 0u);
}

// With nothing kept and a lower bound of 100, both outputs of 500 are chosen and the one of 10 is
// left. One splice runs from the first changed message to the last, positions 1 up to but not
// including 5, so the two unchanged messages between them are removed and put back under their own
// ids.
TEST(Compaction, ClearingWritesOneSpliceAndKeepsIds) {
  // Outputs in the second and the fifth message of eight.
  Conversation c = with({user_text("q"), outputs({500}), assistant_text("a"), user_text("b"),
                         outputs({500}), assistant_text("c"), outputs({10}), assistant_text("d")});
  // Drops the push made by the helper, so that the outbox counts below see the clearing alone.
  c.outbox.clear();
  const auto before = c.messages;
  ClearPlan plan = plan_output_clearing(c, 0, 100);
  ASSERT_EQ(plan.count, 2u);
  EXPECT_EQ(plan.anchor, 4u);
  auto author = compaction_author();
  EXPECT_EQ(apply_output_clearing(c, plan, "  \n\t ", author), (ClearedOutputs{2, 1000}));
  ASSERT_EQ(c.outbox.size(), 1u);
  const auto& splice = std::get<Edit::Splice>(c.outbox[0].edit.value);
  EXPECT_EQ(splice.from, 1u);
  EXPECT_EQ(splice.to, 5u);
  EXPECT_EQ(splice.removed, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.outbox[0].by, author);
  EXPECT_EQ(ids(c), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Pointer equality: the messages in between are the same objects, not rebuilt copies.
  EXPECT_EQ(c.messages[2], before[2]);  // unchanged messages put back as they were
  EXPECT_EQ(c.messages[3], before[3]);
  EXPECT_TRUE(cleared(part(c, 1, 0)));
  EXPECT_TRUE(cleared(part(c, 4, 0)));
  // The call id must outlive the clearing, or the output would no longer answer its tool call.
  EXPECT_EQ(part(c, 4, 0).call, part(Conversation(with({outputs({1})})), 0, 0).call);
  // White-space notes still add the wrapper, with an empty line inside.
  const auto& anchor = std::get<message::Message::User>(c.messages[4]->value).content;
  // The cleared output stays as the first part and the notes follow it as a text part of the same
  // message.
  ASSERT_EQ(anchor.size(), 2u);
  EXPECT_EQ(std::get<message::Text>(anchor[1]).text,
            "<cleared-output-notes>\nNotes on the tool outputs above, written before they were "
            "cleared:\n\n</cleared-output-notes>");
  EXPECT_EQ(cleared_output_notes(" n \n"),
            "<cleared-output-notes>\nNotes on the tool outputs above, written before they were "
            "cleared:\nn\n</cleared-output-notes>");

  // Cleared outputs are recognised: a second clearing chooses nothing and writes nothing.
  ClearPlan again = plan_output_clearing(c, 0, 100);
  EXPECT_EQ(again.count, 0u);
  EXPECT_FALSE(again.anchor);
  apply_output_clearing(c, again, "notes", author);
  // Even with notes given, an empty plan adds no edit; the one counted here is the first clearing.
  EXPECT_EQ(c.outbox.size(), 1u);

  // The same choice on a plain list, in place, without an edit.
  std::vector<MessagePtr> list{outputs({500}), outputs({500}), assistant_text("r")};
  // The newer 500 just fits in the 500 kept, and the older one would make 1000, so the first
  // message alone is cleared.
  clear_outputs_in_messages(list, 500, 0);
  EXPECT_TRUE(cleared(
      std::get<message::ToolResult>(std::get<message::Message::User>(list[0]->value).content[0])));
  EXPECT_FALSE(cleared(
      std::get<message::ToolResult>(std::get<message::Message::User>(list[1]->value).content[0])));
}

TEST(Compaction, SummaryTexts) {
  const std::string head =
      "The conversation before this point was compacted into this "
      "summary:\n\n<summary>\nS\n</summary>";
  struct Case {
    std::vector<TrackedSet> tracked;
    std::string blocks;
  };
  // A value named by more than one set is shown under the last of them: y is in A and B, so A
  // keeps x and B shows y. A set left with no values gets no block. The summary's outer white
  // space is trimmed in the text.
  const Case cases[] = {
      {{}, ""},
      {{{"A", {"x", "y"}}, {"B", {"y"}}}, "\n\n<A>\nx\n</A>\n\n<B>\ny\n</B>"},
      {{{"A", {"y"}}, {"B", {"x", "y"}}}, "\n\n<B>\nx\ny\n</B>"},  // all of A later: no block
      {{{"A", {}}, {"B", {"z"}}}, "\n\n<B>\nz\n</B>"},             // empty set: no block
  };
  for (const auto& test : cases) {
    EXPECT_EQ(summary_message_text(SummaryState{" \n S\t\n", test.tracked}), head + test.blocks);
  }
}

TEST(Compaction, RecordForms) {
  // The record keeps the summary's spaces as they are; trimming belongs to the message text. An
  // empty tracked list is left out of the JSON.
  Compacted record{7, {1, 2}, SummaryState{" s ", {}}};
  EXPECT_EQ(json::write(compacted_to_json(record)),
            R"({"summary":7,"replaced":[1,2],"state":{"summary":" s "}})");
  Compacted tracked{7, {}, SummaryState{"s", {{"files", {"a", "b"}}}}};
  EXPECT_EQ(
      json::write(compacted_to_json(tracked)),
      R"({"summary":7,"replaced":[],"state":{"summary":"s","tracked":[{"name":"files","values":["a","b"]}]}})");

  struct Case {
    const char* text;
    std::optional<Compacted> read;
    std::string error;
  };
  // A record reads from an object in any key order, with unknown keys ignored, or from an array by
  // position. The tracked sets may be null or absent, even as a missing second element, but the
  // summary may not. Values b, a, b read as a, b: order and duplicates do not matter. The error
  // texts are compared word for word, so rewording one breaks this test.
  const Case cases[] = {
      {R"({"summary":7,"replaced":[1,2],"state":{"summary":" s "}})", record, ""},
      {R"({"state":{"summary":" s ","tracked":null},"x":[1],"replaced":[1,2],"summary":7})", record,
       ""},
      {R"([7,[1,2],{"summary":" s "}])", record, ""},
      {R"([7,[1,2],[" s "]])", record, ""},
      {R"([7,[],["s",[["files",["b","a","b"]]]]])", tracked, ""},
      {R"([7,[],{"summary":"s","tracked":[{"values":["a","b"],"name":"files"}]}])", tracked, ""},
      {R"([7,[1,2]])", std::nullopt, "invalid length 2, expected struct Compacted with 3 elements"},
      {R"([7,[],[]])", std::nullopt,
       "invalid length 0, expected struct SummaryState with 2 elements"},
      {R"([7,[],["s",[["n"]]]])", std::nullopt,
       "invalid length 1, expected struct TrackedSet with 2 elements"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Compacted"},
      {R"({"summary":7,"replaced":[],"state":5})", std::nullopt,
       "invalid type: integer `5`, expected struct SummaryState"},
      {R"({"summary":7,"replaced":[]})", std::nullopt, "missing field `state`"},
      {R"({"summary":-1,"replaced":[],"state":["s"]})", std::nullopt,
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    auto value = json::parse(test.text);
    ASSERT_TRUE(value);
    auto read = read_compacted(*value);
    if (test.read) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, *test.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, test.error);
    }
  }
}

// The id passed is that of the first message to keep: with 2, messages 0 and 1 are replaced by a
// summary that takes the next free id, 3, and stands before 2. Without an id the whole
// conversation is replaced.
TEST(Compaction, SummaryReplacesOlderMessagesAndKeepsItsRecord) {
  Conversation c = with({user_text("a"), assistant_text("b"), user_text("c")});
  SummaryState state{"sum", {}};
  EXPECT_FALSE(compaction_summary_message(c, 99, state));          // no such message
  EXPECT_FALSE(compaction_summary_message(c, 2, SummaryState{}));  // empty summary
  EXPECT_FALSE(summary_state(c));

  auto splice = compaction_summary_message(c, 2, state);
  ASSERT_TRUE(splice);
  EXPECT_EQ(splice->removed, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(ids(c), (std::vector<std::uint64_t>{3, 2}));
  EXPECT_EQ(c.meta[0].author, compaction_author());
  auto found = summary_state(c);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->record, (Compacted{3, {0, 1}, state}));
  // The aside is tied to the summary message by its id, not by a position that later edits would
  // shift.
  EXPECT_EQ(c.asides.at(0).second.after, 3u);

  // The whole of a halted conversation: the halt mark is cleared.
  Conversation halted = with({user_text("a")});
  // The one user message has no reply, which is what puts the halt mark on.
  conversation::halt_if_unanswered(halted, conversation::Halt::kept);
  ASSERT_TRUE(halted.halted);
  ASSERT_TRUE(compaction_summary_message(halted, std::nullopt, state));
  EXPECT_FALSE(halted.halted);
  EXPECT_EQ(ids(halted), std::vector<std::uint64_t>{1});

  // An aside of the kind by another author, or one whose value does not read, is passed over.
  conversation::add_aside(
      c, conversation::Aside{"gantry.compaction", 3, message::Author{},
                             compacted_to_json(Compacted{3, {}, {"x", {}}}), true});
  conversation::add_aside(
      c, conversation::Aside{"gantry.compaction", 3, compaction_author(), json::Value(1), true});
  EXPECT_EQ(summary_state(c)->record.state, state);
}

// Ids through the test: 0 to 3 at first, 4 for the first summary in place of 0, 1 and 2, 5 for the
// later message, 6 for the second summary in place of everything. The first undo gives back 4, 3,
// 5 and the second 0, 1, 2, 3, 5.
TEST(Compaction, UndoPutsBackWhatTheLogHolds) {
  SessionLog session;
  auto store = std::make_shared<InMemoryStore>();
  session.store = store;
  const auto author = compaction_author();
  Conversation c = with({user_text("a"), assistant_text("b"), outputs({500}), assistant_text("c")});
  save(session, c);

  auto none = undo_summary(c, *store, "agent", author);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "there is no compaction to undo");

  // Clearing is a splice that puts back all it removes; it is passed over by the undo.
  apply_output_clearing(c, plan_output_clearing(c, 0, 0), std::nullopt, author);
  // Taken after the clearing, so the second undo must bring back the cleared output and not the
  // full one.
  const std::string original = messages_text(c);
  SummaryState first{"first", {{"files", {"a"}}}};
  ASSERT_TRUE(compaction_summary_message(c, 3, first));
  conversation::edit_conversation(
      c, Edit{Edit::Push{{Entry{c.next_id, std::nullopt, std::nullopt, user_text("later")}}}});
  const std::string after_first = messages_text(c);
  SummaryState second{"second", {}};
  ASSERT_TRUE(compaction_summary_message(c, std::nullopt, second));
  // Both compactions are written before the first undo, which looks up in the log what each splice
  // removed.
  save(session, c);

  // Each undo restores the compaction before it, with the old ids.
  auto undone = undo_summary(c, *store, "agent", author);
  ASSERT_TRUE(undone) << undone.error().text();
  // The state returned is the one in force before the undone compaction: the first summary here,
  // an empty state after the second undo.
  EXPECT_EQ(undone->state, first);
  EXPECT_EQ(messages_text(c), after_first);
  EXPECT_EQ(c.asides.size(), 1u);
  save(session, c);
  undone = undo_summary(c, *store, "agent", author);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(undone->state, SummaryState{});
  std::vector<std::uint64_t> restored{0, 1, 2, 3, 5};
  EXPECT_EQ(ids(c), restored);
  EXPECT_TRUE(c.asides.empty());
  EXPECT_TRUE(cleared(part(c, 2, 0)));
  Conversation without_later = c;  // the later message stays after the restored ones
  without_later.meta.pop_back();
  without_later.messages.pop_back();
  EXPECT_EQ(messages_text(without_later), original);
  conversation::edit_conversation(
      c, Edit{Edit::Push{{Entry{c.next_id, std::nullopt, std::nullopt, user_text("more")}}}});
  save(session, c);
  auto replayed = replay_log("agent", *store->read_log("agent"));
  ASSERT_TRUE(replayed) << replayed.error().text();
  // The undos are edits like the others, so replaying the log must arrive at the live
  // conversation, counters and asides included.
  EXPECT_EQ(state_text(replayed->conversation), state_text(c));
}

TEST(Compaction, RefusedUndosChangeNothing) {
  SessionLog session;
  auto store = std::make_shared<InMemoryStore>();
  session.store = store;
  const auto author = compaction_author();
  Conversation c = with({user_text("a"), assistant_text("b"), user_text("c")});
  save(session, c);
  // Made after the save, so the splice waits in the outbox and the log knows nothing of it.
  ASSERT_TRUE(compaction_summary_message(c, 2, SummaryState{"s", {}}));

  // The log does not hold the summary's splice (it was never written).
  std::string before = state_text(c);
  auto missing = undo_summary(c, *store, "agent", author);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "the session's log does not hold what it replaced");
  EXPECT_EQ(state_text(c), before);

  // A log that cannot be read gives the store's error.
  auto absent = undo_summary(c, *store, "other", author);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().variant, UndoError::Variant::store);
  EXPECT_EQ(absent.error().text(), absent.error().store.text());
  // The line is complete, with its line break, but is not a record that can be read, so the error
  // is one of format and not of a missing log.
  ASSERT_TRUE(store->append_log("torn", 0, "{\"seq\":0}\n"));
  auto unreadable = undo_summary(c, *store, "torn", author);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().store.variant, StoreError::Variant::format);
  EXPECT_EQ(state_text(c), before);

  // A later edit removed the summary message.
  save(session, c);
  // The splice is in the log by now, but the summary at position 0 is taken out of the live
  // conversation, so there is no place left to put the old messages back.
  conversation::splice(c, 0, 1, {}, author);
  // Taken again, because the conversation has changed since the first copy.
  before = state_text(c);
  auto gone = undo_summary(c, *store, "agent", author);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "its summary is no longer in the conversation");
  EXPECT_EQ(state_text(c), before);
}
