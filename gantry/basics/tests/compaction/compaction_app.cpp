#include "compaction_app.h"

#include <chrono>

#include "gantry/basics/compaction/plugin.h"
#include "gantry/harness/settings/settings.h"

namespace gantry_basics::compaction::testing {

namespace agent = gantry_ecs::agent;
namespace serve = gantry_core::serve;
using gantry_ecs::testing::connection_to;
using gantry_ecs::testing::Scripted;

CompactionApp::CompactionApp(const std::string& settings,
                             const std::function<void(ecs::App&)>& before) {
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(gantry_ecs::tasks::Wake([wakes = wakes] { ++*wakes; }));
  app.insert_resource(gantry_harness::settings::settings_from_text("settings.toml", settings));
  app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
  if (before) before(app);
  app.add_plugins(CompactionPlugin{});
  app.add_systems(ecs::Last{}, ecs::system(
                                   [seen = notices](ecs::MessageReader<agent::Notice> reader) {
                                     for (const agent::Notice& notice : reader.read())
                                       seen->push_back(notice);
                                   },
                                   "test::collect_notices"));
  app.finish();
  app.cleanup();
}

bool CompactionApp::frames_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
  return gantry_ecs::testing::frames_until_woken(app, *wakes, done, limit,
                                                 std::chrono::milliseconds(50));
}

ecs::Entity CompactionApp::agent_with(std::shared_ptr<Scripted> model, std::uint32_t context,
                                      std::uint32_t output,
                                      std::vector<std::shared_ptr<const msg::Message>> messages) {
  auto spec = gantry_ecs::testing::test_model_spec();
  // 0: not known.
  if (context) spec->context_window = context;
  if (output) spec->max_output_tokens = output;
  const ecs::Entity id = world().spawn(agent::Agent{}).id();
  world().entity(id).insert(connection_to(model, spec));
  auto& conversation = *world().get_mut<agent::Conversation>(id);
  std::vector<gantry_core::conversation::Entry> entries;
  for (auto& message : messages)
    entries.push_back({{}, {}, {}, std::move(message)});
  gantry_core::conversation::add_stop_note(conversation, std::move(entries));
  return id;
}

std::pair<ecs::Entity, ecs::Entity> CompactionApp::start_turn(ecs::Entity agent) {
  const ecs::Entity turn =
      world().spawn(agent::TurnOf{agent}, gantry_ecs::stage::ForAgent{agent}).id();
  const ecs::Entity call = world()
                               .spawn(gantry_ecs::turn::TurnCall{}, agent::CallOf{turn},
                                      gantry_ecs::stage::ForAgent{agent})
                               .id();
  return {turn, call};
}

std::shared_ptr<const msg::Message> user_text(std::string text) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
}

std::shared_ptr<const msg::Message> read_call(std::string id, std::string path) {
  return std::make_shared<const msg::Message>(msg::Message::assistant(msg::AssistantMessage{
      {gantry_ecs::testing::call_part(std::move(id), "read", {{"path", std::move(path)}})},
      {},
      {}}));
}

std::shared_ptr<const msg::Message> read_result(std::string id, std::size_t bytes) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::ToolResult{msg::CallId::provider(std::move(id)),
                                          "read",
                                          {msg::Text{std::string(bytes, 'x'), {}, {}}},
                                          false}}));
}

std::string last_user_text(const serve::ServedRequest& request) {
  const auto& completion = std::get<serve::ServedRequest::Completion>(request.value);
  for (auto it = completion.request->messages.rbegin(); it != completion.request->messages.rend();
       ++it) {
    const auto* user = std::get_if<msg::Message::User>(&(*it)->value);
    if (!user || user->content.empty()) continue;
    // Adjacent user messages may reach the wire as one: its last text part is the newest.
    for (auto part = user->content.rbegin(); part != user->content.rend(); ++part) {
      if (const auto* text = std::get_if<msg::Text>(&*part)) return text->text;
    }
  }
  return {};
}

}  // namespace gantry_basics::compaction::testing
