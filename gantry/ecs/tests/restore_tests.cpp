// Child logs and retiring, opening the session log and the restore of a resumed session (the
// work a crash left open is in reconcile_tests.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/ecs/inbox/entry.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"
#include "plugin_test_support.h"
#include "resumed_fixture.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {
namespace {

using restore::RestoredAgents;
namespace msg_alias = gantry_core::completion::message;
using session_log::Retire;

// Reads the parent from a log's first line. The three kinds of result are kept apart: "(no log)"
// when nothing is stored, an empty string when the header names no parent, and otherwise the
// parent's id.
std::string header_parent(SavingWorld& saving, std::string_view log) {
  auto lines = saving.stored_lines(log);
  if (lines.empty()) return "(no log)";
  const json::Value& header = lines.front();
  // A missing parent and one stored as null both end up as the empty string.
  return header.contains("parent") && header["parent"].is_string()
             ? header["parent"].get<std::string>()
             : "";
}

// Checks that the link to the spawner reaches the log header as the spawner's AgentId, not as an
// entity.
TEST(AgentLogs, a_spawned_agents_log_names_its_spawner_and_a_plain_one_has_no_parent) {
  SavingWorld saving;
  const ecs::Entity parent = saving.spawn_agent("parent");
  saving.world().spawn(agent::Agent{}, agent::AgentId{"child"}, agent::SpawnedBy{parent});
  // Has an id and a spawner but no Agent component, so it must not get a log at all.
  saving.world().spawn(agent::AgentId{"not-an-agent"}, agent::SpawnedBy{ecs::Entity{}});
  const ecs::Entity plain = saving.spawn_agent("plain");
  saving.say(plain, "hello");
  // The logs are read only after this update, which gives the saving systems their chance to
  // write.
  saving.app.update();
  EXPECT_EQ(header_parent(saving, "child"), "parent");
  EXPECT_EQ(header_parent(saving, "plain"), "");
  EXPECT_EQ(header_parent(saving, "not-an-agent"), "(no log)");
}

// Retires an agent with changes that no update has saved yet, once with a store and once without,
// and checks that the changes are handled before the entity disappears.
TEST(AgentLogs, retire_saves_the_last_changes_then_retires_and_despawns) {
  struct Case {
    SavingWorld::Store store;
    std::size_t announced;
  };
  // With a store, both messages must be announced as changes by the time the trigger returns.
  // Without one nothing is announced, but the agent is despawned all the same.
  for (const Case c : {Case{SavingWorld::Store::on, 2}, Case{SavingWorld::Store::none, 0}}) {
    SavingWorld saving(c.store);
    const ecs::Entity agent = saving.spawn_agent("helper");
    saving.app.update();
    // Empties the messages left from spawning and the first update, so that the count below covers
    // the two new messages only.
    saving.take<session_log::ConversationChanged>();
    saving.say(agent, "one");
    saving.say(agent, "two");
    // No update runs between the messages and this trigger. The retiring itself has to pick up
    // both changes, since the conversation is gone with the entity afterwards.
    saving.world().trigger(Retire{agent});
    EXPECT_EQ(saving.take<session_log::ConversationChanged>().size(), c.announced);
    EXPECT_FALSE(saving.world().contains(agent));
    saving.app.update();
    if (c.store == SavingWorld::Store::none) continue;
    std::vector<std::string> types = saving.stored_types("helper");
    // Guards the end() - 3 below. Only the last three records are compared, as the header and
    // other records may come before them.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(types.end() - 3, types.end()),
              (std::vector<std::string>{"push", "push", "retired"}));
  }
  SavingWorld saving;
  // An entity that is not an agent must survive the trigger, so retiring cannot be used as a
  // general despawn.
  const ecs::Entity bystander = saving.world().spawn(ecs::Name("bystander")).id();
  saving.world().trigger(Retire{bystander});
  EXPECT_TRUE(saving.world().contains(bystander));
}

// ---- opening ----

std::string log_text(std::string log, std::optional<std::string> parent, bool retired,
                     std::uint64_t n) {
  // Makes the text of a log with a header line and, if asked, a retired line after it. The header
  // is numbered n and the retired record n + 1, so a caller has to keep two numbers free per log.
  std::string out;
  gantry_memory::Header header = gantry_memory::new_header(std::move(log), std::move(parent));
  EXPECT_TRUE(gantry_memory::serialize_log_record(out, {0, n, 1}, std::nullopt,
                                                  gantry_memory::MetaRecord{header}));
  if (retired) {
    EXPECT_TRUE(gantry_memory::serialize_log_record(
        out, {1, n + 1, 1}, std::nullopt, gantry_memory::MetaRecord{gantry_memory::Retired{}}));
  }
  return out;
}

// Fills a store with logs in several parent relations, opens it, and checks which of them are
// replayed and where the line counter continues.
TEST(OpenSessionLog, leaves_out_retired_logs_and_their_subtrees_only) {
  auto store = std::make_shared<gantry_memory::InMemoryStore>();
  struct Log {
    std::string name;
    std::optional<std::string> parent;
    bool retired;
  };
  // "gone" is retired, which also removes "below-gone" and, through it, "deeper". A parent that
  // does not exist removes nothing, so "orphan" stays. The two loop logs name each other as
  // parent: following parents must end there, and neither is dropped as no retired log is on the
  // way.
  const Log logs[] = {
      {"root", std::nullopt, false},   {"gone", "root", true},      {"below-gone", "gone", false},
      {"deeper", "below-gone", false}, {"kept", "root", false},     {"orphan", "missing", false},
      {"loop-a", "loop-b", false},     {"loop-b", "loop-a", false},
  };
  std::uint64_t n = 0;
  for (const Log& log : logs) {
    (void)store->append_log(log.name, 0, log_text(log.name, log.parent, log.retired, n));
    // Moves on by two whether or not a retired line was written. After eight logs n is 16, while
    // the last header used 14, so the counter expected below is n - 1 = 15, one past the largest
    // number in the store.
    n += 2;
  }
  ecs::World world;
  ASSERT_TRUE(session_log::open_session_log(world, store).has_value());
  std::vector<std::string> kept;
  for (const auto& [name, replayed] : world.resource<session_log::Opened>().replayed) {
    kept.push_back(name);
  }
  // In name order, not in the order in which the logs were appended.
  EXPECT_EQ(kept, (std::vector<std::string>{"kept", "loop-a", "loop-b", "orphan", "root"}));
  const auto& writer = world.resource<session_log::SessionLog>().writer();
  EXPECT_FALSE(writer->state.logs.contains("below-gone"));
  // The counter goes on after the largest `n` of any log, left out ones included.
  EXPECT_EQ(writer->state.line_counter, n - 1);
  EXPECT_TRUE(world.contains_resource<session_log::SessionStore>());
}

// ---- the restore ----

std::vector<std::string> texts(const std::vector<agent::Notice>& notices) {
  std::vector<std::string> out;
  for (const auto& notice : notices)
    out.push_back(notice.text);
  return out;
}

// Saves a small tree of agents in a first run, restores it in a second app on the same store, and
// then changes a conversation to see that its log is continued.
TEST(RestoreSession, brings_back_agents_values_and_links_parents_before_children) {
  SavingWorld first;
  // Listed by name: the child's child first, the root last.
  const ecs::Entity root = first.spawn_agent("c-root");
  const ecs::Entity middle =
      first.world().spawn(agent::Agent{}, agent::AgentId{"b-middle"}, agent::SpawnedBy{root}).id();
  first.world().spawn(agent::Agent{}, agent::AgentId{"a-leaf"}, agent::SpawnedBy{middle});
  const ecs::Entity retired = first.spawn_agent("e-retired");
  // Never retired itself, but its parent is, so it must stay out of the restored session too.
  first.world().spawn(agent::Agent{}, agent::AgentId{"d-lost"}, agent::SpawnedBy{retired});
  first.say(root, "remember this");
  first.world().entity(root).insert(model::ModelChoice{"openai/gpt-5"});
  first.app.update();
  // Stores values under type names that no plugin has registered. The last argument tells a
  // component (true) from a resource (false), as the two notices checked below show.
  first.log().save_state("c-root", "gone::Thing", json::Value(1), true);
  first.log().save_state("session", "gone::Setting", json::Value(2), false);
  // Comes after the first update, so the logs of the retired agent and its child have been written
  // by then and the restore must actively leave them out.
  first.world().trigger(Retire{retired});
  first.app.update();

  Resumed second(first.store);
  second.restore();
  ecs::World& world = second.world();
  // The replayed logs are needed only while restoring; the resource is removed once they have been
  // turned into entities.
  EXPECT_FALSE(world.contains_resource<session_log::Opened>());
  ASSERT_TRUE(world.contains_resource<session_log::SessionRestored>());
  EXPECT_TRUE(world.resource<session_log::SessionLog>().accepts_writes());

  const ecs::Entity leaf = second.agent("a-leaf");
  const ecs::Entity back_middle = second.agent("b-middle");
  const ecs::Entity back_root = second.agent("c-root");
  // Depth first, then entity: the leaf is two links below the root. The list is in name order, so
  // children stand before their parents here, and the parent links must not depend on the order of
  // creation.
  std::vector<std::pair<std::size_t, ecs::Entity>> expected{
      {2, leaf}, {1, back_middle}, {0, back_root}};
  std::vector<std::pair<std::size_t, ecs::Entity>> restored =
      world.resource<RestoredAgents>().agents;
  // The retired agent and the agent below it stay out.
  EXPECT_EQ(restored, expected);
  // The link must point to the entity of this world. Entities of the first run mean nothing here,
  // so links are made again from the ids in the logs.
  EXPECT_EQ(world.get<agent::SpawnedBy>(leaf)->parent, back_middle);
  EXPECT_EQ(world.get<agent::Spawned>(back_root)->entities, std::vector<ecs::Entity>{back_middle});
  EXPECT_EQ(world.get<ecs::Name>(back_root)->value, "agent");
  ASSERT_NE(world.get<model::ModelChoice>(back_root), nullptr);
  EXPECT_EQ(world.get<model::ModelChoice>(back_root)->reference, "openai/gpt-5");
  EXPECT_EQ(world.get<agent::Conversation>(back_root)->messages.size(), 1u);

  std::vector<std::string> skips = texts(second.notices());
  // Keeps only the notices about skipped values, so any other notice does not disturb the
  // comparison of texts and order.
  std::erase_if(skips, [](const std::string& text) { return !text.starts_with("Skipped"); });
  EXPECT_EQ(skips,
            (std::vector<std::string>{
                "Skipped saved resource `gone::Setting`: no plugin saves it in this build; its "
                "next save replaces it.",
                "Skipped saved component `gone::Thing`: no plugin saves it in this build; its "
                "next save replaces it."}));

  // The resumed conversation goes on in its log: the next change is one push, no reset.
  const std::size_t lines_before = first.stored_lines("c-root").size();
  {
    // The handle is confined to this block and released before the update that saves the change.
    auto conversation = world.get_mut<agent::Conversation>(back_root);
    auto content = std::make_shared<const message::Message>(
        message::Message::user({message::Text{"and this", {}, {}}}));
    conversation::edit_conversation(
        *conversation, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                           conversation->next_id, std::nullopt, std::nullopt, content}}}});
  }
  second.app.update();
  std::vector<std::string> types;
  auto text = first.store->read_log("c-root");
  ASSERT_TRUE(text.has_value());
  // Splits the raw log at each line feed and notes every record's type. Text after the last line
  // feed would be left out, so only complete lines count.
  for (std::size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos;
       start = end + 1) {
    types.push_back(json::Value::parse(text->substr(start, end - start)).value("type", ""));
  }
  // Ensures that index lines_before exists. Being zero-based, it is the first line the second run
  // added: with 5 lines before, types[5] is the sixth.
  ASSERT_GT(types.size(), lines_before);
  EXPECT_EQ(types[lines_before], "push");
}

// Uses SystemPrompt as a resource, which makes it a value of the session instead of one agent's.
TEST(RestoreSession, a_saved_session_value_replaces_the_resource_a_plugin_put_in_first) {
  SavingWorld first;
  const ecs::Entity agent = first.spawn_agent("agent");
  first.world().insert_resource(agent::SystemPrompt{"for everyone"});
  first.say(agent, "the session log is written with the agent's");
  first.app.update();

  Resumed second(first.store);
  // Put in before the restore runs, so the saved value has something to overwrite.
  second.world().insert_resource(agent::SystemPrompt{"the plugin's default"});
  second.restore();
  EXPECT_EQ(second.world().resource<agent::SystemPrompt>(), agent::SystemPrompt{"for everyone"});
}

// An empty store is a valid session: the restore still leaves its resources behind, with empty
// lists, and saving is switched on without a notice.
TEST(RestoreSession, a_new_session_restores_nothing_and_switches_saving_on) {
  Resumed second(std::make_shared<gantry_memory::InMemoryStore>());
  second.restore();
  EXPECT_TRUE(second.world().resource<RestoredAgents>().agents.empty());
  EXPECT_TRUE(second.world().resource<session_log::SessionRestored>().problems.empty());
  EXPECT_TRUE(second.world().resource<session_log::SessionLog>().accepts_writes());
  EXPECT_TRUE(second.notices().empty());
}

// Points the store at a regular file where it needs a folder, so reading the session fails. The
// process id in the name keeps test processes running at the same time from sharing the file.
TEST(RestoreSession, a_store_that_cannot_be_read_is_told_once_and_nothing_is_saved) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("corvella-restore-not-a-folder-" + std::to_string(::getpid()));
  { std::ofstream(file) << "x"; }
  Resumed second(std::make_shared<gantry_memory::LocalStore>(file));
  second.restore();
  // Removed before any assertion, as a failing ASSERT would return early and leave the file
  // behind.
  std::filesystem::remove(file);
  const std::vector<agent::Notice> notices = second.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].level, agent::NoticeLevel::Error);
  EXPECT_TRUE(notices[0].text.starts_with(
      "The session cannot be resumed, so nothing of it is changed and this run is not saved: "));
  EXPECT_TRUE(notices[0].text.ends_with("."));
  EXPECT_FALSE(second.world().contains_resource<session_log::SessionStore>());
  // The absence of this resource distinguishes a failed restore from that of a new session, which
  // has it with no problems listed.
  EXPECT_FALSE(second.world().contains_resource<session_log::SessionRestored>());
}

}  // namespace
}  // namespace gantry_ecs::testing
