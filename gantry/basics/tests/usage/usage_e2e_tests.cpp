// The usage plugin in the assembled agent world with a scripted model: a message starts a turn,
// its model call's usage is recorded, the "spent" label follows and a typed `/usage` answers
// with the report.
#include <gtest/gtest.h>

#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/inbox/inbox.h"
#include "plugin_test_support.h"

namespace gantry_basics::telemetry::usage {
namespace {

using namespace gantry_ecs::testing;
namespace agent = gantry_ecs::agent;

TEST(UsageEndToEnd, ATurnIsRecordedAndReported) {
  ecs::App app;
  auto wakes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto seen = std::make_shared<std::vector<agent::Notice>>();
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(gantry_ecs::tasks::Wake([wakes] { ++*wakes; }));
  app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{}, UsagePlugin{});
  app.add_systems(ecs::Last{}, ecs::system(
                                   [seen](ecs::MessageReader<agent::Notice> notices) {
                                     for (const auto& notice : notices.read())
                                       seen->push_back(notice);
                                   },
                                   "test::collect_notices"));
  app.finish();
  app.cleanup();
  ecs::World& world = app.world();

  // The model answers on a pool thread, which a loaded machine can keep off for seconds while
  // each frame waits out its 20 ms: the frames go on for a time, not a count.
  auto frames_until = [&](const std::function<bool()>& done) {
    return gantry_ecs::testing::frames_until_woken(app, *wakes, done, std::chrono::seconds(20),
                                                   std::chrono::milliseconds(20));
  };

  auto answer = std::const_pointer_cast<completion::CompletionReply>(reply_of({text_part("Hi.")}));
  answer->usage.input_tokens = 1'200;
  answer->usage.output_tokens = 80;
  answer->usage.total_tokens = 1'280;
  answer->usage.cost = completion::CallCost{};
  answer->usage.cost->total = 0.003;
  auto model = scripted_model({answer});
  auto spec = test_model_spec();
  spec->context_window = 10'000;
  const ecs::Entity a = world.spawn(agent::Agent{}, connection_to(model, spec)).id();
  auto send = [&](std::string text) {
    world.trigger(gantry_ecs::inbox::Deliver{
        a, gantry_ecs::inbox::Incoming::of_text(std::move(text),
                                                gantry_ecs::inbox::DeliveryMode::Steer)});
  };

  send("Hello");
  ASSERT_TRUE(frames_until(
      [&] { return model->requests().size() == 1 && !world.has<agent::ActiveTurn>(a); }));
  EXPECT_EQ(world.get<AgentUsage>(a)->total.calls, 1u);
  EXPECT_EQ(world.resource<SessionUsage>().usage.purposes.count("turn"), 1u);
  ASSERT_TRUE(world.get<InputLimit>(a));
  EXPECT_EQ(world.get<InputLimit>(a)->tokens, std::optional<std::uint32_t>(10'000));

  ecs::QueryState<const sessions::ResumeLabel&, ecs::With<resume::Spent>> spent(world);
  EXPECT_EQ((*spent.query(world).single()).text, "$0.003 spent");

  send("/usage");
  const std::string expected =
      "This agent: 1 model call: 1.2k in, 80 out; $0.003.\n"
      "Context: 1.3k/10k (12%) tokens.\n"
      "Costs use provider-reported amounts when available, otherwise API list-price estimates, "
      "not subscription charges or verified invoices.";
  ASSERT_TRUE(frames_until([&] {
    return std::any_of(seen->begin(), seen->end(),
                       [&](const agent::Notice& notice) { return notice.text == expected; });
  })) << (seen->empty() ? std::string("no notice") : seen->back().text);
  EXPECT_EQ(model->requests().size(), 1u);  // the command never reached the model
}

}  // namespace
}  // namespace gantry_basics::telemetry::usage
