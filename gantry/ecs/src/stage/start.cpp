// The Start stage: starting effects in effect-id order, and fitting model calls to their
// connection.
#include "gantry/ecs/stage/start.h"

#include "gantry/core/conversation/call_marks.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/systems.h"

namespace gantry_ecs::stage {

namespace serve = gantry_core::serve;
namespace completion = gantry_core::completion;
namespace catalog = gantry_core::catalog;

namespace {

using Clock = std::chrono::system_clock;

// Takes a task's result in: an effect answered meanwhile (a stop) keeps its answer, and the
// result is dropped whole.
void apply_served(ecs::EntityWorldMut& effect, serve::ServedResult result) {
  if (effect.has<Outcome>() || effect.has<Settled>()) return;
  if (result.meta) effect.insert(Published{std::move(*result.meta)});
  effect.insert(Outcome{std::move(result.outcome)});
}

// Hands the call to the serve layer on a task; its record is opened under the effect's id.
tasks::Running serve_on_task(ecs::Entity entity, std::uint64_t id, serve::ServedRequest request,
                             std::shared_ptr<const serve::EffectHandler> handler,
                             const std::shared_ptr<CallInfo>& info,
                             std::optional<effects::FeedSender> feed,
                             const effects::Effects& effects, const tasks::Wake& wake) {
  serve::Attribution attribution;
  if (info->agent_id) attribution.text = *info->agent_id;
  effects::Dispatch dispatch{.request = std::move(request),
                             .handler = std::move(handler),
                             .feed = std::move(feed),
                             .sink = {},
                             .extensions = {info},
                             .record_key = id,
                             .attribution = std::move(attribution)};
  return tasks::spawn_task<serve::ServedResult>(
      wake, effects::dispatch_work(entity, std::move(dispatch), effects, wake), &apply_served);
}

// The text that tells the model which tools it has: the names of the registered tools the agent
// may use, in byte order.
std::string tool_list(const agent::ToolAccess* access, const ToolEntities& tools) {
  std::vector<std::string_view> names;
  if (access) {
    for (const auto& [entity, def, serves] : tools) {
      if (def.definition && access->allows(def.name())) names.push_back(def.name());
    }
  }
  if (names.empty()) return std::string(no_tools_text);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return fmt::format(fmt::runtime(tool_list_text), fmt::join(names, "`, `"));
}

std::string panic_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "no message";
  }
}

// The command that runs a tool's world function. A failure it gives becomes the call's outcome;
// a function that throws is reported once as a failed command and its call answered with the
// panic, so that the call settles instead of running again in every pass.
void queue_world_function(ecs::Commands& commands, std::shared_ptr<const tools::WorldFunction> run,
                          ecs::Entity tool, ecs::Entity call, Clock::time_point at) {
  commands.queue([run = std::move(run), tool, call, at](ecs::World& world) -> ecs::Result {
    std::optional<serve::ServeFailure> failure;
    std::exception_ptr thrown;
    try {
      failure = (*run)(world, tool, call, at);
    } catch (...) {
      thrown = std::current_exception();
    }
    if (thrown) {
      const serve::ServeFailure panic = serve::panic_failure(panic_text(thrown));
      if (world.contains(call)) world.insert(call, Outcome::failure(panic));
      world.flush();
      return std::unexpected(ecs::Error{panic.message});
    }
    if (failure && world.contains(call)) world.insert(call, Outcome::failure(std::move(*failure)));
    world.flush();
    return {};
  });
}

bool prompt_present(const prompt::PromptParts& parts) {
  return !parts.base.empty() || !parts.sections.empty();
}

// Starts one model call: fits its request, joins the prompt and the conversation into it and
// sends it streamed on a task.
void start_model_call(ecs::Entity entity, const Effect& effect, turn::ModelRequest& call,
                      const turn::Adapted* adapted, const std::shared_ptr<CallInfo>& info,
                      Clock::time_point at, const effects::Effects& effects,
                      const tasks::Wake& wake, ecs::Commands& commands) {
  if (!adapted || !adapted->connection.handler || !adapted->connection.entry) {
    commands.entity(entity).try_insert(Outcome::failure(kind_no_model, std::string(no_model_text)));
    return;
  }
  const model::Connection& connection = adapted->connection;
  // The call's own copy: whoever else shares the request keeps what it had.
  auto request = call.request ? std::make_shared<completion::CompletionRequest>(*call.request)
                              : std::make_shared<completion::CompletionRequest>();
  std::vector<model::DroppedOption> dropped = fit_request(connection, *request);

  if (!call.history.messages.empty()) {
    request->messages = std::move(call.history.messages);
  }
  call.history = {};
  if (prompt_present(call.prompt)) {
    std::string system = prompt::render_prompt(call.prompt);
    if (!system.empty()) {
      request->messages.insert(request->messages.begin(),
                               std::make_shared<const completion::message::Message>(
                                   completion::message::Message::system(std::move(system))));
    }
  }
  call.prompt = {};

  std::shared_ptr<const completion::CompletionRequest> sent = request;
  if (const auto* dropper = dynamic_cast<const model::DropsOptions*>(connection.handler.get())) {
    for (model::DroppedOption& option : dropper->dropped_options(sent)) {
      dropped.push_back(std::move(option));
    }
  }
  call.request = sent;

  auto [sender, receiver] = ecs::channel<effects::FeedItem>();
  effects::FeedSender feed{std::move(sender)};
  std::shared_ptr<std::atomic<bool>> waiting = feed.waiting;
  tasks::Running running = serve_on_task(
      entity, effect.id, serve::ServedRequest{serve::ServedRequest::Completion{sent, true}},
      connection.handler, info, std::move(feed), effects, wake);
  commands.entity(entity).try_remove<turn::Adapted>();
  commands.entity(entity).try_insert(
      Started{at}, std::move(running), turn::Feed{std::move(receiver), std::move(waiting)},
      turn::SentTo{connection}, turn::DroppedOptions{std::move(dropped)});
}

// The tool calls a session that can no longer be saved keeps from running, and that are marked
// started before they run: those that may change something.
bool may_change(const tools::Footprint* footprint) {
  return !footprint || !footprint->is_reads();
}

// Nothing starts in a pass in which something of Gate failed. When something would have, the
// user is told, once per failing context.
void report_nothing_started(Starting& starting, const StageFailure& failure) {
  if (starting.candidates.is_empty()) return;
  if (auto notice =
          report_stage_failure(starting.passes->reported, failure, nothing_started_text)) {
    starting.notices.write(std::move(*notice));
  }
}

// A turn that has an outcome with a reason keeps its calls where they are.
bool turn_ended(Starting& starting, const agent::CallOf* call_of) {
  if (!call_of) return false;
  auto outcome = starting.turn_outcomes.get(call_of->turn);
  return outcome && agent::stop_reason(&*outcome).has_value();
}

// Marks the tool calls that may change something started in their agents' conversations and
// saves the conversations before any of them starts, so that a crash leaves a record that they
// may have run. Gives why the store cannot take the save, when it cannot: then they do not run.
std::optional<std::string> record_changing_calls(Starting& starting) {
  std::vector<std::pair<ecs::Entity, completion::message::CallId>> to_mark;
  for (const auto& [entity, effect, decision, request, tool, model, adapted, incoming, handler,
                    footprint, for_agent, call_of] : starting.candidates) {
    if (tool && for_agent && may_change(footprint) && !decision.is_decided() && !incoming &&
        !turn_ended(starting, call_of)) {
      to_mark.emplace_back(for_agent->agent, tool->call.id);
    }
  }
  if (to_mark.empty()) return std::nullopt;
  completion::message::Author author;
  author.kind.kind = completion::message::AuthorKind::Kind::gantry;
  for (const auto& [agent, call] : to_mark) {
    auto found = starting.conversations.get(agent);
    if (!found) continue;
    auto& conversation = *found;
    gantry_core::conversation::Conversation& marked = *conversation;
    std::optional<std::uint64_t> after;
    if (!marked.meta.empty()) after = marked.meta.back().id;
    gantry_core::conversation::put_call_mark(
        marked,
        gantry_core::conversation::CallMark{gantry_core::conversation::CallMark::Started{call}},
        author, after);
  }
  if (std::optional<ecs::Entity> saved = starting.drain.save()) {
    starting.passes->moved += 1;
    starting.passes->last_change.emplace("gantry_ecs::agent::Conversation", *saved);
  }
  return starting.session_log->call_local_store();
}

// The positions of the rows in effect-id order.
std::vector<std::size_t> effect_id_order(const std::vector<StartItem::Row>& rows) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::get<1>(rows[a]).id < std::get<1>(rows[b]).id;
  });
  return order;
}

// What the served call is told about where it comes from.
std::shared_ptr<CallInfo> call_info(const Effect& effect, const ForAgent* for_agent,
                                    Starting& starting) {
  auto info = std::make_shared<CallInfo>();
  info->parent = effect.parent;
  info->label = effect.label;
  if (for_agent) {
    if (auto id = starting.agent_ids.get(for_agent->agent)) info->agent_id = id->value;
  }
  return info;
}

void answer_failure(ecs::Commands& commands, ecs::Entity call, std::uint8_t kind,
                    std::string text) {
  commands.entity(call).try_insert(Outcome::failure(kind, std::move(text)));
}

// The registered tool of that name that has a definition, with the handler it serves by.
std::optional<std::tuple<ecs::Entity, const tools::ToolDef*, const tools::Serves*>> find_tool(
    ToolEntities& tools, std::string_view name) {
  for (const auto& [tool_entity, def, serves] : tools) {
    if (def.definition && def.name() == name) return std::tuple{tool_entity, &def, &serves};
  }
  return std::nullopt;
}

// Starts a tool call: its agent, its tool, the agent's access to it and its arguments are
// checked in that order, and the first that fails answers the call. Then the call's own handler,
// else the tool's, runs it: a world function as a command, an asynchronous handler on a task.
void start_tool_call(Starting& starting, ecs::Entity entity, const Effect& effect,
                     const ecs::Ref<tools::ToolRequest>& request, const tools::CallHandler* handler,
                     const ForAgent* for_agent, const std::shared_ptr<CallInfo>& info,
                     Clock::time_point at) {
  ecs::Commands& commands = starting.commands;
  const tools::ToolRequest& tool = *request;
  auto agent =
      for_agent ? starting.agents.get(for_agent->agent) : decltype(starting.agents.get(entity)){};
  if (!agent) {
    answer_failure(commands, entity, kind_not_found, std::string(needs_agent_text));
    return;
  }
  const agent::ToolAccess* access = std::get<1>(*agent);
  const auto found = find_tool(starting.tools, tool.name());
  if (!found) {
    answer_failure(commands, entity, kind_not_found,
                   fmt::format(fmt::runtime(no_such_tool_text), tool.name(),
                               tool_list(access, starting.tools)));
    return;
  }
  if (!access || !access->allows(tool.name())) {
    answer_failure(commands, entity, kind_not_allowed,
                   fmt::format(fmt::runtime(no_such_tool_text), tool.name(),
                               tool_list(access, starting.tools)));
    return;
  }
  const auto& [tool_entity, def, serves] = *found;
  // What `refuse_calls` passed as the request stands, against the same definition, passes here.
  const bool passed = starting.checked &&
                      starting.checked->passed(entity, request.ticks().changed, def->definition);
  if (std::optional<std::string> refused =
          passed ? std::nullopt : tools::check_arguments(def->get(), tool.call.function)) {
    answer_failure(commands, entity, kind_refused_arguments, std::move(*refused));
    return;
  }
  const tools::ToolHandler& chosen = handler ? static_cast<const tools::ToolHandler&>(*handler)
                                             : static_cast<const tools::ToolHandler&>(*serves);
  if (const auto* function = std::get_if<1>(&chosen.handler)) {
    queue_world_function(commands, *function, tool_entity, entity, at);
    return;
  }
  const auto& async = std::get<0>(chosen.handler);
  if (!async) {
    answer_failure(commands, entity, kind_not_found,
                   fmt::format(fmt::runtime(no_such_tool_text), tool.name(),
                               tool_list(access, starting.tools)));
    return;
  }
  tasks::Running running = serve_on_task(
      entity, effect.id, serve::ServedRequest::tool_call(tool.name(), tool.arguments_text()), async,
      info, std::nullopt, *starting.effects, *starting.wake);
  commands.entity(entity).try_insert(Started{at}, std::move(running));
}

// Starts one candidate, or answers it when it cannot start. Decided ones, messages, and the calls
// of an ended turn are left as they are.
void start_candidate(Starting& starting, StartItem::Row& row,
                     const std::optional<std::string>& not_saved, Clock::time_point at) {
  auto& [entity, effect, decision, request, tool, model, adapted, incoming, handler, footprint,
         for_agent, call_of] = row;
  if (incoming || decision.is_decided()) return;
  if (turn_ended(starting, call_of)) return;
  ecs::Commands& commands = starting.commands;
  if (tool && may_change(footprint) && not_saved) {
    commands.entity(entity).try_insert(
        Outcome::failure(kind_not_run, fmt::format(fmt::runtime(not_saved_text), *not_saved)));
    return;
  }

  const std::shared_ptr<CallInfo> info = call_info(effect, for_agent, starting);
  if (model) {
    start_model_call(entity, effect, *model, adapted, info, at, *starting.effects, *starting.wake,
                     commands);
    return;
  }
  if (request && request->handler) {
    tasks::Running running = serve_on_task(entity, effect.id, request->request, request->handler,
                                           info, std::nullopt, *starting.effects, *starting.wake);
    commands.entity(entity).try_insert(Started{at}, std::move(running));
    return;
  }
  if (!tool) {
    commands.entity(entity).try_insert(Started{at});
    return;
  }
  start_tool_call(starting, entity, effect, tool, handler, for_agent, info, at);
}

}  // namespace

void start(Starting starting) {
  if (std::optional<StageFailure> failure = first_failure_in(Stage::Gate)) {
    report_nothing_started(starting, *failure);
    return;
  }
  // One start time for the whole run.
  const Clock::time_point at = Clock::now();
  const std::optional<std::string> not_saved = record_changing_calls(starting);
  std::vector<StartItem::Row> rows;
  for (auto row : starting.candidates)
    rows.push_back(row);
  for (const std::size_t index : effect_id_order(rows)) {
    start_candidate(starting, rows[index], not_saved, at);
  }
}

// ---- fitting a model call -----------------------------------------------------------------------

std::optional<std::string> refuse_reasoning(const catalog::ModelSpec& model,
                                            const completion::Reasoning& setting) {
  using Kind = completion::Reasoning::Kind;
  const auto& facts = model.reasoning.value;
  if (std::holds_alternative<catalog::ReasoningSpec::None>(facts)) {
    if (setting.kind() == Kind::off) return std::nullopt;
    return "the model does not reason";
  }
  const auto* listed = std::get_if<catalog::ReasoningSpec::Listed>(&facts);
  if (!listed) return std::nullopt;  // open: the row says nothing more
  switch (setting.kind()) {
    case Kind::off:
      if (listed->can_disable) return std::nullopt;
      return "reasoning cannot be turned off on this model";
    case Kind::effort: {
      const auto& levels = listed->levels;
      if (std::find(levels.begin(), levels.end(), setting.effort()) != levels.end()) {
        return std::nullopt;
      }
      if (!levels.empty()) {
        return fmt::format("the model has no `{}` effort level",
                           completion::name(setting.effort()));
      }
      if (listed->budget) return "the model takes a reasoning budget, not an effort level";
      return "the model takes no effort level";
    }
    case Kind::budget:
      if (listed->budget) {
        if (listed->budget->min <= setting.tokens() && setting.tokens() <= listed->budget->max) {
          return std::nullopt;
        }
        return fmt::format("the model takes a reasoning budget from {} to {} tokens",
                           listed->budget->min, listed->budget->max);
      }
      if (!listed->levels.empty()) return "the model takes an effort level, not a reasoning budget";
      return "the model takes no reasoning budget";
  }
  return std::nullopt;
}

namespace {

bool reasons_at_all(const catalog::ModelSpec& model) {
  return !std::holds_alternative<catalog::ReasoningSpec::None>(model.reasoning.value);
}

bool can_switch_off(const catalog::ModelSpec& model) {
  if (const auto* listed = std::get_if<catalog::ReasoningSpec::Listed>(&model.reasoning.value)) {
    return listed->can_disable;
  }
  return true;
}

bool names_default(const catalog::ModelSpec& model) {
  if (const auto* listed = std::get_if<catalog::ReasoningSpec::Listed>(&model.reasoning.value)) {
    return listed->default_effort.has_value();
  }
  if (const auto* open = std::get_if<catalog::ReasoningSpec::Unknown>(&model.reasoning.value)) {
    return open->default_effort.has_value();
  }
  return false;
}

bool reasoning_in_effect(const catalog::ModelSpec& model,
                         const std::optional<completion::Reasoning>& setting) {
  if (!reasons_at_all(model)) return false;
  if (!setting) return names_default(model) || !can_switch_off(model);
  if (setting->kind() == completion::Reasoning::Kind::off) return !can_switch_off(model);
  return true;
}

}  // namespace

std::vector<OptionIssue> check_options(const catalog::ModelSpec& model,
                                       const completion::CompletionRequest& request) {
  using completion::OptionKind;
  std::vector<OptionIssue> issues;
  const completion::CompletionOptions& options = request.options;
  if (options.reasoning) {
    if (auto reason = refuse_reasoning(model, *options.reasoning)) {
      issues.push_back({OptionKind::reasoning, std::move(*reason)});
    }
  }
  if (options.cache) {
    const auto& honoured = model.caching.retention;
    if (std::find(honoured.begin(), honoured.end(), *options.cache) == honoured.end()) {
      issues.push_back(
          {OptionKind::cache,
           fmt::format("the model does not honour `{}` cache retention",
                       completion::cache_retention_names[std::size_t(*options.cache)])});
    }
  }
  auto sampling = [&](OptionKind kind) {
    if (!model.sampling) return;
    const std::string_view option = completion::name(kind);
    switch (*model.sampling) {
      case catalog::Allowance::any:
        return;
      case catalog::Allowance::never:
        issues.push_back({kind, fmt::format("the model takes no `{}`", option)});
        return;
      case catalog::Allowance::reasoning_off:
        if (!reasoning_in_effect(model, options.reasoning)) return;
        if (can_switch_off(model)) {
          issues.push_back(
              {kind, fmt::format("the model rejects `{}` while it reasons; remove `{}` or set "
                                 "`reasoning` to `Off`",
                                 option, option)});
        } else {
          issues.push_back({kind, fmt::format("the model rejects `{}` while it reasons", option)});
        }
        return;
    }
  };
  if (request.temperature) sampling(OptionKind::temperature);
  if (options.top_p) sampling(OptionKind::top_p);
  return issues;
}

std::vector<model::DroppedOption> fit_request(const model::Connection& connection,
                                              completion::CompletionRequest& request) {
  using completion::OptionKind;
  std::vector<model::DroppedOption> dropped;
  const catalog::ModelSpec& model = *connection.entry;
  if (!model.tools) request.tools.clear();
  if (!request.options.cache) {
    const auto& honoured = model.caching.retention;
    if (std::find(honoured.begin(), honoured.end(), completion::CacheRetention::short_term) !=
        honoured.end()) {
      request.options.cache = completion::CacheRetention::short_term;
    }
  }
  auto any_set = [&] {
    for (std::size_t kind = 0; kind <= std::size_t(OptionKind::temperature); ++kind) {
      if (completion::option_set(request, OptionKind(kind))) return true;
    }
    return false;
  };
  // Each round leaves out one option that is set, so the rounds end.
  while (any_set()) {
    std::vector<OptionIssue> issues = check_options(model, request);
    if (issues.empty()) break;
    OptionIssue& first = issues.front();
    completion::clear_option(request, first.kind);
    dropped.push_back(model::DroppedOption{connection.provider_name(), model.id,
                                           std::move(first.reason), completion::name(first.kind)});
  }
  return dropped;
}

}  // namespace gantry_ecs::stage
