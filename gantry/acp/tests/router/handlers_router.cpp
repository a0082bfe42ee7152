/*
 * Runs the router's handlers behind one end of an in-memory connection, so that a test holding the
 * other end plays the editor. A request made with call travels to dispatch, which tries the
 * handlers by method name until one claims it, and the answer returns the same way. Cancel
 * notifications go around dispatch and leave their outcomes in cancel_outcomes. Sessions live in
 * the shared RouterState, whose table is locked because handlers run on the runtime's threads. To
 * open a session, a test first calls initialize and sets a script with session_command.
 */
#include "handlers_router.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "async/task.h"
#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/session_process.h"
#include "gantry/harness/host/session/paths.h"
#include "rpc/transport.h"
#include "strict_json_support.h"

namespace gantry_acp::router::testing {
namespace {

namespace fs = std::filesystem;
namespace router = gantry_acp::router;
namespace protocol = gantry_acp::protocol;
using namespace std::chrono_literals;
using acp_test_support::parse;
using json::Value;

// Decodes the request's parameters for `handler` when `method` is its `name`, and answers what the
// handler leaves unanswered with its error.
template <class P>
bool try_call(const std::string& method, const std::string& name,
              router::Handled (*handler)(const router::StatePtr&, P, rpc::Responder&,
                                         const router::Editor&),
              const router::StatePtr& state, const Value& params, rpc::Responder& responder,
              const router::Editor& editor) {
  // The result says whether the name matched, not whether the call succeeded: false lets dispatch
  // try the next handler, while undecodable parameters count as served because they are answered
  // here.
  if (method != name) return false;
  auto decoded = protocol::decode<P>(params);
  if (!decoded) {
    responder.fail(protocol::errors::params_not_decodable(decoded.error(), params));
    return true;
  }
  auto handled = handler(state, std::move(*decoded), responder, editor);
  // A handler may return an error after it has already answered; the check keeps the request from
  // being answered twice.
  if (!handled && !responder.answered()) responder.fail(handled.error());
  return true;
}

}  // namespace

void write(const fs::path& file, std::string_view text) {
  // Missing parent folders are made first, so a test can write into a session folder that does not
  // exist yet. Existing content is replaced.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json::Value error_json(const rpc::Error& error) {
  return protocol::errors::to_json(error);
}

std::string session_script(const fs::path& log, const std::string& open, const std::string& close) {
  // The shell function takes the request line and a reply, cuts the id out with sed and prints the
  // answer under that id. The pattern needs the line to begin with jsonrpc and then a string id; a
  // numeric id would come out empty.
  const std::string answer =
      R"sh(answer() { id=$(printf '%s\n' "$1" | sed -n 's/^{"jsonrpc":"2.0","id":"\([^"]*\)".*/\1/p'); )sh"
      R"sh(printf '{"jsonrpc":"2.0","id":"%s",%s}\n' "$id" "$2"; }; )sh";
  // Each step reads one line and logs it before replying. End of input ends the script, so it does
  // not outlive its connection.
  const std::string next =
      "IFS= read -r line || exit 0; printf '%s\\n' \"$line\" >> '" + log.native() + "'; ";
  auto step = [&](const std::string& reply) {
    // The reply stands in single quotes in the script, so plain JSON needs no escaping. "exit"
    // produces no answer at all.
    return reply == "exit" ? std::string("exit 0; ") : "answer \"$line\" '" + reply + "'; ";
  };
  // The first two lines are answered by position, whatever their method. After that the loop
  // answers lines that contain session/close and just logs the rest.
  return answer + next + step(R"("result":{})") + next + step(open) +
         "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + log.native() +
         "'; case \"$line\" in *session/close*) " + step(close) + ";; esac; done";
}

Router::Router() {
  auto started = async::Runtime::start({"test-router", 2});
  if (!started) throw std::runtime_error(started.error());
  runtime = *started;
  root = fs::temp_directory_path() /
         ("acp_handlers_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // An earlier process with the same id may have left a folder behind.
  fs::remove_all(root);
  fs::create_directories(root / "work");
  fs::create_directories(root / "home");
  state = std::make_shared<router::RouterState>();
  state->home = root / "home";
  state->run_folder = root / "run";
  state->store = gantry_harness::host::session::default_store_opener_resource();

  auto [ours, theirs] = rpc::memory_pair();
  // The handlers capture the handle before it is filled, because its connection can be started
  // only once the handlers exist.
  auto handle = std::make_shared<router::Editor>();
  rpc::Handlers handlers;
  handlers.on_request = [this, handle](const std::string& method, Value params,
                                       rpc::Responder responder) {
    dispatch(method, params, responder, *handle);
  };
  handlers.on_notification = [this, handle](const std::string& method, Value params) {
    if (method != protocol::methods::session_cancel) return;
    auto decoded = protocol::decode<protocol::CancelNotification>(params);
    if (!decoded) return;
    auto outcome = router::forward_cancel(state, *decoded, *handle);
    // Locked just for the append, after the forwarding is done, since tests poll the list from
    // their own thread.
    std::lock_guard lock(cancel_mutex);
    cancel_outcomes.push_back(std::move(outcome));
  };
  handlers.on_cancel_request = [handle](const Value& id) { handle->links->pass_on(id); };
  const auto executor = asio::any_io_executor(runtime->executor());
  handle->connection =
      rpc::Connection::start(executor, std::move(ours), handlers, protocol::connection_options());
  handle->tasks = std::make_shared<router::TaskSet>(executor);
  handle->links = std::make_shared<router::ForwardLinks>();
  editor_handle = handle;
  // The editor's end starts last. No request can be sent before that, so the handlers find the
  // connection, tasks and links already in place.
  editor = rpc::Connection::start(executor, std::move(theirs), {}, protocol::connection_options());
}

Router::~Router() {
  std::vector<std::shared_ptr<router::SessionHandle>> open;
  {
    // The handles are copied out so that the mutex is free during the waits below, when handlers
    // on other threads may still need the table.
    std::lock_guard lock(state->sessions_mutex);
    for (auto& [id, handle] : state->sessions)
      open.push_back(handle);
  }
  for (auto& handle : open) {
    // Entries that a test put in without a connection have no process to stop.
    if (!handle->connection) continue;
    (void)async::spawn(runtime, router::stop_session_process(handle)).wait();
  }
  // Both ends close and let go before the runtime does: its handlers hold the editor's side.
  test_support::close_connections({&editor, &editor_handle->connection});
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

void Router::dispatch(const std::string& method, const Value& params, rpc::Responder& responder,
                      const router::Editor& editor) {
  namespace m = protocol::methods;
  // The chain stops at the first handler whose name matches, so one request reaches at most one
  // handler.
  const bool served = try_call(method, std::string(m::initialize), &router::handle_initialize,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_new), &router::handle_new_session,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_load), &router::respond_load_session,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_resume),
                               &router::respond_resume_session, state, params, responder, editor) ||
                      try_call(method, std::string(m::session_list), &router::handle_list_sessions,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_close), &router::handle_close_session,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_prompt), &router::forward_prompt,
                               state, params, responder, editor) ||
                      try_call(method, std::string(m::session_set_config_option),
                               &router::forward_config_option, state, params, responder, editor);
  if (!served) responder.fail(protocol::errors::method_not_found());
}

rpc::Result<Value> Router::call(const std::string& method, Value params) {
  // Blocks the test's thread for up to 20 seconds. An error answer is returned as a value; the
  // throw below is for a task that itself failed.
  auto task = async::spawn(runtime, editor->request(method, std::move(params), 20s));
  auto done = task.wait();
  if (!done) throw std::runtime_error(done.error().what);
  return std::move(*done);
}

Value Router::initialize() {
  auto answer = call("initialize", parse(R"({"protocolVersion":1,"clientCapabilities":{}})"));
  if (!answer) throw std::runtime_error(answer.error().text());
  return *answer;
}

Value Router::new_session_params() const {
  Value params = Value::object();
  params["cwd"] = (root / "work").native();
  params["mcpServers"] = Value::array();
  return params;
}

void Router::session_command(const std::string& script) {
  // With sh -c, the argument after the script becomes $0. The command applies to sessions opened
  // afterwards, so a test can change it between calls.
  state->session_command = {"/bin/sh", {"-c", script, "fake-session"}};
}

fs::path Router::saved_session(const std::string& id, std::optional<fs::path> directory) {
  const fs::path folder = state->home / "sessions" / id;
  // The empty saved file marks the session as one that can be listed and opened. Without a
  // directory argument, no folder is recorded for it.
  write(folder / "saved", "");
  if (directory) write(folder / "directory", directory->native());
  return folder;
}

std::vector<std::string> Router::sessions_in_table() {
  std::lock_guard lock(state->sessions_mutex);
  std::vector<std::string> ids;
  for (auto& [id, handle] : state->sessions)
    ids.push_back(id);
  return ids;
}

// For changes that happen after an answer has gone out. Polls for about five seconds and compares
// the order too, so it suits tables with at most one session best.
bool Router::table_becomes(const std::vector<std::string>& ids) {
  for (int i = 0; i < 2500; ++i) {
    if (sessions_in_table() == ids) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

void expect_error(const rpc::Result<Value>& answer, int code, const std::string& message) {
  // A failed assertion leaves this helper but not the calling test, which goes on with its next
  // line.
  ASSERT_FALSE(answer.has_value()) << json::write(*answer);
  EXPECT_EQ(answer.error().code, code);
  EXPECT_EQ(answer.error().message, message);
  EXPECT_TRUE(answer.error().data.is_null()) << json::write(answer.error().data);
}

}  // namespace gantry_acp::router::testing
