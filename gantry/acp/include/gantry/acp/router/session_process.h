// Session processes: each session of the editor runs in a process of its own, the same program
// started again as `acp-session`, and is served by a task of its own.
//
//   auto handle = co_await start_session_process(state, id, folder, std::move(lock), editor,
//                                                StartKind::New);
//   auto answer = co_await (*handle)->connection->request("initialize", params);
//   co_await stop_session_process(*handle);
//
// The serve task owns the process, its pipes, its run folder (`<router run folder>/<n>`, with a
// `lock` held for as long as the task runs) and the session's lock. It keeps the connection until
// the process closes its output or the session is asked to stop, then winds the process down:
// 5 s for the connection to close, 5 s for the process to exit, then SIGKILL; the process groups
// recorded in the run folder are killed, the folder is removed, both locks are released and the
// session leaves the open-session table.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/acp/router/state.h"
#include "rpc/rpc.h"
#include "system/file_lock.h"

namespace gantry_acp::router {

inline constexpr std::string_view not_acp_prefix =
    "corvella_gantry acp: a session wrote a line that is not ACP: ";
inline constexpr std::string_view close_limit_text = "it did not close in time";
inline constexpr std::string_view no_pipes_text = "the session process has no pipes";
inline constexpr std::string_view did_not_start_text = "the session process did not start";
inline constexpr std::size_t session_read_buffer = 8192;

// Starts the session process and returns once it is in the open-session table (or has already
// ended again). The session lock and the editor are handed over, also on failure.
asio::awaitable<rpc::Result<std::shared_ptr<SessionHandle>>> start_session_process(
    std::shared_ptr<RouterState> state, std::string session_id, std::filesystem::path work_dir,
    corvella_system::FileLock session_lock, Editor editor, StartKind kind);

// Asks the session's serve task to stop and completes when it has ended.
asio::awaitable<void> stop_session_process(std::shared_ptr<SessionHandle> handle);

// ---- pieces, open for tests ----

// The child's environment: `base` ("NAME=value" entries) with the four run variables set and
// GANTRY_NOTICE, GANTRY_BUILD_FAILURE and GANTRY_LAUNCHER removed.
std::vector<std::string> session_environment(std::vector<std::string> base,
                                             const std::filesystem::path& home,
                                             std::string_view session_id,
                                             const std::filesystem::path& run_folder,
                                             StartKind kind);

// The text's length without its leading and trailing white space (Unicode White_Space).
std::size_t trimmed_length(std::string_view text);

// What a line of a session process's output is: a message (its first character that is not
// white space is "{"), blank, or neither.
enum class LineKind { message, blank, other };
LineKind line_kind(std::string_view line);

// "message" (the code when the message is empty), then ": " and the data as compact JSON.
std::string error_text(const rpc::Error& error);

// Writes one whole line (a line feed added) to standard error.
void write_diagnostic(std::string_view line);

}  // namespace gantry_acp::router
