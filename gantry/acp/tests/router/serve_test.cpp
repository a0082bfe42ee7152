// The editor connection's dispatch and the serve task's ends.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "gantry/acp/router/serve.h"
#include "gantry/acp/router/session_process.h"
#include "router_support.h"

namespace gantry_acp::router {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::run;
using testing::Scratch;
using testing::test_runtime;

// Runs the router's serve task against an editor played by the test, over an in-memory connection
// or a socket pair, and checks both what the editor reads back and how the task ends. The
// `Session` fixture registers the two handlers below and spawns the task on the shared runtime. It
// keeps the far ends of the channels: `stop` ends the task, `ended` carries the value it reports,
// and `woken` counts its wake calls. The `cancels` counter lives as long as the process, so a test
// must compare it with an earlier reading, not with zero.
std::atomic<int> cancels{0};

// Answers later from a task, or refuses sessions named "refuse".
Handled prompt_handler(const std::shared_ptr<RouterState>&, protocol::PromptRequest params,
                       rpc::Responder& responder, const Editor& editor) {
  // The refusal returns before the responder is moved, so the dispatch still holds it and can send
  // the error. The editor gets code -32602 with the handler's own message.
  if (params.session_id == "refuse") {
    return std::unexpected(protocol::errors::invalid_params("no such prompt"));
  }
  // The responder is a parameter and not a capture: a coroutine's parameters move into its frame,
  // while captures would stay in `later`, which is gone once the handler returns.
  auto later = [](rpc::Responder responder) -> asio::awaitable<void> {
    json::Value result = json::Value::object();
    result["stopReason"] = "end_turn";
    responder.respond(std::move(result));
    co_return;
  };
  // Success here means only that the request was accepted; the answer comes from the spawned task,
  // possibly after the handler has returned.
  editor.spawn(later(std::move(responder)));
  return {};
}

Handled cancel_handler(const std::shared_ptr<RouterState>&, protocol::CancelNotification params,
                       const Editor&) {
  // Counts before refusing, so a refused cancel counts as well. One that fails to decode never
  // gets here.
  ++cancels;
  if (params.session_id == "refuse") return std::unexpected(protocol::errors::internal("no"));
  return {};
}

// An editor at the other end of the router's connection.
struct Session {
  // Declared first and so destroyed last: the folder is removed after the members that work inside
  // it.
  Scratch scratch;
  std::shared_ptr<RouterState> state = std::make_shared<RouterState>();
  std::shared_ptr<rpc::Connection> editor;
  async::Receiver<bool> ended;
  StopSignal stop;
  // Atomic because the wake callback runs with the serve task on a runtime thread while the test
  // reads the count.
  std::atomic<int> woken{0};
  async::Task<void> task;

  // Both members start as ends of throwaway channels; the body replaces them with the partners of
  // the ends given to the serve task.
  Session()
      : ended(async::channel<bool>().receiver), stop(async::channel<std::monostate>().sender) {
    state->home = scratch.path();
    state->run_folder = scratch.path() / "run";
    // The shell reads until its input ends and prints nothing, so a session process started from
    // this state lives until its input is closed.
    state->session_command = SessionCommand{"/bin/sh", {"-c", "cat >/dev/null", "sh"}};
    auto [ours, theirs] = rpc::memory_pair();
    auto executor = asio::any_io_executor(test_runtime()->executor());
    editor =
        rpc::Connection::start(executor, std::move(theirs), {}, protocol::connection_options());
    Dispatch dispatch(state);
    dispatch.on_request(std::string(protocol::methods::session_prompt), &prompt_handler);
    dispatch.on_notification(std::string(protocol::methods::session_cancel), &cancel_handler);
    auto [ended_sender, ended_receiver] = async::channel<bool>();
    auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
    ended = std::move(ended_receiver);
    stop = std::move(stop_sender);
    EditorServing serving{std::nullopt,
                          state->run_folder,
                          state,
                          std::move(ended_sender),
                          gantry_ecs::tasks::Wake([this] { ++woken; }),
                          std::move(stop_receiver)};
    // The dispatch becomes shared and const here, so its handlers have to be registered before
    // this point.
    task = async::spawn<void>(
        test_runtime(),
        serve_editor_over(std::move(ours), std::make_shared<const Dispatch>(std::move(dispatch)),
                          std::move(serving)));
  }

  // Blocks the test's thread until the request completes. An error answer comes back as the
  // result's error and does not fail the test by itself, so refusals can be checked too.
  rpc::Result<json::Value> ask(std::string method, std::string params) {
    return run(
        editor->request(std::move(method), json::parse(params).value(), std::chrono::seconds(5)));
  }

  // A test that did not end the serve task ends it here, as an editor that goes away does: the
  // task and its connections end before the runtime they run on.
  ~Session() {
    // The wake callback holds `this`, so the task must be over before the members go. A test that
    // already waited for the end skips this.
    if (task.valid() && !task.ready()) {
      editor->close();
      (void)task.wait();
    }
    test_support::close_connections({&editor});
  }

  // The wait comes first because `try_receive` does not block: by then the task must have sent its
  // value, and an empty optional means there was none to take.
  std::optional<bool> end_value() {
    EXPECT_TRUE(task.wait().has_value());
    return ended.try_receive();
  }
};

TEST(EditorDispatch, answers_errors_as_the_table_says) {
  Session session;
  const auto prompt = std::string(protocol::methods::session_prompt);

  auto unknown = session.ask("session/fly", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (rpc::Error{-32601, "Method not found", nullptr}));

  // `prompt` is a string where a list is expected, so decoding fails before `prompt_handler` runs.
  // Unlike the handler's refusal below, this error carries data: the reason, the params as sent
  // and the phase.
  auto not_decodable = session.ask(prompt, R"({"sessionId":"s","prompt":"hello"})");
  ASSERT_FALSE(not_decodable);
  EXPECT_EQ(not_decodable.error().code, -32602);
  EXPECT_EQ(not_decodable.error().message, "Invalid params");
  const json::Value& data = not_decodable.error().data;
  ASSERT_TRUE(data.is_object());
  EXPECT_TRUE(data["error"].is_string());
  EXPECT_EQ(data["json"], json::parse(R"({"sessionId":"s","prompt":"hello"})").value());
  EXPECT_EQ(data["phase"], "deserialization");
  // Position 1 is right after the opening brace, so `error` is the first member written.
  EXPECT_EQ(json::write(data).find("\"error\""), 1u);  // members in order: error, json, phase

  auto refused = session.ask(prompt, R"({"sessionId":"refuse","prompt":[]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (rpc::Error{-32602, "no such prompt", nullptr}));

  auto answered = session.ask(prompt, R"({"sessionId":"s","prompt":[]})");
  ASSERT_TRUE(answered) << answered.error().text();
  EXPECT_EQ((*answered)["stopReason"], "end_turn");

  // Notifications: unknown, undecodable and refused ones get no answer; the connection lives on.
  const int before = cancels.load();
  // Of the four, the first has no handler and the second has a number as its session id, so only
  // the last two reach `cancel_handler`: the count rises by 2.
  session.editor->notify("session/fly", json::Value::object());
  session.editor->notify("session/cancel", json::parse(R"({"sessionId":7})").value());
  session.editor->notify("session/cancel", json::parse(R"({"sessionId":"refuse"})").value());
  session.editor->notify("session/cancel", json::parse(R"({"sessionId":"s"})").value());
  EXPECT_TRUE(eventually([&] { return cancels.load() == before + 2; }));
  EXPECT_TRUE(session.ask(prompt, R"({"sessionId":"s","prompt":[]})"));
}

TEST(EditorServe, end_of_input_stops_the_sessions_then_reports_true) {
  Session session;
  std::vector<std::shared_ptr<SessionHandle>> handles;
  for (const char* id : {"a", "b"}) {
    auto lock = corvella_system::lock_file(session.scratch.path() / (std::string(id) + ".lock"));
    Editor editor{session.editor, std::make_shared<TaskSet>(test_runtime()->executor()), nullptr};
    // Started on the same state the serve task holds, which is how its end reaches these
    // processes. They take start numbers 1 and 2, the names of the run folders checked at the end.
    auto handle = run(start_session_process(session.state, id, session.scratch.path(),
                                            std::move(*lock), editor, StartKind::New));
    ASSERT_TRUE(handle);
    handles.push_back(*handle);
  }
  ::testing::internal::CaptureStderr();
  session.editor->close();  // the editor closes the router's input
  // Returns only after the serve task is over, so the checks below need no polling.
  const auto value = session.end_value();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(value, true);
  EXPECT_EQ(session.woken.load(), 1);
  for (const auto& handle : handles)
    EXPECT_TRUE(handle->ended.is_set());
  EXPECT_FALSE(fs::exists(session.state->run_folder / "1"));
  EXPECT_FALSE(fs::exists(session.state->run_folder / "2"));
}

// An editor that writes its requests and closes its side at once still reads the answers the
// dispatch gave them.
TEST(EditorServe, requests_read_before_the_end_of_input_are_all_answered) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  auto state = std::make_shared<RouterState>();
  Dispatch dispatch(state);
  dispatch.on_request(std::string(protocol::methods::session_prompt), &prompt_handler);
  auto [ended_sender, ended_receiver] = async::channel<bool>();
  auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
  EditorServing serving{std::nullopt,
                        {},
                        state,
                        std::move(ended_sender),
                        gantry_ecs::tasks::Wake(),
                        std::move(stop_receiver)};
  // One descriptor serves as the router's input and output; the test keeps the other end of the
  // pair.
  auto transport = rpc::fd_transport(test_runtime()->executor(), sockets[0], sockets[0]);
  // An unknown method, params that do not decode and a prompt the handler refuses: each is
  // answered with an error, none by the later task.
  const std::string lines =
      R"({"jsonrpc":"2.0","id":1,"method":"session/fly"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"session/prompt","params":{"sessionId":"s","prompt":"x"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":"refuse","prompt":[]}})"
      "\n";
  // Requests and end of input are both in place before the serve task starts, so it meets the end
  // right behind the last request.
  ASSERT_EQ(::write(sockets[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::shutdown(sockets[1], SHUT_WR);
  auto task = async::spawn<void>(
      test_runtime(),
      serve_editor_over(std::move(transport), std::make_shared<const Dispatch>(std::move(dispatch)),
                        std::move(serving)));
  EXPECT_TRUE(task.wait().has_value());
  std::string answers;
  char buffer[4096];
  // The loop ends when `read` returns 0, which takes the router's end being closed; answers
  // written before that are still in the socket buffer.
  for (ssize_t n; (n = ::read(sockets[1], buffer, sizeof buffer)) > 0;)
    answers.append(buffer, n);
  ::close(sockets[1]);
  for (const char* id : {"\"id\":1,", "\"id\":2,", "\"id\":3,"}) {
    EXPECT_NE(answers.find(id), std::string::npos) << id << " in " << answers;
  }
}

TEST(EditorServe, stop_drops_the_editor_and_reports_true) {
  Session session;
  // An answered prompt shows that the task is serving before it is told to stop.
  EXPECT_TRUE(session.ask(std::string(protocol::methods::session_prompt),
                          R"({"sessionId":"s","prompt":[]})"));
  session.stop.send(std::monostate{});
  EXPECT_EQ(session.end_value(), true);
  EXPECT_EQ(session.woken.load(), 1);
  // The editor's side notices the close in its own time, so this one is polled.
  EXPECT_TRUE(eventually([&] { return session.editor->ended(); }));
}

// The connection's handlers hold what serves it; once the serve task has let the connection go,
// nothing is left holding itself even when the runtime stops before the connection's own release
// of its handlers runs (as at the process's exit).
TEST(EditorServe, a_stopped_serve_leaves_nothing_holding_itself_when_the_runtime_stops) {
  std::weak_ptr<const Dispatch> dispatch_held;
  {
    Scratch scratch;
    auto state = std::make_shared<RouterState>();
    state->home = scratch.path();
    state->run_folder = scratch.path() / "run";
    // This runtime's context is stepped by hand below, so the test decides how much work runs
    // before it is destroyed.
    async::RuntimeHandle runtime = *async::Runtime::local({"acp-local-test", 1});
    asio::io_context& context = runtime->context();
    auto [ours, theirs] = rpc::memory_pair();
    auto editor = rpc::Connection::start(asio::any_io_executor(context.get_executor()),
                                         std::move(theirs), {}, protocol::connection_options());
    auto dispatch = std::make_shared<const Dispatch>(Dispatch(state));
    // Only a weak pointer stays with the test; the strong one moves into the serve task, so a
    // dispatch alive at the end would be held by something left over.
    dispatch_held = dispatch;
    auto [ended_sender, ended_receiver] = async::channel<bool>();
    auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
    EditorServing serving{std::nullopt,
                          state->run_folder,
                          state,
                          std::move(ended_sender),
                          gantry_ecs::tasks::Wake([] {}),
                          std::move(stop_receiver)};
    asio::co_spawn(context,
                   serve_editor_over(std::move(ours), std::move(dispatch), std::move(serving)),
                   asio::detached);
    // Runs at most 50 ready handlers without blocking, which lets the serve task get going before
    // the stop is sent.
    for (int step = 0; step < 50; ++step)
      context.poll_one();
    stop_sender.send(std::monostate{});
    // Goes no further than the editor seeing the end, so handlers may still be queued when the
    // block destroys the runtime. `run_one` returns 0 when no work is left, which avoids an
    // endless loop.
    while (!editor->ended()) {
      if (context.run_one() == 0) break;
    }
    ASSERT_TRUE(editor->ended());
    editor.reset();
  }
  EXPECT_TRUE(dispatch_held.expired());
}

}  // namespace
}  // namespace gantry_acp::router
