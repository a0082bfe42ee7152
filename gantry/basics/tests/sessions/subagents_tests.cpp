// The subagent records: their saved forms, the reading of open requests, the wait relationship
// and the reflected lifecycle.
#include <gtest/gtest.h>

#include <algorithm>

#include "gantry/basics/subagents/subagents.h"
#include "saving_fixture.h"

namespace gantry_basics::subagents {
namespace {

using gantry_ecs::testing::SavingWorld;
using gantry_ecs::testing::StateLine;

// Checks how the subagent records are saved, read and reflected, and how waiting calls are tied to
// the agent they await. The first test runs a world with a session log and compares the states
// written for each agent. The table of open requests feeds JSON to the reader and compares the
// value or the exact error text. The remaining tests use a plain app and change components through
// the world or through reflection by type path. `parse` takes its result without a check, so its
// texts have to be valid JSON.
json::Value parse(const char* text) {
  return *json::parse(text);
}

TEST(Subagents, SixRecordsAreSavedUnderTheirTypePathsAndLifecycleIsNot) {
  SavingWorld saving(SavingWorld::Store::on, [](ecs::App& app) { register_subagent_types(app); });
  const ecs::Entity agent = saving.spawn_agent("a");
  // Lifecycle goes in together with the records that are saved, so its absence from the lines of
  // `a` shows that it was left out and not merely missing.
  saving.world().entity(agent).insert(Subtask{}, Peers{}, OpenRequests{}, Environment{},
                                      Lifecycle::finished("done"));
  const ecs::Entity helper = saving.spawn_agent("h");
  saving.world().entity(helper).insert(
      Helper{}, spawn::Once{}, OpenRequests{{{RequestId{"r1"}, "a"}, {RequestId{"r2"}, "b"}}});
  saving.app.update();

  // Joins the states still pending with those already stored, so the result does not depend on how
  // far saving has got. Lines of other modules are removed, and the rest is sorted by key because
  // the order of writing is not under test.
  auto states = [&](std::string_view log) {
    auto lines = saving.pending_states(log);
    for (auto& line : saving.stored_states(log))
      lines.push_back(line);
    std::erase_if(lines, [](const StateLine& line) {
      return !line.key.starts_with("gantry_basics::subagents::");
    });
    std::ranges::sort(lines, {}, &StateLine::key);
    return lines;
  };
  // The empty forms differ: an empty Environment is saved as an empty string, OpenRequests as an
  // empty array, and Peers and Subtask as empty objects.
  EXPECT_EQ(states("a"), (std::vector<StateLine>{
                             {"gantry_basics::subagents::Environment", ""},
                             {"gantry_basics::subagents::OpenRequests", json::Value::array()},
                             {"gantry_basics::subagents::Peers", json::Value::object()},
                             {"gantry_basics::subagents::Subtask", json::Value::object()},
                         }));
  // The expected lines have to follow the sort order of the keys: `spawn::Once` comes last because
  // lower case sorts after upper case.
  EXPECT_EQ(states("h"), (std::vector<StateLine>{
                             {"gantry_basics::subagents::Helper", json::Value::object()},
                             {"gantry_basics::subagents::OpenRequests",
                              parse(R"([{"id":"r1","asker":"a"},{"id":"r2","asker":"b"}])")},
                             {"gantry_basics::subagents::spawn::Once", json::Value::object()},
                         }));
}

// A request is read from an object with its members in either order, or from a pair holding the id
// and then the asker. The unknown member `note` is skipped, whereas a pair must have exactly two
// elements. One bad request fails the whole list.
TEST(Subagents, OpenRequestsReadFromObjectsOrPairs) {
  const OpenRequests one{{{RequestId{"r1"}, "a"}}};
  struct Case {
    const char* text;
    std::optional<OpenRequests> read;
    // Compared only when `read` is empty; rows that succeed leave it blank.
    const char* error;
  };
  const Case cases[] = {
      {R"([{"id":"r1","asker":"a"}])", one, ""},
      {R"([{"asker":"a","id":"r1"}])", one, ""},
      {R"([["r1","a"]])", one, ""},
      {R"([{"asker":"a","note":[1],"id":"r1"}])", one, ""},
      {"[]", OpenRequests{}, ""},
      {R"([["r1"]])", std::nullopt, "invalid length 1, expected struct Request with 2 elements"},
      {R"([["r1","a","x"]])", std::nullopt,
       "invalid length 3, expected struct Request with 2 elements"},
      {R"([{"id":"r1"}])", std::nullopt, "missing field `asker`"},
      {R"([{"asker":"a"}])", std::nullopt, "missing field `id`"},
      {R"([{"id":1,"asker":"a"}])", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"id":"r1","asker":"a"})", std::nullopt, "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = read_open_requests(parse(c.text));
    if (c.read) {
      EXPECT_EQ(read, *c.read) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().text(), c.error) << c.text;
    }
  }
  // A member given twice, as a reader that keeps repeats hands it over.
  auto repeated = json::parse(R"([{"id":"r1","id":"r2","asker":"a"}])",
                              {.duplicates = json::Duplicates::keep_all});
  ASSERT_TRUE(repeated.has_value());
  auto read = read_open_requests(*repeated);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "duplicate field `id`");
}

// Registers the types twice, so the tests built on it also cover a repeated registration.
struct Registered : ::testing::Test {
  ecs::App app;
  Registered() {
    register_subagent_types(app);
    register_subagent_types(app);
  }
  ecs::World& world() { return app.world(); }
  const ecs::TypeRegistration& registration(std::string_view path) {
    auto registry = world().resource<ecs::AppTypeRegistry>().read();
    const auto* found = registry->get_by_path(path);
    EXPECT_NE(found, nullptr) << path;
    return *found;
  }
};

TEST_F(Registered, WaitCallsFollowTheAgentTheyAwait) {
  const ecs::Entity first = world().spawn().id();
  const ecs::Entity second = world().spawn().id();
  const ecs::Entity wait = world().spawn(Awaits{first}).id();
  const ecs::Entity other = world().spawn(Awaits{first}).id();
  world().flush();
  // Nobody inserts AwaitedBy by hand: it appears on the awaited agent because the calls carry
  // Awaits, and lists them in the order they were spawned.
  ASSERT_NE(world().get<AwaitedBy>(first), nullptr);
  EXPECT_EQ(world().get<AwaitedBy>(first)->calls, (std::vector<ecs::Entity>{wait, other}));

  // Inserting Awaits again moves the call. It leaves the list of `first` and joins that of
  // `second` without an explicit removal.
  world().entity(wait).insert(Awaits{second});
  world().flush();
  EXPECT_EQ(world().get<AwaitedBy>(first)->calls, (std::vector<ecs::Entity>{other}));
  EXPECT_EQ(world().get<AwaitedBy>(second)->calls, (std::vector<ecs::Entity>{wait}));

  // Despawning the awaited agent does not take the waiting call with it: the call stays and only
  // loses its Awaits. `other` waits on `first` and keeps its own.
  world().despawn(second);
  world().flush();
  EXPECT_TRUE(world().contains(wait));
  EXPECT_EQ(world().get<Awaits>(wait), nullptr);
  EXPECT_NE(world().get<Awaits>(other), nullptr);
}

TEST_F(Registered, LifecycleIsReflectedByVariantName) {
  const ecs::Entity agent = world().spawn().id();
  const ecs::Entity waited = world().spawn().id();
  const auto& lifecycle = registration("gantry_basics::subagents::Lifecycle");
  const auto* component = lifecycle.data<ecs::ReflectComponent>();
  ASSERT_NE(component, nullptr);
  // Without a default, reflection cannot make up a Lifecycle; a value has to be given.
  EXPECT_FALSE(lifecycle.has<ecs::ReflectDefault>());

  struct Case {
    json::Value value;
    std::optional<Lifecycle> inserted;
  };
  // Working is a bare name, while the other two are objects keyed by the variant name, with the
  // awaited entity given as its bits. A Finished that holds a number and an unknown name are both
  // refused.
  const Case cases[] = {
      {"Working", Lifecycle::working()},
      {json::Value{{"WaitingOn", waited.to_bits()}}, Lifecycle::waiting_on(waited)},
      {json::Value{{"Finished", "the answer"}}, Lifecycle::finished("the answer")},
      {json::Value{{"Finished", 3}}, std::nullopt},
      {"Sleeping", std::nullopt},
  };
  for (const auto& c : cases) {
    // Reset before each case, so a refused insert can be seen to leave the old value in place.
    world().entity(agent).insert(Lifecycle::finished("before"));
    const bool inserted = component->insert(world(), agent, c.value).has_value();
    EXPECT_EQ(inserted, c.inserted.has_value()) << c.value.dump();
    EXPECT_EQ(*world().get<Lifecycle>(agent), c.inserted.value_or(Lifecycle::finished("before")))
        << c.value.dump();
  }
  const ecs::Entity clone = world().spawn().id();
  ASSERT_TRUE(component->copy(world(), agent, clone));
  // The last case, `Sleeping`, was refused, so the agent still held `before` when it was copied.
  EXPECT_EQ(*world().get<Lifecycle>(clone), Lifecycle::finished("before"));

  // Saved types carry the session log's marker; the others do not.
  for (std::string_view path :
       {"gantry_basics::subagents::Helper", "gantry_basics::subagents::Subtask",
        "gantry_basics::subagents::spawn::Once", "gantry_basics::subagents::Peers",
        "gantry_basics::subagents::Environment", "gantry_basics::subagents::OpenRequests"})
    EXPECT_TRUE(registration(path).has<gantry_ecs::session_log::SavedComponent>()) << path;
  for (std::string_view path :
       {"gantry_basics::subagents::Lifecycle", "gantry_basics::subagents::Awaits",
        "gantry_basics::subagents::AwaitedBy"})
    EXPECT_FALSE(registration(path).has<gantry_ecs::session_log::SavedComponent>()) << path;
}

}  // namespace
}  // namespace gantry_basics::subagents
