// corvella_mcp_relay as an agent runs it: the program with pipes for its standard streams, a
// local endpoint of the test's on the other side.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "mcp_relay/relay.h"
#include "relay_run.h"

namespace {

using namespace relay_test;
using corvella_system::LocalListener;
using Clock = std::chrono::steady_clock;

const bool sigpipe_ignored = (corvella_system::ignore_sigpipe(), true);

class Relay : public ::testing::Test {
 protected:
  void SetUp() override { base_ = make_temp_folder(); }
  void TearDown() override { std::filesystem::remove_all(base_); }

  LocalListener listen(int backlog = 16) {
    auto listener = LocalListener::open({.folder_base = base_, .backlog = backlog});
    if (!listener) throw std::system_error(listener.error());
    return std::move(*listener);
  }

  // Accepts one client and hands its descriptor to `serve` on a thread of its own.
  template <class F>
  std::future<void> serve_one(LocalListener& listener, F serve) {
    return std::async(std::launch::async, [&listener, serve = std::move(serve)]() mutable {
      auto client = listener.accept();
      if (client) serve(std::move(*client));
    });
  }

  std::filesystem::path base_;
};

// What the server reads up to and including the first line feed.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    if (read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

TEST_F(Relay, without_a_pipe_argument_it_prints_the_usage_and_ends_with_status_2) {
  auto relay = start_relay({});
  auto ended = relay.wait();
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.error, "usage: corvella_mcp_relay <pipe>\n");
  EXPECT_EQ(read_until_end(relay.output.get()), "");
}

TEST_F(Relay, an_endpoint_that_is_missing_or_refuses_ends_it_at_once_with_status_1) {
  auto stale_listener = listen();
  auto stale = stale_listener.path();
  // A socket file whose listener is gone refuses connections.
  {
    auto moved = std::filesystem::path(base_) / "stale.sock";
    std::filesystem::rename(stale, moved);
    stale = moved;
  }
  stale_listener = listen();  // closes the first listener; its socket file stays under the new name

  const struct {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {base_ / "nobody.sock", "corvella_mcp_relay: No such file or directory (os error 2)\n"},
      {stale, "corvella_mcp_relay: Connection refused (os error 111)\n"},
  };
  for (const auto& c : cases) {
    const auto started = Clock::now();
    // Arguments after the pipe are ignored.
    auto relay = start_relay({c.path.string(), "extra", "--args"}, "t");
    auto ended = relay.wait();
    // Waiting out a busy endpoint would take a second; these are not retried.
    EXPECT_LT(Clock::now() - started, 900ms) << c.path;
    EXPECT_EQ(ended.status, 1) << c.path;
    EXPECT_EQ(ended.error, c.error);
    EXPECT_EQ(read_until_end(relay.output.get()), "");
  }
}

TEST_F(Relay, a_busy_endpoint_is_retried_for_a_second_and_then_given_up) {
  auto listener = listen(0);
  auto queued = corvella_system::connect_local_endpoint(listener.path());  // fills the queue
  ASSERT_TRUE(queued);
  const auto started = Clock::now();
  auto relay = start_relay({listener.path().string()});
  auto ended = relay.wait();
  EXPECT_GE(Clock::now() - started, 1000ms);  // 50 waits of 20 ms
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.error, "corvella_mcp_relay: Resource temporarily unavailable (os error 11)\n");
}

TEST_F(Relay, a_busy_endpoint_that_frees_up_is_served) {
  auto listener = listen(0);
  auto queued = corvella_system::connect_local_endpoint(listener.path());
  ASSERT_TRUE(queued);
  auto relay = start_relay({listener.path().string()}, "tok");
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(listener.accept());  // the queued client; the relay's next attempt gets in
  auto server = listener.accept();
  ASSERT_TRUE(server);
  EXPECT_EQ(read_line(server->get()), "tok\n");
  server->reset();
  EXPECT_EQ(relay.wait().status, 0);
}

TEST_F(Relay, the_token_line_comes_first_and_is_a_lone_line_feed_without_a_token) {
  const struct {
    std::optional<std::string> token;
    std::string line;
  } cases[] = {
      {"a1b2-c3", "a1b2-c3\n"}, {std::nullopt, "\n"}, {"", "\n"}, {"bad\xff", "\n"},  // not UTF-8
  };
  for (const auto& c : cases) {
    auto listener = listen();
    std::promise<std::string> seen;
    auto server = serve_one(listener, [&](UniqueFd client) {
      std::this_thread::sleep_for(50ms);  // the agent's request is already waiting
      seen.set_value(read_exactly(client.get(), c.line.size() + 8, 2s));
    });
    auto relay = start_relay({listener.path().string()}, c.token);
    write_all(relay.input.get(), "request\n");
    EXPECT_EQ(seen.get_future().get(), c.line + "request\n");
    server.get();
    EXPECT_EQ(relay.wait().status, 0);
  }
}

TEST_F(Relay, bytes_go_through_unchanged_both_ways_in_order) {
  auto listener = listen();
  auto server = serve_one(listener, [](UniqueFd client) {
    read_line(client.get());
    // Echoes until the agent's "bye" line, then closes.
    std::string seen;
    char buffer[4096];
    while (!seen.ends_with("bye\n")) {
      const ssize_t n = read(client.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, static_cast<std::size_t>(n));
      write_all(client.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  });
  auto relay = start_relay({listener.path().string()}, "t");
  // Far more than one copy buffer or one pipe write, with every byte value.
  std::string big;
  for (int i = 0; i < 300'000; ++i)
    big += static_cast<char>(i * 7 % 256);
  const std::string message = "{\"jsonrpc\":\"2.0\"}\r\n" + big + "\nbye\n";
  std::thread writer([&] { write_all(relay.input.get(), message); });
  EXPECT_EQ(read_until_end(relay.output.get()), message);
  writer.join();
  server.get();
  auto ended = relay.wait();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.error, "");
}

TEST_F(Relay, a_reply_after_the_agents_input_ended_still_arrives) {
  auto listener = listen();
  std::promise<bool> saw_end_early;
  auto server = serve_one(listener, [&](UniqueFd client) {
    read_line(client.get());
    EXPECT_EQ(read_line(client.get()), "request\n");
    // The relay keeps its sending side open: the server sees no end of its input.
    pollfd wait{client.get(), POLLIN, 0};
    saw_end_early.set_value(poll(&wait, 1, 300) != 0);
    write_all(client.get(), "reply\n");
  });
  auto relay = start_relay({listener.path().string()}, "t");
  write_all(relay.input.get(), "request\n");
  relay.input.reset();
  EXPECT_EQ(read_until_end(relay.output.get()), "reply\n");
  EXPECT_FALSE(saw_end_early.get_future().get());
  server.get();
  EXPECT_EQ(relay.wait().status, 0);
}

TEST_F(Relay, the_server_closing_ends_it_while_the_agent_keeps_its_input_open) {
  const struct {
    std::string name;
    bool check_token;
    std::string reply;
    // The agent's request is written only once the relay has ended: the close the test provokes
    // always comes first (it raced the write before, and the write failed about once in 30).
    bool write_after_the_end;
  } cases[] = {
      {"after a goodbye", false, "bye\n", false},
      // A refused token: the server closes with the agent's request still unread.
      {"after refusing the token", true, "", false},
      {"after a goodbye, the request written late", false, "bye\n", true},
  };
  for (const auto& c : cases) {
    auto listener = listen();
    auto server = serve_one(listener, [&](UniqueFd client) {
      read_line(client.get());
      if (c.check_token) std::this_thread::sleep_for(100ms);
      write_all(client.get(), c.reply);
    });
    auto relay = start_relay({listener.path().string()}, "wrong");
    const std::string request = "{\"method\":\"initialize\"}\n";
    // The server may close, and the relay end, before the request is written: its input is then
    // closed, which is what the test provokes, not a fault.
    if (!c.write_after_the_end) (void)write_unless_closed(relay.input.get(), request);
    EXPECT_EQ(read_until_end(relay.output.get()), c.reply) << c.name;
    if (c.write_after_the_end) {
      ASSERT_TRUE(wait_until_exited(relay.pid, 10s)) << c.name;
      EXPECT_FALSE(write_unless_closed(relay.input.get(), request)) << c.name;
    }
    server.get();
    auto ended = relay.wait();
    EXPECT_EQ(ended.status, 0) << c.name;
    EXPECT_EQ(ended.error, "") << c.name;
  }
}

TEST_F(Relay, a_token_holding_a_line_break_is_refused_before_anything_is_sent) {
  for (const std::string token : {"two\nlines", "ends\n", "car\rriage", "\r\n"}) {
    auto listener = listen();
    auto relay = start_relay({listener.path().string()}, token);
    auto ended = relay.wait();
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.error,
              "corvella_mcp_relay: CORVELLA_MCP_TOKEN holds a line break, and the token must be "
              "sent as one line\n");
    // Nobody connected: nothing of the token, in one line or two, reached the endpoint.
    pollfd wait{listener.descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 0);
  }
  EXPECT_EQ(corvella::mcp_relay::token_refusal("one-line"), std::nullopt);
  EXPECT_NE(corvella::mcp_relay::token_refusal("a\nb"), std::nullopt);
}

TEST_F(Relay, an_agent_that_stops_reading_ends_it_with_the_write_error) {
  auto listener = listen();
  auto server = serve_one(listener, [](UniqueFd client) {
    read_line(client.get());
    std::this_thread::sleep_for(100ms);
    write_all(client.get(), "reply\n");
    read_until_end(client.get(), 5s);
  });
  auto relay = start_relay({listener.path().string()}, "t");
  relay.output.reset();
  auto ended = relay.wait();
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.error, "corvella_mcp_relay: Broken pipe (os error 32)\n");
  server.get();
}

// In process, with a short grace period: a server that never closes does not keep the relay.
TEST_F(Relay, after_the_grace_period_it_ends_cleanly_though_the_server_stays) {
  auto listener = listen();
  std::promise<void> done;
  auto server = serve_one(listener, [&](UniqueFd client) {
    read_line(client.get());
    write_all(client.get(), "early\n");
    done.get_future().wait();
  });
  auto in = corvella_system::make_pipe();
  auto out = corvella_system::make_pipe();
  ASSERT_TRUE(in && out);
  in->write.reset();  // the agent's input is over at once

  corvella::mcp_relay::RelaySettings settings;
  settings.pipe = listener.path();
  settings.input = in->read.get();
  settings.output = out->write.get();
  settings.grace = 150ms;
  const auto started = Clock::now();
  auto outcome = corvella::mcp_relay::run_relay(settings);
  EXPECT_GE(Clock::now() - started, 150ms);
  EXPECT_TRUE(outcome) << outcome.error();
  out->write.reset();
  EXPECT_EQ(read_until_end(out->read.get()), "early\n");
  done.set_value();
  server.get();
}

}  // namespace
