// The editor's requests as the router's handlers answer them, over an in-memory editor
// connection: prompts, options and cancellations forwarded to a session, session/close and
// session/list. Session processes are small shell scripts that answer as a session would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/task.h"
#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/list.h"
#include "gantry/acp/router/session_process.h"
#include "gantry/core/completion/message.h"
#include "handlers_router.h"
#include "rpc/transport.h"
#include "strict_json_support.h"

namespace {

namespace fs = std::filesystem;
namespace router = gantry_acp::router;
namespace protocol = gantry_acp::protocol;
using namespace std::chrono_literals;
using json::Value;

using acp_test_support::parse;
using router::testing::error_json;
using router::testing::expect_error;
using router::testing::read;
using router::testing::Router;
using router::testing::session_script;
using router::testing::write;

// ---- forwarding ----

// A session connection in the table whose far end answers as `answer` says and records what
// it was sent.
struct FakeSession {
  // Builds both ends of a session connection: the near end goes into the router's table under the
  // given id, the far end plays the session. What the router forwards to that id is recorded here
  // and then handed to the answer callback.
  FakeSession(Router& router, const std::string& id,
              std::function<void(const std::string&, Value, rpc::Responder)> answer)
      : state(router.state), id(id) {
    auto [ours, theirs] = rpc::memory_pair();
    const auto executor = asio::any_io_executor(router.runtime->executor());
    // The near end makes its request ids with this generator, so a forwarded request carries a
    // random UUID instead of the editor's id.
    connection = rpc::Connection::start(
        executor, std::move(ours), {}, protocol::connection_options([] {
          return Value(gantry_core::completion::message::Uuid::random_v4().text());
        }));
    rpc::Handlers handlers;
    handlers.on_request = [this, answer](const std::string& method, Value params,
                                         rpc::Responder responder) {
      {
        // Recorded before the answer goes out, so a test that has its answer finds the method and
        // id in the lists. The inner scope ends the lock before the callback runs, which may take
        // as long as it likes without blocking methods().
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
    // A request cancellation is kept apart from seen, by the id it names, so a test can compare it
    // with the id the prompt arrived under.
    handlers.on_cancel_request = [this](const Value& id) {
      std::lock_guard lock(mutex);
      cancelled.push_back(id);
    };
    far = rpc::Connection::start(executor, std::move(theirs), handlers,
                                 protocol::connection_options());
    auto [stop, watch] = router::stop_flag();
    // The router's handlers read this table on runtime threads, so the entry is added under the
    // table's own mutex.
    std::lock_guard lock(router.state->sessions_mutex);
    router.state->sessions.emplace(
        id, std::make_shared<router::SessionHandle>(
                router::SessionHandle{async::Latch(), 1, std::move(stop), connection}));
  }
  // Not a process: it leaves the table itself.
  ~FakeSession() {
    {
      // A FakeSession is declared after its Router and therefore destroyed first. Without this
      // erase, the Router's destructor would find a handle with a connection and try to stop a
      // session process that does not exist.
      std::lock_guard lock(state->sessions_mutex);
      state->sessions.erase(id);
    }
    // The far end's handlers capture this object, so both ends are closed while the lists and the
    // mutex still exist.
    test_support::close_connections({&connection, &far});
  }
  std::vector<std::string> methods() {
    // Returns a copy made under the lock, so callers can poll it without holding the mutex
    // themselves.
    std::lock_guard lock(mutex);
    return seen;
  }

  router::StatePtr state;
  std::string id;
  // Guards seen, ids and cancelled, which the far end's handlers fill on runtime threads.
  // Notifications go into seen but have no entry in ids, so the two lists need not line up by
  // index.
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<Value> ids;
  std::vector<Value> cancelled;
  std::vector<rpc::Responder> kept;
  std::shared_ptr<rpc::Connection> connection;
  std::shared_ptr<rpc::Connection> far;
};

// The text of the prompt selects the session's behaviour: "busy" is refused, "bad" gets an answer
// that cannot be decoded, and other text ends the turn normally.
TEST(RouterForward, PassesPromptsAndOptionsOnAndReencodesTheAnswers) {
  Router router;
  FakeSession session(
      router, "5-1", [](const std::string& method, Value params, rpc::Responder responder) {
        if (method == "session/prompt") {
          const std::string text = params["prompt"][0]["text"].get<std::string>();
          // A successful answer on the wire, but "tired" is not a stop reason the protocol knows,
          // so the editor must get a parse error instead.
          if (text == "bad") return responder.respond(parse(R"({"stopReason":"tired"})"));
          if (text == "busy") {
            return responder.fail({-32600, "the session is busy: one prompt runs at a time", {}});
          }
          // The extra member is not part of the prompt answer's record; decoding and encoding
          // again drops it, which the exact text comparison below checks.
          return responder.respond(parse(R"({"stopReason":"end_turn","extra":1})"));
        }
        responder.respond(parse(R"({"configOptions":[]})"));
      });

  auto prompt = [](const std::string& session, const std::string& text) {
    // The id and text are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    return parse(R"({"sessionId":")" + session + R"(","prompt":[{"type":"text","text":")" + text +
                 R"("}]})");
  };
  auto done = router.call("session/prompt", prompt("5-1", "hi"));
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(json::write(*done), R"({"stopReason":"end_turn"})");

  // An error from the session reaches the editor with its code and message unchanged and without
  // data.
  expect_error(router.call("session/prompt", prompt("5-1", "busy")), -32600,
               "the session is busy: one prompt runs at a time");

  auto bad = router.call("session/prompt", prompt("5-1", "bad"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, -32700);
  EXPECT_EQ(bad.error().message, "Parse error");
  EXPECT_EQ(bad.error().data["phase"], "deserialization");
  // The error carries the answer that could not be decoded, so the editor can see what the session
  // sent.
  EXPECT_EQ(bad.error().data["json"], parse(R"({"stopReason":"tired"})"));

  // No session 5-9 is in the table, so the router answers this itself and the fake session does
  // not see it.
  auto missing = router.call("session/prompt", prompt("5-9", "hi"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_json(missing.error()),
            parse(R"({"code":-32002,"message":"Resource not found","data":{"sessionId":"5-9"}})"));

  auto option =
      router.call("session/set_config_option",
                  parse(R"({"sessionId":"5-1","configId":"think","type":"boolean","value":true})"));
  ASSERT_TRUE(option.has_value()) << option.error().text();

  // The session process never saw an editor id: every forwarded id is a fresh UUID string.
  std::lock_guard lock(session.mutex);
  // Four requests got through: the prompts "hi", "busy" and "bad", and the option. The prompt for
  // 5-9 is not among them.
  ASSERT_EQ(session.ids.size(), 4u);
  for (std::size_t i = 0; i < session.ids.size(); ++i) {
    ASSERT_TRUE(session.ids[i].is_string());
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(session.ids[i].get<std::string>().size(), 36u);
    // Comparing each id with those before it covers every pair, so no two forwarded requests share
    // an id.
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(session.ids[i], session.ids[j]);
  }
}

// Holds a prompt open while both kinds of cancellation pass through: the session/cancel
// notification and the cancellation of the request by its id. Neither may answer the prompt in the
// session's place.
TEST(RouterForward, CancelsTravelBehindThePromptAndTheAnswerStillComes) {
  Router router;
  std::promise<void> asked;
  std::mutex kept_mutex;
  std::optional<rpc::Responder> kept;
  FakeSession session(router, "6-1",
                      [&](const std::string& method, Value, rpc::Responder responder) {
                        if (method != "session/prompt") return;
                        // Answered later, after the cancellations.
                        std::lock_guard lock(kept_mutex);
                        // Stored before the promise is set, so once asked is ready the responder
                        // is there to be used.
                        kept.emplace(std::move(responder));
                        asked.set_value();
                      });
  const Value params = parse(R"({"sessionId":"6-1","prompt":[{"type":"text","text":"slow"}]})");
  // The id is made up front because the cancellation below has to name the same request.
  const Value editor_id = router.editor->new_request_id();
  // Queued at once, so that the cancellation below goes out behind it.
  std::promise<rpc::Result<Value>> answered;
  router.editor->send_request(editor_id, "session/prompt", params,
                              [&](rpc::Result<Value> answer) { answered.set_value(answer); });
  router.editor->notify("session/cancel", parse(R"({"sessionId":"6-1"})"));
  router.editor->notify("session/cancel", parse(R"({"sessionId":"6-9"})"));  // nobody: no message
  // Waits until the prompt has reached the session, so the request cancellation has a forwarded
  // request to act on.
  ASSERT_EQ(asked.get_future().wait_for(5s), std::future_status::ready);
  // Names the prompt by the editor's id. The session knows it by another one, so the router has to
  // translate before passing the cancellation on.
  router.editor->notify("$/cancel_request",
                        parse("{\"requestId\":" + json::write(editor_id) + "}"));

  // Each wait holds the lock only while it looks: the handlers that record what arrives take it.
  const auto cancelled = [&] {
    std::lock_guard lock(session.mutex);
    return !session.cancelled.empty();
  };
  // Up to 2500 rounds of 2 ms, about five seconds, for the prompt and the cancel notification to
  // arrive. A timeout is not reported here; the comparisons below fail instead.
  for (int i = 0; i < 2500 && session.methods().size() < 2; ++i)
    std::this_thread::sleep_for(2ms);
  for (int i = 0; i < 2500 && !cancelled(); ++i)
    std::this_thread::sleep_for(2ms);
  {
    std::lock_guard lock(session.mutex);
    // The order shows that the notification did not overtake the prompt, and the single cancel
    // shows that the one for 6-9 went nowhere.
    EXPECT_EQ(session.seen, (std::vector<std::string>{"session/prompt", "session/cancel"}));
    ASSERT_EQ(session.cancelled.size(), 1u);
    // The cancellation arrived under the id the session received with the prompt, not the
    // editor's.
    EXPECT_EQ(session.cancelled[0], session.ids[0]);
  }
  {
    std::lock_guard lock(kept_mutex);
    // The session itself ends the prompt, after both cancellations, and this answer must still
    // find its way back to the editor's request.
    kept->respond(parse(R"({"stopReason":"cancelled"})"));
  }
  auto answer = answered.get_future().get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(json::write(*answer), R"({"stopReason":"cancelled"})");
  // The session can answer before the router has taken the second cancellation off the editor's
  // connection: the answer travels on another thread of the runtime than the notifications.
  const auto both_cancels_handled = [&] {
    std::lock_guard lock(router.cancel_mutex);
    return router.cancel_outcomes.size() >= 2;
  };
  for (int i = 0; i < 2500 && !both_cancels_handled(); ++i)
    std::this_thread::sleep_for(2ms);
  std::lock_guard lock(router.cancel_mutex);
  ASSERT_EQ(router.cancel_outcomes.size(), 2u);
  // The cancel for 6-1 was forwarded. The one for 6-9 found no session; as a notification it gets
  // no answer, so its error shows up in the recorded outcomes alone.
  EXPECT_TRUE(router.cancel_outcomes[0].has_value());
  EXPECT_EQ(router.cancel_outcomes[1].error().code, -32002);
}

// Covers a session connection that closes with a prompt still unanswered: the waiting request must
// end with an error rather than hang.
TEST(RouterForward, ASessionThatEndsWhileAPromptWaitsGivesConnectionTerminated) {
  Router router;
  FakeSession session(router, "7-1", [](const std::string&, Value, rpc::Responder responder) {
    static std::vector<rpc::Responder> never;
    // The static vector outlives the handler and the test body, so the responder is neither used
    // nor destroyed while the prompt waits.
    never.push_back(std::move(responder));
  });
  // Spawned instead of sent with router.call, which would block here until an answer came and
  // leave no chance to close the session.
  auto pending = async::spawn(
      router.runtime,
      router.editor->request(
          "session/prompt", parse(R"({"sessionId":"7-1","prompt":[{"type":"text","text":"x"}]})")));
  // The connection must close after the prompt has arrived; closing earlier would test a session
  // that is already gone. The wait lasts about one second at most.
  for (int i = 0; i < 500 && session.methods().empty(); ++i)
    std::this_thread::sleep_for(2ms);
  session.far->close();
  auto answer = pending.wait();
  // Two layers: the outer result says the task finished, the inner one is the router's answer,
  // which has to be an error.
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
  // Closing an id that no session has is a success with an empty object, not a "Resource not
  // found".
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
  // The process answered the close with error -32603, yet the editor sees the same empty object as
  // for an unknown id.
  EXPECT_EQ(*closed, Value::object());
  // Read without polling: by the time the close is answered, the session must already be out of
  // the table.
  EXPECT_TRUE(router.sessions_in_table().empty());
  auto after = router.call("session/prompt",
                           parse("{\"sessionId\":" + json::write(id) + R"(,"prompt":[]})"));
  ASSERT_FALSE(after.has_value());
  // A closed session is treated like one that never existed.
  EXPECT_EQ(after.error().code, -32002);
}

// ---- session/list ----

TEST(RouterList, NewestFirstWithTitlesAndOnlySessionsWithAFolder) {
  Router router;
  const fs::path home = router.state->home;
  const fs::path work = fs::canonical(router.root / "work");
  fs::create_directories(router.root / "other");
  auto meta = [&](const std::string& id, const std::string& text) {
    // meta.json goes through the session store, whereas the name, directory and saved files are
    // written as plain files.
    auto store = gantry_harness::host::session::default_store_opener(home / "sessions" / id);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE((*store)->write_file("meta.json", text).has_value());
  };
  // The sessions folder does not exist yet, and that gives an empty list rather than an error.
  EXPECT_EQ(json::write(*router.call("session/list", Value::object())), R"({"sessions":[]})");

  router.saved_session("10", work);
  meta("10", R"({"title":"Old","updated":1000})");
  router.saved_session("11", work);
  // The updated value counts milliseconds since 1970: 86400000 is one day, so this session is
  // listed with 1970-01-02T00:00:00Z.
  meta("11", R"({"title":"Plot","updated":86400000})");
  // A name file takes precedence over the title in meta.json and is trimmed, so the list shows
  // "Quarterly" and not "Plot".
  write(home / "sessions" / "11" / "name", "  Quarterly  \n");
  router.saved_session("12", router.root / "other");
  meta("12", R"({"updated":172800000})");
  // A name of blanks counts as no name. With no title in meta.json either, the entry for 12 has no
  // title member at all.
  write(home / "sessions" / "12" / "name", "   ");
  router.saved_session("13");  // no folder: never listed
  meta("13", R"({"title":"x","updated":999999999999})");
  fs::create_directories(home / "sessions" / "notes");
  // Marked as saved, but "notes" is not made of digits and dashes and has no recorded folder, so
  // it must not be listed.
  write(home / "sessions" / "notes" / "saved", "");

  // The cursor has no effect: the full list comes back.
  auto all = router.call("session/list", parse(R"({"cursor":"c"})"));
  ASSERT_TRUE(all.has_value());
  const std::string other = fs::canonical(router.root / "other").native();
  EXPECT_EQ(
      json::write(*all),
      json::write(parse(
          R"({"sessions":[
      {"sessionId":"12","cwd":")" +
          other + R"(","additionalDirectories":[],"updatedAt":"1970-01-03T00:00:00Z"},
      {"sessionId":"11","cwd":")" +
          work.native() +
          R"(","additionalDirectories":[],"title":"Quarterly","updatedAt":"1970-01-02T00:00:00Z"},
      {"sessionId":"10","cwd":")" +
          work.native() +
          R"(","additionalDirectories":[],"title":"Old","updatedAt":"1970-01-01T00:00:01Z"}]})")));

  // The filter folder through a link and with a trailing separator.
  fs::create_directory_symlink(work, router.root / "link");
  // The link resolves to the work folder, so sessions 11 and 10 match although their recorded path
  // is spelled differently; 12 runs elsewhere and drops out.
  auto here = router.call("session/list",
                          parse(R"({"cwd":")" + (router.root / "link").native() + R"(/"})"));
  ASSERT_TRUE(here.has_value());
  ASSERT_EQ((*here)["sessions"].size(), 2u);
  EXPECT_EQ((*here)["sessions"][0]["sessionId"], "11");
  EXPECT_EQ((*here)["sessions"][1]["sessionId"], "10");
  // A filter folder that does not exist matches nothing and is no error.
  auto nowhere = router.call("session/list", parse(R"({"cwd":"/no/such/folder"})"));
  EXPECT_EQ(json::write(*nowhere), R"({"sessions":[]})");
  // Not the sessions of the folder before the NUL.
  auto cut = router.call("session/list", parse(R"({"cwd":")" + work.native() + R"(\u0000/x"})"));
  EXPECT_EQ(json::write(*cut), R"({"sessions":[]})");
}

TEST(RouterList, TimesAreWholeSecondsInUtc) {
  using std::chrono::system_clock;
  EXPECT_EQ(router::rfc3339_seconds(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(
      router::rfc3339_seconds(system_clock::time_point(std::chrono::milliseconds(1738314300999))),
      "2025-01-31T09:05:00Z");
  // Times before 1970 are raised to the epoch instead of giving a date in 1969.
  EXPECT_EQ(router::rfc3339_seconds(system_clock::time_point(-std::chrono::seconds(5))),
            "1970-01-01T00:00:00Z");
}

}  // namespace
