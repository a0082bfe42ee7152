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
    commands.entity(entity).try_insert(
        Outcome::failure(kind_no_model, std::string(no_model_text)));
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
      entity, effect.id,
      serve::ServedRequest{serve::ServedRequest::Completion{sent, true}}, connection.handler,
      info, std::move(feed), effects, wake);
  commands.entity(entity).try_remove<turn::Adapted>();
  commands.entity(entity).try_insert(Started{at}, std::move(running),
                                     turn::Feed{std::move(receiver), std::move(waiting)},
                                     turn::SentTo{connection},
                                     turn::DroppedOptions{std::move(dropped)});
}

// Which tool calls step 5.3 answers when the session cannot be saved: those that may change
// something.
bool may_change(const tools::Footprint* footprint) { return !footprint || !footprint->is_reads(); }

}  // namespace

void start(StartItem candidates, ecs::Query<const agent::TurnOutcome&> turn_outcomes,
           ecs::Query<const agent::AgentId&> agent_ids, AgentTools agents, ToolEntities tools,
           ecs::Query<ecs::Mut<agent::Conversation>> conversations, session_log::Drain drain,
           ecs::Res<effects::Effects> effects,
           ecs::Res<tasks::Wake> wake, ecs::Res<session_log::SessionLog> session_log,
           ecs::ResMut<Passes> passes, ecs::MessageWriter<agent::Notice> notices,
           ecs::Commands commands) {
  // 1. Nothing starts in a pass in which something of Gate failed.
  if (std::optional<StageFailure> failure = first_failure_in(Stage::Gate)) {
    if (candidates.is_empty()) return;
    if (auto notice = report_stage_failure(passes->reported, *failure, nothing_started_text)) {
      notices.write(std::move(*notice));
    }
    return;
  }

  // 2. One start time for the whole run.
  const Clock::time_point at = Clock::now();

  // A turn that has an outcome with a reason keeps its calls where they are.
  auto turn_ended = [&](const agent::CallOf* call_of) {
    if (!call_of) return false;
    auto outcome = turn_outcomes.get(call_of->turn);
    return outcome && agent::stop_reason(&*outcome).has_value();
  };

  // 3. The tool calls that may change something are marked started in their agents'
  //    conversations and the conversations saved before any of them starts, so that a crash
  //    leaves a record that they may have run. A store that cannot take the save keeps them
  //    from running.
  std::optional<std::string> not_saved;
  std::vector<std::pair<ecs::Entity, gantry_core::completion::message::CallId>> to_mark;
  for (const auto& [entity, effect, decision, request, tool, model, adapted, incoming, handler,
                    footprint, for_agent, call_of] : candidates) {
    if (tool && for_agent && may_change(footprint) && !decision.is_decided() && !incoming &&
        !turn_ended(call_of)) {
      to_mark.emplace_back(for_agent->agent, tool->call.id);
    }
  }
  if (!to_mark.empty()) {
    gantry_core::completion::message::Author author;
    author.kind.kind = gantry_core::completion::message::AuthorKind::Kind::gantry;
    for (const auto& [agent, call] : to_mark) {
      auto found = conversations.get(agent);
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
    if (std::optional<ecs::Entity> saved = drain.save()) {
      passes->moved += 1;
      passes->last_change.emplace("gantry_ecs::agent::Conversation", *saved);
    }
    not_saved = session_log->call_local_store();
  }

  // 4. The candidates in effect-id order.
  std::vector<StartItem::Row> rows;
  for (auto row : candidates) rows.push_back(row);
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::get<1>(rows[a]).id < std::get<1>(rows[b]).id;
  });

  // 5. Each in turn.
  for (const std::size_t index : order) {
    auto& [entity, effect, decision, request, tool, model, adapted, incoming, handler, footprint,
           for_agent, call_of] = rows[index];
    if (incoming || decision.is_decided()) continue;
    if (turn_ended(call_of)) continue;
    if (tool && may_change(footprint) && not_saved) {
      commands.entity(entity).try_insert(
          Outcome::failure(kind_not_run, fmt::format(fmt::runtime(not_saved_text), *not_saved)));
      continue;
    }

    auto info = std::make_shared<CallInfo>();
    info->parent = effect.parent;
    info->label = effect.label;
    if (for_agent) {
      if (auto id = agent_ids.get(for_agent->agent)) info->agent_id = id->value;
    }

    if (model) {
      start_model_call(entity, effect, *model, adapted, info, at, *effects, *wake, commands);
      continue;
    }
    if (request && request->handler) {
      tasks::Running running = serve_on_task(entity, effect.id, request->request,
                                             request->handler, info, std::nullopt, *effects,
                                             *wake);
      commands.entity(entity).try_insert(Started{at}, std::move(running));
      continue;
    }
    if (!tool) {
      commands.entity(entity).try_insert(Started{at});
      continue;
    }

    // 7. A tool call: its agent, its tool, the agent's access, its arguments, its handler.
    auto answer = [&](std::uint8_t kind, std::string text) {
      commands.entity(entity).try_insert(Outcome::failure(kind, std::move(text)));
    };
    auto agent = for_agent ? agents.get(for_agent->agent) : decltype(agents.get(entity)){};
    if (!agent) {
      answer(kind_not_found, std::string(needs_agent_text));
      continue;
    }
    const agent::ToolAccess* access = std::get<1>(*agent);
    std::optional<std::tuple<ecs::Entity, const tools::ToolDef*, const tools::Serves*>> found;
    for (const auto& [tool_entity, def, serves] : tools) {
      if (def.definition && def.name() == tool->name()) {
        found.emplace(tool_entity, &def, &serves);
        break;
      }
    }
    if (!found) {
      answer(kind_not_found, fmt::format(fmt::runtime(no_such_tool_text), tool->name(),
                                         tool_list(access, tools)));
      continue;
    }
    if (!access || !access->allows(tool->name())) {
      answer(kind_not_allowed, fmt::format(fmt::runtime(no_such_tool_text), tool->name(),
                                           tool_list(access, tools)));
      continue;
    }
    const auto& [tool_entity, def, serves] = *found;
    if (std::optional<std::string> refused = tools::check_arguments(def->get(), tool->call.function)) {
      answer(kind_refused_arguments, std::move(*refused));
      continue;
    }
    const tools::ToolHandler& chosen =
        handler ? static_cast<const tools::ToolHandler&>(*handler)
                : static_cast<const tools::ToolHandler&>(*serves);
    if (const auto* function = std::get_if<1>(&chosen.handler)) {
      queue_world_function(commands, *function, tool_entity, entity, at);
      continue;
    }
    const auto& async = std::get<0>(chosen.handler);
    if (!async) {
      answer(kind_not_found, fmt::format(fmt::runtime(no_such_tool_text), tool->name(),
                                         tool_list(access, tools)));
      continue;
    }
    tasks::Running running = serve_on_task(
        entity, effect.id, serve::ServedRequest::tool_call(tool->name(), tool->arguments_text()),
        async, info, std::nullopt, *effects, *wake);
    commands.entity(entity).try_insert(Started{at}, std::move(running));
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
        return fmt::format("the model has no `{}` effort level", completion::name(setting.effort()));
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
      issues.push_back({OptionKind::cache,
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
