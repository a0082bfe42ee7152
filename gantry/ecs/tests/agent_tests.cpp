// The agent entity: its defaults, ids, saved forms, relationships and notices.
#include <gtest/gtest.h>

#include <set>

#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/agent/deliver.h"
#include "gantry/ecs/agent/logged.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using Agents = TurnWorld;

// The first agent names nothing but the marker, so whatever else it holds was added by the spawn.
// The second brings its own prompt, which the default must not replace.
TEST_F(Agents, spawning_the_marker_adds_the_defaults_in_order_with_distinct_ids) {
  const ecs::Entity a = world().spawn(agent::Agent{}).id();
  const ecs::Entity b = world().spawn(agent::Agent{}, agent::SystemPrompt{"mine"}).id();

  // Compared as a sequence, so a change in the order in which the defaults are added fails the
  // test as well as a missing one.
  std::vector<ecs::ComponentId> expected = {
      ecs::component_id<agent::Agent>(),        ecs::component_id<agent::AgentId>(),
      ecs::component_id<agent::Conversation>(), ecs::component_id<model::ReasoningSetting>(),
      ecs::component_id<agent::LastUsage>(),    ecs::component_id<agent::SystemPrompt>(),
      ecs::component_id<agent::ToolAccess>()};
  const auto gained = world().components_of(a);
  EXPECT_EQ(std::vector<ecs::ComponentId>(gained.begin(), gained.end()), expected);

  const std::string& id = world().get<agent::AgentId>(a)->value;
  // The id has the text form of a random (version 4) UUID: 36 characters, the version digit at
  // index 14 and a variant digit of 8, 9, a or b at index 19. The size is asserted first because
  // the checks below index into the string.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  for (const std::size_t dash : {8u, 13u, 18u, 23u})
    EXPECT_EQ(id[dash], '-');
  // Upper-case hex digits would fail here; the id is written in lower case.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_NE(id, world().get<agent::AgentId>(b)->value);

  EXPECT_TRUE(world().get<agent::Conversation>(a)->messages.empty());
  EXPECT_FALSE(world().get<model::ReasoningSetting>(a)->value.has_value());
  EXPECT_FALSE(world().get<agent::LastUsage>(a)->value.has_value());
  EXPECT_EQ(world().get<agent::SystemPrompt>(a)->text, "");
  EXPECT_EQ(*world().get<agent::ToolAccess>(a), agent::ToolAccess::all());
  EXPECT_EQ(world().get<agent::SystemPrompt>(b)->text, "mine");
  // These components are not defaults, so code that reads them from a fresh agent must expect them
  // to be absent.
  for (const bool present :
       {world().has<agent::CacheKey>(a), world().has<agent::ContextStale>(a),
        world().has<agent::EffectParent>(a), world().has<model::ModelChoice>(a)}) {
    EXPECT_FALSE(present);
  }
}

TEST(AgentSaved, saved_forms_write_and_read_back) {
  // An empty prompt is saved as null rather than as an empty string, and null reads back as the
  // empty prompt.
  EXPECT_EQ(agent::system_prompt_value({""}), json::Value());
  EXPECT_EQ(agent::system_prompt_value({"p"}), json::Value("p"));
  EXPECT_EQ(agent::read_system_prompt(json::Value())->text, "");
  EXPECT_EQ(agent::tool_access_value(agent::ToolAccess::all()), json::Value("All"));
  // An empty list is a setting of its own: it allows no tool, and it must not be saved or read as
  // All.
  EXPECT_EQ(agent::tool_access_value(agent::ToolAccess::only_these({})).dump(), R"({"Only":[]})");
  EXPECT_EQ(*agent::read_tool_access(json::parse(R"({"Only":["a","b"]})").value()),
            agent::ToolAccess::only_these({"a", "b"}));
  EXPECT_FALSE(agent::ToolAccess::only_these({}).allows("a"));
  const auto refused = agent::read_tool_access(json::Value("Some"));
  ASSERT_FALSE(refused.has_value());
  // The error has to name both accepted forms, so that whoever wrote the bad value can see what to
  // put there.
  EXPECT_NE(refused.error().message.find("`All`"), std::string::npos);
  EXPECT_NE(refused.error().message.find("`Only`"), std::string::npos);

  agent::LastUsage usage{gantry_core::completion::Anchor{{}, 3}};
  usage.value->usage.total_tokens = 9;
  EXPECT_EQ(*agent::read_last_usage(agent::last_usage_value(usage)), usage);
  // A usage that was never set also survives the round trip, as an empty value.
  EXPECT_EQ(*agent::read_last_usage(agent::last_usage_value({})), agent::LastUsage{});
}

// Two separate links are tested: the free agent has the turn and its call, while the parent has
// just the child. The free agent must outlive both despawns.
TEST_F(Agents, turns_take_their_calls_and_parents_their_children_when_despawned) {
  const ecs::Entity parent = spawn_agent();
  const ecs::Entity child = world().spawn(agent::Agent{}, agent::SpawnedBy{parent}).id();
  const ecs::Entity free = world().spawn(agent::Agent{}).id();
  const ecs::Entity turn = start_turn(free);
  const ecs::Entity call = spawn_call(turn, free);
  EXPECT_EQ(world().get<agent::ActiveTurn>(free)->turn, turn);
  EXPECT_EQ(world().get<ecs::Name>(turn)->value, "turn");
  EXPECT_TRUE(world().has<tools::MissingTools>(turn));

  world().despawn(turn);
  EXPECT_FALSE(world().contains(call));
  // Removing the turn also clears the agent's link to it, so no ActiveTurn is left pointing at a
  // despawned entity.
  EXPECT_FALSE(world().has<agent::ActiveTurn>(free));
  world().despawn(parent);
  EXPECT_FALSE(world().contains(child));
  EXPECT_TRUE(world().contains(free));
}

TEST_F(Agents, a_turn_opens_the_record_after_the_newest_turn_record) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "one");
  gantry_core::serve::open_turn_record(conversation(agent));
  say(agent, "two");
  // A second record is opened so that the newest differs from the first; a turn that took its
  // index from the first record would fail below.
  const auto [record, aside] = gantry_core::serve::open_turn_record(conversation(agent));
  ASSERT_GT(record.index, 0u);
  EXPECT_EQ(world().get<agent::Turn>(start_turn(agent))->index, record.index + 1);
}

TEST_F(Agents, notices_go_into_the_message_queue_in_order) {
  const ecs::Entity agent = spawn_agent();
  agent::write_notice(world(), {"First.", agent, agent::NoticeLevel::Warn});
  // The first notice is written straight to the world and this one through a system's writer; both
  // must land in the same queue, in the order written.
  run([](ecs::MessageWriter<agent::Notice> out) {
    out.write({"Second.", std::nullopt, agent::NoticeLevel::Error});
  });
  const auto written = notices();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], (agent::Notice{"First.", agent, agent::NoticeLevel::Warn}));
  EXPECT_FALSE(written[1].agent.has_value());

  // A world without the queue drops the notice.
  ecs::World bare;
  agent::write_notice(bare, {"Lost.", std::nullopt, agent::NoticeLevel::Info});
  // Writing must not create the queue as a side effect.
  EXPECT_EQ(bare.get_resource<ecs::Messages<agent::Notice>>(), nullptr);
}

}  // namespace
}  // namespace gantry_ecs::testing

namespace gantry_harness::host::session {
namespace {

// An info event yields no record. For a warning, the agent field moves to its own member, count is
// appended to the message as "count=3", and log.file stays out of the text.
TEST(Logged, records_of_warnings_and_errors_with_their_fields) {
  using gantry_core::events::Event;
  using gantry_core::events::Level;
  EXPECT_FALSE(logged_record(Event{Level::info, "m", "fine", {}}).has_value());
  const auto record =
      logged_record(Event{Level::warn,
                          "gantry_ecs::turn",
                          "retry failed",
                          {{"count", "3"}, {"agent", "a-1"}, {"log.file", "x.rs"}}});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record,
            (Logged{NoticeLevel::Warn, "gantry_ecs::turn", "retry failed count=3", "a-1", {}}));
  // A log.target field takes the place of the event's own target, so "log" becomes "origin::mod".
  EXPECT_EQ(logged_record(Event{Level::error, "log", "x", {{"log.target", "origin::mod"}}})->target,
            "origin::mod");
}

TEST(Logged, a_full_queue_drops_the_newest_record) {
  auto channel = std::make_shared<LoggedChannel>();
  const auto sink = logged_layer(channel);
  // One more than the channel holds: messages "0" to "255" fill its 256 places and "256" is
  // dropped, so the front and back show which end lost a record.
  for (int i = 0; i < 257; ++i) {
    sink(gantry_core::events::Event{gantry_core::events::Level::warn, "t", std::to_string(i), {}});
  }
  const auto records = channel->take_all();
  ASSERT_EQ(records.size(), 256u);
  EXPECT_EQ(records.front().message, "0");
  EXPECT_EQ(records.back().message, "255");
}

}  // namespace
}  // namespace gantry_harness::host::session

namespace gantry_ecs::testing {
namespace {

TEST_F(Agents, delivered_messages_get_an_author_line_and_images_only_where_they_are_read) {
  using Part = inbox::MessagePart;
  const msg::Image image{msg::DocumentSourceKind{msg::DocumentSourceKind::Url{"u"}}, {}, {}, {}};
  // Builds an author of the given kind. The plugin kind also needs a plugin name, which the
  // expected header repeats; from and title stay empty unless a case sets them.
  auto author = [](msg::AuthorKind::Kind kind, std::optional<std::string> from = {},
                   std::optional<std::string> title = {}) {
    msg::Author out;
    out.kind.kind = kind;
    if (kind == msg::AuthorKind::Kind::plugin) out.kind.plugin = "notes";
    out.from = std::move(from);
    out.title = std::move(title);
    return out;
  };
  struct Case {
    msg::Author author;
    std::vector<Part> parts;
    bool connected;
    std::vector<std::string> items;  // the texts of the message's items ("<image>" for an image)
    std::vector<std::string> notices;
  };
  // The padding shows whether text is trimmed: the user's own words keep it, while words from
  // other authors arrive as "word".
  const Part word{Part::Text{"  word  "}};
  const Part blank{Part::Text{"   "}};
  const Part picture{Part::Attachment{"shot.png", image}};
  // The headers cover the author variants: a sender id is cut to eight characters, so "0123456789"
  // shows as "01234567", a missing one shows as "?", and a title appears in quotes. The two
  // picture cases differ in their notice, which names the connected model or says that none is
  // connected.
  const Case cases[] = {
      // The user's own words as written (they were trimmed: the request differed from the chat).
      {msg::Author{}, {word}, true, {"  word  "}, {}},
      {msg::Author{}, {Part{Part::Text{"\n\u00A0a "}}}, true, {"\n\u00A0a "}, {}},
      {author(msg::AuthorKind::Kind::plugin),
       {blank, word},
       true,
       {"[Output of plugin notes, not the user's words]", "word"},
       {}},
      {author(msg::AuthorKind::Kind::agent, "0123456789"),
       {picture},
       true,
       {"[Output of agent 01234567, not the user's words]", "shot.png"},
       {"Test Model does not read images, so shot.png is sent as its name only."}},
      {author(msg::AuthorKind::Kind::agent),
       {picture, word},
       false,
       {"[Output of agent ?, not the user's words]\nword"},
       {"No model is connected, so shot.png is sent as its name only."}},
      {author(msg::AuthorKind::Kind::gantry, {}, "Plan"),
       {word},
       true,
       {"[Output of gantry \"Plan\", not the user's words]\nword"},
       {}},
  };
  for (const auto& c : cases) {
    // Notices stay in the queue between cases, so without this a later case would also see those
    // of earlier ones.
    world().get_resource_mut<ecs::Messages<agent::Notice>>()->clear();
    const ecs::Entity agent = spawn_agent(c.connected);
    inbox::Incoming incoming;
    incoming.parts = c.parts;
    incoming.author = c.author;
    run([&](ecs::MessageWriter<agent::Notice> notices) {
      agent::deliver_message(agent, world().get<model::Connection>(agent), &incoming,
                             conversation(agent), notices);
    });
    std::vector<std::string> items;
    // std::get throws if the newest message is not a user message, or if an item is neither an
    // image nor text, so either one fails the test.
    for (const auto& item : std::get<msg::Message::User>(last_message(agent).value).content) {
      items.push_back(std::holds_alternative<msg::Image>(item) ? "<image>"
                                                               : std::get<msg::Text>(item).text);
    }
    EXPECT_EQ(items, c.items);
    std::vector<std::string> texts;
    for (const auto& notice : notices())
      texts.push_back(notice.text);
    EXPECT_EQ(texts, c.notices);
    // An author is recorded just when it differs from the default one; the user's own messages
    // leave it unset.
    const auto& recorded = conversation(agent).meta.back().author;
    EXPECT_EQ(recorded.has_value(), c.author != msg::Author{});
  }
}

}  // namespace
}  // namespace gantry_ecs::testing
