// The router's handlers of the editor's requests, registered with the editor connection's
// dispatch: each gets the decoded record, the request's responder and the editor handle, and
// never waits inside the dispatch (opening a session, a forwarded request's answer and a close
// run as tasks on the editor's task set).
//
//   initialize                 handle_initialize         answered here, from a fixed table
//   session/new                handle_new_session        a new session folder and process
//   session/load, /resume      respond_load_session ...  a saved session in a new process
//   session/list               handle_list_sessions      from the session store on disk
//   session/close              handle_close_session      always answered {}
//   session/prompt             forward_prompt            passed to the session's process
//   session/set_config_option  forward_config_option     passed to the session's process
//   session/cancel             forward_cancel            (notification) passed on
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "gantry/acp/protocol/records.h"
#include "gantry/acp/router/state.h"
#include "rpc/rpc.h"

namespace gantry_acp::router {

using StatePtr = std::shared_ptr<RouterState>;

// ---- shared pieces ------------------------------------------------------------------------------

// A request's responder that two tasks may try to answer: the first answer takes it out, later
// ones are dropped silently, so the editor gets exactly one answer.
class ResponderSlot {
 public:
  explicit ResponderSlot(rpc::Responder responder) : responder_(std::move(responder)) {}

  // Answers with the result or the error; false when an earlier answer took the responder.
  bool answer(rpc::Result<json::Value> result);

 private:
  std::mutex mutex_;
  std::optional<rpc::Responder> responder_;
};
using SharedSlot = std::shared_ptr<ResponderSlot>;

void answer_once(const SharedSlot& slot, rpc::Result<json::Value> result);

// The error with its message replaced by `text`; code and data unchanged.
rpc::Error set_owned_string(rpc::Error error, std::string text);

// An I/O failure as an answer: -32603 with the failure's own text.
rpc::Error io_failure_error(const std::error_code& error);

// An absolute path of an existing folder (links followed) gives its canonical form (the path as
// written when that cannot be had); anything else is -32602 "{cwd} is not an existing absolute
// directory".
rpc::Result<std::filesystem::path> check_working_folder(std::string_view cwd);

// A new reference on the running session's handle, or -32002 "Resource not found" with the id.
rpc::Result<std::shared_ptr<SessionHandle>> find_session(const StatePtr& state,
                                                         const std::string& session_id);

// The more-than-one-folder refusal of session/new, load and resume.
rpc::Error additional_directories_refusal();

// ---- the handlers -------------------------------------------------------------------------------

Handled handle_initialize(const StatePtr& state, protocol::InitializeRequest params,
                          rpc::Responder& responder, const Editor& editor);

Handled handle_new_session(const StatePtr& state, protocol::NewSessionRequest params,
                           rpc::Responder& responder, const Editor& editor);

Handled handle_close_session(const StatePtr& state, protocol::CloseSessionRequest params,
                             rpc::Responder& responder, const Editor& editor);

Handled respond_load_session(const StatePtr& state, protocol::LoadSessionRequest params,
                             rpc::Responder& responder, const Editor& editor);
Handled respond_resume_session(const StatePtr& state, protocol::ResumeSessionRequest params,
                               rpc::Responder& responder, const Editor& editor);

Handled handle_list_sessions(const StatePtr& state, protocol::ListSessionsRequest params,
                             rpc::Responder& responder, const Editor& editor);

Handled forward_prompt(const StatePtr& state, protocol::PromptRequest params,
                       rpc::Responder& responder, const Editor& editor);
Handled forward_config_option(const StatePtr& state, protocol::SetSessionConfigOptionRequest params,
                              rpc::Responder& responder, const Editor& editor);
Handled forward_cancel(const StatePtr& state, protocol::CancelNotification params,
                       const Editor& editor);

}  // namespace gantry_acp::router
