// Opening a session in a process of its own: session/new with a new session folder, session/load
// and session/resume with a saved one. All three end on one road: start the process, initialize
// it with the editor's own `initialize`, forward the editor's request and relay its answer.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "async/channel.h"

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/session_process.h"
#include "gantry/basics/session_picker/session_picker.h"
#include "gantry/harness/host/session/paths.h"
#include "outcome.h"
#include "system/private_files.h"

namespace gantry_acp::router {

namespace fs = std::filesystem;
namespace errors = protocol::errors;
namespace picker = gantry_basics::session_picker;
namespace host_session = gantry_harness::host::session;

namespace {

using detail::Outcome;
using Reencode = Outcome (*)(Outcome);

// What the common road needs once the session's folder and lock are settled.
struct OpenRoad {
  StatePtr state;
  Editor editor;
  SharedSlot slot;
  std::string session_id;
  fs::path work_dir;
  corvella_system::FileLock lock;
  StartKind kind = StartKind::New;
  json::Value initialize;
  std::string method;
  json::Value params;
  Reencode reencode = nullptr;
};

rpc::Error never_opened() {
  return errors::internal("the session's process ended before it opened");
}

// The relay of the forwarded opening request: the editor's answer, then the open signal (true:
// an error). The answer goes first: the opener answers "ended before it opened" as soon as the
// signal says the open failed, and may run on another thread at once, so a signal sent first could
// let that text take the process's own error's place. No outcome at all: the signal closes unsent
// and nothing is answered.
detail::OnOutcome relay_session_answer(SharedSlot slot, async::Sender<bool> open_signal,
                                       Reencode reencode) {
  return [slot = std::move(slot), open_signal = std::move(open_signal),
          reencode](std::optional<Outcome> got) mutable {
    if (!got) {
      open_signal.close();
      return;
    }
    Outcome answer = reencode(std::move(*got));
    const bool failed = !answer.has_value();
    answer_once(slot, std::move(answer));
    open_signal.send(failed);
  };
}

// Start, initialize, forward, wait for the open signal.
asio::awaitable<void> open_in_process(OpenRoad road) {
  auto started = co_await start_session_process(road.state, road.session_id, road.work_dir,
                                                std::move(road.lock), road.editor, road.kind);
  if (!started) {
    answer_once(road.slot, std::unexpected(std::move(started.error())));
    co_return;
  }
  std::shared_ptr<SessionHandle> handle = std::move(*started);
  const SessionConnection connection = handle->connection;

  Outcome initialized = co_await connection->request(std::string(protocol::methods::initialize),
                                                     std::move(road.initialize));
  if (!initialized) {
    co_await stop_session_process(handle);
    answer_once(road.slot, std::unexpected(std::move(initialized.error())));
    co_return;
  }

  auto [signal_sender, signal_receiver] = async::channel<bool>();
  detail::send_now(connection, connection->new_request_id(), road.method, std::move(road.params),
                   relay_session_answer(road.slot, std::move(signal_sender), road.reencode));
  std::optional<bool> failed = co_await signal_receiver.receive();
  if (failed && !*failed) co_return;
  // Reaches the editor only when the process never answered.
  answer_once(road.slot, std::unexpected(never_opened()));
  co_await stop_session_process(std::move(handle));
}

// ---- session/new ----

// Creates `sessions/<key>`, or `<key>-1`, `<key>-2`, ... when taken: the create is the claim.
rpc::Result<std::pair<std::string, fs::path>> claim_session_folder(const fs::path& sessions) {
  const std::string key = host_session::new_session_key();
  for (std::uint64_t counter = 0;; ++counter) {
    std::string name = counter == 0 ? key : fmt::format("{}-{}", key, counter);
    fs::path folder = sessions / name;
    if (::mkdir(folder.c_str(), corvella_system::private_folder_mode) == 0)
      return std::pair{std::move(name), std::move(folder)};
    if (errno != EEXIST) return std::unexpected(io_failure_error({errno, std::system_category()}));
  }
}

asio::awaitable<void> new_session_job(StatePtr state, protocol::NewSessionRequest params,
                                      SharedSlot slot, Editor editor) {
  auto refuse = [&](rpc::Error error) { answer_once(slot, std::unexpected(std::move(error))); };

  if (params.additional_directories && !params.additional_directories->empty()) {
    refuse(additional_directories_refusal());
    co_return;
  }
  auto work_dir = check_working_folder(params.cwd);
  if (!work_dir) {
    refuse(std::move(work_dir.error()));
    co_return;
  }
  const fs::path sessions = state->home / "sessions";
  if (const std::error_code error = corvella_system::make_private_folders(sessions)) {
    refuse(io_failure_error(error));
    co_return;
  }
  auto claimed = claim_session_folder(sessions);
  if (!claimed) {
    refuse(std::move(claimed.error()));
    co_return;
  }
  auto [name, folder] = std::move(*claimed);

  corvella_system::FileLock lock;
  auto locked = picker::open_launcher_lock(folder);
  if (auto* failed = std::get_if<picker::Failed>(&locked)) {
    refuse(io_failure_error(failed->error));
    co_return;
  }
  if (std::holds_alternative<picker::Busy>(locked)) {
    refuse(errors::internal(fmt::format("session {} is already running", name)));
    co_return;
  }
  lock = std::move(std::get<picker::Locked>(locked).lock);

  if (auto written = host_session::write_session_directory(folder, *work_dir); !written) {
    lock.release();
    refuse(io_failure_error(written.error()));
    co_return;
  }
  // Checked only now, on purpose: the folder with its `directory` stays behind.
  std::optional<json::Value> initialize = state->stored_initialize();
  if (!initialize) {
    lock.release();  // before the answer: an editor that hears it may open the session at once
    refuse(errors::invalid_request("initialize first"));
    co_return;
  }

  OpenRoad road;
  road.state = std::move(state);
  road.editor = std::move(editor);
  road.slot = std::move(slot);
  road.session_id = std::move(name);
  road.work_dir = std::move(*work_dir);
  road.lock = std::move(lock);
  road.kind = StartKind::New;
  road.initialize = std::move(*initialize);
  road.method = std::string(protocol::methods::session_new);
  // The editor's request as received: its `cwd` as written, not the canonical form.
  road.params = protocol::encode(params);
  road.reencode = &detail::reencoded<protocol::NewSessionResponse>;
  co_await open_in_process(std::move(road));
}

// ---- session/load and session/resume ----

struct SavedSession {
  corvella_system::FileLock lock;
};

rpc::Result<SavedSession> check_saved_session(const StatePtr& state, const std::string& session_id,
                                              const fs::path& work_dir) {
  if (auto id = host_session::parse_session_id(session_id); !id) {
    return std::unexpected(errors::invalid_params(id.error()));
  }
  if (state->session(session_id)) {
    return std::unexpected(
        errors::invalid_params(fmt::format("session {} is already open", session_id)));
  }
  const fs::path folder = state->home / "sessions" / session_id;
  if (!picker::listed_session(folder))
    return std::unexpected(errors::session_not_found(session_id));

  auto locked = picker::open_launcher_lock(folder);
  if (auto* failed = std::get_if<picker::Failed>(&locked)) {
    return std::unexpected(io_failure_error(failed->error));
  }
  if (std::holds_alternative<picker::Busy>(locked)) {
    return std::unexpected(errors::invalid_params(
        fmt::format("session {} is open in another corvella_gantry", session_id)));
  }
  SavedSession saved{std::move(std::get<picker::Locked>(locked).lock)};

  std::optional<fs::path> recorded;
  if (auto text = host_session::read_session_directory(folder)) {
    std::error_code error;
    if (fs::is_directory(fs::path(*text), error)) recorded = fs::path(*text);
  }
  if (!recorded) {
    if (auto written = host_session::write_session_directory(folder, work_dir); !written) {
      return std::unexpected(io_failure_error(written.error()));  // the lock goes with `saved`
    }
    return saved;
  }
  std::error_code error;
  fs::path canonical = fs::canonical(*recorded, error);
  if (error) canonical = *recorded;
  if (!picker::same_path(canonical, work_dir)) {
    return std::unexpected(errors::invalid_params(fmt::format(
        "session {} runs in {}, not {}", session_id, canonical.string(), work_dir.string())));
  }
  return saved;
}

template <class Request, class Response>
asio::awaitable<void> open_saved_job(StatePtr state, Request params, std::string method,
                                     SharedSlot slot, Editor editor, async::Latch end_of_open) {
  const std::string session_id = params.session_id;
  // Whatever happens below: the id leaves the opening table and its waiters wake.
  struct EndOfOpen {
    StatePtr state;
    std::string id;
    async::Latch signal;
    bool finished = false;
    void finish() {
      if (std::exchange(finished, true)) return;
      {
        std::lock_guard lock(state->opening_mutex);
        state->opening.erase(id);
      }
      signal.set();
    }
    ~EndOfOpen() { finish(); }
  } end{state, session_id, std::move(end_of_open)};

  std::optional<rpc::Error> refusal;
  OpenRoad road;
  if (params.additional_directories && !params.additional_directories->empty()) {
    refusal = additional_directories_refusal();
  } else if (auto work_dir = check_working_folder(params.cwd); !work_dir) {
    refusal = std::move(work_dir.error());
  } else if (auto saved = check_saved_session(state, session_id, *work_dir); !saved) {
    refusal = std::move(saved.error());
  } else if (auto initialize = state->stored_initialize(); !initialize) {
    refusal = errors::invalid_request("initialize first");  // the lock closes with `saved`
  } else {
    road.state = state;
    road.editor = editor;
    road.slot = slot;
    road.session_id = session_id;
    road.work_dir = std::move(*work_dir);
    road.lock = std::move(saved->lock);
    road.kind = StartKind::Resumed;
    road.initialize = std::move(*initialize);
    road.method = std::move(method);
    // Nothing to pass on for an empty list of additional folders.
    params.additional_directories.reset();
    if constexpr (std::is_same_v<Request, protocol::ResumeSessionRequest>) {
      if (params.mcp_servers && params.mcp_servers->empty()) params.mcp_servers.reset();
    }
    road.params = protocol::encode(params);
    road.reencode = &detail::reencoded<Response>;
  }
  if (refusal) {
    // The session's lock is already let go; the id leaves the table before the editor hears the
    // refusal, so an editor that tries again at once is not told the session is being opened.
    end.finish();
    answer_once(slot, std::unexpected(std::move(*refusal)));
    co_return;
  }
  co_await open_in_process(std::move(road));
}

template <class Request, class Response>
Handled respond_open_saved(const StatePtr& state, std::string_view method, Request params,
                           rpc::Responder& responder, const Editor& editor) {
  async::Latch end_of_open;
  {
    std::lock_guard lock(state->opening_mutex);
    if (state->opening.contains(params.session_id)) {
      return std::unexpected(errors::invalid_params(
          fmt::format("session {} is already being opened", params.session_id)));
    }
    state->opening.emplace(params.session_id, end_of_open);
  }
  auto slot = std::make_shared<ResponderSlot>(std::move(responder));
  editor.spawn(open_saved_job<Request, Response>(state, std::move(params), std::string(method),
                                                 std::move(slot), editor, end_of_open));
  return {};
}

}  // namespace

Handled handle_new_session(const StatePtr& state, protocol::NewSessionRequest params,
                           rpc::Responder& responder, const Editor& editor) {
  auto slot = std::make_shared<ResponderSlot>(std::move(responder));
  editor.spawn(new_session_job(state, std::move(params), std::move(slot), editor));
  return {};
}

Handled respond_load_session(const StatePtr& state, protocol::LoadSessionRequest params,
                             rpc::Responder& responder, const Editor& editor) {
  return respond_open_saved<protocol::LoadSessionRequest, protocol::LoadSessionResponse>(
      state, protocol::methods::session_load, std::move(params), responder, editor);
}

Handled respond_resume_session(const StatePtr& state, protocol::ResumeSessionRequest params,
                               rpc::Responder& responder, const Editor& editor) {
  return respond_open_saved<protocol::ResumeSessionRequest, protocol::ResumeSessionResponse>(
      state, protocol::methods::session_resume, std::move(params), responder, editor);
}

}  // namespace gantry_acp::router
