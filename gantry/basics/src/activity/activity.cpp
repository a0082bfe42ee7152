// Deriving what each agent is doing, once a frame, and the activity plugin.
#include "gantry/basics/activity/activity.h"

#include <algorithm>

#include "gantry/basics/activity/feed.h"

namespace gantry_basics::activity {

namespace {

namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;

// True when `text` holds a character other than Unicode white space.
bool has_visible_text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // The cast matters where plain char is signed: a byte such as 0xe3 would be negative there,
    // and the range tests below would take it for ASCII.
    const auto byte = static_cast<unsigned char>(text[at]);
    // ASCII white space: tab, line feed, vertical tab, form feed, carriage return, space.
    if (byte < 0x80) {
      if (!(byte == ' ' || (byte >= 0x09 && byte <= 0x0d))) return true;
      ++at;
      continue;
    }
    // Decode one multi-byte character; anything malformed counts as visible.
    std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 0;
    // Length is 0 for a lone continuation byte (0x80 to 0xbf). A sequence cut off by the end of
    // the text stops here too, which keeps the reads below inside `text`.
    if (length == 0 || at + length > text.size()) return true;
    // The mask strips the length marker from the lead byte: 0x1f for two bytes, 0x0f for three,
    // 0x07 for four. For e3 80 80 the lead leaves 3, and two shifts by six bits give 0x3000, the
    // ideographic space.
    char32_t code = byte & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xc0) != 0x80) return true;
      code = (code << 6) | (next & 0x3f);
    }
    // The white space beyond ASCII. Zero-width characters such as U+200B are not in the list, so
    // they count as visible.
    const bool space = code == 0x85 || code == 0xa0 || code == 0x1680 ||
                       (code >= 0x2000 && code <= 0x200a) || code == 0x2028 || code == 0x2029 ||
                       code == 0x202f || code == 0x205f || code == 0x3000;
    if (!space) return true;
    at += length;
  }
  return false;
}

}  // namespace

// Whole seconds until the deadline, rounded up, so a wait that still has any time left never shows
// 0. With 1.2 s left, 1'200'000'000 ns divides to 1 with a remainder, giving 2; exactly 1 s gives
// 1.
std::uint64_t seconds_left(std::chrono::steady_clock::time_point until,
                           std::chrono::steady_clock::time_point now) {
  // A deadline reached or passed ends here, so the difference below is positive and the cast to
  // unsigned cannot wrap.
  if (until <= now) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
  constexpr std::int64_t second = 1'000'000'000;
  return static_cast<std::uint64_t>(left / second + (left % second != 0 ? 1 : 0));
}

namespace {

using CallLists = ecs::Query<const agent::Calls&>;
using ToolCalls = ecs::Query<const gantry_ecs::tools::ToolRequest&, ecs::Has<stage::Waiting>,
                             ecs::Opt<const stage::Holds&>,
                             ecs::Opt<const gantry_harness::progress::ToolProgress&>,
                             ecs::Has<stage::Outcome>, ecs::Without<stage::Settled>>;
using HoldLists = ecs::Query<const stage::Holds&>;
using Names = ecs::Query<const ecs::Name&>;
using Backoffs = ecs::Query<const gantry_ecs::turn::Backoff&>;
using PluginEffects =
    ecs::Query<const ecs::Name&, ecs::With<stage::Effect>, ecs::Without<gantry_ecs::turn::TurnCall>,
               ecs::Without<gantry_ecs::tools::ToolRequest>,
               ecs::Without<gantry_ecs::inbox::Incoming>, ecs::Without<gantry_harness::ask::Ask>,
               ecs::Without<stage::Settled>>;
using Questions = ecs::Query<const gantry_harness::ask::Ask&, ecs::Without<stage::Outcome>,
                             ecs::Without<stage::Settled>>;
using Partials = ecs::Query<const agent::Partial&, ecs::Without<stage::Settled>,
                            ecs::Without<stage::SupersededBy>>;

// The first open question of the agent's work; inline ones wait for the running turn's end.
std::optional<ActivityStatus> asking(const stage::AgentWork* work, bool turn_runs,
                                     Questions& questions) {
  if (!work) return std::nullopt;
  for (const ecs::Entity entity : work->entities) {
    auto question = questions.get(entity);
    if (!question) continue;
    const gantry_harness::ask::Ask& ask = *question;
    // Skips rather than stops: a later question that is not inline can still be the one shown
    // while the turn runs.
    if (turn_runs && ask.inline_) continue;
    return status::Asking{ask.title};
  }
  return std::nullopt;
}

// Returns a copy of the turn's call list. A turn without one gives an empty vector, with which the
// callers find no retry, no effect and no tool, so the status ends as Thinking.
std::vector<ecs::Entity> calls_of_turn(ecs::Entity turn, CallLists& calls) {
  if (auto list = calls.get(turn)) {
    const agent::Calls& found = *list;
    return found.entities;
  }
  return {};
}

// The first back-off hold on the turn's calls, in call order, then hold order.
std::optional<ActivityStatus> retrying(const std::vector<ecs::Entity>& turn_calls, HoldLists& holds,
                                       Backoffs& backoffs,
                                       std::chrono::steady_clock::time_point now) {
  for (const ecs::Entity call : turn_calls) {
    auto held = holds.get(call);
    if (!held) continue;
    const stage::Holds& list = *held;
    for (const ecs::Entity hold : list.entities) {
      auto backoff = backoffs.get(hold);
      // A call can be held for other reasons; only holds that carry a `Backoff` count as a retry.
      if (!backoff) continue;
      const gantry_ecs::turn::Backoff& wait = *backoff;
      return status::Retrying{wait.attempt, seconds_left(wait.until, now)};
    }
  }
  return std::nullopt;
}

// The first named plugin effect among `entities`.
std::optional<ActivityStatus> busy(const std::vector<ecs::Entity>& entities,
                                   PluginEffects& plugin_effects) {
  for (const ecs::Entity entity : entities) {
    // The query does the choosing: an entity without a name does not match, nor do turn calls,
    // tool requests, incoming messages, questions and settled effects. They are passed over and
    // the search goes on.
    auto effect = plugin_effects.get(entity);
    if (!effect) continue;
    const ecs::Name& name = *effect;
    return status::Busy{name.value};
  }
  return std::nullopt;
}

// Where the turn's model and tools are: a tool call runs, else the answer's text streams, else
// the model is still thinking.
ActivityStatus turn_progress(const std::vector<ecs::Entity>& turn_calls, ToolCalls& tool_calls,
                             Partials& partials) {
  // The query only reports whether a call has an outcome and does not filter on it. A tool call
  // with an outcome that is not yet settled therefore still counts as running here, while
  // `live_tools` leaves it out; RunningTools can go with an empty tool list.
  const bool tools_run =
      std::ranges::any_of(turn_calls, [&](ecs::Entity call) { return tool_calls.contains(call); });
  // Text of white space alone does not count as writing. Settled and superseded calls are outside
  // the query, so the partial text of a replaced attempt has no effect.
  const bool writing = std::ranges::any_of(turn_calls, [&](ecs::Entity call) {
    auto partial = partials.get(call);
    if (!partial) return false;
    const agent::Partial& streamed = *partial;
    return streamed.text.any_part(has_visible_text);
  });
  if (tools_run) return status::RunningTools{};
  if (writing) return status::Writing{};
  return status::Thinking{};
}

// The turn's live tool calls without an outcome, in call order.
std::vector<ToolActivity> live_tools(const std::vector<ecs::Entity>& turn_calls,
                                     ToolCalls& tool_calls, Names& names) {
  std::vector<ToolActivity> tools;
  for (const ecs::Entity call : turn_calls) {
    auto row = tool_calls.get(call);
    if (!row) continue;
    auto& [request, waiting, call_holds, progress, has_outcome] = *row;
    if (has_outcome) continue;
    ToolActivity tool;
    tool.name = request.name();
    tool.waiting = waiting;
    if (call_holds) {
      for (const ecs::Entity hold : call_holds->entities) {
        // One entry per hold, named or not, so that `held_by` keeps the number and order of the
        // holds.
        auto name = names.get(hold);
        if (name) {
          const ecs::Name& found = *name;
          tool.held_by.push_back(found.value);
        } else {
          tool.held_by.emplace_back(UNNAMED_HOLD);
        }
      }
    }
    if (progress) tool.progress = progress->text;
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace

// Builds each agent's record afresh from the world, carrying nothing over from the previous frame.
// The first match decides the status: a question, then a back-off, then a plugin effect, then the
// turn's own progress. An inline question during a running tool call thus shows RunningTools, and
// Asking once the turn has ended.
void update_activity(ecs::Query<ecs::Mut<Activity>, ecs::Opt<const agent::ActiveTurn&>,
                                ecs::Opt<const stage::AgentWork&>, ecs::With<agent::Agent>>
                         agents,
                     CallLists calls, ToolCalls tool_calls, HoldLists holds, Names names,
                     Backoffs backoffs, PluginEffects plugin_effects, Questions questions,
                     Partials partials) {
  // Read once, so that all agents' countdowns in a frame are measured from the same instant.
  const auto now = std::chrono::steady_clock::now();
  for (auto [current, active, work] : agents) {
    Activity next;
    std::optional<ActivityStatus> shown = asking(work, static_cast<bool>(active), questions);
    if (active) {
      const std::vector<ecs::Entity> turn_calls = calls_of_turn(active->turn, calls);
      if (!shown) shown = retrying(turn_calls, holds, backoffs, now);
      if (!shown) shown = busy(turn_calls, plugin_effects);
      next.status = shown ? std::move(*shown) : turn_progress(turn_calls, tool_calls, partials);
      // Listed whatever the status.
      next.tools = live_tools(turn_calls, tool_calls, names);
    } else {
      // Without a turn there are no turn calls to search, so back-offs are not looked for and
      // plugin effects are sought among the agent's own work instead.
      if (!shown && work) shown = busy(work->entities, plugin_effects);
      next.status = shown ? std::move(*shown) : ActivityStatus{status::Idle{}};
    }
    // Writes only on a difference, so an unchanged record is not marked changed. As the countdown
    // holds whole seconds, a wait going from 2.9 s to 2.1 s stays at 3 and causes no write.
    if (current.read() != next) *current = std::move(next);
  }
}

// Touches the type registry only; the component requirement, the resource, the system and the
// observer come from the plugin's `build`.
void register_activity_types(ecs::App& app) {
  app.register_type<Activity>()
      .register_type<ActivityStatus>()
      .register_type<ToolActivity>()
      .register_type<FedMessage>()
      .register_type<MessageFeed>();
}

void ActivityPlugin::build(ecs::App& app) {
  register_activity_types(app);
  // `update_activity` asks for `Activity` without making it optional, so an agent lacking the
  // component would be skipped. The requirement gives each new agent one.
  app.component<agent::Agent>().require<Activity>();
  app.init_resource<MessageFeed>();
  // Runs after the frame's `Update` work, so the status reflects what that work did. The set gives
  // other systems a name to order themselves against.
  app.add_systems(ecs::PostUpdate{},
                  ECS_SYSTEM(gantry_basics::activity::update_activity).in_set(ActivitySystems{}));
  app.add_observer(ECS_OBSERVER(gantry_basics::activity::feed_deliveries));
}

}  // namespace gantry_basics::activity

using namespace gantry_basics::activity;

void ecs::Reflect<status::Busy>::describe(TypeBuilder<status::Busy>& type) {
  type.doc("the name of the plugin effect that runs for the agent")
      .element(&status::Busy::name, "the effect's name");
}

void ecs::Reflect<status::Asking>::describe(TypeBuilder<status::Asking>& type) {
  type.doc("the title of the question that waits for the user's answer")
      .element(&status::Asking::title, "the question's title");
}

void ecs::Reflect<status::Retrying>::describe(TypeBuilder<status::Retrying>& type) {
  type.doc("a wait before the retry of a failed model call")
      .field("attempt", &status::Retrying::attempt, "the retry's number, counted from 1")
      .field("seconds", &status::Retrying::seconds, "the whole seconds left, rounded up");
}

// The numbers are positions in the variant, so a change in the order of its alternatives has to be
// made here too, or a status is described under another's name.
void ecs::Reflect<ActivityStatus>::describe(TypeBuilder<ActivityStatus>& type) {
  type.doc("what an agent is doing right now")
      .alternative<0>("Idle", "no turn runs, no question waits and no named plugin effect works")
      .alternative<1>("Thinking", "a turn waits for its model; no tool runs, no answer text yet")
      .alternative<2>("Writing", "the model's answer streams and no tool call of the turn runs")
      .alternative<3>("RunningTools", "a tool call of the turn runs")
      .alternative<4>("Busy", "a plugin's effect for the agent runs")
      .alternative<5>("Asking", "a question to the user about this agent waits for its answer")
      .alternative<6>("Retrying", "the agent waits before retrying a failed model call");
}

void ecs::Reflect<ToolActivity>::describe(TypeBuilder<ToolActivity>& type) {
  type.doc("a tool call of the running turn that has no outcome yet")
      .field("name", &ToolActivity::name, "the name of the tool that the call asks for")
      .field("waiting", &ToolActivity::waiting,
             "the call waits for earlier calls of the same reply")
      .field("held_by", &ToolActivity::held_by,
             "the names of the holds on the call, in order; unnamed hold for one without a name")
      .field("progress", &ToolActivity::progress, "the call's progress line; absent when none");
}

void ecs::Reflect<Activity>::describe(TypeBuilder<Activity>& type) {
  type.doc("what the agent is doing right now, derived once a frame for views; never saved")
      .field("status", &Activity::status, "the agent's status")
      .field("tools", &Activity::tools,
             "the running turn's tool calls without an outcome, in call order")
      .component()
      .default_value();
}
