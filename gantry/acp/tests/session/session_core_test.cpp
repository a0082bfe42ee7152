// The session resource's own rules: the session id, the main agent, the held updates and the
// notice texts.
#include <cstdlib>

#include <gtest/gtest.h>

#include "gantry/acp/session/session.h"

namespace gantry_acp::session {
namespace {

using gantry_ecs::agent::NoticeLevel;

// The result has two layers: no outer value means that the variable is unset or empty, and an
// outer value holds either the id or the text of the refusal.
TEST(SessionFromEnv, reads_session_ids_and_refuses_the_rest) {
  struct Case {
    const char* value;  // null: unset
    // Empty while `absent` is false means that a refusal is expected.
    std::optional<std::string> id;
    bool absent = false;
  };
  // Being made of digits and dashes is not enough: "-17" is refused for its leading dash. Digits
  // outside ASCII do not count as digits.
  const Case cases[] = {
      {nullptr, {}, true}, {"", {}, true},
      {"17-3", "17-3"},    {"17-3-1", "17-3-1"},
      {"-17", {}},         {"17a", {}},
      {"17 3", {}},        {"\xd9\xa1\xd9\xa2", {}},  // Arabic-Indic digits
      {"17\xff", {}},                                 // not UTF-8
  };
  for (const Case& c : cases) {
    // The environment belongs to the whole process, so each case sets or clears the variable and
    // leaves nothing over from the one before.
    if (c.value) {
      ::setenv("GANTRY_SESSION", c.value, 1);
    } else {
      ::unsetenv("GANTRY_SESSION");
    }
    auto read = session_from_env();
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.absent) {
      EXPECT_FALSE(read.has_value());
      continue;
    }
    ASSERT_TRUE(read.has_value());
    if (c.id) {
      // If an id is wrongly refused, the fallback shows up as a mismatch instead of reading a
      // value that is not there.
      EXPECT_EQ(read->value_or("?"), *c.id);
      continue;
    }
    ASSERT_FALSE(read->has_value());
    EXPECT_TRUE(read->error().ends_with("` is not a session id: it must be digits and dashes"));
    EXPECT_EQ(read->error().front(), '`');
  }
  ::setenv("GANTRY_SESSION", "17\xff", 1);
  // The bad byte is shown as the replacement character U+FFFD, so the message itself stays valid
  // UTF-8.
  EXPECT_EQ(session_from_env()->error(),
            "`17\xEF\xBF\xBD` is not a session id: it must be digits and dashes");
  ::unsetenv("GANTRY_SESSION");
}

TEST(MainAgent, prefers_unspawned_agents_then_the_smallest_id) {
  ecs::World world;
  using gantry_ecs::agent::Agent;
  using gantry_ecs::agent::AgentId;
  // "a" is the smallest id but belongs to a spawned agent, so it is passed over. Of the other two,
  // "b" sorts before "ba" because it is its prefix.
  const ecs::Entity parent = world.spawn(Agent{}, AgentId{"b"}).id();
  world.spawn(Agent{}, AgentId{"a"}, gantry_ecs::agent::SpawnedBy{parent});
  const ecs::Entity first = world.spawn(Agent{}, AgentId{"ba"}).id();
  (void)first;
  auto picked =
      world.run_system_cached([](AgentRows agents) { return pick_main_agent(agents); }).value();
  EXPECT_EQ(picked, parent);

  // A world without agents gives no pick, not an error.
  ecs::World empty;
  EXPECT_EQ(
      empty.run_system_cached([](AgentRows agents) { return pick_main_agent(agents); }).value(),
      std::nullopt);
}

TEST(FramedNotice, fences_texts_with_line_breaks) {
  // The blank lines on both sides keep the notice a paragraph of its own when it is joined to
  // other agent text.
  EXPECT_EQ(framed_notice("one line"),
            "\n\n"
            "one line"
            "\n\n");
  EXPECT_EQ(framed_notice("two\nlines with ```"), "\n\n```text\ntwo\nlines with ```\n```\n\n");
}

protocol::SessionUpdate notice_of(std::string severity, std::string title) {
  return protocol::Notice{std::move(severity), std::move(title), std::nullopt, std::nullopt};
}

TEST(FenceText, follows_the_editor_and_the_prompt) {
  // An editor that takes notices gets them whether a prompt runs or not; they are held like
  // any update while the session is not open.
  Session notices;
  // An empty object is enough: the presence of the field declares that the editor takes notices.
  notices.client_capabilities.session.emplace().notices = json::Value::object();
  notices.opening.emplace(request::NewSession{{}, rpc::Responder({}, 1)});
  notices.fence_text("careful", NoticeLevel::Warn);
  notices.fence_text("done", NoticeLevel::Info);
  notices.fence_text("broke", NoticeLevel::Error);
  ASSERT_EQ(notices.held_updates.size(), 3u);
  // The level becomes the severity's name, with Warn spelled out as "warning", and the whole text
  // goes into the title.
  EXPECT_EQ(notices.held_updates[0], notice_of("warning", "careful"));
  EXPECT_EQ(notices.held_updates[1], notice_of("info", "done"));
  EXPECT_EQ(notices.held_updates[2], notice_of("error", "broke"));
  EXPECT_TRUE(notices.held_texts.empty());

  // Otherwise: kept for the next prompt while none runs, message text while one does.
  Session plain;
  plain.fence_text("a\nb", NoticeLevel::Warn);
  // Held as written: the fence is added only when the text is sent.
  EXPECT_EQ(plain.held_texts, std::vector<std::string>{"a\nb"});
  EXPECT_TRUE(plain.held_updates.empty());
  plain.running_prompt.emplace(RunningPrompt{{}, rpc::Responder({}, 2), std::nullopt});
  // With the session not open, the message lands in `held_updates`, where it can be checked
  // without a connection.
  plain.opening.emplace(request::NewSession{{}, rpc::Responder({}, 3)});
  plain.fence_text("a\nb", NoticeLevel::Warn);
  ASSERT_EQ(plain.held_updates.size(), 1u);
  EXPECT_EQ(plain.held_updates[0], agent_message_chunk("\n\n```text\na\nb\n```\n\n"));
}

}  // namespace
}  // namespace gantry_acp::session
