/*
 * Checks that a conversation written to its log as JSON lines comes back the same when the lines
 * are replayed. Edits collect in the conversation's outbox, log_conversation_changes turns them
 * into lines pending in the log's writer, and run_store_call moves pending lines to the store.
 * replay_log goes the other way, from text to conversation and meta, and state_text compares the
 * two ends as compact JSON. The writer and the conversation each keep a change count, and these
 * must agree for edits to be appended one by one. The last test takes a log of the earlier format
 * through a refused write, a retry and later appends.
 */
#include "gantry/memory/replay.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "gantry/core/conversation/state_json.h"
#include "message_support.h"
#include "scratch_folder.h"

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

namespace {

using memory_test_support::user_text;

message::Author gantry_author() {
  return message::Author{message::AuthorKind{message::AuthorKind::Kind::gantry}, {}, {}, {}};
}

using memory_test_support::state_text;

// Names the earlier format, which is still accepted, and has no newline of its own: the tests add
// one where they build a log, so the text also serves as a bare first line.
const std::string a_header =
    R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"a","lineage":7})";

}  // namespace

TEST(Replay, ConversationRoundTripsThroughTheLog) {
  SessionLog session;
  session.store = std::make_shared<InMemoryStore>();
  conversation::Conversation live;
  live.clock = 1000;
  conversation::edit_conversation(
      live, conversation::Edit{conversation::Edit::Push{
                {conversation::Entry{0, std::nullopt, std::nullopt, user_text("one")},
                 conversation::Entry{1, 5, gantry_author(), user_text("two")}}}});
  conversation::edit_conversation(
      live, conversation::Edit{conversation::Edit::SetHalt{conversation::Halt::kept}},
      gantry_author());
  conversation::add_aside(live, conversation::Aside{"gantry.turn", 1, gantry_author(),
                                                    json::Value{{"index", 0}}, true});
  conversation::splice(live, 0, 1, {user_text("three")}, gantry_author());
  // One outbox item for each of the four calls above: the push of two entries counts once, and so
  // do the halt, the aside and the splice.
  ASSERT_EQ(live.outbox.size(), 4u);

  auto written = log_conversation_changes(session, "agent", live);
  EXPECT_EQ(written.size(), 4u);
  EXPECT_TRUE(live.outbox.empty());
  // In step now: a reset (state record kinds) and a later edit append.
  conversation::edit_conversation(live,
                                  conversation::Edit{conversation::Edit::Reset{
                                      std::make_shared<const conversation::Conversation>(live)}});
  // The reset above carries a copy of the conversation made before the edit is applied, so the
  // snapshot does not contain the reset itself. This edit follows to show that replay goes on from
  // the restored state.
  conversation::edit_conversation(live, conversation::Edit{conversation::Edit::SetHalt{}});
  EXPECT_EQ(log_conversation_changes(session, "agent", live).size(), 2u);

  // A reference into the writer, not a copy: the later calls can make it grow, which is why its
  // length is saved as a number before they run. No store call is made in this test, so the whole
  // log, header included, is still pending here.
  const std::string& text = session.state.logs["agent"].pending;
  auto replayed = replay_log("agent", text);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(state_text(replayed->conversation), state_text(live));
  // The four edits logged first plus the reset and the second halt. Replay has to arrive at the
  // same count, and it must leave the outbox empty, or the replayed edits would be logged again.
  EXPECT_EQ(replayed->conversation.changes, 6u);
  EXPECT_TRUE(replayed->conversation.outbox.empty());

  // Nothing pending and in step: nothing written. Out of step: one reset line, t 0, no by.
  std::size_t before = text.size();
  EXPECT_TRUE(log_conversation_changes(session, "agent", live).empty());
  EXPECT_EQ(session.state.logs["agent"].pending.size(), before);
  // Moves the conversation's count away from the writer's without an edit in the outbox. The gap
  // cannot be filled with single edits, so the writer records the whole state in one reset.
  live.changes += 3;
  log_conversation_changes(session, "agent", live);
  std::string last = session.state.logs["agent"].pending.substr(before);
  EXPECT_TRUE(last.find("\"t\":0,\"type\":\"reset\"") != std::string::npos) << last;
}

TEST(Replay, FirstLineChecks) {
  struct Case {
    std::string line;
    std::string error;
  };
  const std::string other =
      "this session was made by another version of gantry; start a new session";
  // An empty error means the line is accepted. The format is judged before the lineage: the format
  // 3 header has a valid lineage and is refused for its format, while the last two name an
  // accepted format and fail on the lineage. The largest 64-bit value counts as no lineage at all.
  // A `log` name that differs from the log's own, or an unknown key, is let through.
  const Case cases[] = {
      {a_header, ""},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"x","lineage":1,"y":2})",
       ""},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/5","log":"a","lineage":7})",
       ""},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/6","log":"a","lineage":7})",
       other + " (the log `a` is in format gantry-session/6, not gantry-session/5)"},
      {R"({"seq":0,"n":0,"t":1,"type":"state","key":"k"})",
       other + " (the log `a` is in format (none), not gantry-session/5)"},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/3","lineage":7})",
       other + " (the log `a` is in format gantry-session/3, not gantry-session/5)"},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":null,"lineage":7})",
       other + " (the log `a` is in format (none), not gantry-session/5)"},
      {R"({"seq":0,"n":0,"t":1,"type":"push","format":"old/1","entries":[]})",
       other + " (the log `a` is in format old/1, not gantry-session/5)"},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"a"})",
       "the log `a` cannot be read at line 1: a header without the log's lineage"},
      {R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","lineage":18446744073709551615})",
       "the log `a` cannot be read at line 1: a header without the log's lineage"},
  };
  for (const auto& c : cases) {
    auto read = check_first_line("a", c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.line;
    } else {
      ASSERT_FALSE(read) << c.line;
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
  for (int i = 0; i < 100; ++i) {
    std::uint64_t lineage = new_lineage();
    EXPECT_NE(lineage, 0u);
    // check_first_line refuses this value, so a log that was given it could not be opened again.
    EXPECT_NE(lineage, ~std::uint64_t{0});
  }
}

TEST(Replay, LinesMetaAndBounds) {
  const std::string push =
      R"({"seq":9,"n":3,"t":5,"type":"push","entries":[{"message":{"role":"user","content":[{"type":"text","text":"a"}]},"id":0}]})";
  const std::string push2 =
      R"({"seq":2,"n":4,"t":5,"type":"push","entries":[{"message":{"role":"user","content":[{"type":"text","text":"b"}]},"id":1}]})";
  const std::string state = R"({"seq":1,"n":2,"t":5,"type":"state","key":"k","value":[1]})";
  // Replay follows the order of the lines, not `seq`, which runs 0, 1, 9, 2 here. The blank lines
  // are skipped.
  const std::string log = a_header + "\n\n" + state + "\n" + push + "\n\n" + push2 + "\n";
  auto all = replay_log("a", log);
  ASSERT_TRUE(all) << all.error().text() << log;
  EXPECT_EQ(all->conversation.messages.size(), 2u);
  EXPECT_EQ(all->meta.kept.at("k"), json::Value::array({1}));
  EXPECT_EQ(all->meta.header.lineage, 7u);

  // With the bound 4 the first push (n 3) is replayed and the second (n 4) is not. It is not `seq`
  // that is compared, since 9 is let in and 2 is left out.
  auto bounded = replay_log("a", log, ReplayOptions{4});
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->conversation.messages.size(), 1u);

  auto second = replay_log("a", a_header + "\n" + push + "\n\n\n" + a_header + "\n");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "the log `a` cannot be read at line 5: a second header");
  auto reused = replay_log("a", a_header + "\n" + push + "\n" + push + "\n");
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().text(), "the log `a` cannot be read at line 3: message id 0 reused");
  auto torn = replay_log("a", a_header + "\n\n{\"seq\":1\n");
  ASSERT_FALSE(torn);
  EXPECT_EQ(torn.error().text(),
            "the log `a` cannot be read at line 3: EOF while parsing an object at line 1 column 8");
}

TEST(Replay, StateValuesAndRetirement) {
  WriterState state;
  keep_state_value(state, "agent", "k", std::nullopt, 0);  // no log, no value: nothing
  EXPECT_TRUE(state.logs.empty());
  LogWriter* log = open_log(state, "agent");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->lines, 1u);
  keep_state_value(state, "agent", "k", json::Value(1), 1);
  keep_state_value(state, "agent", "k", json::Value(1), 2);    // same value: nothing
  keep_state_value(state, "agent", "k", json::Value(1.0), 0);  // 1.0 is not 1
  keep_state_value(state, "agent", "k", json::Value(), 0);     // null removes
  retire_log(state, "agent");
  EXPECT_EQ(state.logs["agent"].lines, 5u);
  EXPECT_EQ(state.line_counter, 5u);
  // The 1 given with the first value is what stays: the 2 came with an unchanged value that wrote
  // no line, and the later writes passed 0.
  EXPECT_EQ(state.logs["agent"].meta.mark, 1u);
  auto replayed = replay_log("agent", state.logs["agent"].pending);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_TRUE(replayed->meta.kept.empty());
  EXPECT_TRUE(replayed->meta.retired);

  // The parent is already retired here and can still be named. The child is one level below it, so
  // its depth is 1.
  LogWriter* child = open_log(state, "child", std::string("agent"));
  EXPECT_EQ(child->depth, 1u);
  EXPECT_NE(child->pending.find("\"parent\":\"agent\""), std::string::npos);
  // A failure holds the new log's header with its lines, for the write after the retry; a
  // session that is not logging opens none.
  state.failure = "broken";
  LogWriter* held = open_log(state, "other");
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->pending.starts_with("{\"seq\":0,"));
  state.logging = false;
  // Null is a normal answer when logging is off, so a caller has to test the pointer before using
  // it.
  EXPECT_EQ(open_log(state, "more"), nullptr);
}

// Logged changes are due: the next write pass puts them in the store without the caller's help,
// and a pass with nothing logged writes nothing.
TEST(Replay, LoggedChangesAreWrittenByTheNextPass) {
  SessionLog session;
  auto store = std::make_shared<InMemoryStore>();
  session.store = store;
  conversation::Conversation live;
  EXPECT_TRUE(log_conversation_changes(session, "agent", live).empty());
  // An untouched conversation does not even open a log: the pass succeeds and the store still
  // lists none, so no file holding just a header is left.
  ASSERT_TRUE(run_store_call(session.state, *store));
  EXPECT_TRUE(store->list_logs()->empty());

  conversation::edit_conversation(
      live, conversation::Edit{conversation::Edit::Push{
                {conversation::Entry{0, std::nullopt, std::nullopt, user_text("one")}}}});
  ASSERT_EQ(log_conversation_changes(session, "agent", live).size(), 1u);
  ASSERT_TRUE(run_store_call(session.state, *store));
  auto text = store->read_log("agent");
  ASSERT_TRUE(text) << text.error().text();
  auto replayed = replay_log("agent", *text);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(state_text(replayed->conversation), state_text(live));
}

// ---- a log of the earlier format ----

namespace {

// The local disk, refusing in-place writes while asked to (a folder made read-only) and counting
// them.
class RenameRefusingDisk : public Disk {
 public:
  bool refuse = false;
  int written_at = 0;
  StoreResult<void> write_at(const std::filesystem::path& path, std::uint64_t at,
                             std::string_view bytes) override {
    // Refuses before counting, so written_at holds only the writes that were passed on to the
    // disk.
    if (refuse) return std::unexpected(StoreError::io(IoKind::other, "Read-only file system"));
    ++written_at;
    return Disk::write_at(path, at, bytes);
  }
};

std::string replaced_format(std::string bytes) {
  // The first match is the one in the header, as that is the log's first line. The name has to be
  // present: replace throws std::out_of_range when find returned npos.
  const std::size_t at = bytes.find(kEarlierSessionFormat);
  return bytes.replace(at, kEarlierSessionFormat.size(), kSessionFormat);
}

}  // namespace

// A session of the earlier format (a header naming it and a reasoning record holding its item's
// copy of the text, as the program before wrote them) opens unchanged; its first write brings the
// header's name to this format in place, every other byte kept, before the record of this format
// follows, so that the program before refuses the log instead of reading the record's left-out
// text as null. A refused rename writes nothing; the retry renames once and appends. Both records
// read back whole.
TEST(Replay, ALogOfTheEarlierFormatTakesThisFormatsRecordsUnderThisFormatsName) {
  const auto folder = test_support::scratch_folder("earlier-format");
  auto disk = std::make_shared<RenameRefusingDisk>();
  auto store = std::make_shared<LocalStore>(folder, disk);
  const std::string earlier =
      R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"a","lineage":7})"
      "\n"
      R"({"seq":1,"n":1,"t":2,"type":"push","entries":[{"message":{"role":"assistant","content":[{"type":"reasoning","text":"first thought","native":{"item":{"type":"reasoning","summary":[{"type":"summary_text","text":"first thought"}]},"fingerprint":"0000000000000000"}}]},"id":0}]})"
      "\n";
  ASSERT_TRUE(store->append_log("a", 0, earlier));

  SessionLog session;
  session.store = store;
  std::map<std::string, Replayed, std::less<>> replayed;
  // The replayer fills `replayed` while the logs are opened, so the map can be read only after
  // this call. Opening must not touch the stored bytes, which the next check confirms.
  ASSERT_TRUE(open_session_logs(*store, session_replayer(*store, replayed), &session.state));
  EXPECT_EQ(*store->read_log("a"), earlier);
  conversation::Conversation live = replayed.at("a").conversation;
  live.mark = replayed.at("a").meta.header.lineage;
  session.state.logs["a"].meta = replayed.at("a").meta;
  // Brings the writer into step with the replayed conversation. If the counts differed, the next
  // change would be logged as a reset instead of the single push this test looks for.
  session.state.logs["a"].changes = live.changes;

  auto thought = [](std::string text) {
    message::Native native;
    native.item = json::Value::parse(R"({"type":"reasoning","summary":[{"type":"summary_text"}]})");
    // Copies the text into the record before the line below moves it away. Both places must hold
    // the same text, as only an equal copy is left out of the log.
    native.item["summary"][0]["text"] = text;
    message::Reasoning reasoning{std::move(text), false, {}};
    reasoning.native = std::move(native);
    return std::make_shared<const message::Message>(
        message::Message::assistant(message::AssistantMessage{{std::move(reasoning)}, {}, {}}));
  };
  conversation::edit_conversation(
      live, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                live.next_id, std::nullopt, std::nullopt, thought("second")}}}});
  disk->refuse = true;
  ASSERT_EQ(log_conversation_changes(session, "a", live).size(), 1u);
  EXPECT_FALSE(run_store_call(session.state, *store));
  EXPECT_EQ(*store->read_log("a"), earlier);

  disk->refuse = false;
  // The failed pass leaves the session in a failed state with its lines still held. This readies
  // it for another pass, so the same push is written without being logged a second time.
  ASSERT_TRUE(prepare_retry(session.state, *store));
  ASSERT_TRUE(run_store_call(session.state, *store));
  const std::string now = *store->read_log("a");
  ASSERT_TRUE(now.starts_with(replaced_format(earlier))) << now;
  // Cutting at the old length works because both format names are equally long: the renamed header
  // takes exactly as many bytes, and what follows is the new record alone.
  const std::string added = now.substr(earlier.size());
  EXPECT_NE(added.find(R"("summary":[{"type":"summary_text","text":null}])"), std::string::npos)
      << added;
  conversation::edit_conversation(
      live, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                live.next_id, std::nullopt, std::nullopt, thought("third")}}}});
  ASSERT_EQ(log_conversation_changes(session, "a", live).size(), 1u);
  ASSERT_TRUE(run_store_call(session.state, *store));
  // One in-place write after two successful passes: the header is renamed once, the second pass
  // finds the new name already there, and appends do not go through write_at.
  EXPECT_EQ(disk->written_at, 1);

  // What the program before reads first: a header of another format.
  auto header = read_header(now.substr(0, now.find('\n')));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format, std::string(kSessionFormat));
  EXPECT_NE(kSessionFormat, kEarlierSessionFormat);
  // The log now mixes a record that holds its copy of the text with two that have null in its
  // place. Equal states show that replay fills the null in again.
  auto back = replay_log("a", *store->read_log("a"));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(state_text(back->conversation), state_text(live));
  std::filesystem::remove_all(folder);
}
