// Resuming a session of 10 agents and 2,000 messages: from opening the session's store to the end
// of the first frame after the restore (the agents back with their conversations and saved
// values), beside reading the same log files and parsing each of their lines with nlohmann::json,
// measured alternately in the same run. The `ratio` counter is the restore's time over the plain
// parse's (goal: under 100 ms and within 3x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/store.h"
#include "json/json.h"

namespace {

namespace fs = std::filesystem;
namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAgents = 10;
constexpr std::size_t kMessagesPerAgent = 200;

std::unique_ptr<ecs::App> session_app() {
  auto app = std::make_unique<ecs::App>();
  app->add_plugins(gantry_ecs::AgentPlugin{});
  app->add_plugins(gantry_ecs::session_log::SessionLogPlugin{});
  app->finish();
  app->cleanup();
  return app;
}

void push(gantry_ecs::agent::Conversation& conversation, msg::Message message) {
  auto shared = std::make_shared<const msg::Message>(std::move(message));
  conv::edit_conversation(
      conversation, conv::Edit{conv::Edit::Push{{conv::Entry{conversation.next_id, std::nullopt,
                                                             std::nullopt, std::move(shared)}}}});
}

// A session folder written by the agent world itself: ten agents with their saved values, each
// with 200 messages of exchanges between the user and the model, every fourth answer going
// through a tool call and its result.
const fs::path& session_folder() {
  static const fs::path folder = [] {
    fs::path dir =
        fs::temp_directory_path() / ("corvella-restore-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto app = session_app();
    ecs::World& world = app->world();
    auto store = std::make_shared<gantry_memory::LocalStore>(dir);
    if (!gantry_ecs::session_log::open_session_log(world, store)) std::abort();
    app->update();  // the restore finds nothing and switches saving on
    std::mt19937 random(11);
    std::string filler;
    for (int i = 0; i < 4096; ++i)
      filler += static_cast<char>('a' + random() % 26);
    auto text = [&](std::size_t length) {
      return filler.substr(random() % (filler.size() - length), length);
    };
    for (std::size_t a = 0; a < kAgents; ++a) {
      const ecs::Entity agent =
          world
              .spawn(gantry_ecs::agent::Agent{},
                     gantry_ecs::agent::AgentId{"agent-" + std::to_string(a)},
                     gantry_ecs::agent::SystemPrompt{"You work on slide decks."})
              .id();
      auto conversation = world.get_mut<gantry_ecs::agent::Conversation>(agent);
      for (int exchange = 0; conversation->messages.size() < kMessagesPerAgent; ++exchange) {
        push(*conversation, msg::Message::user({msg::Text{text(80 + random() % 400), {}, {}}}));
        if (exchange % 4 == 3 && conversation->messages.size() + 3 <= kMessagesPerAgent) {
          msg::ToolCall call{
              msg::CallId::provider("call_" + std::to_string(a) + "_" + std::to_string(exchange)),
              msg::ToolFunction{"read_slide", json::Value{{"slide", exchange}}, {}},
              {}};
          push(*conversation, msg::Message::assistant(msg::AssistantMessage{{call}, {}, {}}));
          push(*conversation,
               msg::Message::user({msg::ToolResult{call.id,
                                                   "read_slide",
                                                   {msg::Text{text(300 + random() % 1500), {}, {}}},
                                                   false}}));
        }
        push(*conversation, msg::Message::assistant(msg::AssistantMessage{
                                {msg::Text{text(200 + random() % 800), {}, {}}}, {}, {}}));
      }
      app->update();
    }
    app->update();
    return dir;
  }();
  return folder;
}

// The folder goes when the program ends.
struct RemoveFolder {
  ~RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(session_folder(), ignored);
  }
};

// The agents a world holds and the messages of their conversations.
std::pair<std::size_t, std::size_t> agents_and_messages(ecs::World& world) {
  std::pair<std::size_t, std::size_t> out;
  world.run_system_cached(
      [&out](ecs::Query<const gantry_ecs::agent::Conversation&, ecs::With<gantry_ecs::agent::Agent>>
                 agents) {
        for (const gantry_ecs::agent::Conversation& conversation : agents) {
          ++out.first;
          out.second += conversation.messages.size();
        }
      });
  return out;
}

// Opens the store and runs the first frame of a fresh app over it; the time that takes, and what
// the frame found.
Clock::duration resume_once(std::pair<std::size_t, std::size_t>& resumed) {
  auto app = session_app();
  const auto began = Clock::now();
  auto store = std::make_shared<gantry_memory::LocalStore>(session_folder());
  if (!gantry_ecs::session_log::open_session_log(app->world(), store)) std::abort();
  app->update();
  const auto took = Clock::now() - began;
  resumed = agents_and_messages(app->world());
  return took;
}

// Reads every log file of the session and parses each line; the time that takes.
Clock::duration parse_once(std::size_t& lines) {
  const auto began = Clock::now();
  lines = 0;
  for (const auto& entry : fs::recursive_directory_iterator(session_folder())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      auto value = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(value);
      ++lines;
    }
  }
  return Clock::now() - began;
}

void BM_ResumeSession(benchmark::State& state) {
  session_folder();
  static RemoveFolder remove_at_exit;
  double restore_seconds = 0;
  double parse_seconds = 0;
  std::size_t lines = 0;
  std::pair<std::size_t, std::size_t> resumed;
  for (auto _ : state) {
    const double restore = std::chrono::duration<double>(resume_once(resumed)).count();
    if (resumed != std::pair<std::size_t, std::size_t>{kAgents, kAgents * kMessagesPerAgent}) {
      state.SkipWithError("the session did not come back whole");
      break;
    }
    parse_seconds += std::chrono::duration<double>(parse_once(lines)).count();
    restore_seconds += restore;
    state.SetIterationTime(restore);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["restore_ms"] = restore_seconds / n * 1000;
  state.counters["parse_ms"] = parse_seconds / n * 1000;
  state.counters["ratio"] = parse_seconds > 0 ? restore_seconds / parse_seconds : 0;
  state.counters["log_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ResumeSession)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
