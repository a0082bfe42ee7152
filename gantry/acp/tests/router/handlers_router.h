// The world of the tests of the router's handlers: the handlers behind an editor connection in
// memory, with a home of their own, and fake session processes as small shell scripts that
// answer as a session would.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/runtime.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/links.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace gantry_acp::router::testing {

void write(const std::filesystem::path& file, std::string_view text);
std::string read(const std::filesystem::path& file);

json::Value error_json(const rpc::Error& error);

// A fake session process: answers `initialize` with {}, then the opening request with `open`
// (the text after the id: `"result":{...}` or `"error":{...}`; "exit" ends the process), logs
// each line it reads to `log`, and then reads on until its input ends. A "session/close" gets
// `close` the same way.
std::string session_script(const std::filesystem::path& log, const std::string& open,
                           const std::string& close = R"("result":{})");

// The router's handlers behind an editor connection in memory, with a home of their own.
struct Router {
  Router();
  ~Router();

  void dispatch(const std::string& method, const json::Value& params, rpc::Responder& responder,
                const Editor& editor);

  // The editor's request and the router's answer.
  rpc::Result<json::Value> call(const std::string& method, json::Value params);

  json::Value initialize();

  json::Value new_session_params() const;

  // Session processes are this shell script.
  void session_command(const std::string& script);

  // A saved session folder, optionally with a recorded folder.
  std::filesystem::path saved_session(const std::string& id,
                                      std::optional<std::filesystem::path> directory = {});

  std::vector<std::string> sessions_in_table();

  bool table_becomes(const std::vector<std::string>& ids);

  static inline int counter = 0;
  async::RuntimeHandle runtime;
  std::filesystem::path root;
  std::shared_ptr<RouterState> state;
  std::shared_ptr<Editor> editor_handle;
  std::shared_ptr<rpc::Connection> editor;
  std::mutex cancel_mutex;
  std::vector<Handled> cancel_outcomes;
};

void expect_error(const rpc::Result<json::Value>& answer, int code, const std::string& message);

}  // namespace gantry_acp::router::testing
