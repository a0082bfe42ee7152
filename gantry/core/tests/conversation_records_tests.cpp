// A conversation's records: the JSON forms of Meta, Aside and Halt, and the rebuilding of a
// conversation from stored parts.
#include <limits>

#include "gantry/core/conversation/records_json.h"
#include "gantry/core/conversation/state_json.h"
#include "test_support.h"

namespace gantry_core::conversation {
namespace {

using completion::message::testing::Case;
using completion::message::testing::outcome;
using completion::message::testing::tree;

// Runs each row's input through read and write and compares the outcome with the expected text.
// That column holds either the JSON written back or the reader's error text, so one table covers
// accepted and refused input alike.
template <class Read, class Write>
void expect_table(std::span<const Case> cases, Read&& read, Write&& write) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // tells which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.input, read, write), c.expected) << c.input;
}

// Only `id` is required: a missing `made` becomes 0, a null author counts as none and is not
// written, and an unknown key such as `later` is skipped whatever it holds.
TEST(ConversationRecords, meta_keeps_id_and_made_and_an_author_when_there_is_one) {
  // The array form goes by position, id then author then made, and may stop early: [4] gives id 4,
  // no author and made 0. An author kind given as an index is written back by name, so 1 becomes
  // "agent". The id spans the full unsigned 64-bit range, hence the row with 18446744073709551615,
  // while -1, 1.5 and "1" are each refused with a different message.
  const Case cases[] = {
      {R"({"id":5})", R"({"id":5,"made":0})"},
      {R"({"author":null,"made":7,"id":5,"later":[1,{"x":null}]})", R"({"id":5,"made":7})"},
      {R"({"id":2,"author":{"kind":"gantry"},"made":1})",
       R"({"id":2,"author":{"kind":"gantry"},"made":1})"},
      {R"({"id":1,"author":{"kind":1}})", R"({"id":1,"author":{"kind":"agent"},"made":0})"},
      {"[4]", R"({"id":4,"made":0})"},
      {R"([4,{"kind":{"plugin":"tools"}},9])",
       R"({"id":4,"author":{"kind":{"plugin":"tools"}},"made":9})"},
      {R"({"id":18446744073709551615,"made":0})", R"({"id":18446744073709551615,"made":0})"},
      {R"({"made":1})", "missing field `id`"},
      {R"({"id":1,"made":1,"made":2})", "duplicate field `made`"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"1"})", "invalid type: string \"1\", expected u64"},
      {"[]", "invalid length 0, expected struct Meta with 3 elements"},
      {"[1,null,2,3]", "invalid length 4, expected fewer elements in array"},
      {R"("meta")", "invalid type: string \"meta\", expected struct Meta"},
      {R"({"id":1,"author":5})", "invalid type: integer `5`, expected struct Author"},
      {R"({"id":1,"author":{"kind":true}})",
       "invalid type: boolean `true`, expected enum AuthorKind"},
      {R"({"id":1,"author":{"kind":4}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"id":1,"author":{"kind":"robot"}})",
       "unknown variant `robot`, expected one of `user`, `agent`, `plugin`, `gantry`"},
  };
  expect_table(
      cases, [](const json::Value& v) { return read_meta(v); },
      [](json::Writer& out, const Meta& meta) { write_meta(out, meta); });
}

// A `saved` of true is the default and is left out, so only false reaches the output. For `value`
// only null means absent: 0 and the empty string are real values and must survive. `author` is
// required, yet an empty object is enough and reads as the user.
TEST(ConversationRecords, aside_leaves_out_what_is_absent_null_or_saved) {
  // Output order is fixed as kind, after, author, value, saved, whatever order the input used. The
  // array form follows the same order and needs at least its first three elements: ["k",null,{}]
  // reads, while ["k",null] fails with length 2 because no author was reached.
  const Case cases[] = {
      {R"({"kind":"gantry.turn","author":{}})",
       R"({"kind":"gantry.turn","author":{"kind":"user"}})"},
      {R"({"author":{"kind":"gantry"},"kind":"k","value":null,"after":null})",
       R"({"kind":"k","author":{"kind":"gantry"}})"},
      {R"({"kind":"k","author":{},"value":0})",
       R"({"kind":"k","author":{"kind":"user"},"value":0})"},
      {R"({"kind":"k","author":{},"value":""})",
       R"({"kind":"k","author":{"kind":"user"},"value":""})"},
      {R"({"kind":"k","author":{},"saved":false})",
       R"({"kind":"k","author":{"kind":"user"},"saved":false})"},
      {R"({"saved":true,"value":{"a":[1,2.5,-3]},"author":{"kind":{"plugin":"tools"}},"after":3,"kind":"k"})",
       R"({"kind":"k","after":3,"author":{"kind":{"plugin":"tools"}},"value":{"a":[1,2.5,-3]}})"},
      // Inside the value a repeated key is data, not a record's field: the last one stands.
      {R"({"kind":"k","author":{},"value":{"a":1,"a":2}})",
       R"({"kind":"k","author":{"kind":"user"},"value":{"a":2}})"},
      {R"(["k",null,{}])", R"({"kind":"k","author":{"kind":"user"}})"},
      {R"(["k",2,{"kind":"agent"},[true],false])",
       R"({"kind":"k","after":2,"author":{"kind":"agent"},"value":[true],"saved":false})"},
      {"{}", "missing field `kind`"},
      {R"({"kind":"k"})", "missing field `author`"},
      {R"({"kind":"k","author":null})", "invalid type: null, expected struct Author"},
      {R"({"kind":"k","author":{},"after":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"k","author":{},"saved":"no"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"({"kind":7,"author":{}})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"k","kind":"j","author":{}})", "duplicate field `kind`"},
      {"[]", "invalid length 0, expected struct Aside with 5 elements"},
      {R"(["k"])", "invalid length 1, expected struct Aside with 5 elements"},
      {R"(["k",null])", "invalid length 2, expected struct Aside with 5 elements"},
      {R"(["k",null,{},null,true,1])", "invalid length 6, expected fewer elements in array"},
      {"3", "invalid type: integer `3`, expected struct Aside"},
  };
  expect_table(
      cases, [](const json::Value& v) { return read_aside(v); },
      [](json::Writer& out, const Aside& aside) { write_aside(out, aside); });
}

// An older record's "stopped" and "kept" read as they did; "cut" is the agent's own stop.
TEST(ConversationRecords, halt_is_one_of_three_names) {
  // A name, a one-key object with a null payload and a zero-based index are all accepted, and each
  // is written back as the plain name: 1 gives "kept", 2 gives "cut", and 3 is out of range. Names
  // are case-sensitive, so "Stopped" is unknown.
  const Case cases[] = {
      {R"("stopped")", R"("stopped")"},
      {R"("kept")", R"("kept")"},
      {R"("cut")", R"("cut")"},
      {R"({"kept":null})", R"("kept")"},
      {"1", R"("kept")"},
      {"2", R"("cut")"},
      {"3", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"("Stopped")", "unknown variant `Stopped`, expected one of `stopped`, `kept`, `cut`"},
      {R"({"kept":1})", "invalid type: integer `1`, expected unit variant"},
      {"true", "invalid type: boolean `true`, expected enum Halt"},
  };
  // read_halt is also called with a mode below, so the lambda fixes the one-argument call, which
  // accepts indexes. With the logged mode the same input 1 is refused.
  expect_table(
      cases, [](const json::Value& v) { return read_halt(v); },
      [](json::Writer& out, Halt halt) { write_halt(out, halt); });
  // Read from text, a halt is a name only.
  EXPECT_EQ(read_halt(tree("1"), ReadMode::logged()).error().text(),
            "invalid type: integer `1`, expected enum Halt");
}

// Ids must be unique, and each must lie below the matching next counter; otherwise a later message
// or aside could be handed an id that is already taken.
TEST(ConversationRecords, parts_are_checked_before_a_conversation_is_built) {
  // One message fills every slot of every row, so the pointer comparison at the end can show that
  // building kept the very same object.
  auto message = std::make_shared<const Message>(Message::system("s"));
  const Aside aside{"k", std::nullopt, {}, nullptr, true};
  // One set of parts to build from, with the error expected for it.
  struct Check {
    std::size_t messages;
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> aside_ids;
    std::uint64_t next_id, next_aside;
    std::string_view reason;  // empty: built
  };
  // Message id 1 with a next id of 1 is refused although it occurs once, since 1 is the next id to
  // be given out. The last row shows that order does not matter: 7, 2 stay below 8 and 5, 0 stay
  // below 6, so it builds.
  const Check checks[] = {
      {2, {0}, {}, 5, 0, "2 messages but 1 ids"},   {1, {1}, {}, 1, 0, "message id 1 reused"},
      {2, {3, 3}, {}, 9, 0, "message id 3 reused"}, {0, {}, {3, 3}, 0, 9, "aside id 3 reused"},
      {0, {}, {4}, 0, 4, "aside id 4 reused"},      {2, {7, 2}, {5, 0}, 8, 6, ""},
  };
  for (const Check& c : checks) {
    std::vector<Meta> meta;
    for (auto id : c.ids)
      meta.push_back(Meta{id, std::nullopt, 0});
    std::vector<std::pair<std::uint64_t, Aside>> asides;
    for (auto id : c.aside_ids)
      asides.emplace_back(id, aside);
    // The vector constructor repeats the shared pointer c.messages times; it does not copy the
    // message itself.
    auto built = conversation_from_parts(std::vector(c.messages, message), std::move(meta),
                                         std::move(asides), c.next_id, c.next_aside, Halt::kept);
    if (!c.reason.empty()) {
      // An unexpected success is turned into the word "built", so the row fails with a readable
      // text and error() is not asked of a result that holds a conversation.
      EXPECT_EQ(built ? std::string("built") : built.error(), c.reason);
      continue;
    }
    // This has to stop the test on failure, because the lines below dereference the result. Only
    // the last row gets here, and its two messages make index 1 valid.
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->mark, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(built->changes, 0u);
    EXPECT_EQ(built->halted, Halt::kept);
    EXPECT_EQ(built->messages[1], message);  // shared, not copied
  }
}

// A value held as its compact text reads, compares and is written as the same value held as a
// tree; one whose text would not read back as it stays a tree.
TEST(ConversationRecords, an_aside_value_held_as_text_is_the_value_held_as_a_tree) {
  // Two hundred wraps around an empty array give 201 nested levels. Moving the previous value in
  // avoids copying the growing tree on each round.
  json::Value deep = json::Value::array();
  for (int i = 0; i < 200; ++i)
    deep = json::Value::array({std::move(deep)});
  // A value, and whether compact() is expected to hold it as text rather than fall back to a tree.
  struct Row {
    json::Value value;
    bool compact;
  };
  const std::vector<Row> rows = {
      {tree(R"({"index":0,"start":2})"), true},
      {tree(R"({"index":5,"start":9,"end":{"how":"answered","by":10}})"), true},
      {tree(R"({"index":18446744073709551615,"start":0,"end":{"how":"failed","why":""}})"), true},
      {tree(R"({"index":1,"start":3,"end":{"how":"stopped","why":"a \"quote\", \\, é, \n, \u0001",)"
            R"("at":4,"calls":["call_1",{"local":"00000000-0000-4000-8000-000000000000"}]}})"),
       true},
      {tree(R"([1,-2,"x",true,false,null,{},[]])"), true},
      {tree(R"("text")"), true},
      {tree(R"({"ratio":0.1,"n":1})"), false},  // a float's text is the writer's number mode's
      {std::move(deep), false},                 // deeper than the reader reads
      // bytes that are not UTF-8, in a text and in a key: the writer mends them
      {json::Value::object({{"why", std::string("cut \xE2\x82")}}), false},
      {json::Value::object({{std::string("k\xFF"), 1}}), false},
      {json::Value(), false},  // null is no value at all
  };
  for (const Row& row : rows) {
    // The default dump throws on bytes that are not UTF-8, which two of the rows contain, so the
    // replacing handler is needed here. The cut at 80 characters keeps the deeply nested row's
    // trace short.
    SCOPED_TRACE(
        row.value.dump(-1, ' ', false, json::Value::error_handler_t::replace).substr(0, 80));
    // Both are made from the same value; the checks below must not be able to tell them apart
    // except through is_compact().
    const AsideValue compact = AsideValue::compact(row.value);
    const AsideValue whole(row.value);
    EXPECT_EQ(compact.is_compact(), row.compact);
    EXPECT_EQ(compact.json(), row.value);
    EXPECT_TRUE(compact == whole);
    EXPECT_TRUE(whole == compact);
    EXPECT_TRUE(compact == row.value);
    EXPECT_EQ(compact.is_null(), row.value.is_null());
    // Guards against an equality that accepts everything. The first row differs from this value
    // only in `start`, 2 against 3.
    EXPECT_FALSE(compact == AsideValue::compact(tree(R"({"index":0,"start":3})")));

    // These two asides differ only in how the value is held, so any difference in equality or
    // output comes from that.
    const Aside held{"gantry.turn", 4, {}, compact, true};
    const Aside kept{"gantry.turn", 4, {}, whole, true};
    EXPECT_EQ(held, kept);
    std::string held_text, kept_text;
    json::Writer held_out(held_text), kept_out(kept_text);
    write_aside(held_out, held);
    write_aside(kept_out, kept);
    EXPECT_EQ(held_text, kept_text);
    // The tree writer is checked apart from the text writer, since a value held as text has to
    // become a tree again here.
    json::ValueWriter held_tree, kept_tree;
    write_aside(held_tree, held);
    write_aside(kept_tree, kept);
    EXPECT_EQ(held_tree.take(), kept_tree.take());
    // Rows that stay trees are left out, as their written text need not read back as the same
    // value. `saved` is true in `held` and so is not written; the reader's default restores it.
    if (row.compact) {
      auto read = read_aside(tree(held_text));
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, held);  // read back as a tree, it equals the text it was written from
    }
  }
}

// Copy construction and copy assignment are separate paths and both must drop the clock, while the
// messages, records, asides and counters carry over.
TEST(ConversationRecords, a_copy_shares_messages_and_leaves_the_clock_behind) {
  Conversation original;
  original.clock = 1700000000000;
  original.messages.push_back(std::make_shared<const Message>(Message::system("s")));
  original.meta.push_back(Meta{0, std::nullopt, 5});
  original.asides.emplace_back(0, Aside{"k", std::nullopt, {}, nullptr, false});
  original.next_id = 1;
  original.next_aside = 1;
  original.changes = 3;

  Conversation copy(original);
  EXPECT_FALSE(copy.clock);
  // Comparing the shared pointers compares addresses, so this passes only if both conversations
  // hold the same message object.
  EXPECT_EQ(copy.messages[0], original.messages[0]);
  EXPECT_EQ(copy.meta, original.meta);
  EXPECT_EQ(copy.asides, original.asides);
  EXPECT_EQ(copy.changes, 3u);

  // The target starts with a clock of its own, so the check shows that assignment clears it rather
  // than leaving the old one in place.
  Conversation assigned;
  assigned.clock = 1;
  assigned = original;
  EXPECT_FALSE(assigned.clock);
  EXPECT_EQ(assigned.next_aside, 1u);
}

// Replies share their origins' names however they were made (each reply makes its own texts);
// a conversation with a reply retried in the middle is saved with every origin's own texts,
// loads back equal and saves again the same, its reloaded replies sharing the names again.
TEST(ConversationRecords, origins_with_shared_names_save_and_load_back_unchanged) {
  using completion::message::AssistantMessage;
  using completion::message::Origin;
  using completion::message::Text;
  // Long enough not to fit the inline buffer of common string implementations, so separately made
  // copies have separate storage.
  const std::string model = "vendor/a-model-name-longer-than-fifteen";
  // Each call builds fresh strings for every name, so any sharing seen later cannot come from the
  // test passing the same string twice.
  auto reply = [&](int i, std::string response_model) {
    Origin origin{std::string("openai.responses"), std::string("openai"),       std::string(model),
                  std::move(response_model),       "resp_" + std::to_string(i), {}};
    return std::make_shared<const Message>(
        Message::assistant(AssistantMessage{{Text{"answer " + std::to_string(i)}}, origin, {}}));
  };
  Conversation conversation;
  conversation.clock = 1700000000000;
  std::vector<Entry> entries;
  // Each round adds a question with an even id and its reply with the next odd one: ids 0 to 7,
  // with the replies at indexes 1, 3, 5 and 7.
  for (int i = 0; i < 4; ++i) {
    const auto id = static_cast<std::uint64_t>(2 * i);
    entries.push_back({id, {}, {}, std::make_shared<const Message>(Message::user({Text{"q"}}))});
    entries.push_back({id + 1, {}, {}, reply(i, model + "-2025")});
  }
  // An edit that succeeds returns nullopt. The second reply is both index 3 and id 3, and the
  // splice below puts in its place an entry with id 8, the first one not used by 0 to 7.
  ASSERT_EQ(apply_edit(conversation, Edit{Edit::Push{entries}}, 1), std::nullopt);
  // The retry of the second reply, from another model answering.
  ASSERT_EQ(apply_edit(conversation,
                       Edit{Edit::Splice{3, 4, {3}, {{8, {}, {}, reply(9, "other-model")}}}}, 2),
            std::nullopt);

  const std::string saved = json::write(state_value(conversation));
  // Reply 1 is skipped because the splice replaced it. The others must each spell out their names
  // in full, so sharing in memory leaves no trace in the saved text.
  for (int i : {0, 2, 3}) {
    EXPECT_NE(saved.find(R"("origin":{"api":"openai.responses","provider":"openai","model":")" +
                         model + R"(","response_model":")" + model +
                         R"(-2025","response_id":"resp_)" + std::to_string(i) + R"("})"),
              std::string::npos)
        << saved;
  }
  EXPECT_NE(saved.find(R"(","response_model":"other-model","response_id":"resp_9"})"),
            std::string::npos);

  // The sizes are asserted equal before the loop, which indexes both conversations with the same
  // i.
  auto loaded = read_state(tree(saved));
  ASSERT_TRUE(loaded) << loaded.error().text();
  ASSERT_EQ(loaded->messages.size(), conversation.messages.size());
  for (std::size_t i = 0; i < loaded->messages.size(); ++i) {
    // The messages are dereferenced because loading creates new objects; their values must match,
    // not their addresses.
    EXPECT_EQ(*loaded->messages[i], *conversation.messages[i]) << i;
  }
  EXPECT_EQ(json::write(state_value(*loaded)), saved);
  // Indexes 1 and 7 are the first and last replies, which name the same models on either side of
  // the retried one. Equal addresses below prove that both refer to one string, which comparing
  // the text could not show.
  const auto& first = std::get<AssistantMessage>(loaded->messages[1]->value);
  const auto& last = std::get<AssistantMessage>(loaded->messages[7]->value);
  EXPECT_EQ(&first.origin->model.str(), &last.origin->model.str());
  EXPECT_EQ(&first.origin->response_model->str(), &last.origin->response_model->str());
}

// A record's or an aside's author is shared by their copies: they still compare by the author's
// value, and a copy keeps its author when the original's is replaced or dropped.
TEST(ConversationRecords, an_author_is_compared_by_value_and_kept_by_its_holders_copies) {
  completion::message::Author titled;
  titled.title = "Notes";
  completion::message::Author plugin;
  plugin.kind = completion::message::AuthorKind::of_plugin("tools");

  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ((Meta{1, titled, 2}), (Meta{1, titled, 2}));
  // Empty braces for the author mean no author, not a default one.
  EXPECT_EQ((Meta{1, std::nullopt, 2}), (Meta{1, {}, 2}));
  EXPECT_NE((Meta{1, titled, 2}), (Meta{1, plugin, 2}));
  EXPECT_NE((Meta{1, titled, 2}), (Meta{1, std::nullopt, 2}));
  EXPECT_EQ((Meta{1, titled, 2}.author), std::optional(titled));
  EXPECT_EQ((Meta{1, std::nullopt, 2}.author), std::nullopt);

  Conversation original;
  original.messages.push_back(std::make_shared<const Message>(Message::system("s")));
  original.meta.push_back(Meta{0, titled, 5});
  // The copy is taken before the original's author changes. Replacing or resetting that author
  // must only redirect the original's holder; writing through to the shared author would change
  // the copy as well.
  const Conversation copy(original);
  original.meta[0].author = plugin;
  ASSERT_TRUE(copy.meta[0].author);
  EXPECT_EQ(copy.meta[0].author->title, "Notes");
  original.meta[0].author.reset();
  EXPECT_EQ(copy.meta[0].author, titled);
  // The held author also converts to an ordinary optional with the same value.
  const std::optional<completion::message::Author> read = copy.meta[0].author;
  EXPECT_EQ(read, titled);

  // The plain authors are made once; each holder still reads the author it was given.
  using Kind = completion::message::AuthorKind::Kind;
  // Each author here differs from the default in its kind alone, so the plugin one has no name.
  // The last check in the loop makes sure a plugin named "tools" is not mistaken for that nameless
  // one.
  for (const Kind kind : {Kind::user, Kind::agent, Kind::plugin, Kind::gantry}) {
    completion::message::Author given;
    given.kind.kind = kind;
    const Meta record{1, given, 2};
    ASSERT_TRUE(record.author);
    EXPECT_EQ(*record.author, given) << int(kind);
    Aside aside;
    aside.author = given;
    EXPECT_EQ(aside.author, given) << int(kind);
    EXPECT_EQ((Aside{"k", std::nullopt, plugin, nullptr, true}.author->kind.plugin), "tools");
  }
  // Unlike a record, an aside made without an author still has one, equal to the default author.
  EXPECT_EQ(Aside{}.author, completion::message::Author{});
}

}  // namespace
}  // namespace gantry_core::conversation
