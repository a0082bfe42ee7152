// The editor's requests as the router's handlers answer them, over an in-memory editor
// connection. Session processes are small shell scripts that answer as a session would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "async/task.h"
#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/links.h"
#include "gantry/acp/router/list.h"
#include "gantry/acp/router/session_process.h"
#include "gantry/basics/session_picker/session_picker.h"
#include "gantry/core/completion/message.h"
#include "gantry/harness/host/session/paths.h"
#include "rpc/transport.h"
#include "strict_json_support.h"

namespace {

namespace fs = std::filesystem;
namespace router = gantry_acp::router;
namespace protocol = gantry_acp::protocol;
using namespace std::chrono_literals;
using json::Value;

using acp_test_support::parse;

void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Value error_json(const rpc::Error& error) { return protocol::errors::to_json(error); }

// A fake session process: answers `initialize` with {}, then the opening request with `open`
// (the text after the id: `"result":{...}` or `"error":{...}`; "exit" ends the process), logs
// each line it reads to `log`, and then reads on until its input ends. A "session/close" gets
// `close` the same way.
std::string session_script(const fs::path& log, const std::string& open,
                           const std::string& close = R"("result":{})") {
  const std::string answer =
      R"sh(answer() { id=$(printf '%s\n' "$1" | sed -n 's/^{"jsonrpc":"2.0","id":"\([^"]*\)".*/\1/p'); )sh"
      R"sh(printf '{"jsonrpc":"2.0","id":"%s",%s}\n' "$id" "$2"; }; )sh";
  const std::string next = "IFS= read -r line || exit 0; printf '%s\\n' \"$line\" >> '" +
                           log.native() + "'; ";
  auto step = [&](const std::string& reply) {
    return reply == "exit" ? std::string("exit 0; ") : "answer \"$line\" '" + reply + "'; ";
  };
  return answer + next + step(R"("result":{})") + next + step(open) +
         "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + log.native() +
         "'; case \"$line\" in *session/close*) " + step(close) + ";; esac; done";
}

// The router's handlers behind an editor connection in memory, with a home of their own.
struct Router {
  Router() {
    auto started = async::Runtime::start({"test-router", 2});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    root = fs::temp_directory_path() /
           ("acp_handlers_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root / "work");
    fs::create_directories(root / "home");
    state = std::make_shared<router::RouterState>();
    state->home = root / "home";
    state->run_folder = root / "run";
    state->store = gantry_harness::host::session::default_store_opener_resource();

    auto [ours, theirs] = rpc::memory_pair();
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
    editor = rpc::Connection::start(executor, std::move(theirs), {}, protocol::connection_options());
  }

  ~Router() {
    std::vector<std::shared_ptr<router::SessionHandle>> open;
    {
      std::lock_guard lock(state->sessions_mutex);
      for (auto& [id, handle] : state->sessions) open.push_back(handle);
    }
    for (auto& handle : open) {
      if (!handle->connection) continue;
      (void)async::spawn(runtime, router::stop_session_process(handle)).wait();
    }
    // Both ends close and let go before the runtime does: its handlers hold the editor's side.
    test_support::close_connections({&editor, &editor_handle->connection});
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  template <class P>
  static bool try_call(const std::string& method, const std::string& name,
                       router::Handled (*handler)(const router::StatePtr&, P, rpc::Responder&,
                                                  const router::Editor&),
                       const router::StatePtr& state, const Value& params,
                       rpc::Responder& responder, const router::Editor& editor) {
    if (method != name) return false;
    auto decoded = protocol::decode<P>(params);
    if (!decoded) {
      responder.fail(protocol::errors::params_not_decodable(decoded.error(), params));
      return true;
    }
    auto handled = handler(state, std::move(*decoded), responder, editor);
    if (!handled && !responder.answered()) responder.fail(handled.error());
    return true;
  }

  void dispatch(const std::string& method, const Value& params, rpc::Responder& responder,
                const router::Editor& editor) {
    namespace m = protocol::methods;
    const bool served =
        try_call(method, std::string(m::initialize), &router::handle_initialize, state, params,
                 responder, editor) ||
        try_call(method, std::string(m::session_new), &router::handle_new_session, state, params,
                 responder, editor) ||
        try_call(method, std::string(m::session_load), &router::respond_load_session, state,
                 params, responder, editor) ||
        try_call(method, std::string(m::session_resume), &router::respond_resume_session, state,
                 params, responder, editor) ||
        try_call(method, std::string(m::session_list), &router::handle_list_sessions, state,
                 params, responder, editor) ||
        try_call(method, std::string(m::session_close), &router::handle_close_session, state,
                 params, responder, editor) ||
        try_call(method, std::string(m::session_prompt), &router::forward_prompt, state, params,
                 responder, editor) ||
        try_call(method, std::string(m::session_set_config_option), &router::forward_config_option,
                 state, params, responder, editor);
    if (!served) responder.fail(protocol::errors::method_not_found());
  }

  // The editor's request and the router's answer.
  rpc::Result<Value> call(const std::string& method, Value params) {
    auto task = async::spawn(runtime, editor->request(method, std::move(params), 20s));
    auto done = task.wait();
    if (!done) throw std::runtime_error(done.error().what);
    return std::move(*done);
  }

  Value initialize() {
    auto answer = call("initialize", parse(R"({"protocolVersion":1,"clientCapabilities":{}})"));
    if (!answer) throw std::runtime_error(answer.error().text());
    return *answer;
  }

  Value new_session_params() const {
    Value params = Value::object();
    params["cwd"] = (root / "work").native();
    params["mcpServers"] = Value::array();
    return params;
  }

  // Session processes are this shell script.
  void session_command(const std::string& script) {
    state->session_command = {"/bin/sh", {"-c", script, "fake-session"}};
  }

  // A saved session folder, optionally with a recorded folder.
  fs::path saved_session(const std::string& id, std::optional<fs::path> directory = {}) {
    const fs::path folder = state->home / "sessions" / id;
    write(folder / "saved", "");
    if (directory) write(folder / "directory", directory->native());
    return folder;
  }

  std::vector<std::string> sessions_in_table() {
    std::lock_guard lock(state->sessions_mutex);
    std::vector<std::string> ids;
    for (auto& [id, handle] : state->sessions) ids.push_back(id);
    return ids;
  }

  bool table_becomes(const std::vector<std::string>& ids) {
    for (int i = 0; i < 2500; ++i) {
      if (sessions_in_table() == ids) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  static inline int counter = 0;
  async::RuntimeHandle runtime;
  fs::path root;
  std::shared_ptr<router::RouterState> state;
  std::shared_ptr<router::Editor> editor_handle;
  std::shared_ptr<rpc::Connection> editor;
  std::mutex cancel_mutex;
  std::vector<router::Handled> cancel_outcomes;
};

void expect_error(const rpc::Result<Value>& answer, int code, const std::string& message) {
  ASSERT_FALSE(answer.has_value()) << json::write(*answer);
  EXPECT_EQ(answer.error().code, code);
  EXPECT_EQ(answer.error().message, message);
  EXPECT_TRUE(answer.error().data.is_null()) << json::write(answer.error().data);
}

// ---- initialize ----

TEST(RouterInitialize, AnswersTheFixedTableWhateverTheEditorSendsAndKeepsTheNewestRequest) {
  Router router;
  const Value expected = parse(R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,
      "promptCapabilities":{"image":true,"audio":false,"embeddedContext":true},
      "mcpCapabilities":{"http":true,"sse":false},
      "sessionCapabilities":{"list":{},"resume":{},"close":{}},"auth":{}},
      "authMethods":[],"agentInfo":{"name":"gantry","version":"0.46.0"}})");
  auto first = router.call("initialize", parse(R"({"protocolVersion":7,"clientCapabilities":{}})"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(json::write(*first), json::write(expected));
  auto second = router.call(
      "initialize",
      parse(R"({"protocolVersion":1,"clientCapabilities":{"session":{"notices":{}}},"_meta":{"m":1}})"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  auto stored = router.state->stored_initialize();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["clientCapabilities"]["session"]["notices"], Value::object());
  EXPECT_EQ((*stored)["_meta"]["m"], 1);
}

// ---- session/new ----

TEST(RouterNewSession, RefusesBadFoldersBeforeMakingAnything) {
  Router router;
  router.initialize();
  write(router.root / "file", "x");
  const std::string work = (router.root / "work").native();
  struct Case {
    std::string cwd;
    std::optional<std::string> extra;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {work, work, -32602,
       "gantry works in one directory: additionalDirectories is not supported"},
      {"project", std::nullopt, -32602, "project is not an existing absolute directory"},
      {(router.root / "file").native(), std::nullopt, -32602,
       (router.root / "file").native() + " is not an existing absolute directory"},
      {(router.root / "gone").native(), std::nullopt, -32602,
       (router.root / "gone").native() + " is not an existing absolute directory"},
      // The text up to the NUL names a folder; the whole text does not.
      {work + std::string(1, '\0') + "x", std::nullopt, -32602,
       work + std::string(1, '\0') + "x is not an existing absolute directory"},
  };
  for (const Case& c : cases) {
    Value params = router.new_session_params();
    params["cwd"] = c.cwd;
    if (c.extra) params["additionalDirectories"] = Value::array({*c.extra});
    expect_error(router.call("session/new", params), c.code, c.message);
  }
  EXPECT_FALSE(fs::exists(router.state->home / "sessions"));

  // An empty list of additional folders passes the check (and fails later: no initialize here).
}

TEST(RouterNewSession, BeforeInitializeLeavesTheFolderWithItsResolvedDirectory) {
  Router router;
  fs::create_directory_symlink(router.root / "work", router.root / "link");
  Value params = router.new_session_params();
  params["cwd"] = (router.root / "link").native();
  params["additionalDirectories"] = Value::array();
  expect_error(router.call("session/new", params), -32600, "initialize first");

  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(router.state->home / "sessions"))
    folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(read(folders[0] / "directory"), fs::canonical(router.root / "work").native());
  EXPECT_FALSE(fs::exists(folders[0] / "directory.part"));
  // The lock was let go again.
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(folders[0])));
}

TEST(RouterNewSession, RelaysTheSessionProcessAnswerOnceWhateverItIs) {
  Router router;
  router.initialize();
  const fs::path log = router.root / "log";

  // Opened: the answer is the process's, re-encoded (a member the record lacks is dropped), the
  // process got the editor's initialize and the request with its cwd as written.
  router.session_command(
      session_script(log, R"("result":{"sessionId":"'"$GANTRY_SESSION"'","extra":1})"));
  auto opened = router.call("session/new", router.new_session_params());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  const std::string id = (*opened)["sessionId"].get<std::string>();
  EXPECT_EQ(json::write(*opened), json::write(parse("{\"sessionId\":\"" + id + "\"}")));
  EXPECT_EQ(router.sessions_in_table(), std::vector<std::string>{id});
  EXPECT_TRUE(fs::exists(router.state->home / "sessions" / id / "directory"));
  std::vector<Value> lines;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(parse(line));
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "initialize");
  EXPECT_EQ(lines[0]["params"]["protocolVersion"], 1);
  EXPECT_EQ(lines[1]["method"], "session/new");
  EXPECT_EQ(lines[1]["params"]["cwd"], (router.root / "work").native());
  EXPECT_EQ(lines[1]["id"].get<std::string>().size(), 36u);

  // Refused by the process: its error unchanged, and the process is stopped.
  router.session_command(
      session_script(log, R"("error":{"code":-32000,"message":"no model can be reached"})"));
  auto refused = router.call("session/new", router.new_session_params());
  expect_error(refused, -32000, "no model can be reached");
  // Stopped after the answer went out.
  EXPECT_TRUE(router.table_becomes({id}));

  // Gone before it answered: one error, and no session left behind.
  router.session_command(session_script(log, "exit"));
  auto gone = router.call("session/new", router.new_session_params());
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code, -32603);
  EXPECT_TRUE(router.table_becomes({id}));
}

// ---- session/load and session/resume ----

TEST(RouterOpenSaved, RefusesWhatCannotBeOpened) {
  Router router;
  router.initialize();
  const fs::path work = fs::canonical(router.root / "work");
  fs::create_directories(router.root / "other");
  router.saved_session("1-1", work);
  write(router.state->home / "sessions" / "1-2" / "directory", work.native());  // not saved
  router.saved_session("1-3", work);
  write(router.state->home / "sessions" / "1-3" / "deleting", "");
  router.saved_session("1-4", router.root / "other");
  router.saved_session("1-5", work);
  auto held = gantry_basics::session_picker::open_launcher_lock(router.state->home / "sessions" / "1-5");
  ASSERT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(held));

  struct Case {
    std::string id;
    bool extra_folder;
    std::string message;
    int code = -32602;
  };
  const std::vector<Case> cases = {
      {"9-9", true, "gantry works in one directory: additionalDirectories is not supported"},
      {"abc", false, "`abc` is not a session id: it must be digits and dashes"},
      {"-1", false, "`-1` is not a session id: it must be digits and dashes"},
      {"1-2", false, "Resource not found", -32002},
      {"1-3", false, "Resource not found", -32002},
      {"7", false, "Resource not found", -32002},
      {"1-4", false,
       "session 1-4 runs in " + fs::canonical(router.root / "other").native() + ", not " +
           work.native()},
      {"1-5", false, "session 1-5 is open in another gantry"},
  };
  for (const char* method : {"session/load", "session/resume"}) {
    for (const Case& c : cases) {
      Value params = router.new_session_params();
      params["sessionId"] = c.id;
      if (c.extra_folder) params["additionalDirectories"] = Value::array({work.native()});
      auto answer = router.call(method, params);
      ASSERT_FALSE(answer.has_value()) << method << " " << c.id;
      EXPECT_EQ(answer.error().code, c.code) << method << " " << c.id;
      EXPECT_EQ(answer.error().message, c.message) << method << " " << c.id;
      if (c.code == -32002) {
        EXPECT_EQ(answer.error().data, parse("{\"sessionId\":\"" + c.id + "\"}"));
      }
    }
  }
  // The refused folder check let the lock go.
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(router.state->home / "sessions" / "1-4")));
  EXPECT_TRUE(router.state->opening.empty());
}

TEST(RouterOpenSaved, BeingOpenedAlreadyOpenAndNotInitialized) {
  Router router;
  const fs::path work = fs::canonical(router.root / "work");
  const fs::path folder = router.saved_session("2-1");
  Value params = router.new_session_params();
  params["sessionId"] = "2-1";

  // Before initialize: checks pass, then the refusal; the missing folder was recorded, the lock
  // let go.
  expect_error(router.call("session/resume", params), -32600, "initialize first");
  EXPECT_EQ(read(folder / "directory"), work.native());
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(folder)));
  router.initialize();

  {
    std::lock_guard lock(router.state->opening_mutex);
    router.state->opening.emplace("2-1", router::EndSignal());
  }
  expect_error(router.call("session/load", params), -32602, "session 2-1 is already being opened");
  {
    std::lock_guard lock(router.state->opening_mutex);
    router.state->opening.clear();
  }
  auto [stop, watch] = router::stop_flag();
  {
    std::lock_guard lock(router.state->sessions_mutex);
    router.state->sessions.emplace(
        "2-1", std::make_shared<router::SessionHandle>(
                   router::SessionHandle{router::EndSignal(), 9, std::move(stop), nullptr}));
  }
  expect_error(router.call("session/load", params), -32602, "session 2-1 is already open");
  std::lock_guard lock(router.state->sessions_mutex);
  router.state->sessions.clear();
}

TEST(RouterOpenSaved, ForwardsLoadAndResumeInTheirOwnLayouts) {
  Router router;
  router.initialize();
  const fs::path work = fs::canonical(router.root / "work");
  router.saved_session("3-1", work);
  router.saved_session("3-2", work);
  const fs::path load_log = router.root / "load.log";
  const fs::path resume_log = router.root / "resume.log";

  Value params = router.new_session_params();
  params["_meta"] = parse(R"({"k":"v"})");
  params["sessionId"] = "3-1";
  router.session_command(session_script(load_log, R"("result":{"extra":1})"));
  auto loaded = router.call("session/load", params);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(*loaded, Value::object());

  params["sessionId"] = "3-2";
  router.session_command(session_script(resume_log, R"("result":{})"));
  ASSERT_TRUE(router.call("session/resume", params).has_value());

  auto forwarded = [](const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    return parse(line)["params"];
  };
  const std::string cwd = (router.root / "work").native();
  EXPECT_EQ(json::write(forwarded(load_log)),
            json::write(parse(R"({"mcpServers":[],"cwd":")" + cwd +
                              R"(","sessionId":"3-1","_meta":{"k":"v"}})")));
  EXPECT_EQ(json::write(forwarded(resume_log)),
            json::write(parse(R"({"sessionId":"3-2","cwd":")" + cwd + R"(","_meta":{"k":"v"}})")));
  auto open = router.sessions_in_table();
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"3-1", "3-2"}));

  // Opened here: a second open of the id is refused.
  params["sessionId"] = "3-1";
  expect_error(router.call("session/resume", params), -32602, "session 3-1 is already open");
}

// ---- forwarding ----

// A session connection in the table whose far end answers as `answer` says and records what
// it was sent.
struct FakeSession {
  FakeSession(Router& router, const std::string& id,
              std::function<void(const std::string&, Value, rpc::Responder)> answer)
      : state(router.state), id(id) {
    auto [ours, theirs] = rpc::memory_pair();
    const auto executor = asio::any_io_executor(router.runtime->executor());
    connection = rpc::Connection::start(
        executor, std::move(ours), {}, protocol::connection_options([] {
          return Value(gantry_core::completion::message::Uuid::random_v4().text());
        }));
    rpc::Handlers handlers;
    handlers.on_request = [this, answer](const std::string& method, Value params,
                                         rpc::Responder responder) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(method);
        ids.push_back(responder.id());
      }
      answer(method, std::move(params), std::move(responder));
    };
    handlers.on_notification = [this](const std::string& method, Value) {
      std::lock_guard lock(mutex);
      seen.push_back(method);
    };
    handlers.on_cancel_request = [this](const Value& id) {
      std::lock_guard lock(mutex);
      cancelled.push_back(id);
    };
    far = rpc::Connection::start(executor, std::move(theirs), handlers,
                                 protocol::connection_options());
    auto [stop, watch] = router::stop_flag();
    std::lock_guard lock(router.state->sessions_mutex);
    router.state->sessions.emplace(
        id, std::make_shared<router::SessionHandle>(
                router::SessionHandle{router::EndSignal(), 1, std::move(stop), connection}));
  }
  // Not a process: it leaves the table itself.
  ~FakeSession() {
    {
      std::lock_guard lock(state->sessions_mutex);
      state->sessions.erase(id);
    }
    test_support::close_connections({&connection, &far});
  }
  std::vector<std::string> methods() {
    std::lock_guard lock(mutex);
    return seen;
  }

  router::StatePtr state;
  std::string id;
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<Value> ids;
  std::vector<Value> cancelled;
  std::vector<rpc::Responder> kept;
  std::shared_ptr<rpc::Connection> connection;
  std::shared_ptr<rpc::Connection> far;
};

TEST(RouterForward, PassesPromptsAndOptionsOnAndReencodesTheAnswers) {
  Router router;
  FakeSession session(router, "5-1", [](const std::string& method, Value params,
                                        rpc::Responder responder) {
    if (method == "session/prompt") {
      const std::string text = params["prompt"][0]["text"].get<std::string>();
      if (text == "bad") return responder.respond(parse(R"({"stopReason":"tired"})"));
      if (text == "busy") {
        return responder.fail({-32600, "the session is busy: one prompt runs at a time", {}});
      }
      return responder.respond(parse(R"({"stopReason":"end_turn","extra":1})"));
    }
    responder.respond(parse(R"({"configOptions":[]})"));
  });

  auto prompt = [](const std::string& session, const std::string& text) {
    return parse(R"({"sessionId":")" + session + R"(","prompt":[{"type":"text","text":")" + text +
                 R"("}]})");
  };
  auto done = router.call("session/prompt", prompt("5-1", "hi"));
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(json::write(*done), R"({"stopReason":"end_turn"})");

  expect_error(router.call("session/prompt", prompt("5-1", "busy")), -32600,
               "the session is busy: one prompt runs at a time");

  auto bad = router.call("session/prompt", prompt("5-1", "bad"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, -32700);
  EXPECT_EQ(bad.error().message, "Parse error");
  EXPECT_EQ(bad.error().data["phase"], "deserialization");
  EXPECT_EQ(bad.error().data["json"], parse(R"({"stopReason":"tired"})"));

  auto missing = router.call("session/prompt", prompt("5-9", "hi"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_json(missing.error()),
            parse(R"({"code":-32002,"message":"Resource not found","data":{"sessionId":"5-9"}})"));

  auto option = router.call(
      "session/set_config_option",
      parse(R"({"sessionId":"5-1","configId":"think","type":"boolean","value":true})"));
  ASSERT_TRUE(option.has_value()) << option.error().text();

  // The session process never saw an editor id: every forwarded id is a fresh UUID string.
  std::lock_guard lock(session.mutex);
  ASSERT_EQ(session.ids.size(), 4u);
  for (std::size_t i = 0; i < session.ids.size(); ++i) {
    ASSERT_TRUE(session.ids[i].is_string());
    EXPECT_EQ(session.ids[i].get<std::string>().size(), 36u);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(session.ids[i], session.ids[j]);
  }
}

TEST(RouterForward, CancelsTravelBehindThePromptAndTheAnswerStillComes) {
  Router router;
  std::promise<void> asked;
  std::mutex kept_mutex;
  std::optional<rpc::Responder> kept;
  FakeSession session(router, "6-1", [&](const std::string& method, Value, rpc::Responder responder) {
    if (method != "session/prompt") return;
    // Answered later, after the cancellations.
    std::lock_guard lock(kept_mutex);
    kept.emplace(std::move(responder));
    asked.set_value();
  });
  const Value params = parse(R"({"sessionId":"6-1","prompt":[{"type":"text","text":"slow"}]})");
  const Value editor_id = router.editor->new_request_id();
  // Queued at once, so that the cancellation below goes out behind it.
  std::promise<rpc::Result<Value>> answered;
  router.editor->send_request(editor_id, "session/prompt", params,
                              [&](rpc::Result<Value> answer) { answered.set_value(answer); });
  router.editor->notify("session/cancel", parse(R"({"sessionId":"6-1"})"));
  router.editor->notify("session/cancel", parse(R"({"sessionId":"6-9"})"));  // nobody: no message
  ASSERT_EQ(asked.get_future().wait_for(5s), std::future_status::ready);
  router.editor->notify("$/cancel_request", parse("{\"requestId\":" + json::write(editor_id) + "}"));

  for (int i = 0; i < 2500 && session.methods().size() < 2; ++i) std::this_thread::sleep_for(2ms);
  for (int i = 0; i < 2500; ++i) {
    std::lock_guard lock(session.mutex);
    if (!session.cancelled.empty()) break;
    std::this_thread::sleep_for(2ms);
  }
  {
    std::lock_guard lock(session.mutex);
    EXPECT_EQ(session.seen, (std::vector<std::string>{"session/prompt", "session/cancel"}));
    ASSERT_EQ(session.cancelled.size(), 1u);
    EXPECT_EQ(session.cancelled[0], session.ids[0]);
  }
  {
    std::lock_guard lock(kept_mutex);
    kept->respond(parse(R"({"stopReason":"cancelled"})"));
  }
  auto answer = answered.get_future().get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(json::write(*answer), R"({"stopReason":"cancelled"})");
  // The session can answer before the router has taken the second cancellation off the editor's
  // connection: the answer travels on another thread of the runtime than the notifications.
  for (int i = 0; i < 2500; ++i) {
    std::lock_guard lock(router.cancel_mutex);
    if (router.cancel_outcomes.size() >= 2) break;
    std::this_thread::sleep_for(2ms);
  }
  std::lock_guard lock(router.cancel_mutex);
  ASSERT_EQ(router.cancel_outcomes.size(), 2u);
  EXPECT_TRUE(router.cancel_outcomes[0].has_value());
  EXPECT_EQ(router.cancel_outcomes[1].error().code, -32002);
}

TEST(RouterForward, ASessionThatEndsWhileAPromptWaitsGivesConnectionTerminated) {
  Router router;
  FakeSession session(router, "7-1", [](const std::string&, Value, rpc::Responder responder) {
    static std::vector<rpc::Responder> never;
    never.push_back(std::move(responder));
  });
  auto pending = async::spawn(
      router.runtime,
      router.editor->request("session/prompt",
                             parse(R"({"sessionId":"7-1","prompt":[{"type":"text","text":"x"}]})")));
  for (int i = 0; i < 500 && session.methods().empty(); ++i) std::this_thread::sleep_for(2ms);
  session.far->close();
  auto answer = pending.wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().code, -32603);
  EXPECT_EQ(answer->error().message, "Connection terminated");
  EXPECT_EQ(answer->error().data["reason"], "connection_terminated");
  EXPECT_EQ(answer->error().data["method"], "session/prompt");
  EXPECT_TRUE(answer->error().data["termination"].is_string());
}

// ---- session/close ----

TEST(RouterClose, AlwaysAnswersEmptyAndEndsTheSession) {
  Router router;
  router.initialize();
  auto unknown = router.call("session/close", parse(R"({"sessionId":"404"})"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, Value::object());

  // A process that refuses the close is stopped all the same.
  router.session_command(session_script(router.root / "log",
                                        R"("result":{"sessionId":"'"$GANTRY_SESSION"'"})",
                                        R"("error":{"code":-32603,"message":"no"})"));
  auto opened = router.call("session/new", router.new_session_params());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  const Value id = (*opened)["sessionId"];
  Value params = Value::object();
  params["sessionId"] = id;
  auto closed = router.call("session/close", params);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, Value::object());
  EXPECT_TRUE(router.sessions_in_table().empty());
  auto after = router.call("session/prompt",
                           parse("{\"sessionId\":" + json::write(id) + R"(,"prompt":[]})"));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().code, -32002);
}

// ---- session/list ----

TEST(RouterList, NewestFirstWithTitlesAndOnlySessionsWithAFolder) {
  Router router;
  const fs::path home = router.state->home;
  const fs::path work = fs::canonical(router.root / "work");
  fs::create_directories(router.root / "other");
  auto meta = [&](const std::string& id, const std::string& text) {
    auto store = gantry_harness::host::session::default_store_opener(home / "sessions" / id);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE((*store)->write_file("meta.json", text).has_value());
  };
  EXPECT_EQ(json::write(*router.call("session/list", Value::object())), R"({"sessions":[]})");

  router.saved_session("10", work);
  meta("10", R"({"title":"Old","updated":1000})");
  router.saved_session("11", work);
  meta("11", R"({"title":"Plot","updated":86400000})");
  write(home / "sessions" / "11" / "name", "  Quarterly  \n");
  router.saved_session("12", router.root / "other");
  meta("12", R"({"updated":172800000})");
  write(home / "sessions" / "12" / "name", "   ");
  router.saved_session("13");  // no folder: never listed
  meta("13", R"({"title":"x","updated":999999999999})");
  fs::create_directories(home / "sessions" / "notes");
  write(home / "sessions" / "notes" / "saved", "");

  auto all = router.call("session/list", parse(R"({"cursor":"c"})"));
  ASSERT_TRUE(all.has_value());
  const std::string other = fs::canonical(router.root / "other").native();
  EXPECT_EQ(json::write(*all),
            json::write(parse(R"({"sessions":[
      {"sessionId":"12","cwd":")" + other + R"(","additionalDirectories":[],"updatedAt":"1970-01-03T00:00:00Z"},
      {"sessionId":"11","cwd":")" + work.native() + R"(","additionalDirectories":[],"title":"Quarterly","updatedAt":"1970-01-02T00:00:00Z"},
      {"sessionId":"10","cwd":")" + work.native() + R"(","additionalDirectories":[],"title":"Old","updatedAt":"1970-01-01T00:00:01Z"}]})")));

  // The filter folder through a link and with a trailing separator.
  fs::create_directory_symlink(work, router.root / "link");
  auto here = router.call("session/list",
                          parse(R"({"cwd":")" + (router.root / "link").native() + R"(/"})"));
  ASSERT_TRUE(here.has_value());
  ASSERT_EQ((*here)["sessions"].size(), 2u);
  EXPECT_EQ((*here)["sessions"][0]["sessionId"], "11");
  EXPECT_EQ((*here)["sessions"][1]["sessionId"], "10");
  auto nowhere = router.call("session/list", parse(R"({"cwd":"/no/such/folder"})"));
  EXPECT_EQ(json::write(*nowhere), R"({"sessions":[]})");
  // Not the sessions of the folder before the NUL.
  auto cut = router.call("session/list", parse(R"({"cwd":")" + work.native() + R"(\u0000/x"})"));
  EXPECT_EQ(json::write(*cut), R"({"sessions":[]})");
}

TEST(RouterList, TimesAreWholeSecondsInUtc) {
  using std::chrono::system_clock;
  EXPECT_EQ(router::rfc3339_seconds(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(router::rfc3339_seconds(system_clock::time_point(std::chrono::milliseconds(
                1738314300999))),
            "2025-01-31T09:05:00Z");
  EXPECT_EQ(router::rfc3339_seconds(system_clock::time_point(-std::chrono::seconds(5))),
            "1970-01-01T00:00:00Z");
}

}  // namespace
