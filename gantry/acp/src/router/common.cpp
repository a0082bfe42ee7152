/*
 * Holds what the request handlers share: answering a request at most once, wording refusals,
 * checking a working folder and finding an open session. The first answer takes the responder out
 * of its slot under a mutex, and later ones find the slot empty. The checks return their refusal
 * instead of sending it, so the caller chooses the moment.
 */
#include <sys/stat.h>

#include <utility>

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"

namespace gantry_acp::router {

namespace fs = std::filesystem;
namespace errors = protocol::errors;

bool ResponderSlot::answer(rpc::Result<json::Value> result) {
  std::optional<rpc::Responder> responder;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the member. Moving from the optional would leave it engaged, and a second
    // answer would pass the test below.
    responder.swap(responder_);
  }
  if (!responder) return false;
  // The mutex is already released here, so sending does not hold up another caller.
  if (result) {
    responder->respond(std::move(*result));
  } else {
    responder->fail(std::move(result.error()));
  }
  return true;
}

void answer_once(const SharedSlot& slot, rpc::Result<json::Value> result) {
  (void)slot->answer(std::move(result));
}

rpc::Error set_owned_string(rpc::Error error, std::string text) {
  error.message = std::move(text);
  return error;
}

rpc::Error io_failure_error(const std::error_code& error) {
  return errors::internal(error.message());
}

rpc::Error additional_directories_refusal() {
  return errors::invalid_params(
      "gantry works in one directory: additionalDirectories is not supported");
}

rpc::Result<fs::path> check_working_folder(std::string_view cwd) {
  const fs::path written{std::string(cwd)};
  struct stat status {};
  // stat follows links: a link to a folder is a folder. A NUL inside the text would cut the
  // path short at the system call, so that another folder than the one named got checked.
  if (cwd.find('\0') != std::string_view::npos || !written.is_absolute() ||
      ::stat(written.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::unexpected(
        errors::invalid_params(std::string(cwd) + " is not an existing absolute directory"));
  }
  std::error_code error;
  fs::path canonical = fs::canonical(written, error);
  // The folder may have changed since stat; the path as written is then used.
  if (error) return written;
  return canonical;
}

rpc::Result<std::shared_ptr<SessionHandle>> find_session(const StatePtr& state,
                                                         const std::string& session_id) {
  std::shared_ptr<SessionHandle> handle = state->session(session_id);
  if (!handle) return std::unexpected(errors::session_not_found(session_id));
  return handle;
}

}  // namespace gantry_acp::router
