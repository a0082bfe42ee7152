#include "agent/harness/transport/mcp/pipe_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/harness/loop.h"
#include "async/oneshot.h"
#include "async/runtime.h"
#include "server_gone.h"
#include "system/local_endpoint.h"

namespace {

using namespace std::chrono_literals;
using corvella::agent::AgentToolSpec;
using corvella::agent::ContentItem;
using corvella::agent::ShownTurn;
using corvella::agent::TextItem;
using namespace corvella::agent::harness;
using corvella_system::UniqueFd;

const std::string initialize_line =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
    "\n";

// Everything the server sends until it closes the connection or `limit` passes.
std::string read_until_end(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return text;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.find('\n') != std::string::npos) return text;  // one answer is enough
  }
}

// The end of the stream, or a reset when the server closed with our bytes unread.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  pollfd wait{fd, POLLIN, 0};
  if (poll(&wait, 1, static_cast<int>(limit.count())) <= 0) return false;
  char c = 0;
  return read(fd, &c, 1) <= 0;
}

// A closed connection is a failed write here, never SIGPIPE.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A pipe server on a runtime of its own, in a scratch folder; the test plays the UI thread.
class PipeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "mcp-pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    endpoint_.reset();
    test_support::wait_until_server_gone(events_);
    runtime_.reset();
    std::filesystem::remove_all(base_);
  }

  void start(McpPipeOptions options = {}) {
    options.folder_base = base_;
    auto tools = std::make_shared<std::vector<AgentToolSpec>>(
        std::vector<AgentToolSpec>{{"get_slide", "Reads a slide", nullptr}});
    async::Runtime::Enter on_runtime(runtime_);
    auto started = start_mcp_pipe_server({events_.sender, tools, stopped_}, std::move(options));
    ASSERT_TRUE(started) << started.error();
    endpoint_.emplace(std::move(*started));
  }
  UniqueFd connect() {
    auto client = corvella_system::connect_local_endpoint(endpoint_->pipe_path);
    if (!client) throw std::system_error(client.error());
    // The test reads with poll and blocking reads.
    return std::move(*client);
  }
  std::optional<HarnessEvent::ToolCall> next_call(std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto event = events_.receiver.try_receive()) {
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          return std::move(*call);
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  std::filesystem::path base_;
  async::RuntimeHandle runtime_ = *async::Runtime::start({"test-mcp-pipe", 1});
  async::Channel<HarnessEvent> events_ = async::channel<HarnessEvent>();
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<McpEndpoint> endpoint_;
};

TEST_F(PipeServer, names_a_private_socket_and_a_token_new_at_every_start) {
  start();
  const std::filesystem::path path = endpoint_->pipe_path;
  EXPECT_TRUE(std::regex_match(
      path.filename().string(),
      std::regex("corvella-mcp-" + std::to_string(getpid()) + "-[0-9a-f]{24}\\.sock")));
  EXPECT_TRUE(std::regex_match(endpoint_->token, std::regex("[0-9a-f]{64}")));
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string first_token = endpoint_->token;

  endpoint_.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
  EXPECT_FALSE(corvella_system::connect_local_endpoint(path));

  start();
  EXPECT_NE(endpoint_->pipe_path, path.string());
  EXPECT_NE(endpoint_->token, first_token);
}

TEST_F(PipeServer, serves_only_a_connection_whose_first_line_is_the_token) {
  start();
  const std::string token = endpoint_->token;
  std::string upper = token;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string first;  // written in one write with the initialize request
    bool served;
  };
  const std::vector<Case> cases = {
      {"token and line feed", token + "\n", true},
      {"CRLF", token + "\r\n", true},
      {"blanks around", " \t" + token + "\t  \n", true},
      {"no-break space around", "\xC2\xA0" + token + "\xE2\x80\x83\n", true},
      {"upper case", upper + "\n", false},
      {"an extra character", token + "x\n", false},
      {"a missing character", token.substr(1) + "\n", false},
      {"not UTF-8", token + "\xFF\n", false},
      {"300 bytes", token + std::string(235, ' ') + "\n", false},
      {"empty line", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect();
    write_all(client.get(), c.first + initialize_line);
    const std::string answer = read_until_end(client.get(), 20s);
    if (c.served) {
      EXPECT_NE(answer.find(R"("serverInfo":{"name":"corvella","version":"0.2.0"})"),
                std::string::npos)
          << answer;
    } else {
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(closed_by_server(client.get(), 20s));
    }
  }
}

TEST_F(PipeServer, closes_a_silent_client_after_the_limit_without_a_byte) {
  start({.token_limit = 200ms});
  auto silent = connect();
  auto quitter = connect();
  ::shutdown(quitter.get(), SHUT_WR);  // closes before sending anything
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_by_server(silent.get(), 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 150ms);
  EXPECT_TRUE(closed_by_server(quitter.get(), 20s));

  // Others are still accepted.
  auto client = connect();
  write_all(client.get(), endpoint_->token + "\n" + initialize_line);
  EXPECT_NE(read_until_end(client.get(), 20s).find("\"result\""), std::string::npos);
}

TEST_F(PipeServer, a_connection_of_another_user_is_closed_before_its_token_is_read) {
  std::atomic<int> asked{0};
  start({.peer_allowed = [&](int fd) {
    ++asked;
    return !corvella_system::peer_is_own_user(fd);  // as if the peer ran as someone else
  }});
  auto client = connect();
  // The server may have closed the connection before the token is even written.
  const std::string first = endpoint_->token + "\n" + initialize_line;
  (void)::send(client.get(), first.data(), first.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(closed_by_server(client.get(), 20s));
  EXPECT_EQ(asked.load(), 1);
}

TEST_F(PipeServer, serves_two_relays_at_once_and_dropping_ends_a_waiting_call) {
  start();
  auto first = connect();
  auto second = connect();
  for (int fd : {first.get(), second.get()}) {
    write_all(fd, endpoint_->token + "\n" + initialize_line);
    EXPECT_NE(read_until_end(fd, 20s).find("\"result\""), std::string::npos);
  }
  write_all(second.get(),
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_slide"}})"
            "\n");
  auto call = next_call();
  ASSERT_TRUE(call);
  std::move(call->reply).send(std::vector<ContentItem>{TextItem{"Slide 1"}});
  EXPECT_NE(read_until_end(second.get(), 20s).find(R"("text":"Slide 1")"), std::string::npos);

  write_all(first.get(),
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_slide"}})"
            "\n");
  auto waiting = next_call();
  ASSERT_TRUE(waiting);
  endpoint_.reset();
  EXPECT_TRUE(closed_by_server(first.get(), 20s));
  EXPECT_TRUE(closed_by_server(second.get(), 20s));
  std::move(waiting->reply).send(std::vector<ContentItem>{TextItem{"too late"}});
}

// The tool's own readers refuse a member named twice, so the arguments reach the chat's loop
// with every member as the agent wrote it; a call's own params named twice are refused here.
TEST_F(PipeServer, repeated_members_of_a_call_reach_the_tools_readers_or_are_refused) {
  start();
  auto client = connect();
  write_all(client.get(), endpoint_->token + "\n" + initialize_line);
  ASSERT_NE(read_until_end(client.get(), 20s).find("\"result\""), std::string::npos);
  const struct {
    std::string_view arguments;
    std::string_view refusal;
  } cases[] = {
      {R"({"shapes":["s256:2"],"delete":false,"delete":true})", "duplicate field `delete`"},
      {R"({"slide":"1","slide":"999"})", "duplicate field `slide`"},
      {R"({"slide":{"a":1,"a":2}})", "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    write_all(client.get(), R"({"jsonrpc":"2.0","id":3,"method":"tools/call",)"
                            R"("params":{"name":"get_slide","arguments":)" +
                                std::string(c.arguments) + "}}\n");
    auto call = next_call();
    ASSERT_TRUE(call);
    EXPECT_EQ(json::write(call->arguments), c.arguments);
    auto strict = json::parse(json::write(call->arguments));
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, c.refusal);
    std::move(call->reply).send(std::unexpected(strict.error().message));
    EXPECT_NE(read_until_end(client.get(), 20s).find(c.refusal), std::string::npos);
  }
  write_all(client.get(),
            R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"zoom",)"
            R"("name":"get_slide","arguments":{}}})"
            "\n");
  EXPECT_EQ(
      read_until_end(client.get(), 20s),
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: duplicate field `name`"}})"
      "\n");
  EXPECT_FALSE(next_call(20ms));
}

TEST_F(PipeServer, a_socket_that_cannot_be_made_is_the_tools_pipe_error) {
  auto tools = std::make_shared<std::vector<AgentToolSpec>>();
  async::Runtime::Enter on_runtime(runtime_);
  auto started = start_mcp_pipe_server({events_.sender, tools, stopped_},
                                       {.folder_base = base_ / "missing" / "folder"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "the tools' pipe: No such file or directory");
}

// Once the endpoint is gone nothing of the server holds the chat's event channel.
TEST_F(PipeServer, a_drop_releases_the_server_and_its_connections) {
  start();
  auto client = connect();
  write_all(client.get(), endpoint_->token + "\n" + initialize_line);
  EXPECT_NE(read_until_end(client.get(), 20s).find("\"result\""), std::string::npos);
  auto events = std::move(events_.receiver);
  events_.sender = async::channel<HarnessEvent>().sender;  // the test's own copy goes
  endpoint_.reset();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!events.finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(events.finished());
  events_ = async::channel<HarnessEvent>();  // the server is gone: nothing is left to wait for
}

// A chat's loop takes its pipe server with it: once the chat drops its session, the server's
// coroutines (a served connection among them) end before the loop's runtime goes. A runtime
// stopped first would leave them suspended in their waits, holding the tool specs and a sender
// of the chat's event channel, which would then never read as finished.
TEST_F(PipeServer, a_dropped_chat_session_ends_its_loops_server_and_connections) {
  auto channels = open_session_channels({}, 0, ChatContext{"chat-1", base_ / "chat-1", nullptr},
                                        "corvella.gantry-agent");
  auto opened = async::oneshot<std::pair<std::string, std::string>>();  // pipe path, token
  auto report = std::make_shared<async::OneshotSender<std::pair<std::string, std::string>>>(
      std::move(opened.sender));
  auto tools = std::make_shared<std::vector<AgentToolSpec>>(
      std::vector<AgentToolSpec>{{"get_slide", "Reads a slide", nullptr}});
  SessionStep step = [report, tools, stopped = stopped_, base = base_,
                      endpoint = std::make_shared<std::optional<McpEndpoint>>()](
                         TurnRequest, LoopContext& context,
                         async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
    auto started = start_mcp_pipe_server({context.events, tools, stopped}, {.folder_base = base});
    if (started) {
      std::move(*report).send({started->pipe_path, started->token});
      endpoint->emplace(std::move(*started));
    }
    co_return HarnessEvent{HarnessEvent::Done{}};
  };
  AppendTurn store = [](const ChatContext&, ShownTurn) -> std::expected<void, std::string> {
    return {};
  };
  ASSERT_TRUE(start_harness_loop(
      0, LoopState{std::move(channels.loop), std::move(step), std::move(store)}));
  tools.reset();
  channels.session.requests.send({HarnessRequest::Turn{"open the pipe", {}}});
  auto pipe = opened.receiver.wait_for(10s);
  ASSERT_TRUE(pipe);
  auto client = corvella_system::connect_local_endpoint(pipe->first);
  ASSERT_TRUE(client);
  write_all(client->get(), pipe->second + "\n" + initialize_line);
  EXPECT_NE(read_until_end(client->get(), 20s).find("\"result\""), std::string::npos);

  auto events = std::move(channels.session.events);
  { auto gone = std::move(channels.session); }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!events.finished() && std::chrono::steady_clock::now() < deadline) {
    while (events.try_receive()) {
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(events.finished()) << "a coroutine of the pipe server outlived the loop";
  EXPECT_TRUE(closed_by_server(client->get(), 20s));
}

TEST(TokenLine, compares_the_trimmed_line_exactly) {
  const std::string token(64, 'a');
  EXPECT_TRUE(token_line_matches(token + "\n", token));
  EXPECT_TRUE(token_line_matches("\u3000" + token + "\r\n", token));
  EXPECT_FALSE(token_line_matches(token + "b\n", token));
  EXPECT_FALSE(token_line_matches(std::string(63, 'a') + "b", token));
  EXPECT_FALSE(token_line_matches("", token));
  EXPECT_FALSE(token_line_matches("\xC3" + token, token));
}

TEST(RandomHex, gives_two_lowercase_digits_a_byte) {
  auto text = random_hex(12);
  ASSERT_TRUE(text);
  EXPECT_TRUE(std::regex_match(*text, std::regex("[0-9a-f]{24}")));
  EXPECT_EQ(random_hex(0), "");
}

}  // namespace
