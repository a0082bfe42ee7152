/*
 * Puts questions to the editor and carries the answers back to the entities that asked. When a
 * question starts, `started` sends it as a permission request if it approves a held tool call, and
 * otherwise as an elicitation form. The request runs in a detached task, whose answer returns
 * through the session's request queue; `answer_with` then defers `apply_answer` until it has the
 * world, where the question is checked again because it may have ended meanwhile. Removing an
 * `Ask` aborts its task. Pickers are not sent as questions: they become a text and are closed at
 * once.
 */
#include "gantry/acp/session/questions/questions.h"

#include <algorithm>
#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "async/task.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/session/tool_calls.h"

namespace gantry_acp::session::questions {

namespace {

namespace stage = gantry_ecs::stage;
using gantry_harness::ask::Ask;
using gantry_harness::ask::AskAnswer;

// {"const": id, "title": label} for each choice: the id is what answers it.
json::Value choice_options(const Ask& ask) {
  json::Value options = json::Value::array();
  for (const auto& choice : ask.choices) {
    json::Value option = json::Value::object();
    option["const"] = choice.id;
    option["title"] = choice.label;
    options.push_back(std::move(option));
  }
  return options;
}

// Without a body the title stands alone, with no trailing blank line.
std::string message_of(const Ask& ask) {
  if (ask.body.empty()) return ask.title;
  return fmt::format("{}\n\n{}", ask.title, ask.body);
}

bool offered(const Ask& ask, const std::string& id) {
  return std::ranges::any_of(ask.choices, [&](const auto& choice) { return choice.id == id; });
}

// The chosen texts of "choice", or none when it is absent or of the wrong shape.
std::optional<std::vector<std::string>> chosen_of(const json::Value& content, bool multiple) {
  const auto found = content.find(choice_property);
  if (found == content.end()) return std::nullopt;
  const json::Value& choice = *found;
  // A lone string is accepted even where several choices are allowed, and becomes a list of one.
  if (choice.is_string()) return std::vector<std::string>{choice.get<std::string>()};
  // An array for a question that takes one choice counts as the wrong shape, even if it holds a
  // single item.
  if (!choice.is_array() || !multiple) return std::nullopt;
  std::vector<std::string> chosen;
  for (const json::Value& item : choice) {
    // One item that is not a string voids the whole list: ["a", 1] gives none, not {"a"}.
    if (!item.is_string()) return std::nullopt;
    chosen.push_back(item.get<std::string>());
  }
  // An empty array gives an empty list, which differs from none: `choice_answer` treats it as an
  // answer with nothing chosen.
  return chosen;
}

// The missing list of choices is the mark of a question closed without an answer. `apply_answer`
// tests for it, so an answer made of text alone must carry an empty list instead.
request::Answer closed(ecs::Entity entity) {
  return request::Answer{entity, std::nullopt, std::nullopt};
}

}  // namespace

// Describes the held call and offers to allow or deny it. The fields are moved out of a temporary
// `ToolCall`, so `call` must not be read after them.
protocol::RequestPermissionRequest permission_request(
    std::string session_id, std::string tool_call_id, const gantry_ecs::tools::ToolRequest& request,
    const gantry_basics::approval::NeedsApproval* approval, const std::filesystem::path& base) {
  protocol::ToolCall call = build_tool_call(request.call, std::move(tool_call_id), base);
  protocol::ToolCallUpdate update;
  update.tool_call_id = std::move(call.tool_call_id);
  update.title = std::move(call.title);
  update.kind = call.kind;
  // The call is held until the question is answered, so it is shown as not yet running.
  update.status = protocol::ToolCallStatus::pending;
  // With no approval lines the content stays unset rather than becoming an empty list.
  if (std::string lines = gantry_basics::approval::approval_lines(approval); !lines.empty()) {
    protocol::TextContent text;
    text.text = std::move(lines);
    update.content.emplace();
    update.content->push_back(
        protocol::Content{protocol::ContentBlock{std::move(text)}, std::nullopt});
  }
  update.locations = std::move(call.locations);
  update.raw_input = std::move(call.raw_input);

  protocol::RequestPermissionRequest permission;
  permission.session_id = std::move(session_id);
  permission.tool_call = std::move(update);
  // Both options count for this one call only. The ids come back in the response, where
  // `permission_answer` hands the selected one to `approval_answer`.
  permission.options = {
      protocol::PermissionOption{std::string(gantry_basics::approval::allow_option),
                                 std::string(gantry_basics::approval::allow_label),
                                 protocol::PermissionOptionKind::allow_once, std::nullopt},
      protocol::PermissionOption{std::string(gantry_basics::approval::deny_option),
                                 std::string(gantry_basics::approval::deny_label),
                                 protocol::PermissionOptionKind::reject_once, std::nullopt},
  };
  return permission;
}

// Builds a form with up to two properties. Choices alone make the choice required, and free text
// alone makes the text required. When both are offered neither is required, since either one is a
// full answer.
protocol::CreateElicitationRequest elicitation_request(std::string session_id, const Ask& ask) {
  protocol::ElicitationSchema schema;
  std::vector<std::string> required;
  if (!ask.choices.empty()) {
    json::Value choice = json::Value::object();
    // Several choices are described as an array whose items each match an option, a single choice
    // as a string that matches one. `chosen_of` reads both shapes back.
    if (ask.multiple) {
      choice["type"] = "array";
      choice["items"] = json::Value::object();
      choice["items"]["anyOf"] = choice_options(ask);
    } else {
      choice["type"] = "string";
      choice["oneOf"] = choice_options(ask);
    }
    schema.properties.emplace_back(std::string(choice_property), std::move(choice));
    if (!ask.free_text) required.emplace_back(choice_property);
  }
  if (ask.free_text) {
    json::Value text = json::Value::object();
    text["type"] = "string";
    // Only a default for the field; what counts as the answer is the text that comes back.
    if (ask.initial) text["default"] = *ask.initial;
    schema.properties.emplace_back(std::string(text_property), std::move(text));
    if (ask.choices.empty()) required.emplace_back(text_property);
  }
  // When nothing is required the member stays unset instead of holding an empty list.
  if (!required.empty()) schema.required = std::move(required);

  protocol::CreateElicitationRequest elicitation;
  elicitation.mode = protocol::ElicitationFormMode{
      protocol::ElicitationSessionScope{std::move(session_id), std::nullopt}, std::move(schema)};
  elicitation.message = message_of(ask);
  return elicitation;
}

// Turns the editor's response into an answer, or into a closed question. A failed request, a
// response that does not decode, an action other than "accept" and content that is not an object
// all close it.
request::Answer choice_answer(ecs::Entity entity, const Ask& ask,
                              const rpc::Result<json::Value>& response) {
  if (!response) return closed(entity);
  auto decoded = protocol::decode<protocol::CreateElicitationResponse>(*response);
  if (!decoded || decoded->action != "accept" || !decoded->content ||
      !decoded->content->is_object()) {
    return closed(entity);
  }
  const json::Value& content = *decoded->content;
  std::optional<std::vector<std::string>> chosen = chosen_of(content, ask.multiple);
  // An id that was not offered closes the question, even if valid ids or a text came with it. A
  // choice of the wrong shape is milder: it counts as absent, and the text may still answer.
  if (chosen && !std::ranges::all_of(*chosen, [&](const auto& id) { return offered(ask, id); })) {
    return closed(entity);
  }
  std::optional<std::string> text;
  // Text is read only if the question takes it; otherwise, or when it is not a string, it is
  // ignored.
  if (const auto found = content.find(text_property);
      ask.free_text && found != content.end() && found->is_string()) {
    text = found->get<std::string>();
  }
  if (!chosen && !text) return closed(entity);
  // A text without a choice gets an empty list here, so that `apply_answer` does not take it for a
  // closed question.
  return request::Answer{entity, chosen.value_or(std::vector<std::string>{}), std::move(text)};
}

// Starts from denial, and only a decoded response with a selected option can change that. A failed
// request or a cancelled outcome therefore denies the call. Unlike `choice_answer`, this never
// yields a closed question.
request::Answer permission_answer(ecs::Entity entity, const rpc::Result<json::Value>& response) {
  std::string_view answer = gantry_basics::approval::deny_option;
  if (response) {
    auto decoded = protocol::decode<protocol::RequestPermissionResponse>(*response);
    if (decoded) {
      if (const auto* selected =
              std::get_if<protocol::SelectedPermissionOutcome>(&decoded->outcome))
        answer = gantry_basics::approval::approval_answer(selected->option_id);
    }
  }
  return request::Answer{entity, std::vector<std::string>{std::string(answer)}, std::nullopt};
}

// The parameters are taken by value because the coroutine runs detached and outlives its caller;
// references would dangle after the first suspension. The question is needed later to check the
// returned ids.
asio::awaitable<void> take_choice_answer(std::shared_ptr<rpc::Connection> connection,
                                         std::string session_id,
                                         protocol::CreateElicitationRequest request, Ask ask,
                                         ecs::Entity entity, RequestSender queue,
                                         gantry_ecs::tasks::Wake wake, std::stop_token stop) {
  (void)session_id;  // carried by the request itself
  auto op = connection->request(std::string(protocol::methods::elicitation_create),
                                protocol::encode(request));
  rpc::Result<json::Value> response = co_await std::move(op);
  // The question may have been removed while the editor was still showing it. Its late answer then
  // stops here and does not enter the queue.
  if (stop.stop_requested()) co_return;
  forward_request(queue, wake, choice_answer(entity, ask, response));
}

// Follows the same path as `take_choice_answer`, but needs no `Ask`, since the returned option id
// alone decides.
asio::awaitable<void> take_permission_answer(std::shared_ptr<rpc::Connection> connection,
                                             std::string session_id,
                                             protocol::RequestPermissionRequest request,
                                             ecs::Entity entity, RequestSender queue,
                                             gantry_ecs::tasks::Wake wake, std::stop_token stop) {
  (void)session_id;
  auto op = connection->request(std::string(protocol::methods::session_request_permission),
                                protocol::encode(request));
  rpc::Result<json::Value> response = co_await std::move(op);
  if (stop.stop_requested()) co_return;
  // A failed request is forwarded too, as a denial, so the question does not stay open because of
  // it.
  forward_request(queue, wake, permission_answer(entity, response));
}

// The secret case is tested first, so the items of a secret picker are never listed. Otherwise up
// to `listed_items` commands are named, as in "/a, /b", with a mark when there are more.
std::string picker_text(const gantry_harness::pick::Picker& picker) {
  if (picker.secret) return fmt::format(fmt::runtime(secret_picker_text), picker.title);
  if (picker.items.empty())
    return fmt::format(fmt::runtime(picker_without_items_text), picker.title);
  std::string list;
  const std::size_t shown = std::min(picker.items.size(), listed_items);
  for (std::size_t at = 0; at < shown; ++at) {
    if (at > 0) list += ", ";
    list += "/" + picker.items[at].command;
  }
  const std::string_view mark = picker.items.size() > listed_items ? more_items_mark : "";
  // `fmt::runtime` turns off the compile-time check of the format string. A template that asks for
  // more than these three arguments throws when it is used.
  return fmt::format(fmt::runtime(picker_with_items_text), picker.title, list, mark);
}

// Tells the user in text what was asked and closes the picker in the same step with nothing
// picked, so it does not wait for a choice the editor cannot offer.
void picker(ecs::On<ecs::Add, gantry_harness::pick::Picker> added,
            ecs::Query<const gantry_harness::pick::Picker&> pickers, ecs::ResMut<Session> session,
            ecs::Commands commands) {
  const ecs::Entity entity = added.entity();
  auto shown = pickers.get(entity);
  if (!shown) return;
  session->fence_text(picker_text(*shown), gantry_ecs::agent::NoticeLevel::Warn);
  commands.trigger(gantry_harness::pick::Pick::person(entity, std::nullopt));
}

// Runs whenever a question loses its `Ask`, whatever the reason. A question without a recorded
// task, such as one that was never sent, is left alone.
void forgotten(ecs::On<ecs::Remove, Ask> removed, ecs::ResMut<Session> session) {
  auto& tasks = session->question_tasks;
  const auto found = tasks.find(removed.entity());
  if (found == tasks.end()) return;
  // The handle is moved out and its entry erased before the call, so anything the abort sets off
  // finds the question already forgotten.
  AbortHandle abort = std::move(found->second);
  tasks.erase(found);
  if (abort) abort();
}

// The answer was queued while the world went on. An entity that is gone, settled or no longer a
// question makes it void, and it is dropped without an error.
void apply_answer(ecs::World& world, const request::Answer& answer) {
  const ecs::Entity entity = answer.entity;
  if (!world.contains(entity) || world.has<stage::Settled>(entity) || !world.has<Ask>(entity))
    return;
  // The editor closed the question without an answer. This is passed on as a pick of nothing, not
  // as a decision made here.
  if (!answer.choices) {
    world.trigger(gantry_harness::pick::Pick::person(entity, std::nullopt));
    return;
  }
  auto decision = world.get_mut<stage::Decision>(entity);
  // The first decision stands; a later answer does not replace it.
  if (!decision || decision.read().is_decided()) return;
  const AskAnswer value{*answer.choices, answer.text};
  decision->decide(stage::Outcome::value(gantry_harness::ask::answer_value(value)), std::nullopt);
}

// Changing the decision needs the whole world, so the answer travels inside a queued command and
// is applied when the commands are.
void answer_with(ecs::Commands& commands, request::Answer answer) {
  commands.queue([answer = std::move(answer)](ecs::World& world) { apply_answer(world, answer); });
}

namespace detail {

// Starts a question task on the session's runtime, detached: the handle aborts it through a stop
// source, and dropping the handle leaves it running. Empty when there is nothing to run it on.
template <class MakeOp>
AbortHandle spawn_question(const Session& session, MakeOp make_op) {
  if (!session.runtime || !session.connection) return {};
  std::stop_source stop;
  // The coroutine and the spawn share one token, so a single stop request reaches both.
  async::Task<void> task =
      async::spawn<void>(session.runtime, make_op(stop.get_token()), stop.get_token());
  task.detach();
  // Copies of a stop source share one state, so the copy in this handle still stops the task after
  // the local one is gone.
  return [stop]() mutable { stop.request_stop(); };
}

AbortHandle ask_permission(Session& session, protocol::RequestPermissionRequest request,
                           ecs::Entity entity) {
  // Capturing by reference and moving the request out is sound only because `spawn_question` calls
  // this once, before it returns. What the task needs later is held in the coroutine's own
  // parameters.
  return spawn_question(session, [&](std::stop_token stop) {
    return take_permission_answer(session.connection, session.session_id, std::move(request),
                                  entity, session.request_queue.sender, session.wake,
                                  std::move(stop));
  });
}

AbortHandle ask_choice(Session& session, protocol::CreateElicitationRequest request, Ask ask,
                       ecs::Entity entity) {
  // The connection is passed as a shared pointer by value, so it lives as long as the task does.
  return spawn_question(session, [&](std::stop_token stop) {
    return take_choice_answer(session.connection, session.session_id, std::move(request),
                              std::move(ask), entity, session.request_queue.sender, session.wake,
                              std::move(stop));
  });
}

}  // namespace detail

}  // namespace gantry_acp::session::questions

namespace gantry_acp::session::output {

namespace {

namespace stage = gantry_ecs::stage;

struct HeldCall {
  ecs::Entity entity;
  std::string id;
};

// The held tool call `asked` approves, with its ACP id (recorded in `tool_call_ids` when it had
// none); none when it approves no call or the call has no id.
std::optional<HeldCall> approved_call(std::optional<ecs::Entity> held, questions::Asking& asking,
                                      Session& session) {
  // Each early exit in this function makes `started` treat the question as an ordinary one and
  // send it as a form.
  if (!held || !asking.approvals.get(*held)) return std::nullopt;
  auto call = asking.calls.get(*held);
  if (!call) return std::nullopt;
  // A recorded id is reused, so the permission request names the same call the editor has already
  // been told about.
  if (auto known = session.tool_call_ids.find(*held); known != session.tool_call_ids.end())
    return HeldCall{*held, known->second};
  const auto& [request, for_agent] = *call;
  auto agent = asking.agents.get(for_agent.agent);
  if (!agent) return std::nullopt;
  const auto& [agent_id, conversation] = *agent;
  // Lets `tool_call_id` see which ids this session already uses for other calls.
  const auto held_ids = [&session](std::string_view text) {
    return std::ranges::any_of(session.tool_call_ids,
                               [&](const auto& entry) { return entry.second == text; });
  };
  std::optional<std::string> id =
      tool_call_id(agent_id.value, conversation, request.call.id, held_ids);
  if (!id) return std::nullopt;
  // Recorded at once, so that when the call itself starts, `started` finds this id and can report
  // it as in progress.
  session.tool_call_ids[*held] = *id;
  return HeldCall{*held, std::move(*id)};
}

// The agent's own working directory wins over the common root; with neither, the path is empty.
std::filesystem::path base_of(ecs::Entity agent, questions::Asking& asking) {
  if (auto work_dir = asking.work_dirs.get(agent)) return (*work_dir).path;
  if (asking.root) return asking.root->path;
  return {};
}

}  // namespace

// Handles two kinds of entity. A tool call that starts is reported as in progress, and a question
// that starts is sent to the editor or answered on the spot. Anything else is ignored.
void started(ecs::On<ecs::Add, stage::Started> started,
             ecs::Query<ecs::Entity, ecs::With<gantry_ecs::tools::ToolRequest>> tool_calls,
             questions::Asking asking, Out out) {
  const ecs::Entity entity = started.entity();
  if (tool_calls.get(entity)) {
    const auto& ids = out.session->tool_call_ids;
    const auto known = ids.find(entity);
    // The editor was never given an id for this call, so there is nothing an update could refer
    // to.
    if (known == ids.end()) return;
    protocol::ToolCallUpdate update;
    update.tool_call_id = known->second;
    update.status = protocol::ToolCallStatus::in_progress;
    // Output gathered so far is flushed first, so that it comes ahead of the status change.
    out.flush();
    out.session->send_update(std::move(update));
    return;
  }

  auto question = asking.asks.get(entity);
  if (!question) return;
  auto& [ask, hold, decision] = *question;
  out.flush();

  Session& session = *out.session;
  const auto remember = [&](AbortHandle abort) {
    // An older task of this question is only no longer tracked, not stopped.
    if (abort) session.question_tasks[entity] = std::move(abort);
  };

  std::optional<ecs::Entity> held;
  if (hold) held = hold->held;
  // Tried before the check for forms, so a client that declares no forms still gets permission
  // requests.
  if (std::optional<HeldCall> call = approved_call(held, asking, session)) {
    const auto row = asking.calls.get(call->entity);  // the row the bindings below refer into
    const auto& [request, for_agent] = *row;
    auto approval = asking.approvals.get(call->entity);
    protocol::RequestPermissionRequest permission = questions::permission_request(
        session.session_id, call->id, request, approval ? &*approval : nullptr,
        base_of(for_agent.agent, asking));
    remember(questions::detail::ask_permission(session, std::move(permission), entity));
    return;
  }

  if (!session.client_capabilities.declares_elicitation_form()) {
    // An earlier decision is kept; the substitute answer below is only for a question still
    // undecided.
    if (decision.read().is_decided()) return;
    // No choice and a fixed text: the asker gets an answer instead of waiting for a form the
    // client does not declare. The decision names its decider, which one brought in by
    // `apply_answer` does not.
    const gantry_harness::ask::AskAnswer answer{{}, std::string(questions::cannot_show_text)};
    decision->decide(stage::Outcome::value(gantry_harness::ask::answer_value(answer)),
                     std::string(questions::decider));
    return;
  }
  protocol::CreateElicitationRequest elicitation =
      questions::elicitation_request(session.session_id, ask);
  // The task gets a copy of `ask`, since the component may be gone by the time the response has to
  // be checked against its choices.
  remember(questions::detail::ask_choice(session, std::move(elicitation), ask, entity));
}

}  // namespace gantry_acp::session::output
