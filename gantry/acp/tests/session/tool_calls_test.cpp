// Tool calls as the editor sees them: titles, kinds and locations from the tool's name and
// arguments, ids from the conversation, the result's text, and the two observers that announce
// a call of the session's agent and report its result.
#include <gtest/gtest.h>

#include "gantry/acp/session/tool_calls.h"
#include "gantry/ecs/turn/systems.h"
#include "turns_world.h"

namespace gantry_acp::session {
namespace {

namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;
using testing::TurnsWorld;

// The text must parse: the value is taken without a check, so a malformed literal fails here and
// not in the comparison that uses it.
json::Value args(std::string_view text) {
  return json::parse(text).value();
}

TEST(ToolCallShape, titles_and_kinds_follow_the_tool_name) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string title;
    std::string kind;
  };
  // A string `command` wins over `path` as the title, and a `command` of another type, such as 3,
  // falls back to the tool's bare name. Without a command, `path` is added after the name, so
  // `read` with "a.txt" gives "read a.txt", while `move` ignores `from` and `to`. Arguments that
  // are no object also leave the bare name. Names match by case: "Read" gets the kind "other", not
  // "read".
  const std::vector<Case> cases = {
      {"shell", R"({"command":"ls -l","path":"x"})", "ls -l", "execute"},
      {"shell", R"({"command":3})", "shell", "execute"},
      {"read", R"({"path":"a.txt"})", "read a.txt", "read"},
      {"list", R"({})", "list", "read"},
      {"edit", R"({"path":"b"})", "edit b", "edit"},
      {"write", R"({})", "write", "edit"},
      {"delete", R"({})", "delete", "delete"},
      {"move", R"({"from":"a","to":"b"})", "move", "move"},
      {"search", R"([])", "search", "search"},
      {"fetch", R"({"path":"p"})", "fetch p", "other"},
      {"Read", R"({})", "Read", "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_title(c.name, args(c.arguments)), c.title) << c.name;
    EXPECT_EQ(tool_kind(c.name), c.kind) << c.name;
  }
}

TEST(ToolCallShape, locations_name_local_files_against_the_base_folder) {
  struct Case {
    std::string arguments;
    std::vector<std::string> paths;
  };
  // The order is path, from, to, whatever order the arguments have. Relative paths are joined to
  // the base and normalised, so "./x/../y" becomes "/w/y", and absolute ones stay as they are. A
  // URL or a "~" path names no local file and is dropped, but a colon alone does not make a URL:
  // "dir/a:b", ":odd" and "C:\x.txt" are kept. Values that are not strings and arguments that are
  // no object give no location.
  const std::vector<Case> cases = {
      {R"({"path":"src/a.cpp"})", {"/w/src/a.cpp"}},
      {R"({"to":"b","from":"a","path":"p"})", {"/w/p", "/w/a", "/w/b"}},
      {R"({"path":"/etc/hosts"})", {"/etc/hosts"}},
      {R"({"path":"./x/../y"})", {"/w/y"}},
      {R"({"path":"C:\\x.txt"})", {"/w/C:\\x.txt"}},
      {R"({"path":"https://example.org/a"})", {}},
      {R"({"path":"~/notes"})", {}},
      {R"({"path":"dir/a:b"})", {"/w/dir/a:b"}},
      {R"({"path":":odd"})", {"/w/:odd"}},
      {R"({"path":3,"from":null})", {}},
      {R"(["path"])", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& path : tool_locations(args(c.arguments), "/w"))
      got.push_back(path.string());
    EXPECT_EQ(got, c.paths) << c.arguments;
  }
}

msg::ToolCall call_of(std::string id, std::string name = "read",
                      std::string arguments = R"({"path":"f.txt"})") {
  msg::ToolCall call;
  call.id = msg::CallId::provider(std::move(id));
  call.function.name = std::move(name);
  call.function.arguments = args(arguments);
  return call;
}

// Builds one assistant message per entry, holding its calls in the given order. `messages` and
// `meta` grow together, so index i of one belongs to index i of the other; the number in `meta` is
// the one that appears in ids as "m12".
gantry_core::conversation::Conversation tool_conversation(
    std::vector<std::pair<std::uint64_t, std::vector<msg::ToolCall>>> replies) {
  gantry_core::conversation::Conversation out;
  for (auto& [number, calls] : replies) {
    msg::AssistantMessage reply;
    for (auto& call : calls)
      reply.content.push_back(std::move(call));
    out.messages.push_back(std::make_shared<const msg::Message>(msg::Message::assistant(reply)));
    out.meta.push_back({number, std::nullopt, 0});
  }
  return out;
}

TEST(ToolCallId, names_the_newest_message_and_the_first_free_position) {
  // "c1" is in both messages, so the expected "m12" shows that the newest match wins. In message
  // 12 the positions from 0 are x, c1, c1, which puts the two "c1" calls at 1 and 2.
  const auto conversation =
      tool_conversation({{3, {call_of("c1")}}, {12, {call_of("x"), call_of("c1"), call_of("c1")}}});
  std::vector<std::string> held;
  // Captures `held` by reference, so the assignments below change what the next lookup sees as
  // taken.
  const auto is_held = [&held](std::string_view id) {
    return std::ranges::find(held, id) != held.end();
  };
  EXPECT_EQ(tool_call_id("a", conversation, msg::CallId::provider("x"), is_held), "a/m12/0");
  EXPECT_EQ(tool_call_id("a", conversation, msg::CallId::provider("c1"), is_held), "a/m12/1");
  held = {"a/m12/1"};
  EXPECT_EQ(tool_call_id("a", conversation, msg::CallId::provider("c1"), is_held), "a/m12/2");
  // With both positions in message 12 held there is no id at all: the search does not go back to
  // the free "c1" in message 3.
  held = {"a/m12/1", "a/m12/2"};
  EXPECT_EQ(tool_call_id("a", conversation, msg::CallId::provider("c1"), is_held), std::nullopt);
  EXPECT_EQ(tool_call_id("a", conversation, msg::CallId::provider("none"), is_held), std::nullopt);
}

TEST(ResultText, is_a_lone_item_as_it_stands_else_a_json_array) {
  const msg::ToolResultContent text = msg::Text{"done", {}, {}};
  const msg::ToolResultContent value = msg::Json{args(R"({"n":1})")};
  EXPECT_EQ(result_text(std::vector{text}), "done");
  EXPECT_EQ(result_text(std::vector{value}), R"({"n":1})");
  EXPECT_EQ(result_text(std::vector<msg::ToolResultContent>{}), "[]");
  // A mixed list turns the text item into an object too, so the array opens with "[{" instead of a
  // bare string.
  const std::string both = result_text(std::vector{text, value});
  EXPECT_TRUE(both.starts_with("[{") && both.ends_with("}]")) << both;
}

gantry_ecs::stage::Outcome success(std::string text) {
  msg::ToolDisposition done{msg::ToolDisposition::Success{{msg::Text{std::move(text), {}, {}}}}};
  return gantry_ecs::stage::Outcome{serve::ReadyOutcome::answer(
      serve::ServedAnswer{serve::ServedAnswer::ToolCall{std::move(done)}})};
}

// A world with both observers in place and two agents. Message 4 of the main agent holds c1 and
// c2, which fixes their ids as "a/m4/0" and "a/m4/1". The subagent has a "c1" of its own and
// differs by its `SpawnedBy`.
struct CallWorld : TurnsWorld {
  CallWorld() {
    session().session_id = "1-2";
    world.insert_resource(gantry_harness::services::ProjectRoot{"/project"});
    world.insert(agent,
                 gantry_ecs::agent::Conversation(tool_conversation(
                     {{4, {call_of("c1"), call_of("c2", "shell", R"({"command":"make"})")}}})));
    sub = world
              .spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"b"},
                     gantry_ecs::agent::SpawnedBy{agent},
                     gantry_ecs::agent::Conversation(tool_conversation({{1, {call_of("c1")}}})))
              .id();
    world.spawn(ecs::observer(output::call_asked));
    world.spawn(ecs::observer(output::settled));
  }
  // Spawns the call with its agent and effect in one step, because the observer answers during the
  // spawn: the tests read the announcement without running any schedule. A mark added afterwards
  // would come too late to keep a restored call quiet.
  ecs::Entity ask(msg::ToolCall call, ecs::Entity by, bool restored = false) {
    gantry_ecs::stage::Effect effect;
    effect.id = 7;
    // A restore spawns the mark with the call.
    if (restored) {
      return world
          .spawn(gantry_ecs::restore::Restored{}, gantry_ecs::tools::ToolRequest{std::move(call)},
                 gantry_ecs::stage::ForAgent{by}, effect)
          .id();
    }
    return world
        .spawn(gantry_ecs::tools::ToolRequest{std::move(call)}, gantry_ecs::stage::ForAgent{by},
               effect)
        .id();
  }
  ecs::Entity sub;
};

TEST(ToolCallObservers, announce_the_agents_calls_and_report_their_results) {
  CallWorld w;
  const ecs::Entity read = w.ask(call_of("c1"), w.agent);
  const json::Value announced = w.router.next()["params"]["update"];
  EXPECT_EQ(announced, args(R"({"sessionUpdate":"tool_call","toolCallId":"a/m4/0",
      "title":"read f.txt","kind":"read","status":"pending","content":[],
      "locations":[{"path":"/project/f.txt"}],"rawInput":{"path":"f.txt"}})"));
  // The session keeps the id under the call's entity from the announcement until the result is
  // reported, and the entry is gone after that.
  EXPECT_EQ(w.session().tool_call_ids.at(read), "a/m4/0");

  // A subagent's calls are never shown.
  const ecs::Entity sub_call = w.ask(call_of("c1"), w.sub);
  EXPECT_TRUE(w.router.quiet());
  // The outcome goes in together with `Settled`, so it is already on the entity when the observer
  // reacts to the mark.
  w.world.insert(sub_call, success("ignored"), gantry_ecs::stage::Settled{});
  EXPECT_TRUE(w.router.quiet());

  w.world.insert(read, success("the text"), gantry_ecs::stage::Settled{});
  EXPECT_EQ(w.router.next()["params"]["update"],
            args(R"({"sessionUpdate":"tool_call_update","toolCallId":"a/m4/0","status":"completed",
                     "content":[{"type":"content","content":{"type":"text","text":"the text"}}]})"));
  EXPECT_TRUE(w.session().tool_call_ids.empty());

  // A call a restore spawned again is not announced, but its result is reported.
  w.world.insert(w.agent, gantry_harness::services::WorkDir{"/agent"});
  // c2 is the second call of message 4, hence position 1 in the id below, although no announcement
  // stored that id.
  const ecs::Entity restored =
      w.ask(call_of("c2", "shell", R"({"command":"make"})"), w.agent, true);
  EXPECT_TRUE(w.router.quiet());
  w.world.insert(restored,
                 gantry_ecs::turn::tool_text_answer("make failed", msg::ToolErrorKind::other),
                 gantry_ecs::stage::Settled{});
  const json::Value failed = w.router.next()["params"]["update"];
  EXPECT_EQ(failed["toolCallId"], "a/m4/1");
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["content"][0]["content"]["text"], "make failed");
}

// The entity carries no tool call and no outcome: `Settled` alone must run the stored callback
// once and remove its entry.
TEST(ToolCallObservers, settling_stops_the_question_task_of_the_effect) {
  CallWorld w;
  int aborted = 0;
  const ecs::Entity asking = w.world.spawn().id();
  w.session().question_tasks[asking] = [&aborted] { ++aborted; };
  w.world.insert(asking, gantry_ecs::stage::Settled{});
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(w.session().question_tasks.empty());
}

}  // namespace
}  // namespace gantry_acp::session
