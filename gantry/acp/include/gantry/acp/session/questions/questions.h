// Questions of the agent world put to the editor, and the editor's answers carried back.
//
// An `Ask` that approves a held tool call (`NeedsApproval`) becomes "session/request_permission"
// with the options "Allow" and "Deny"; any other `Ask` becomes an "elicitation/create" form when
// the editor declared forms, and is otherwise answered at once, by "gantry-acp", with a text that
// tells the agent to go on without an answer. A `Picker` cannot be shown over ACP: the editor
// gets a text naming the commands to type, and the picker is closed.
//
// Each question to the editor is one task on the session's runtime that owns copies of what it
// needs and never touches the world: its answer travels as a `request::Answer` through the
// session's request queue, and `answer_with` applies it in a later frame. `question_tasks` holds
// the task's abort handle until the question goes away or its effect settles; aborting withdraws
// the pending request from the editor, and no answer comes.
//
//   output::started   observer of `Started` added: "in_progress" for a known tool call, or asks
//   picker            observer of `Picker` added: the fallback text, then the picker is closed
//   forgotten         observer of `Ask` removed: aborts the question's task
//   answer_with       command: decides the question's `Decision` or closes the question
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/session.h"
#include "gantry/basics/approval/approval.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/pick/pick.h"
#include "gantry/harness/services/services.h"
#include "rpc/rpc.h"

namespace gantry_acp::session::questions {

inline constexpr std::string_view cannot_show_text =
    "The client cannot show this question. Go on without an answer: make reasonable assumptions "
    "and say what you assumed.";
// Who decides a question on the user's behalf.
inline constexpr std::string_view decider = "gantry-acp";
inline constexpr std::string_view picker_without_items_text =
    "{}: this client cannot show this question; answer it in gantry in a terminal.";
inline constexpr std::string_view picker_with_items_text =
    "{}: this client cannot show a list to pick from; type one of: {}{}";
inline constexpr std::string_view secret_picker_text =
    "{}: this client would show it as you type. Type it in `gantry` in a terminal, with this "
    "agent's GANTRY_HOME, then open a new session here: this one does not read what is saved "
    "meanwhile.";
inline constexpr std::string_view more_items_mark = ", \xE2\x80\xA6";
inline constexpr std::size_t listed_items = 10;
inline constexpr std::string_view choice_property = "choice";
inline constexpr std::string_view text_property = "text";

// What `output::started` reads of a question and of the call it may approve.
class Asking {
 public:
  using Asks =
      ecs::Query<const gantry_harness::ask::Ask&, ecs::Opt<const gantry_ecs::stage::HoldOf&>,
                 ecs::Mut<gantry_ecs::stage::Decision>>;
  using Approvals = ecs::Query<const gantry_basics::approval::NeedsApproval&>;
  using Calls =
      ecs::Query<const gantry_ecs::tools::ToolRequest&, const gantry_ecs::stage::ForAgent&>;
  using Agents =
      ecs::Query<const gantry_ecs::agent::AgentId&, const gantry_ecs::agent::Conversation&>;
  using WorkDirs = ecs::Query<const gantry_harness::services::WorkDir&>;
  using Root = ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>>;
  using Params = ecs::ParamList<Asks, Approvals, Calls, Agents, WorkDirs, Root>;

  Asking(Asks asks, Approvals approvals, Calls calls, Agents agents, WorkDirs work_dirs, Root root)
      : asks(std::move(asks)),
        approvals(std::move(approvals)),
        calls(std::move(calls)),
        agents(std::move(agents)),
        work_dirs(std::move(work_dirs)),
        root(std::move(root)) {}

  Asks asks;
  Approvals approvals;
  Calls calls;
  Agents agents;
  WorkDirs work_dirs;
  Root root;
};

// ---- the requests ----

// "session/request_permission" for the held call `request` known to the editor as `tool_call_id`.
protocol::RequestPermissionRequest permission_request(
    std::string session_id, std::string tool_call_id, const gantry_ecs::tools::ToolRequest& request,
    const gantry_basics::approval::NeedsApproval* approval, const std::filesystem::path& base);

// "elicitation/create" in form mode for `ask`, scoped to the session.
protocol::CreateElicitationRequest elicitation_request(std::string session_id,
                                                       const gantry_harness::ask::Ask& ask);

// ---- reading the editor's answers ----

// The answer item of an elicitation: closed (no `choices`) on an error, an unreadable response,
// a decline or cancel, or a choice the question does not offer.
request::Answer choice_answer(ecs::Entity entity, const gantry_harness::ask::Ask& ask,
                              const rpc::Result<json::Value>& response);
// The answer item of a permission request: "allow" only for the selected option "allow".
request::Answer permission_answer(ecs::Entity entity, const rpc::Result<json::Value>& response);

// The question tasks: send the request, wait for the editor, forward the answer item. An abort
// (`stop`) ends the wait without an answer.
asio::awaitable<void> take_choice_answer(std::shared_ptr<rpc::Connection> connection,
                                         std::string session_id,
                                         protocol::CreateElicitationRequest request,
                                         gantry_harness::ask::Ask ask, ecs::Entity entity,
                                         RequestSender queue, gantry_ecs::tasks::Wake wake,
                                         std::stop_token stop);
asio::awaitable<void> take_permission_answer(std::shared_ptr<rpc::Connection> connection,
                                             std::string session_id,
                                             protocol::RequestPermissionRequest request,
                                             ecs::Entity entity, RequestSender queue,
                                             gantry_ecs::tasks::Wake wake, std::stop_token stop);

// ---- pickers ----

// The text that stands in for `picker`.
std::string picker_text(const gantry_harness::pick::Picker& picker);

// ---- observers and the command ----

void picker(ecs::On<ecs::Add, gantry_harness::pick::Picker> added,
            ecs::Query<const gantry_harness::pick::Picker&> pickers, ecs::ResMut<Session> session,
            ecs::Commands commands);

void forgotten(ecs::On<ecs::Remove, gantry_harness::ask::Ask> removed,
               ecs::ResMut<Session> session);

// Applies an answer item: dropped when its `Ask` is gone or settled; no `choices` closes the
// question (a `Pick` without a choice); else an open `Decision` is decided with the answer, by
// the user.
void apply_answer(ecs::World& world, const request::Answer& answer);
// Queues `apply_answer`.
void answer_with(ecs::Commands& commands, request::Answer answer);

}  // namespace gantry_acp::session::questions

namespace gantry_acp::session::output {

// Observer of `Started` added: a started tool call the editor knows gets "in_progress"; a
// started `Ask` is put to the editor (see questions.h).
void started(ecs::On<ecs::Add, gantry_ecs::stage::Started> started,
             ecs::Query<ecs::Entity, ecs::With<gantry_ecs::tools::ToolRequest>> tool_calls,
             questions::Asking asking, Out out);

}  // namespace gantry_acp::session::output
