// Recording usage as model calls settle, the `/usage` report, and the plugin that installs both.
#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "gantry/basics/telemetry/usage.h"
#include "gantry/basics/telemetry/usage_systems.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "saturating.h"

namespace gantry_basics::telemetry::usage {

namespace {

using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;
using gantry_ecs::model::Connection;

// The smaller of the entry's context and input limits, or the one that is known.
std::optional<std::uint64_t> input_limit_of(const Connection& connection) {
  if (!connection.entry) return std::nullopt;
  const auto& context = connection.entry->context_window;
  const auto& input = connection.entry->max_input_tokens;
  // A context window of 200000 with an input limit of 128000 gives 128000.
  if (context && input) return std::min<std::uint64_t>(*context, *input);
  if (input) return *input;
  if (context) return *context;
  return std::nullopt;
}

// Without a catalog entry there is no key, so such a call counts in the totals but under no model.
std::optional<std::string> model_key_of(const Connection& connection) {
  if (!connection.entry) return std::nullopt;
  return connection.reference();
}

using detail::saturating_add;

const char* const price_note =
    "Costs use provider-reported amounts when available, otherwise API list-price estimates, not "
    "subscription charges or verified invoices.";

}  // namespace

// Adds the usage of a settled call to up to three tallies: its turn, its agent and the session.
// The turn and the agent may be missing, and each is then skipped on its own; the session gets
// every call that reaches the end. Entities that do not match `CallItems` are ignored.
void record_usage(ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled, CallItems calls,
                  ecs::Query<ecs::Mut<TurnUsage>> turns, ecs::Query<ecs::Mut<AgentUsage>> agents,
                  ecs::Query<const Connection&> connections, ecs::ResMut<SessionUsage> session,
                  ecs::Commands commands) {
  auto call = calls.get(settled.entity());
  if (!call) return;
  const auto& [request, effect, sent_to, outcome, call_usage, for_agent, call_of, turn_call] =
      *call;

  // The reply's usage wins over one a plugin put on the call.
  const gantry_core::completion::CompletionReply* reply = outcome ? outcome->reply() : nullptr;
  const Usage* used = reply ? &reply->usage : call_usage ? &call_usage->usage : nullptr;
  // A call without any usage is not counted at all, not even as unpriced.
  if (!used) return;

  if (call_of) {
    if (auto turn = turns.get(call_of->turn)) (*turn)->totals.add(*used);
  }

  // The connection the call was sent to comes first, then the one its request named. The agent's
  // present connection is the last resort, as it may differ from the one this call used.
  const Connection* connection = nullptr;
  if (sent_to) {
    connection = &sent_to->connection;
  } else if (request.connection) {
    connection = &*request.connection;
  } else if (for_agent) {
    if (auto agent_connection = connections.get(for_agent->agent)) {
      connection = &*agent_connection;
    }
  }

  // Only a turn call whose reply reports input or total tokens sets the limit, so that other calls
  // made for the agent do not replace it.
  if (for_agent && turn_call && reply && (used->input_tokens || used->total_tokens)) {
    // Inserted even when it stays empty. That tells the report that the limit for this call is
    // unknown, and keeps it from asking the agent's connection instead.
    InputLimit limit;
    if (connection) {
      if (auto tokens = input_limit_of(*connection)) {
        // Clamped before the narrowing cast: 5000000000 becomes 4294967295, where the bare cast
        // would give 705032704.
        limit.tokens = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*tokens, std::numeric_limits<std::uint32_t>::max()));
      }
    }
    commands.entity(for_agent->agent).try_insert(limit);
  }

  // The reply's origin names the model only when no connection was found. A connection without a
  // catalog entry leaves the model empty, even if there is a reply.
  std::optional<std::string> model;
  if (connection) {
    model = model_key_of(*connection);
  } else if (reply) {
    model = reply->origin.provider.str() + "/" + reply->origin.model.str();
  }
  const std::optional<std::string_view> purpose =
      effect.label ? std::optional<std::string_view>(*effect.label) : std::nullopt;

  // An agent that is no longer found loses only its own tally, so the session total can exceed the
  // sum over the present agents.
  if (for_agent) {
    if (auto agent = agents.get(for_agent->agent)) (*agent)->add(model, purpose, *used);
  }
  session->add(model, purpose, *used);
}

// A limit recorded under the former connection no longer applies, and the report then falls back
// to the new connection until a turn call records a limit again. The removal is queued, so the
// entity is checked again when it runs.
void forget_input_limit(ecs::On<ecs::Insert, Connection> inserted, ecs::Commands commands) {
  const ecs::Entity entity = inserted.entity();
  commands.queue([entity](ecs::World& world) {
    if (world.contains(entity)) world.entity(entity).remove<InputLimit>();
  });
}

// Builds the report line by line and sends it as a single notice to the agent that asked. It ends
// without a notice when that agent does not match `ReportAgents`.
void usage(ecs::In<gantry_harness::commands::CommandArgs> args, ReportAgents agents,
           ecs::Query<const TurnUsage&> turns,
           ecs::Query<const gantry_ecs::agent::Spawned&> spawned, SubagentUsage subagents,
           ecs::Res<SessionUsage> session, ecs::Query<const UsageRow&> rows,
           ecs::MessageWriter<Notice> notices) {
  const ecs::Entity entity = args->agent;
  auto found = agents.get(entity);
  if (!found) return;
  const auto& [own, last, stale, connection, input_limit, active_turn] = *found;
  const UsageTotals& session_total = session->usage.total;
  std::vector<std::string> lines;

  // The agent and its running turn.
  if (session_total.calls == 0) {
    lines.emplace_back("No model call yet.");
  } else if (own.total.calls == 0) {
    lines.emplace_back("This agent: no model call yet.");
  } else {
    lines.push_back(fmt::format("This agent: {}.", format_usage_summary(own.total)));
  }
  if (active_turn) {
    if (auto turn = turns.get(active_turn->turn); turn && (*turn).totals.calls > 0) {
      lines.push_back(fmt::format("This turn: {}.", format_usage_summary((*turn).totals)));
    }
  }

  // The context.
  std::optional<std::uint64_t> limit;
  // A recorded limit decides even when it is empty; the connection is consulted only when there is
  // no record.
  if (input_limit) {
    if (input_limit->tokens) limit = *input_limit->tokens;
  } else if (connection) {
    limit = input_limit_of(*connection);
  }
  std::optional<std::uint64_t> figure;
  if (last.value) {
    const Usage& reported = last.value->usage;
    // Uses the same precedence as the "ctx" resume label, so that both show the same figure: the
    // total, else input plus output, such as 900 + 100 = 1000.
    if (reported.total_tokens) {
      figure = reported.total_tokens;
    } else if (reported.input_tokens) {
      figure = saturating_add(*reported.input_tokens, reported.output_tokens.value_or(0));
    }
  }
  // Staleness hides a figure that is still stored, because it no longer describes the context.
  if (stale) {
    lines.emplace_back("Context: unknown until the next reply.");
  } else if (!figure) {
    if (own.total.calls > 0) lines.emplace_back("Context: not reported by the provider.");
  } else {
    lines.push_back(fmt::format("Context: {} tokens{}.", format_context_figure(*figure, limit),
                                limit ? "" : ", the model's input limit is not in the catalog"));
  }

  // The agents below it: depth first, the most recently spawned first, without recursion.
  std::vector<std::string> below;
  std::vector<ecs::Entity> stack;
  if (auto children = spawned.get(entity)) {
    // The stack is popped from the back, so the last child comes first. With children a, b and b's
    // children c, d, the order is b, d, c, a.
    stack.assign((*children).entities.begin(), (*children).entities.end());
  }
  while (!stack.empty()) {
    const ecs::Entity next = stack.back();
    stack.pop_back();
    if (auto children = spawned.get(next)) {
      stack.insert(stack.end(), (*children).entities.begin(), (*children).entities.end());
    }
    // The children were pushed before this test, so an agent that has no name or usage, or made no
    // calls, still lets its descendants appear.
    if (auto sub = subagents.get(next)) {
      const auto& [name, sub_usage] = *sub;
      if (sub_usage.total.calls > 0) {
        below.push_back(
            fmt::format("  {}: {}", name.as_str(), format_call_summary(sub_usage.total)));
      }
    }
  }
  if (!below.empty()) {
    lines.emplace_back("Its subagents:");
    lines.insert(lines.end(), below.begin(), below.end());
  }

  // The session.
  if (session_total.calls > own.total.calls) {
    // Left out when this agent made all the session's calls, as it would repeat the agent's own
    // line.
    lines.push_back(fmt::format("Session: {}.", format_usage_summary(session_total)));
  }
  if (session->usage.models.size() > 1) {
    lines.emplace_back("Per model:");
    for (const auto& [key, totals] : session->usage.models) {
      lines.push_back(fmt::format("  {}: {}", key, format_call_summary(totals)));
    }
  }
  const auto& purposes = session->usage.purposes;
  // With "turn" as the only purpose the table is left out; once another one exists, all of them
  // are listed, "turn" included.
  if (std::any_of(purposes.begin(), purposes.end(),
                  [](const auto& entry) { return entry.first != "turn"; })) {
    lines.emplace_back("Per purpose:");
    for (const auto& [key, totals] : purposes) {
      lines.push_back(fmt::format("  {}: {}", key, format_call_summary(totals)));
    }
  }
  // Holds when at least one call was fully priced or some partial cost was added. Three unpriced
  // calls with a cost of 0 bring no note, while three with 0.02 do.
  if (session_total.unpriced < session_total.calls || session_total.cost > 0) {
    lines.emplace_back(price_note);
  }
  if (session_total.unpriced > 0) {
    lines.push_back(fmt::format(
        "{} of {} calls had no complete cost: rates or usage details were missing, or the model "
        "is local or billed by subscription.",
        session_total.unpriced, session_total.calls));
  }

  // Other plugins' lines, by tag.
  std::vector<const UsageRow*> shown;
  // The pointers refer to the rows in the world, which stay in place as this system only reads
  // them.
  for (const UsageRow& row : rows) {
    if (!row.text.empty()) shown.push_back(&row);
  }
  // The stable sort keeps rows with equal tags in the order the query gave them.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const UsageRow* a, const UsageRow* b) { return a->tag < b->tag; });
  for (const UsageRow* row : shown)
    lines.push_back(row->text);

  notices.write(Notice{fmt::format("{}", fmt::join(lines, "\n")), entity, NoticeLevel::Info});
}

// The requirements give agents and turns their tallies without a separate insert, so
// `record_usage` finds them. The session tally is created before the observers and label systems
// that use it are added.
void UsagePlugin::build(ecs::App& app) {
  register_usage_types(app);
  app.component<gantry_ecs::agent::Agent>().require<AgentUsage>();
  app.component<gantry_ecs::agent::TurnOf>().require<TurnUsage>();
  app.init_resource<SessionUsage>();
  gantry_harness::commands::add_slash_command(app, command_name, std::string(command_help), &usage);
  app.add_observer(ECS_OBSERVER(gantry_basics::telemetry::usage::record_usage));
  app.add_observer(ECS_OBSERVER(gantry_basics::telemetry::usage::forget_input_limit));
  add_resume_labels(app);
}

}  // namespace gantry_basics::telemetry::usage
