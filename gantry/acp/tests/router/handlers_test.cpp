// The editor's requests as the router's handlers answer them, over an in-memory editor
// connection: initialize, session/new, session/load and session/resume (forwarding,
// session/close and session/list are in handlers_forward_test.cpp). Session processes are small
// shell scripts that answer as a session would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gantry/acp/router/handlers.h"
#include "gantry/basics/session_picker/session_picker.h"
#include "handlers_router.h"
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

// ---- initialize ----

TEST(RouterInitialize, AnswersTheFixedTableWhateverTheEditorSendsAndKeepsTheNewestRequest) {
  // Two initialize requests with different contents must get the same answer, and the second
  // replaces the first as the stored request.
  Router router;
  const Value expected = parse(R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,
      "promptCapabilities":{"image":true,"audio":false,"embeddedContext":true},
      "mcpCapabilities":{"http":true,"sse":false},
      "sessionCapabilities":{"list":{},"resume":{},"close":{}},"auth":{}},
      "authMethods":[],"agentInfo":{"name":"gantry","version":"0.46.0"}})");
  // Asks for protocol version 7 and is still answered with version 1.
  auto first = router.call("initialize", parse(R"({"protocolVersion":7,"clientCapabilities":{}})"));
  ASSERT_TRUE(first.has_value());
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(json::write(*first), json::write(expected));
  auto second = router.call(
      "initialize",
      parse(
          R"({"protocolVersion":1,"clientCapabilities":{"session":{"notices":{}}},"_meta":{"m":1}})"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  auto stored = router.state->stored_initialize();
  ASSERT_TRUE(stored.has_value());
  // The notices capability and _meta were in the second request alone, so finding them shows that
  // the newest request is kept, and kept with all its members.
  EXPECT_EQ((*stored)["clientCapabilities"]["session"]["notices"], Value::object());
  EXPECT_EQ((*stored)["_meta"]["m"], 1);
}

// ---- session/new ----

TEST(RouterNewSession, RefusesBadFoldersBeforeMakingAnything) {
  Router router;
  router.initialize();
  // A plain file, for the case of a path that exists but is not a directory.
  write(router.root / "file", "x");
  const std::string work = (router.root / "work").native();
  struct Case {
    std::string cwd;
    std::optional<std::string> extra;
    int code;
    std::string message;
  };
  // In order: an additional folder, a relative path, a file, a missing path, and a path with a NUL
  // inside. The first has a valid cwd, so its refusal can come from the additional folder alone.
  const std::vector<Case> cases = {
      {work, work, -32602, "gantry works in one directory: additionalDirectories is not supported"},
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
    // The message repeats the path as the editor wrote it, including the NUL.
    expect_error(router.call("session/new", params), c.code, c.message);
  }
  // The checks run before a session folder is made, so five refusals leave not even the parent
  // folder behind.
  EXPECT_FALSE(fs::exists(router.state->home / "sessions"));

  // An empty list of additional folders passes the check (and fails later: no initialize here).
}

TEST(RouterNewSession, BeforeInitializeLeavesTheFolderWithItsResolvedDirectory) {
  Router router;
  // The request goes through a link so that the recorded directory can be told apart from the one
  // asked for.
  fs::create_directory_symlink(router.root / "work", router.root / "link");
  Value params = router.new_session_params();
  params["cwd"] = (router.root / "link").native();
  params["additionalDirectories"] = Value::array();
  // The folder checks pass, including the empty list of additional folders, and the refusal comes
  // later, when the session folder already exists.
  expect_error(router.call("session/new", params), -32600, "initialize first");

  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(router.state->home / "sessions"))
    folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  // The recorded directory is the link's target, which later comparisons with a resolved cwd rely
  // on.
  EXPECT_EQ(read(folders[0] / "directory"), fs::canonical(router.root / "work").native());
  // The temporary name must not stay behind next to the finished file.
  EXPECT_FALSE(fs::exists(folders[0] / "directory.part"));
  // The lock was let go again.
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(folders[0])));
}

// Opens three sessions with three scripts: one that accepts, one that refuses, and one that ends
// without answering. The first stays open throughout, so the table must return to just that id
// after each failure.
TEST(RouterNewSession, RelaysTheSessionProcessAnswerOnceWhateverItIs) {
  Router router;
  router.initialize();
  const fs::path log = router.root / "log";

  // Opened: the answer is the process's, re-encoded (a member the record lacks is dropped), the
  // process got the editor's initialize and the request with its cwd as written.
  router.session_command(
      session_script(log, R"("result":{"sessionId":"'"$GANTRY_SESSION"'","extra":1})"));
  // The script answers with the id from its environment, so the id in the answer is the one the
  // router chose for this session.
  auto opened = router.call("session/new", router.new_session_params());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  const std::string id = (*opened)["sessionId"].get<std::string>();
  // Only the session id is left; the extra member is gone after re-encoding.
  EXPECT_EQ(json::write(*opened), json::write(parse("{\"sessionId\":\"" + id + "\"}")));
  EXPECT_EQ(router.sessions_in_table(), std::vector<std::string>{id});
  EXPECT_TRUE(fs::exists(router.state->home / "sessions" / id / "directory"));
  std::vector<Value> lines;
  {
    std::ifstream in(log);
    // The script logs each line it reads, so the log shows exactly what the router sent it.
    for (std::string line; std::getline(in, line);)
      lines.push_back(parse(line));
  }
  // Just initialize and session/new, in that order: the process is told nothing else while it is
  // being opened.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "initialize");
  // The version from the editor's own initialize request, sent on to the process.
  EXPECT_EQ(lines[0]["params"]["protocolVersion"], 1);
  EXPECT_EQ(lines[1]["method"], "session/new");
  EXPECT_EQ(lines[1]["params"]["cwd"], (router.root / "work").native());
  // The length of a UUID in text form: the process sees an id made by the router, not the
  // editor's.
  EXPECT_EQ(lines[1]["id"].get<std::string>().size(), 36u);

  // Refused by the process: its error unchanged, and the process is stopped.
  router.session_command(
      session_script(log, R"("error":{"code":-32000,"message":"no model can be reached"})"));
  auto refused = router.call("session/new", router.new_session_params());
  // Code and message pass through as the process sent them, with no data added.
  expect_error(refused, -32000, "no model can be reached");
  // Stopped after the answer went out.
  EXPECT_TRUE(router.table_becomes({id}));

  // Gone before it answered: one error, and no session left behind.
  router.session_command(session_script(log, "exit"));
  // The script still answers initialize, then reads the opening request and exits without a reply,
  // so the failure falls in the middle of the opening.
  auto gone = router.call("session/new", router.new_session_params());
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code, -32603);
  EXPECT_TRUE(router.table_becomes({id}));
}

// ---- session/load and session/resume ----

TEST(RouterOpenSaved, RefusesWhatCannotBeOpened) {
  // Prepares one saved session for each reason to refuse, then sends every case through both
  // methods.
  Router router;
  router.initialize();
  const fs::path work = fs::canonical(router.root / "work");
  fs::create_directories(router.root / "other");
  router.saved_session("1-1", work);
  write(router.state->home / "sessions" / "1-2" / "directory", work.native());  // not saved
  router.saved_session("1-3", work);
  // A session marked as deleting counts as not found, even though it is saved and has its folder.
  write(router.state->home / "sessions" / "1-3" / "deleting", "");
  router.saved_session("1-4", router.root / "other");
  router.saved_session("1-5", work);
  // The lock is held in this variable until the test ends, so session 1-5 looks as if another
  // launcher had it open.
  auto held =
      gantry_basics::session_picker::open_launcher_lock(router.state->home / "sessions" / "1-5");
  ASSERT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(held));

  struct Case {
    std::string id;
    bool extra_folder;
    std::string message;
    // Most cases are bad parameters; the not-found ones override this.
    int code = -32602;
  };
  // The first case shows the order of the checks: 9-9 does not exist, yet the additional folder is
  // refused first. "-1" is made of allowed characters but starts with a dash, which is refused as
  // well.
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
      {"1-5", false, "session 1-5 is open in another corvella_gantry"},
  };
  // Both methods share these checks and must give the same messages.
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
        // A not-found error also carries the id it was looking for.
        EXPECT_EQ(answer.error().data, parse("{\"sessionId\":\"" + c.id + "\"}"));
      }
    }
  }
  // The refused folder check let the lock go.
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(router.state->home / "sessions" / "1-4")));
  // No refused id may remain here, or the next attempt to open it would be turned away as already
  // being opened.
  EXPECT_TRUE(router.state->opening.empty());
}

TEST(RouterOpenSaved, BeingOpenedAlreadyOpenAndNotInitialized) {
  Router router;
  const fs::path work = fs::canonical(router.root / "work");
  // Saved without a recorded folder, so the first attempt to open it has to fill that in.
  const fs::path folder = router.saved_session("2-1");
  Value params = router.new_session_params();
  params["sessionId"] = "2-1";

  // Before initialize: checks pass, then the refusal; the missing folder was recorded, the lock
  // let go.
  expect_error(router.call("session/resume", params), -32600, "initialize first");
  // The recorded path is the resolved cwd of the request, and it stays even though the request was
  // refused.
  EXPECT_EQ(read(folder / "directory"), work.native());
  EXPECT_TRUE(std::holds_alternative<gantry_basics::session_picker::Locked>(
      gantry_basics::session_picker::open_launcher_lock(folder)));
  router.initialize();

  {
    std::lock_guard lock(router.state->opening_mutex);
    // Stands in for another request that is still opening the same session.
    router.state->opening.emplace("2-1", async::Latch());
  }
  expect_error(router.call("session/load", params), -32602, "session 2-1 is already being opened");
  {
    std::lock_guard lock(router.state->opening_mutex);
    // Removed so that the next refusal can come from the table of open sessions instead.
    router.state->opening.clear();
  }
  auto [stop, watch] = router::stop_flag();
  {
    std::lock_guard lock(router.state->sessions_mutex);
    // An entry without a connection is enough here, since the refusal depends on the id being in
    // the table.
    router.state->sessions.emplace(
        "2-1", std::make_shared<router::SessionHandle>(
                   router::SessionHandle{async::Latch(), 9, std::move(stop), nullptr}));
  }
  expect_error(router.call("session/load", params), -32602, "session 2-1 is already open");
  // Declared after the router, so the lock is released before the Router's destructor takes the
  // same mutex.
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
  // The scripts append to their log, so each method gets its own and the second line of each is
  // its opening request.
  const fs::path resume_log = router.root / "resume.log";

  Value params = router.new_session_params();
  // Sent with both requests, to show that _meta reaches the process unchanged.
  params["_meta"] = parse(R"({"k":"v"})");
  params["sessionId"] = "3-1";
  router.session_command(session_script(load_log, R"("result":{"extra":1})"));
  auto loaded = router.call("session/load", params);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  // The process's extra member is dropped, which leaves an empty object.
  EXPECT_EQ(*loaded, Value::object());

  params["sessionId"] = "3-2";
  router.session_command(session_script(resume_log, R"("result":{})"));
  ASSERT_TRUE(router.call("session/resume", params).has_value());

  auto forwarded = [](const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    // The first line is initialize and is passed over; the second is the forwarded request.
    std::getline(in, line);
    std::getline(in, line);
    return parse(line)["params"];
  };
  // The path as the editor wrote it, not the resolved one: the process gets the request's own
  // spelling.
  const std::string cwd = (router.root / "work").native();
  // Text comparison fixes the member order: load puts mcpServers first and sessionId after cwd.
  EXPECT_EQ(json::write(forwarded(load_log)),
            json::write(parse(R"({"mcpServers":[],"cwd":")" + cwd +
                              R"(","sessionId":"3-1","_meta":{"k":"v"}})")));
  // Resume starts with sessionId and leaves out mcpServers, although the editor sent an empty
  // list.
  EXPECT_EQ(json::write(forwarded(resume_log)),
            json::write(parse(R"({"sessionId":"3-2","cwd":")" + cwd + R"(","_meta":{"k":"v"}})")));
  auto open = router.sessions_in_table();
  // Sorted because the table's own order is not something the test should depend on.
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"3-1", "3-2"}));

  // Opened here: a second open of the id is refused.
  params["sessionId"] = "3-1";
  // Session 3-1 was opened with load and is refused to resume, so the check goes by id and not by
  // method.
  expect_error(router.call("session/resume", params), -32602, "session 3-1 is already open");
}

}  // namespace
