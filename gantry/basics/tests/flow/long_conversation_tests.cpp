// The everyday plugins together in the assembled agent world: a long, tool-heavy conversation on
// a model with a small window stays inside it by clearing old tool outputs and summarizing, and a
// typed `/usage` reports what the calls spent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "gantry/basics/compaction/plugin.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/memory/compaction.h"
#include "plugin_test_support.h"

namespace {

namespace cp = gantry_basics::compaction;
namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;
namespace agent = gantry_ecs::agent;
namespace completion = gantry_core::completion;
using namespace gantry_ecs::testing;

constexpr std::uint32_t window = 24'000;  // tokens
constexpr std::size_t output_chars = 9'000;
constexpr int calls_per_step = 3;
constexpr int steps = 10;
constexpr std::size_t step_chars = 12'000;

// Every character of text a request carries: what the window has to hold.
std::size_t request_chars(const completion::CompletionRequest& request) {
  std::size_t chars = 0;
  for (const auto& message : request.messages) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, msg::AssistantMessage>) {
            for (const auto& part : value.content) {
              if (const auto* text = std::get_if<msg::Text>(&part)) chars += text->text.size();
            }
          } else if constexpr (std::is_same_v<T, msg::Message::User>) {
            for (const auto& part : value.content) {
              if (const auto* text = std::get_if<msg::Text>(&part)) chars += text->text.size();
              if (const auto* result = std::get_if<msg::ToolResult>(&part)) {
                chars += msg::tool_result_text(result->content).size();
              }
            }
          }
        },
        message->value);
  }
  return chars;
}

// The newest plain user text of a request.
std::string newest_step(const completion::CompletionRequest& request) {
  for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it) {
    const auto* user = std::get_if<msg::Message::User>(&(*it)->value);
    if (!user) continue;
    for (auto part = user->content.rbegin(); part != user->content.rend(); ++part) {
      if (const auto* text = std::get_if<msg::Text>(&*part)) return text->text;
    }
  }
  return "";
}

std::shared_ptr<const completion::CompletionReply> with_usage(
    std::shared_ptr<completion::CompletionReply> reply, std::size_t chars_in) {
  reply->usage.input_tokens = chars_in / 4;
  reply->usage.output_tokens = 50;
  reply->usage.total_tokens = chars_in / 4 + 50;
  reply->usage.cost = completion::CallCost{};
  reply->usage.cost->total = 0.001;
  return reply;
}

TEST(LongConversation, StaysInsideASmallWindowAndUsageReportsIt) {
  ecs::App app;
  auto wakes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto notices = std::make_shared<std::vector<agent::Notice>>();
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(gantry_ecs::tasks::Wake([wakes] { ++*wakes; }));
  app.insert_resource(gantry_harness::settings::settings_from_text(
      "settings.toml",
      "[compaction.limits]\nreserve = 2000\n[compaction.clearing]\nkeep_tokens = 3000\n"));
  app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{}, cp::CompactionPlugin{},
                  gantry_basics::telemetry::usage::UsagePlugin{});
  app.add_systems(ecs::Last{}, ecs::system(
                                   [notices](ecs::MessageReader<agent::Notice> reader) {
                                     for (const auto& notice : reader.read())
                                       notices->push_back(notice);
                                   },
                                   "test::collect_notices"));
  app.finish();
  app.cleanup();
  ecs::World& world = app.world();

  // The model: in a turn it runs the tool a few times for the newest step, then answers; asked
  // anything else (a summary or notes), it gives a summary.
  std::mutex mutex;
  std::map<std::string, int> calls_of_step;
  std::size_t largest_turn_request = 0;
  int summaries = 0;
  int next_id = 0;
  auto model = std::make_shared<Scripted>(
      [&](const serve::ServedRequest& served) {
        const auto& request = *std::get<serve::ServedRequest::Completion>(served.value).request;
        const std::size_t chars = request_chars(request);
        std::lock_guard lock(mutex);
        const std::string step = newest_step(request);
        if (!step.starts_with("step ")) {
          // A summary or notes call: its question is the newest user text.
          ++summaries;
          return completion_answer(
              with_usage(std::const_pointer_cast<completion::CompletionReply>(
                             reply_of({text_part("## Goal\nRead the logs of every step.")})),
                         chars));
        }
        largest_turn_request = std::max(largest_turn_request, chars);
        const std::string key = step.substr(0, step.find(':'));
        if (calls_of_step[key] < calls_per_step) {
          ++calls_of_step[key];
          return completion_answer(with_usage(
              std::const_pointer_cast<completion::CompletionReply>(reply_of(
                  {call_part("c" + std::to_string(next_id++), "read", {{"path", "build.log"}})})),
              chars));
        }
        return completion_answer(with_usage(
            std::const_pointer_cast<completion::CompletionReply>(reply_of({text_part("Done.")})),
            chars));
      },
      "model");
  // The tool reads a file that stays in the agent's folder, so its outputs can be cleared.
  auto read = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) { return tool_answer(std::string(output_chars, 'o')); },
      "read");
  gantry_ecs::tools::register_tool(
      world,
      gantry_ecs::tools::ToolDefinition{
          "read",
          "Reads a file.",
          {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}},
          {}},
      gantry_ecs::tools::ToolHandler::of(read, "tool:read"), std::nullopt,
      gantry_ecs::tools::Touches::reads(gantry_ecs::tools::Reach::anything()));

  auto spec = test_model_spec();
  spec->context_window = window;
  spec->max_output_tokens = 2'000;
  const ecs::Entity a = world.spawn(agent::Agent{}, connection_to(model, spec)).id();
  const auto folder =
      std::filesystem::temp_directory_path() / ("long-conversation-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "build.log") << "log";
  world.entity(a).insert(gantry_harness::services::WorkDir{folder});

  // Each step's model and tool calls run on pool threads, which a loaded machine can keep off
  // for seconds while each frame waits out its 20 ms: the frames go on for a time, not a count.
  auto frames_until = [&](const std::function<bool()>& done) {
    return gantry_ecs::testing::frames_until_woken(app, *wakes, done, std::chrono::seconds(30),
                                                   std::chrono::milliseconds(20));
  };
  auto send = [&](std::string text) {
    world.trigger(gantry_ecs::inbox::Deliver{
        a, gantry_ecs::inbox::Incoming::of_text(std::move(text),
                                                gantry_ecs::inbox::DeliveryMode::Queue)});
  };

  for (int step = 1; step <= steps; ++step) {
    const std::size_t before = model->requests().size();
    send("step " + std::to_string(step) + ": " + std::string(step_chars, 's'));
    ASSERT_TRUE(frames_until([&] {
      return model->requests().size() > before && !world.has<agent::ActiveTurn>(a);
    })) << "step "
        << step;
  }

  // The tool produced far more than the window holds, and no turn call ever went out larger.
  const std::size_t produced = std::size_t{steps} * calls_per_step * output_chars;
  EXPECT_GT(produced / 4, std::size_t{window});
  std::lock_guard lock(mutex);
  EXPECT_LT(largest_turn_request / 4, std::size_t{window}) << largest_turn_request;
  EXPECT_GE(summaries, 1);
  const auto has_notice = [&](std::string_view start) {
    return std::any_of(notices->begin(), notices->end(),
                       [&](const agent::Notice& n) { return n.text.starts_with(start); });
  };
  EXPECT_TRUE(has_notice("The conversation nears the model's context window: cleared"));
  EXPECT_TRUE(has_notice("Compacted "));
  for (int step = 1; step <= steps; ++step)
    EXPECT_EQ(calls_of_step["step " + std::to_string(step)], calls_per_step) << step;

  // `/usage` answers with the report, split by purpose, without reaching the model.
  const std::size_t requests = model->requests().size();
  const std::size_t before = notices->size();
  send("/usage");
  ASSERT_TRUE(frames_until([&] {
    return std::any_of(notices->begin() + static_cast<std::ptrdiff_t>(before), notices->end(),
                       [](const agent::Notice& n) { return n.text.starts_with("This agent: "); });
  }));
  const auto report =
      std::find_if(notices->begin() + static_cast<std::ptrdiff_t>(before), notices->end(),
                   [](const agent::Notice& n) { return n.text.starts_with("This agent: "); });
  EXPECT_NE(report->text.find(std::to_string(requests) + " model calls"), std::string::npos)
      << report->text;
  EXPECT_NE(report->text.find("Context: "), std::string::npos) << report->text;
  EXPECT_EQ(model->requests().size(), requests);
  std::filesystem::remove_all(folder);
}

}  // namespace
