// The session's update path: streamed pieces become chunks in order, only the session's agent's
// turn calls are shown, and notices follow the streamed text.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "async/runtime.h"
#include "gantry/acp/session/output.h"
#include "json/json.h"
#include "rpc/transport.h"

namespace gantry_acp::session::output {
namespace {

namespace agent = gantry_ecs::agent;
namespace serve = gantry_core::serve;
using gantry_ecs::turn::StreamDelta;

// A world with a session that is not open yet, so every update it sends stays in
// `held_updates`, where the test reads it.
struct World {
  World() {
    world.add_message<StreamDelta>();
    world.add_message<agent::Notice>();
    world.add_message<gantry_ecs::inbox::Recalled>();
    Session session;
    session.opening.emplace(request::NewSession{{}, rpc::Responder({}, 1)});
    world.insert_resource(std::move(session));
    world.insert_resource(Read{});
    main = world.spawn(agent::Agent{}, agent::AgentId{"a"}).id();
    sub = world.spawn(agent::Agent{}, agent::AgentId{"0"}, agent::SpawnedBy{main}).id();
    call = world.spawn(gantry_ecs::turn::TurnCall{}).id();
  }
  void piece(serve::BlockKind kind, std::string text, ecs::Entity from,
             std::optional<ecs::Entity> by) {
    world.write_message(StreamDelta{
        serve::StreamItem{serve::StreamItem::BlockDelta{0, kind, std::move(text)}}, from, by});
  }
  std::vector<protocol::SessionUpdate> flushed() {
    world.run_system_cached([](Out out) { out.flush(); });
    return std::move(world.get_resource_mut<Session>()->held_updates);
  }

  ecs::World world;
  ecs::Entity main, sub, call;
};

constexpr auto text = serve::BlockKind::text;
constexpr auto reasoning = serve::BlockKind::reasoning;

TEST(Flush, joins_runs_of_one_kind_in_stream_order) {
  World w;
  w.piece(text, "Hel", w.call, w.main);
  w.piece(text, "lo", w.call, w.main);
  w.piece(reasoning, "hmm", w.call, w.main);
  w.piece(text, "!", w.call, w.main);
  w.piece(text, "", w.call, w.main);
  EXPECT_EQ(w.flushed(), (std::vector<protocol::SessionUpdate>{agent_message_chunk("Hello"),
                                                               agent_thought_chunk("hmm"),
                                                               agent_message_chunk("!")}));
  EXPECT_EQ(w.world.get_resource<Read>()->count, 5u);
  // Read once: a second flush has nothing.
  EXPECT_TRUE(w.flushed().empty());
  // A run of empty pieces is still a chunk.
  w.piece(reasoning, "", w.call, w.main);
  EXPECT_EQ(w.flushed(), std::vector<protocol::SessionUpdate>{agent_thought_chunk("")});
}

// A run longer than a chunk is sent in the pieces its whole text would be cut into, however its
// parts came (a character across a piece's end goes whole into the next), without joining them.
TEST(Flush, cuts_a_long_run_as_its_whole_text_is_cut) {
  const std::size_t limit = chunk_text_bytes;
  const std::string e_acute = "\xC3\xA9";
  struct CutCase {
    std::vector<std::string> parts;
  };
  const std::vector<CutCase> cases = {
      {{std::string(limit, 'a')}},
      {{std::string(limit - 1, 'a'), e_acute, std::string(limit, 'b'), "c"}},
      {{std::string(limit - 1, 'a') + e_acute + std::string(2 * limit, 'b')}},
      {{std::string(3, 'a'), std::string(limit, 'b'), std::string(limit, 'c'), "d"}},
      {{"x", std::string(limit + 3, '\x80'), "y"}},  // no character starts near the end
  };
  for (const auto& c : cases) {
    World w;
    std::string whole;
    for (const auto& part : c.parts) {
      w.piece(text, part, w.call, w.main);
      whole += part;
    }
    w.piece(reasoning, "then", w.call, w.main);
    std::vector<protocol::SessionUpdate> expected;
    for (std::string& piece : chunk_pieces(whole))
      expected.push_back(agent_message_chunk(std::move(piece)));
    expected.push_back(agent_thought_chunk("then"));
    EXPECT_EQ(w.flushed(), expected) << whole.size() << " bytes in " << c.parts.size();
  }
}

// A long piece left in its item's shared text goes out in the chunks its text is cut into, after
// what was cut before it and before what follows; the session sends them whether it is open
// (each made from the shared text as it is written) or not (held).
TEST(Flush, sends_a_long_piece_left_in_its_shared_text_in_order) {
  const std::size_t limit = chunk_text_bytes;
  const std::string long_text =
      std::string(limit - 1, 'a') + "\xC3\xA9" + std::string(limit + 5, 'b');
  gantry_core::completion::ItemText item;
  item.append("He");
  const std::size_t end = item.append(std::string(long_text));
  const gantry_core::completion::PieceSource source{item.shared(), end, long_text.size()};
  std::vector<protocol::SessionUpdate> expected{agent_message_chunk("He")};
  for (std::string& piece : chunk_pieces(long_text))
    expected.push_back(agent_message_chunk(std::move(piece)));
  expected.push_back(agent_message_chunk("!"));
  expected.push_back(agent_thought_chunk("then"));
  auto send_pieces = [&](World& w) {
    w.piece(text, "He", w.call, w.main);
    w.world.write_message(StreamDelta{
        serve::StreamItem{serve::StreamItem::BlockDelta{0, text, std::string(), source}}, w.call,
        w.main});
    w.piece(text, "!", w.call, w.main);
    w.piece(reasoning, "then", w.call, w.main);
  };
  {
    World w;
    send_pieces(w);
    EXPECT_EQ(w.flushed(), expected);
  }
  // Open, over a real stream: the lines the editor reads.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto runtime = *async::Runtime::start({"test-session-chunks", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  World w;
  {
    auto& session = *w.world.get_resource_mut<Session>();
    session.opening.reset();
    session.session_id = "s";
    session.connection =
        rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), {});
  }
  send_pieces(w);
  EXPECT_TRUE(w.flushed().empty());
  std::string out;
  char buffer[65536];
  while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < expected.size()) {
    const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<protocol::SessionUpdate> sent;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t line_end = out.find('\n', at);
    ASSERT_NE(line_end, std::string::npos);
    auto line = json::parse(std::string_view(out).substr(at, line_end - at));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->at("method"), "session/update");
    EXPECT_EQ(line->at("params").at("sessionId"), "s");
    auto update = protocol::decode<protocol::SessionUpdate>(line->at("params").at("update"));
    ASSERT_TRUE(update);
    sent.push_back(std::move(*update));
    at = line_end + 1;
  }
  EXPECT_EQ(sent, expected);
  w.world.get_resource_mut<Session>()->connection->close();
  ::close(fds[1]);
}

TEST(Flush, shows_only_the_session_agents_turn_calls) {
  World w;
  const ecs::Entity side = w.world.spawn().id();  // a summary: no TurnCall
  const ecs::Entity gone = w.world.spawn(gantry_ecs::turn::TurnCall{}).id();
  const ecs::Entity sub_call = w.world.spawn(gantry_ecs::turn::TurnCall{}).id();
  w.piece(text, "side", side, w.main);
  w.piece(text, "sub", sub_call, w.sub);
  w.piece(text, "gone", gone, w.main);
  w.piece(serve::BlockKind::tool_call, "{\"a\":", w.call, w.main);
  w.piece(text, "kept", w.call, w.main);
  w.world.despawn(gone);
  EXPECT_EQ(w.flushed(), std::vector<protocol::SessionUpdate>{agent_message_chunk("kept")});
  EXPECT_EQ(w.world.get_resource<Read>()->count, 5u);
}

TEST(Notices, follow_the_streamed_text_and_skip_other_agents) {
  World w;
  w.world.get_resource_mut<Session>()->client_capabilities.session.emplace().notices =
      json::Value::object();
  w.piece(text, "before", w.call, w.main);
  w.world.write_message(agent::Notice{"about the sub", w.sub, agent::NoticeLevel::Info});
  w.world.write_message(agent::Notice{"about the app", std::nullopt, agent::NoticeLevel::Warn});
  w.world.write_message(
      gantry_ecs::inbox::Recalled{w.main, "my key sk-abcdefghijklmnopqrstuvwxyz0123456789", ""});
  w.world.run_system_cached(notices);
  auto sent = std::move(w.world.get_resource_mut<Session>()->held_updates);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], agent_message_chunk("before"));
  EXPECT_EQ(sent[1],
            (protocol::SessionUpdate{protocol::Notice{"warning", "about the app", {}, {}}}));
  const auto& recalled = std::get<protocol::Notice>(sent[2]);
  EXPECT_EQ(recalled.severity, "error");
  EXPECT_TRUE(recalled.title.starts_with(std::string(recalled_text) + " It said: my key "));
  EXPECT_EQ(recalled.title.find("sk-abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
}

TEST(Notices, say_nothing_of_a_message_taken_back_by_a_cancel) {
  World w;
  Session& session = *w.world.get_resource_mut<Session>();
  session.running_prompt.emplace(RunningPrompt{{}, rpc::Responder({}, 2), std::nullopt});
  session.cancelled = true;
  w.world.write_message(gantry_ecs::inbox::Recalled{w.main, "stop that", ""});
  w.world.run_system_cached(notices);
  EXPECT_TRUE(w.world.get_resource<Session>()->held_updates.empty());
}

// A refusal names the model it refuses: only one of a model the agent no longer has chosen (the
// restore's, of the model the session was saved on) is stale.
TEST(SessionOutput, a_refusal_is_stale_only_for_a_model_the_agent_no_longer_has) {
  const gantry_ecs::model::ModelChoice chosen{"corvella/m2"};
  struct Case {
    std::string_view text;
    const gantry_ecs::model::ModelChoice* current;
    bool stale;
  };
  const Case cases[] = {
      {"Cannot use corvella/m1: the catalog lists no model `corvella/m1`.", &chosen, true},
      {"Cannot use corvella/m2: no key for `corvella`.", &chosen, false},
      {"Cannot use corvella/m20: no key.", &chosen, true},
      {"Cannot use corvella/m1: no key.", nullptr, false},
      {"The model call failed.", &chosen, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stale_refusal(c.text, c.current), c.stale) << c.text;
  }
}

}  // namespace
}  // namespace gantry_acp::session::output
