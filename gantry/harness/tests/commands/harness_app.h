// A small agent world with the command, question and picker plugins, on a virtual clock, and
// recorders for what the tests look at: the outcome each effect settled with, the commands run,
// the `Recalled` messages, the notices shown and the `Picked` events.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../ecs/tests/plugin_test_support.h"
#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/main_agent/shown_agent.h"
#include "gantry/harness/pick/pick.h"

namespace gantry_harness::testing {

namespace stage = gantry_ecs::stage;
namespace inbox = gantry_ecs::inbox;
namespace msg = gantry_core::completion::message;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;
using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;

// How an effect ended: its value as JSON text (a plain text without quotes) or "failed: <text>",
// and who decided it ("person" for the user, "" when nobody decided it).
struct Ended {
  std::string outcome;
  // A plugin's own name stands here when a plugin made the decision.
  std::string decided_by;
  bool operator==(const Ended&) const = default;
};

// One run of a command the tests register.
struct Ran {
  ecs::Entity agent;
  std::string name;
  std::string args;
  DeliveryMode mode;
  bool operator==(const Ran&) const = default;
};

// The recorders hold this through a shared pointer and append to it while the app runs. It is
// never cleared, so a test sees everything since its start.
struct Recorded {
  // Keyed by the effect's entity and kept after that entity is despawned. A second outcome for the
  // same entity replaces the first.
  std::map<ecs::Entity, Ended> ended;
  std::vector<Ran> ran;
  std::vector<pick::Picked> picked;
  std::vector<inbox::Recalled> recalled;
  std::vector<Notice> notices;
};

// Turns an outcome into one comparable string: a failure becomes "failed: " plus its message, a
// JSON string loses its quotes, and an object such as {"text":"Ada"} is dumped as it is. An
// outcome with neither failure nor data gives "?".
inline std::string summary(const stage::Outcome& outcome) {
  if (const auto* failure = outcome.as_failure()) return "failed: " + failure->message;
  const json::Value* value = outcome.data();
  if (!value) return "?";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

inline msg::Author author_of(msg::AuthorKind::Kind kind) {
  msg::Author author;
  author.kind.kind = kind;
  // Only the plugin kind carries a name with it, so the other kinds leave that field alone.
  if (kind == msg::AuthorKind::Kind::plugin) author.kind.plugin = "notes";
  return author;
}

inline MessagePart text(std::string words) {
  return MessagePart{MessagePart::Text{std::move(words)}};
}
inline MessagePart attachment() {
  return MessagePart{inbox::Attachment{"a.txt", msg::Text{"content", {}, {}}}};
}

// The test framework builds a new fixture for each test, so neither the app nor the records carry
// over. The constructor leaves the plugins unfinished, which lets a test register its commands
// before start().
struct HarnessApp : ::testing::Test {
  ecs::App app;
  // The closures below capture copies of this pointer rather than the fixture, so each of them
  // keeps the records alive by itself.
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();

  HarnessApp() {
    // Each update advances time by a fixed 16 ms, so three frames are 48 ms however long they
    // really take.
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    // Waking does nothing here, because the tests drive the updates themselves through frames().
    app.insert_resource(gantry_ecs::tasks::Wake([] {}));
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{}, commands::CommandPlugin{},
                    ask::AskPlugin{}, pick::PickPlugin{});
    // A command that records its runs.
    commands::add_slash_command(
        app, "probe", "records its runs",
        [recorded = recorded](ecs::In<commands::CommandArgs> args) {
          recorded->ran.push_back(Ran{args->agent, "probe", args->args, args->mode});
        });
    // Outcomes are copied at the moment of insertion because a settled effect may be despawned
    // before the test looks at it. An outcome on an entity without Effect is skipped.
    app.add_observer(ecs::observer(
        [recorded = recorded](ecs::On<ecs::Insert, stage::Outcome> event,
                              ecs::Query<const stage::Effect&, const stage::Outcome&> effects) {
          auto row = effects.get(event.entity());
          if (!row) return;
          const auto& [effect, outcome] = *row;
          std::string by;
          // The optional is nested: with the outer one empty nobody decided and the name stays "",
          // with only the inner one empty it was the user, and otherwise the inner value names the
          // decider.
          if (effect.decided_by) by = effect.decided_by->value_or("person");
          recorded->ended.insert_or_assign(event.entity(), Ended{summary(outcome), by});
        },
        "test::record_outcomes"));
    app.add_observer(ecs::observer(
        [recorded = recorded](ecs::On<pick::Picked> event) {
          recorded->picked.push_back(event.event());
        },
        "test::record_picked"));
    // Messages are collected once per update in Last, so a test that triggers something must run a
    // frame before it reads notices or recalled.
    app.add_systems(ecs::Last{},
                    ecs::system(
                        [recorded = recorded](ecs::MessageReader<Notice> notices,
                                              ecs::MessageReader<inbox::Recalled> recalled) {
                          for (const Notice& one : notices.read())
                            recorded->notices.push_back(one);
                          for (const auto& one : recalled.read())
                            recorded->recalled.push_back(one);
                        },
                        "test::collect_messages"));
  }

  ecs::World& world() { return app.world(); }

  // Finishes the plugins once; every test adds its own commands before.
  void start() {
    // frames() calls start() every time, so this check makes repeated calls harmless: the plugins
    // are finished and cleaned up only while the app is still in its adding state.
    if (app.plugins_state() != ecs::PluginsState::Adding) return;
    app.finish();
    app.cleanup();
  }
  void frames(int count = 3) {
    // A test that skips start() still gets finished plugins before its first update.
    start();
    for (int i = 0; i < count; ++i)
      app.update();
  }

  // The agent's model is scripted with a single reply, "ok", so a message that reaches the agent
  // needs no real model.
  ecs::Entity spawn_agent() {
    auto agent = world().spawn(gantry_ecs::agent::Agent{});
    agent.insert(gantry_ecs::testing::connection_to(gantry_ecs::testing::scripted_model(
        {gantry_ecs::testing::reply_of({gantry_ecs::testing::text_part("ok")})})));
    return agent.id();
  }

  // Only spawns the message, so nothing is delivered until frames() runs. The returned entity is
  // the key to pass to ended() later.
  ecs::Entity send(ecs::Entity agent, std::vector<MessagePart> parts,
                   DeliveryMode mode = DeliveryMode::Queue, msg::Author author = {},
                   bool literal = false) {
    Incoming incoming;
    incoming.parts = std::move(parts);
    incoming.mode = mode;
    incoming.author = std::move(author);
    incoming.literal = literal;
    return world().spawn(std::move(incoming), stage::ForAgent{agent}).id();
  }

  // The user texts in the agent's conversation.
  std::vector<std::string> user_texts(ecs::Entity agent) {
    std::vector<std::string> out;
    const auto* conversation = world().get<gantry_ecs::agent::Conversation>(agent);
    // An agent without a conversation counts as one that has received no user text.
    if (!conversation) return out;
    for (const auto& message : conversation->messages) {
      const auto* user = std::get_if<msg::Message::User>(&message->value);
      if (!user) continue;
      for (const auto& part : user->content) {
        // Content other than text is passed over, and each text part becomes its own entry, so one
        // message can add several.
        if (const auto* words = std::get_if<msg::Text>(&part)) out.push_back(words->text);
      }
    }
    return out;
  }

  // Reads the recorded copy and not the world, so it works for despawned effects. No value means
  // that no outcome has been recorded yet.
  std::optional<Ended> ended(ecs::Entity effect) const {
    auto found = recorded->ended.find(effect);
    if (found == recorded->ended.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace gantry_harness::testing
