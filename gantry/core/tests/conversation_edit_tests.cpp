// The conversation's edits and outbox, call marks and the pairing of calls and results.
#include <gtest/gtest.h>

#include "gantry/core/completion/message_json.h"
#include "gantry/core/conversation/call_marks.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/core/conversation/pairing.h"
#include "gantry/core/events.h"

namespace gantry_core::conversation {
namespace {

namespace msg = completion::message;
using msg::Message;

// Messages are held as shared pointers to const, so several lists can hold the same message
// without one changing it under another.
std::shared_ptr<const Message> user(std::string text) {
  return std::make_shared<const Message>(
      Message::user({msg::Text{std::move(text), std::nullopt, std::nullopt}}));
}

// Without a `made` time the entry leaves it to the edit that brings it in. The text follows the
// id, so entry 5 reads "m5".
Entry entry(std::uint64_t id, std::optional<std::uint64_t> made = std::nullopt) {
  return Entry{id, made, std::nullopt, user("m" + std::to_string(id))};
}

// Reads the ids from `meta`, which runs parallel to `messages`: one entry there for each message.
std::vector<std::uint64_t> ids(const Conversation& c) {
  std::vector<std::uint64_t> out;
  for (const auto& meta : c.meta)
    out.push_back(meta.id);
  return out;
}

// A conversation at a fixed clock holding messages with ids 3 and 4 (next id 5), made at 1 and 2.
Conversation three_four() {
  Conversation c;
  c.clock = 100;
  c.next_id = 3;
  // Replaying does not log, so the outbox starts empty and the tests can count just their own
  // edits. It also takes the time given to it, 1 and then 2, and not the clock's 100.
  replay_edit(c, 1, Edit{Edit::Push{{entry(3)}}});
  replay_edit(c, 2, Edit{Edit::Push{{entry(4)}}});
  return c;
}

// `saved` decides whether changes to the aside are logged in the outbox. An unsaved one lives in
// the conversation alone and does not survive a replay.
Aside aside(std::string kind, bool saved = true) {
  Aside a;
  a.kind = std::move(kind);
  a.saved = saved;
  return a;
}

// An edit goes in whole or not at all. Each case starts from a fresh conversation with ids 3 and
// 4, so no case depends on the one before it.
TEST(ConversationEdits, table_of_edits_and_reasons) {
  struct Case {
    const char* name;
    Edit edit;
    std::string reason;  // empty: applied
    std::vector<std::uint64_t> ids_after;
  };
  std::vector<Case> cases;
  // Ids have to run upwards but may leave gaps: 7 may follow 5.
  cases.push_back(
      {"push ids running up", Edit{Edit::Push{{entry(5), entry(7)}}}, "", {3, 4, 5, 7}});
  // 5 and 7 would fit, but 6 comes after 7, so the whole push is refused and neither of the first
  // two stays behind.
  cases.push_back({"push ids out of order",
                   Edit{Edit::Push{{entry(5), entry(7), entry(6)}}},
                   "message id 6 reused",
                   {3, 4}});
  cases.push_back(
      {"push a standing id", Edit{Edit::Push{{entry(3)}}}, "message id 3 reused", {3, 4}});
  cases.push_back({"push without id",
                   Edit{Edit::Push{{Entry{std::nullopt, {}, {}, user("x")}}}},
                   "a recorded entry without an id",
                   {3, 4}});
  // The range is half open, as in 1..3, and its end may not go beyond the number of entries, here
  // 2.
  cases.push_back({"splice past the end",
                   Edit{Edit::Splice{1, 3, {4}, {}}},
                   "splice of 1..3 in 2 entries",
                   {3, 4}});
  // The ids to be removed must be named in the order they stand. The conversation holds 3, 4 and
  // the edit says 4, 3, so it was made for another state.
  cases.push_back({"splice naming other ids",
                   Edit{Edit::Splice{0, 2, {4, 3}, {}}},
                   "splice of 0..2 names other ids",
                   {3, 4}});
  // An id may come back in the same splice that removes it: 4 is among the removed, so it does not
  // count as reused.
  cases.push_back({"splice bringing back a removed id",
                   Edit{Edit::Splice{0, 2, {3, 4}, {entry(4, 77)}}},
                   "",
                   {4}});
  // An empty range at the end, 2..2, removes nothing and so acts as a push.
  cases.push_back(
      {"splice at the end appends", Edit{Edit::Splice{2, 2, {}, {entry(9)}}}, "", {3, 4, 9}});
  // Only 4 is removed here. 3 still stands outside the range, so bringing in another 3 is a reuse.
  cases.push_back({"splice reusing a standing id",
                   Edit{Edit::Splice{1, 2, {4}, {entry(3)}}},
                   "message id 3 reused",
                   {3, 4}});
  // A SetAside without an aside is a removal, and it needs an aside with that id to be there.
  cases.push_back(
      {"remove a missing aside", Edit{Edit::SetAside{9, std::nullopt}}, "no aside 9", {3, 4}});
  cases.push_back({"halt", Edit{Edit::SetHalt{Halt::kept}}, "", {3, 4}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conversation conversation = three_four();
    const auto changes = conversation.changes;
    // The capture starts after the conversation is set up, so the events counted are those of the
    // one edit under test.
    events::Capture capture;
    edit_conversation(conversation, c.edit);
    EXPECT_EQ(ids(conversation), c.ids_after);
    if (c.reason.empty()) {
      EXPECT_TRUE(capture.events().empty());
      // An applied edit is logged once, stamped with the conversation's clock, and moves `changes`
      // up by one.
      ASSERT_EQ(conversation.outbox.size(), 1u);
      EXPECT_EQ(conversation.outbox[0].at, 100u);
      EXPECT_EQ(conversation.changes, changes + 1);
      continue;
    }
    // A refused edit is told through an event and not a return value. The outbox, `changes` and
    // `next_id` must all stand as before, or a later replay of the outbox would give another
    // state.
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_EQ(capture.events()[0].message, "a conversation edit did not fit; dropped");
    EXPECT_EQ(*capture.events()[0].field("error"), c.reason);
    EXPECT_TRUE(conversation.outbox.empty());
    EXPECT_EQ(conversation.changes, changes);
    EXPECT_EQ(conversation.next_id, 5u);
  }
}

TEST(ConversationEdits, a_spliced_back_id_keeps_its_made_time) {
  Conversation c = three_four();
  edit_conversation(c, Edit{Edit::Splice{0, 2, {3, 4}, {entry(4, 77), entry(8)}}});
  ASSERT_EQ(c.meta.size(), 2u);
  // Id 4 was made at 2 and keeps that time, although the entry brought 77 with it. Id 8 is new and
  // brings no time, so it takes the clock's 100, and `next_id` goes one past it to 9.
  EXPECT_EQ(c.meta[0].made, 2u);
  EXPECT_EQ(c.meta[1].made, 100u);
  EXPECT_EQ(c.next_id, 9u);
}

TEST(ConversationEdits, outbox_replay_and_reset) {
  Conversation c;
  c.clock = 10;
  // The ids the entries carry are not used: both say 0, and they are given 0 and 1 from `next_id`.
  // Nothing is halted yet, so no note goes in front.
  auto pushed = add_stop_note(c, {entry(0), entry(0)});
  EXPECT_EQ(pushed, (std::vector<std::uint64_t>{0, 1}));
  const auto saved = add_aside(c, aside("note"));
  add_aside(c, aside("scratch", false));
  edit_conversation(c, Edit{Edit::SetHalt{Halt::stopped}});
  add_stop_note(c, {entry(0)});  // after a stop: the note first, then the halt cleared
  take_aside(c, saved);

  // Edits in the order made; the unsaved aside never reaches the outbox.
  std::vector<std::size_t> kinds;
  for (const auto& logged : c.outbox)
    kinds.push_back(logged.edit.value.index());
  // The numbers are positions in the edit variant: 0 a push, 2 a halt, 3 an aside. In order they
  // are the first push, the saved aside, the stop, the push with its note, the halt cleared and
  // the aside taken. Reordering the variant's alternatives changes this list.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 3, 2, 0, 2, 3}));
  // Two messages from the first push, then the note at index 2 and the message it was put in front
  // of at index 3.
  ASSERT_EQ(c.messages.size(), 4u);
  const auto& note = std::get<msg::Text>(std::get<Message::User>(c.messages[2]->value).content[0]);
  EXPECT_EQ(note.text, stop_note_text);
  EXPECT_EQ(c.meta[2].author->kind.kind, msg::AuthorKind::Kind::gantry);
  EXPECT_FALSE(c.halted);
  auto listed = entries(c);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0].is_users_own());
  // The note is a user message on the wire, so its author in `meta` is what tells it from the
  // user's own words.
  EXPECT_FALSE(listed[2].is_users_own());  // the framework's note

  Conversation replayed;
  for (const auto& logged : c.outbox) {
    // Nullopt means that the edit fitted. Each edit is replayed at its logged time, which is what
    // makes the made times in `meta` come out equal below.
    EXPECT_EQ(replay_edit(replayed, logged.at, logged.edit), std::nullopt);
  }
  EXPECT_TRUE(replayed.outbox.empty());
  EXPECT_EQ(ids(replayed), ids(c));
  EXPECT_EQ(replayed.meta, c.meta);
  EXPECT_EQ(replayed.next_id, c.next_id);
  // The saved aside was added and taken again in both, so `c` holds one aside, the unsaved one,
  // and the replayed conversation holds none.
  EXPECT_EQ(replayed.asides.size(), c.asides.size() - 1);  // the unsaved aside stayed behind

  // A reset keeps the outbox queued before it and queues itself after it.
  const auto queued = c.outbox.size();
  edit_conversation(c, Edit{Edit::Reset{std::make_shared<const Conversation>(replayed)}});
  EXPECT_EQ(c.outbox.size(), queued + 1);
  // Apart from the outbox the state is taken over from the given conversation: the unsaved aside
  // is gone, and so is the clock, since the replayed conversation was never given one.
  EXPECT_EQ(c.asides, replayed.asides);
  EXPECT_FALSE(c.clock.has_value());
}

// The note the push after a halt starts with says who stopped the request: the user, or the
// agent whose process ended; a kept halt has none.
TEST(ConversationEdits, the_push_after_a_halt_starts_with_that_halts_note) {
  const std::pair<Halt, std::optional<std::string_view>> cases[] = {
      {Halt::stopped, stop_note_text}, {Halt::cut, cut_note_text}, {Halt::kept, std::nullopt}};
  for (const auto& [halt, note] : cases) {
    Conversation c;
    add_stop_note(c, {entry(0)});
    edit_conversation(c, Edit{Edit::SetHalt{halt}});
    add_stop_note(c, {entry(0)});
    EXPECT_FALSE(c.halted);
    // The first message, the note if this halt has one, and the new message: three with a note and
    // two without.
    ASSERT_EQ(c.messages.size(), note ? 3u : 2u) << halt_names[std::size_t(halt)];
    if (!note) continue;
    // The note stands at index 1, between the old message and the new one, and is marked as
    // written by the framework, not the user.
    const auto& pushed = std::get<Message::User>(c.messages[1]->value).content;
    EXPECT_EQ(std::get<msg::Text>(pushed.at(0)).text, *note);
    EXPECT_EQ(c.meta[1].author->kind.kind, msg::AuthorKind::Kind::gantry);
  }
  // A cut request was not ended by the user, so its note must not say that it was.
  EXPECT_EQ(cut_note_text.find("The user stopped"), std::string_view::npos);
}

TEST(ConversationEdits, kept_halt_is_cleared_without_note_and_empty_pushes_change_nothing) {
  Conversation c;
  c.halted = Halt::kept;
  // A push of no entries returns no ids and leaves the halt standing, so the halt is still there
  // for the next real push to clear.
  EXPECT_TRUE(add_stop_note(c, {}).empty());
  EXPECT_EQ(c.halted, Halt::kept);
  add_stop_note(c, {entry(0)});
  // One message and no note, as a kept halt is cleared in silence.
  EXPECT_EQ(c.messages.size(), 1u);
  EXPECT_FALSE(c.halted);
}

TEST(ConversationEdits, replacing_a_saved_aside_with_an_unsaved_one_logs_its_removal) {
  Conversation c;
  const auto id = add_aside(c, aside("a"));
  // An id that no aside has is answered with false and logs nothing, which the outbox size of 2
  // below confirms.
  EXPECT_FALSE(replace_aside(c, id + 5, aside("b")));
  EXPECT_TRUE(replace_aside(c, id, aside("b", false)));
  ASSERT_EQ(c.outbox.size(), 2u);
  // The outbox holds the adding of "a" and then its removal. Without the removal a replay would
  // bring back "a", which the conversation no longer holds, while the unsaved "b" itself must not
  // be logged.
  const auto& removal = std::get<Edit::SetAside>(c.outbox[1].edit.value);
  EXPECT_EQ(removal.id, id);
  EXPECT_FALSE(removal.aside.has_value());
  EXPECT_EQ(c.asides[0].second.kind, "b");
}

TEST(ConversationParts, load_checks) {
  // Builds a conversation from bare ids and gives "ok" or the error text. The messages are one
  // shared message repeated, as only their number matters to these checks.
  auto parts = [](std::vector<std::uint64_t> meta_ids, std::vector<std::uint64_t> aside_ids,
                  std::uint64_t next_id, std::uint64_t next_aside, std::size_t messages) {
    std::vector<std::shared_ptr<const Message>> list(messages, user("x"));
    std::vector<Meta> meta;
    for (auto id : meta_ids)
      meta.push_back(Meta{id, std::nullopt, 0});
    std::vector<std::pair<std::uint64_t, Aside>> asides;
    for (auto id : aside_ids)
      asides.emplace_back(id, aside("k"));
    auto built = conversation_from_parts(list, meta, asides, next_id, next_aside, std::nullopt);
    return built ? std::string("ok") : built.error();
  };
  EXPECT_EQ(parts({0}, {}, 1, 0, 2), "2 messages but 1 ids");
  // Every id has to be below `next_id`: with `next_id` 1, id 1 would be handed out a second time.
  // The same holds for asides, as the case with 9 and 9 shows.
  EXPECT_EQ(parts({1}, {}, 1, 0, 1), "message id 1 reused");
  EXPECT_EQ(parts({}, {3, 3}, 0, 9, 0), "aside id 3 reused");
  EXPECT_EQ(parts({}, {9}, 0, 9, 0), "aside id 9 reused");
  // Gaps are allowed, and asides are numbered apart from messages, so aside 1 has nothing to do
  // with message ids 0 and 2.
  EXPECT_EQ(parts({0, 2}, {1}, 3, 2, 2), "ok");
}

// ---- call marks ----

TEST(CallMarks, reading_table) {
  struct Case {
    const char* input;
    const char* expected;  // the written form, or the error text
  };
  // A mark reads from an object with its members in any order, or from an array with the state
  // first. It is written back in one form: state, call, result, with the status ahead of the
  // value. Missing members are told in turn, so a settled mark with neither call nor result names
  // `call`. The length in the array error does not count the state, hence 0 for `["settled"]`.
  const Case cases[] = {
      {R"({"call":{"provider":"c1"},"state":"started"})",
       R"({"state":"started","call":{"provider":"c1"}})"},
      {R"(["started",{"provider":"c1"}])", R"({"state":"started","call":{"provider":"c1"}})"},
      {R"({"state":"settled","call":{"provider":"c1"},"result":{"value":[{"type":"text","text":"ok"}],"status":"success"}})",
       R"({"state":"settled","call":{"provider":"c1"},"result":{"status":"success","value":[{"type":"text","text":"ok"}]}})"},
      {R"({"state":"settled","call":{"provider":"c1"}})", "missing field `result`"},
      {R"({"state":"settled"})", "missing field `call`"},
      {R"({"call":{"provider":"c1"}})", "missing field `state`"},
      {R"({"state":"finished"})", "unknown variant `finished`, expected `started` or `settled`"},
      {R"(["settled"])",
       "invalid length 0, expected struct variant CallMark::Settled with 2 elements"},
      {R"("started")",
       "invalid type: string \"started\", expected internally tagged enum CallMark"},
      {R"({"state":"started","call":{"provider":""}})", "a provider call id cannot be empty"},
      {R"({"state":"settled","call":{"provider":"c"},"result":{"status":"success"}})",
       "missing field `value`"},
  };
  for (const auto& c : cases) {
    auto mark = read_call_mark(json::Value::parse(c.input));
    // Compares written text and not values, so the order of the members is checked as well.
    EXPECT_EQ(mark ? json::write(call_mark_value(*mark)) : mark.error().text(), c.expected)
        << c.input;
  }
}

TEST(CallMarks, read_from_asides_and_written_in_place) {
  Conversation c;
  auto with_value = [](std::string kind, const char* value) {
    Aside a = aside(std::move(kind));
    a.value = json::Value::parse(value);
    return a;
  };
  add_aside(c, with_value("gantry.turn", R"({"index":0,"start":0})"));
  add_aside(c, with_value("gantry.call", R"({"state":"started","call":{"provider":"a"}})"));
  add_aside(c, with_value("gantry.call", R"({"state":"nope"})"));
  add_aside(c, with_value("gantry.call", R"({"state":"started","call":{"provider":"b"}})"));
  // The four asides have ids 0 to 3. The turn is of another kind and the third has an unknown
  // state, so both are passed over without an error, leaving marks at 1 and 3.
  auto marks = read_call_marks(c.asides);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].first, 1u);
  EXPECT_EQ(marks[1].first, 3u);

  CallMark settled{CallMark::Settled{msg::CallId::provider("b"),
                                     {msg::ToolDisposition::Success{{msg::Json{1}}}}}};
  // Call "b" already has a mark in aside 3, which is rewritten under its id. The call "new" has
  // none, so its mark becomes a new aside with the next id, 4.
  EXPECT_EQ(put_call_mark(c, settled, {}, std::nullopt), 3u);
  EXPECT_EQ(read_call_marks(c.asides)[1].second, settled);
  EXPECT_EQ(put_call_mark(c, CallMark{CallMark::Started{msg::CallId::provider("new")}}, {}, 0), 4u);
}

TEST(CallMarks, a_mark_of_the_same_call_that_does_not_read_whole_is_left_alone) {
  Conversation c;
  Aside broken = aside("gantry.call");
  // Says settled but has no result, so it does not read as a mark, although its call can be made
  // out.
  broken.value = json::Value::parse(R"({"state":"settled","call":{"provider":"b"}})");
  add_aside(c, broken);
  Aside started = aside("gantry.call");
  started.value = json::Value::parse(R"({"state":"started","call":{"provider":"b"}})");
  add_aside(c, started);

  CallMark settled{CallMark::Settled{msg::CallId::provider("b"),
                                     {msg::ToolDisposition::Success{{msg::Json{1}}}}}};
  // The first aside is passed over for the second, id 1, which does read. Writing into the broken
  // one would lose its value and leave the started mark standing beside the settled one.
  EXPECT_EQ(put_call_mark(c, settled, {}, std::nullopt), 1u);
  EXPECT_EQ(c.asides[0].second.value, broken.value);
  ASSERT_EQ(read_call_marks(c.asides).size(), 1u);
  EXPECT_EQ(read_call_marks(c.asides)[0].second, settled);
}

TEST(CallMarks, a_settled_mark_goes_in_unless_the_calls_first_mark_that_reads_says_settled) {
  struct Case {
    std::vector<std::string> marks;  // the values of the asides before
    bool goes_in;
    std::size_t settled_at;  // the index of the aside then holding the settled mark
  };
  const std::string started = R"({"state":"started","call":{"provider":"b"}})";
  const std::string settled =
      R"({"state":"settled","call":{"provider":"b"},"result":{"status":"success","value":[{"type":"text","text":"ok"}]}})";
  const std::string broken = R"({"state":"settled","call":{"provider":"b"}})";
  const std::string other = R"({"state":"started","call":{"provider":"a"}})";
  // The first mark of call "b" that reads decides. With settled before started nothing goes in,
  // even though a later mark says started. With broken before settled the broken one is passed
  // over and the settled one decides, so again nothing goes in. In the other cases the mark
  // replaces the started one or is added at the end.
  const Case cases[] = {
      {{}, true, 0},
      {{other}, true, 1},
      {{other, started}, true, 1},
      {{broken, started}, true, 1},
      {{settled, started}, false, 0},
      {{broken, settled}, false, 1},
  };
  // Differs from the "ok" result in the `settled` text, so writing over an existing settled mark
  // would show up in the comparison.
  const ToolDisposition result{ToolDisposition::Success{{msg::Json{1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks.size());
    Conversation conv;
    for (const auto& value : c.marks) {
      Aside a = aside("gantry.call");
      a.value = json::Value::parse(value);
      add_aside(conv, a);
    }
    // A copy and not a reference, since the call below may change the asides it is compared with.
    const std::vector<std::pair<std::uint64_t, Aside>> before = conv.asides;
    EXPECT_EQ(put_settled_mark(conv, msg::CallId::provider("b"), result, {}, std::nullopt),
              c.goes_in);
    if (!c.goes_in) {
      EXPECT_EQ(conv.asides, before);
      continue;
    }
    // A mark written in place keeps the number of asides, and an added one makes it one more. With
    // just `other` before, settled_at is 1 and the size is max(1, 2) = 2; with `other` and
    // `started` it stays max(2, 2) = 2.
    ASSERT_EQ(conv.asides.size(), std::max(before.size(), c.settled_at + 1));
    EXPECT_EQ(read_mark_of(conv.asides[c.settled_at].second, msg::CallId::provider("b")),
              (CallMark{CallMark::Settled{msg::CallId::provider("b"), result}}));
  }
}

// A call's mark is found only where reading the aside whole gives a mark of that call: the
// marks of other calls, told apart by their call member alone, are never read whole.
TEST(CallMarks, a_calls_mark_is_found_where_reading_it_whole_finds_it) {
  const std::string uuid = "0b3e6f8e-1c2d-4a5b-8c9d-0e1f2a3b4c5d";
  const msg::CallId local = msg::CallId::local(*msg::parse_uuid(uuid));
  struct Case {
    std::string kind;
    std::string value;
    msg::CallId call;
  };
  // The pairs sit close together on purpose: "c1" against "c10", where one id begins the other,
  // and the same uuid text as a local and as a provider id, which are different calls. Others have
  // a call that is not an object, has a member too many or is missing.
  const Case cases[] = {
      {"gantry.call", R"({"state":"started","call":{"provider":"c1"}})",
       msg::CallId::provider("c1")},
      {"gantry.call", R"(["started",{"provider":"c1"}])", msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started","call":{"provider":"c10"}})",
       msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started","call":{"provider":"c1"}})",
       msg::CallId::provider("c10")},
      {"gantry.call", R"({"state":"started","call":"provider"})",
       msg::CallId::provider("provider")},
      {"gantry.call", R"({"state":"started","call":{"local":")" + uuid + R"("}})", local},
      {"gantry.call", R"({"state":"started","call":{"local":")" + uuid + R"("}})",
       msg::CallId::provider(uuid)},
      {"gantry.call", R"({"state":"started","call":{"provider":")" + uuid + R"("}})", local},
      {"gantry.call", R"({"state":"settled","call":{"provider":"c1"}})",
       msg::CallId::provider("c1")},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c1"},"result":{"status":"success","value":[{"type":"text","text":"ok"}]}})",
       msg::CallId::provider("c1")},
      {"gantry.turn", R"({"state":"started","call":{"provider":"c1"}})",
       msg::CallId::provider("c1")},
      // The call member found wherever it stands, and nothing taken for it that is not one.
      {"gantry.call", R"({"call":{"provider":"c1"},"state":"started"})",
       msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started","recall":{"provider":"c1"}})",
       msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started","call":{"provider":"c1","extra":1}})",
       msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started","call":{"provider":1}})", msg::CallId::provider("1")},
      {"gantry.call", R"({"state":"started","call":[]})", msg::CallId::provider("c1")},
      {"gantry.call", R"({"state":"started"})", msg::CallId::provider("c1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.value);
    Aside a = aside(c.kind);
    a.value = json::Value::parse(c.value);
    // The expected answer is not written out by hand but worked out the long way: read the aside
    // whole, then check its kind and its call. The quick look by the call member must agree with
    // it, also where that gives nothing.
    std::optional<CallMark> whole;
    if (auto read = read_call_mark(a.value.json());
        read && c.kind == call_mark_kind && read->call() == c.call) {
      whole = std::move(*read);
    }
    EXPECT_EQ(read_mark_of(a, c.call), whole);
  }
}

// The first settled mark of each of several calls, found in one walk, is the one a walk per call
// with `read_mark_of` finds: past started, unreadable and other calls' marks, in aside order.
TEST(CallMarks, the_first_settled_marks_of_many_calls_are_those_each_calls_own_walk_finds) {
  const std::string uuid = "0b3e6f8e-1c2d-4a5b-8c9d-0e1f2a3b4c5d";
  const msg::CallId local = msg::CallId::local(*msg::parse_uuid(uuid));
  // Builds a success result around a text of its own, so the texts found below tell which aside
  // each one came from.
  const auto result = [](const std::string& text) {
    return R"({"status":"success","value":[{"type":"text","text":")" + text + R"("}]})";
  };
  const std::pair<std::string, std::string> marks[] = {
      {"gantry.call", R"({"state":"started","call":{"provider":"c1"}})"},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c2"},"result":)" + result("two") + "}"},
      {"gantry.call", R"(["settled",{"provider":"c1"},)" + result("one") + "]"},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c1"},"result":)" + result("one again") + "}"},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c10"},"result":)" + result("ten") + "}"},
      {"gantry.call", R"({"state":"settled","call":{"local":")" + uuid + R"("},"result":)" +
                          result("local") + "}"},
      {"gantry.turn", R"({"state":"settled","call":{"provider":"c3"},"result":)" +
                          result("not a call mark") + "}"},
      {"gantry.call", R"({"state":"settled","call":{"provider":"c3"}})"},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c3"},"result":)" + result("three") + "}"},
      {"gantry.call",
       R"({"state":"settled","call":{"provider":"c4","extra":1},"result":)" + result("four") + "}"},
  };
  std::vector<std::pair<std::uint64_t, Aside>> asides;
  for (const auto& [kind, value] : marks) {
    Aside a = aside(kind);
    a.value = json::Value::parse(value);
    // The ids count up from 0 in the order of the table, and that order decides which settled mark
    // is the first.
    asides.emplace_back(asides.size(), std::move(a));
  }
  // Asks for c1 twice, for c5, which has no mark at all, and for the uuid as a provider id,
  // although the table has it only as a local one.
  const msg::CallId ids[] = {msg::CallId::provider("c1"),
                             msg::CallId::provider("c2"),
                             msg::CallId::provider("c3"),
                             msg::CallId::provider("c10"),
                             local,
                             msg::CallId::provider("c4"),
                             msg::CallId::provider("c5"),
                             msg::CallId::provider(uuid),
                             msg::CallId::provider("c1")};
  // Pointers into `ids`, which therefore has to outlive the lookup. The answers come back by
  // position in this list, so a call asked for twice is answered twice.
  std::vector<const msg::CallId*> calls;
  for (const auto& id : ids)
    calls.push_back(&id);

  const auto found = first_settled_marks(asides, calls);
  ASSERT_EQ(found.size(), calls.size());
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The slow way as a check: one walk for each call, stopping at its first settled mark and
    // going on past started ones.
    std::optional<CallMark::Settled> walked;
    for (const auto& [id, a] : asides) {
      auto mark = read_mark_of(a, *calls[i]);
      if (!mark || !std::holds_alternative<CallMark::Settled>(mark->value)) continue;
      walked = std::get<CallMark::Settled>(mark->value);
      break;
    }
    EXPECT_EQ(found[i], walked) << i;
    // A dash stands for a call without a settled mark, so the positions still line up with
    // `expected`.
    texts.push_back(found[i] ? json::write(msg::tool_disposition_value(found[i]->result)) : "-");
  }
  // c1 gets "one" and not "one again", in both its places. c3 gets "three", past the aside of
  // another kind and the mark without a result. c4 gets nothing because its call has an extra
  // member and does not read. The results are parsed and written again so that both sides have the
  // same written form.
  const std::vector<std::string> expected = {json::write(json::Value::parse(result("one"))),
                                             json::write(json::Value::parse(result("two"))),
                                             json::write(json::Value::parse(result("three"))),
                                             json::write(json::Value::parse(result("ten"))),
                                             json::write(json::Value::parse(result("local"))),
                                             "-",
                                             "-",
                                             "-",
                                             json::write(json::Value::parse(result("one")))};
  EXPECT_EQ(texts, expected);
}

// ---- pairing ----

msg::ToolCall call(std::string id) {
  // The tool's name follows from the id, "tool_A" for A, and `result` below uses the same pair, so
  // a call and its result agree in both.
  return msg::ToolCall{msg::CallId::provider(id), {"tool_" + id, json::Value::object(), {}}, {}};
}
std::optional<Message> calls(std::vector<std::string> ids,
                             std::optional<msg::StopReason> stop = std::nullopt) {
  // Returns an optional, as the other list helpers do, because the input to the pairing may have
  // holes, given as nullopt.
  msg::AssistantMessage reply;
  for (auto& id : ids)
    reply.content.push_back(call(id));
  reply.stop = std::move(stop);
  return Message::assistant(std::move(reply));
}
msg::UserContent result(std::string id) {
  // The false says that this is no error, which is how `shape` tells a real result from padding.
  return msg::ToolResult{msg::CallId::provider(id), "tool_" + id, {msg::Json{id}}, false};
}
msg::UserContent text(std::string t) {
  return msg::Text{std::move(t), std::nullopt, std::nullopt};
}
std::optional<Message> users(std::vector<msg::UserContent> parts) {
  return Message::user(std::move(parts));
}
std::optional<Message> system(std::string t) {
  return Message::system(std::move(t));
}

// A short text of a list: A(calls) U[parts] S; padded results as "pad:X".
std::string shape(const std::vector<Message>& list) {
  std::string out;
  for (const auto& m : list) {
    if (!out.empty()) out += " ";
    if (std::holds_alternative<Message::System>(m.value)) {
      out += "S";
      continue;
    }
    if (std::holds_alternative<msg::AssistantMessage>(m.value)) {
      out += "A";
      continue;
    }
    out += "U[";
    bool first = true;
    for (const auto& part : std::get<Message::User>(m.value).content) {
      if (!first) out += ",";
      first = false;
      // Padding shows as a result marked as an error, so a test result made with that flag set
      // would be printed as "pad:". The ids must be provider ids, since `std::get` throws for the
      // other kind.
      if (const auto* r = std::get_if<msg::ToolResult>(&part)) {
        out += (r->is_error ? "pad:" : "r:") + std::get<msg::CallId::Provider>(r->call.value).id;
      } else {
        out += std::get<msg::Text>(part).text;
      }
    }
    out += "]";
  }
  return out;
}

TEST(Pairing, table) {
  const auto error_stop = msg::StopReason::error("broke");
  struct Case {
    const char* name;
    std::vector<std::optional<Message>> input;
    // `keep_leading` keeps results that stand before any call was made; `pad` gives each
    // unanswered call an error result.
    bool keep_leading;
    bool pad;
    const char* expected;
  };
  // Results move ahead of texts and system messages to stand right after their calls, in the order
  // they arrived: B before A in the first case. A message emptied by this disappears, but one that
  // was empty from the start stays as U[]. A hole lets two user messages join, yet it ends the
  // wait for results: in "hole before results" A is padded and its late result is dropped.
  std::vector<Case> cases = {
      {"results gathered ahead of text",
       {calls({"A", "B"}), users({result("B"), text("t"), result("A")})},
       false,
       true,
       "A U[r:B,r:A,t]"},
      {"system between results",
       {calls({"A", "B"}), users({result("A")}), system("s"), users({result("B")})},
       false,
       true,
       "A U[r:A,r:B] S"},
      {"system then partial results, padded",
       {calls({"A", "B"}), system("s"), users({result("A"), text("t")})},
       false,
       true,
       "A U[r:A,pad:B] S U[t]"},
      {"unanswered call padded at the end", {calls({"A"})}, false, true, "A U[pad:A]"},
      {"unanswered call left alone", {calls({"A"})}, false, false, "A"},
      {"stray and repeated results dropped",
       {calls({"A"}), users({result("A"), result("A"), result("Z")})},
       false,
       true,
       "A U[r:A]"},
      {"error stop opens no calls",
       {calls({"A"}, error_stop), users({result("A")})},
       false,
       true,
       "A"},
      {"leading results kept once",
       {users({result("A"), result("A")}), calls({})},
       true,
       true,
       "U[r:A] A"},
      {"leading results dropped", {users({result("A")}), calls({})}, false, true, "A"},
      {"user, hole, user join",
       {users({text("a")}), std::nullopt, users({text("b")})},
       false,
       true,
       "U[a,b]"},
      {"empty user message after open calls",
       {calls({"A"}), users({})},
       false,
       true,
       "A U[pad:A] U[]"},
      {"hole before results",
       {calls({"A"}), std::nullopt, users({result("A")})},
       false,
       true,
       "A U[pad:A]"},
      {"padding sits before later results",
       {calls({"A", "B", "C"}), users({result("A"), text("t"), result("C")})},
       false,
       true,
       "A U[r:A,pad:B,r:C,t]"},
  };
  for (auto& c : cases) {
    // Padding goes in before the results of later calls. With A, B and C called and only B
    // unanswered, the message reads r:A, pad:B, r:C and then the text.
    EXPECT_EQ(shape(pair_calls_and_results(c.input, c.keep_leading, c.pad)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace gantry_core::conversation

namespace gantry_core::completion::message {
namespace {

TEST(DescribeJsonValue, short_texts) {
  EXPECT_EQ(describe_json_value(json::Value::array()), "an array");
  EXPECT_EQ(describe_json_value(json::Value::object()), "an object");
  // A string of up to 40 characters is quoted in full, and from 41 on only its kind is named,
  // which keeps error texts short.
  EXPECT_EQ(describe_json_value(std::string(40, 'a')), "\"" + std::string(40, 'a') + "\"");
  EXPECT_EQ(describe_json_value(std::string(41, 'a')), "a string");
  // Comes to exactly 40 bytes, so it is quoted in full and no character is cut in half.
  std::string wide;
  for (int i = 0; i < 20; ++i)
    wide += "\xc3\xa9";  // 20 two-byte characters
  EXPECT_EQ(describe_json_value(wide), "\"" + wide + "\"");
  EXPECT_EQ(describe_json_value(3), "3");
  EXPECT_EQ(describe_json_value(nullptr), "null");
}

}  // namespace
}  // namespace gantry_core::completion::message

namespace gantry_core::completion::message {
namespace {

TEST(ResponseIdOnly, table) {
  // The id is found among other members, and white space round the object is allowed.
  EXPECT_TRUE(read_response_id_only(R"( {"candidates":[1],"responseId":"r1","x":{}} )"));
  // The array form holds the id as its only element; an empty array and one with two elements are
  // both refused below.
  EXPECT_TRUE(read_response_id_only(R"(["r1"])"));
  EXPECT_FALSE(read_response_id_only(R"({"responseId":1})"));
  // The member given twice is refused instead of one of the two being picked.
  EXPECT_FALSE(read_response_id_only(R"({"responseId":"a","responseId":"b"})"));
  // The text has to end with the object, so anything but white space after it fails the reading.
  EXPECT_FALSE(read_response_id_only(R"({"responseId":"a"} x)"));
  EXPECT_FALSE(read_response_id_only(R"({"other":"a"})"));
  EXPECT_FALSE(read_response_id_only(R"([])"));
  EXPECT_FALSE(read_response_id_only(R"(["a","b"])"));
  EXPECT_FALSE(read_response_id_only("\"r1\""));
  // The byte 0xff cannot occur in UTF-8, yet the id still reads, so this reader does not insist on
  // valid UTF-8 within the string.
  EXPECT_TRUE(read_response_id_only("{\"responseId\":\"r\xff\"}"));
}

}  // namespace
}  // namespace gantry_core::completion::message
