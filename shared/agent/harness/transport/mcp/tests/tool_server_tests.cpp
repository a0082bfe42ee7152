/*
 * Checks the tool server at two levels: the functions that build results and tool lists are
 * compared with expected JSON, and a whole server is run in process and spoken to in JSON-RPC.
 * There a request goes into the server's input, an accepted tool call surfaces on the event
 * channel, the test sends or drops its reply, and the result comes back on the server's output.
 * The `stopped` flag is shared between test and server and turns calls away before they reach the
 * channel. Waits poll against a deadline, so a silent server fails a test instead of hanging it.
 */
#include "agent/harness/transport/mcp/tool_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/transport/mcp/pipe_server.h"
#include "async/runtime.h"
#include "json/base64.h"
#include "server_gone.h"

namespace {

using namespace std::chrono_literals;
using corvella::agent::AgentToolSpec;
using corvella::agent::ContentItem;
using corvella::agent::ImageItem;
using corvella::agent::TextItem;
using corvella::agent::ToolReply;
using namespace corvella::agent::harness;
using json::Value;

// Throws on malformed text, so a typo in a test's JSON ends that test with the parser's message
// instead of a misleading comparison.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// The eight bytes of the PNG signature and then filler that is no image data: enough for these
// tests, since the expected type follows from the leading bytes.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// Labels whatever it is given "image/png", GIF bytes included. The case that expects "image/gif"
// relies on this to show that the bytes decide the type, not the label.
ImageItem base64_image(std::string bytes) {
  return {ImageItem::Source::base64, json::encode_base64(bytes), "image/png"};
}

TEST(ToolServerResult, builds_one_text_and_at_most_one_image) {
  struct Case {
    std::string name;
    ToolReply reply;
    std::string result;
  };
  const std::string png64 = json::encode_base64(png_bytes);
  // Texts are joined with one line break between neighbours, so "one", "" and "three" give
  // "one\n\nthree". The text entry is there even when no item has text. Of the images the first
  // usable one wins: in the passed-over case the third item is sent because the two before it
  // cannot be. Bytes of no recognised kind, "GIF88a.." or none at all, go out as image/png.
  const std::vector<Case> cases = {
      {"error text", std::unexpected("There is no tool zoom."),
       R"({"content":[{"type":"text","text":"There is no tool zoom."}],"isError":true})"},
      {"texts joined, the empty one kept",
       std::vector<ContentItem>{TextItem{"one"}, TextItem{""}, TextItem{"three"}},
       R"({"content":[{"type":"text","text":"one\n\nthree"}],"isError":false})"},
      {"no items", std::vector<ContentItem>{},
       R"({"content":[{"type":"text","text":""}],"isError":false})"},
      {"only an image", std::vector<ContentItem>{base64_image(png_bytes)},
       R"({"content":[{"type":"text","text":""},{"type":"image","data":")" + png64 +
           R"(","mimeType":"image/png"}],"isError":false})"},
      {"two images: the first",
       std::vector<ContentItem>{TextItem{"a"}, base64_image(png_bytes), base64_image("GIF89a..")},
       R"({"content":[{"type":"text","text":"a"},{"type":"image","data":")" + png64 +
           R"(","mimeType":"image/png"}],"isError":false})"},
      {"broken base64 and elsewhere are passed over",
       std::vector<ContentItem>{ImageItem{ImageItem::Source::base64, "Zh==", "image/png"},
                                ImageItem{ImageItem::Source::elsewhere, "https://x/y.png", ""},
                                base64_image("GIF89a..")},
       R"({"content":[{"type":"text","text":""},{"type":"image","data":")" +
           json::encode_base64("GIF89a..") + R"(","mimeType":"image/gif"}],"isError":false})"},
      {"zero raw bytes", std::vector<ContentItem>{ImageItem{ImageItem::Source::bytes, "", ""}},
       R"({"content":[{"type":"text","text":""},{"type":"image","data":"",)"
       R"("mimeType":"image/png"}],"isError":false})"},
      {"GIF-like with another version",
       std::vector<ContentItem>{ImageItem{ImageItem::Source::bytes, "GIF88a..", ""}},
       R"({"content":[{"type":"text","text":""},{"type":"image","data":")" +
           json::encode_base64("GIF88a..") + R"(","mimeType":"image/png"}],"isError":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected text is parsed and written again, so its spacing does not matter and a mismatch
    // prints as two JSON texts.
    EXPECT_EQ(json::write(call_tool_result(c.reply)), json::write(parse(c.result)));
  }
}

TEST(ToolServerList, lists_every_tool_in_order_with_an_empty_schema_for_none) {
  const std::vector<AgentToolSpec> tools = {
      {"get_slide", "Reads a slide", parse(R"({"type":"object"})")},
      {"check_slide", "Checks", nullptr},
  };
  EXPECT_EQ(
      json::write(list_tools(tools)),
      json::write(parse(R"([{"name":"get_slide","description":"Reads a slide",)"
                        R"("inputSchema":{"type":"object"}},)"
                        R"({"name":"check_slide","description":"Checks","inputSchema":{}}])")));
}

// The tool server in process, on a runtime of its own; the test plays the chat's loop on the UI
// thread, draining the event channel.
struct InProcess {
  // Members are destroyed in reverse order, so the runtime, declared first, outlives the channel,
  // the flag and the server handle.
  async::RuntimeHandle runtime = *async::Runtime::start({"test-mcp-tools", 1});
  async::Channel<corvella::agent::harness::HarnessEvent> events =
      async::channel<corvella::agent::harness::HarnessEvent>();
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  std::optional<InProcessMcp> mcp;

  InProcess() {
    auto tools = std::make_shared<std::vector<AgentToolSpec>>(
        std::vector<AgentToolSpec>{{"get_slide", "Reads a slide", parse(R"({"type":"object"})")}});
    async::Runtime::Enter on_runtime(runtime);
    // The sender is copied here, so the fixture keeps one of its own; the channel cannot finish
    // until the destructor has dropped that one too.
    auto started = start_in_process_mcp({events.sender, tools, stopped});
    if (!started) throw std::runtime_error(started.error());
    mcp.emplace(std::move(*started));
    // The handshake takes id 0 and its answer is consumed below, so the first answer a test reads
    // belongs to the test's own request.
    send(0, "initialize",
         parse(R"({"protocolVersion":"2025-06-18","capabilities":{},)"
               R"("clientInfo":{"name":"test","version":"1"}})"));
    if (!answer().contains("result")) throw std::runtime_error("initialize failed");
  }
  ~InProcess() {
    // The server ends when its input does; wait until it has let its answers go, so that the
    // runtime never goes with the server still waiting (a test may have closed the chat's
    // receiver, which ends the wait for the events' senders at once).
    if (mcp) {
      mcp->input.close();
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      // Answers nobody read are thrown away here, since the output has to be emptied as well as
      // closed before it counts as finished.
      while (!mcp->output.finished() && std::chrono::steady_clock::now() < deadline) {
        while (mcp->output.try_receive()) {
        }
        std::this_thread::sleep_for(1ms);
      }
    }
    mcp.reset();
    test_support::wait_until_server_gone(events);
  }

  void send(int id, std::string method, Value params) {
    mcp->input.send(Value{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void call(int id, std::string params) { send(id, "tools/call", parse(params)); }
  // Returns answers in the order they arrive, without matching ids, so a test reads one answer
  // before it sends the next request.
  Value answer() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = mcp->output.try_receive()) return std::move(*got);
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no answer came");
  }
  // The next tool call that reaches the chat's loop.
  std::optional<HarnessEvent::ToolCall> next_call(std::chrono::milliseconds limit = 5s) {
    // Events of other kinds are taken off the channel and discarded. The returned call owns its
    // reply, so whoever lets it go unanswered has dropped the call. Running out of time gives an
    // empty result, not an exception, which lets a test assert that no call came.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto event = events.receiver.try_receive()) {
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          return std::move(*call);
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
};

TEST(ToolServerCall, forwards_the_call_and_answers_with_the_loops_reply) {
  InProcess server;
  server.call(1, R"({"name":"get_slide"})");
  auto call = server.next_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "get_slide");
  EXPECT_EQ(call->arguments, Value::object());  // a call without arguments forwards {}
  // Sending uses the reply up, hence the move; each forwarded call is answered once.
  std::move(call->reply).send(std::vector<ContentItem>{TextItem{"Slide 1"}});
  EXPECT_EQ(json::write(server.answer()),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Slide 1"}],)"
            R"("isError":false}})");

  server.call(2, R"({"name":"get_slide","arguments":{"slide":"3"}})");
  call = server.next_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->arguments, parse(R"({"slide":"3"})"));
  // A failure from the loop is still an ordinary JSON-RPC result with isError set, not a protocol
  // error.
  std::move(call->reply).send(std::unexpected("No slide 3."));
  EXPECT_EQ(server.answer()["result"]["isError"], true);
}

TEST(ToolServerCall, refusals_are_error_results_and_reach_no_loop) {
  struct Case {
    std::string name;
    bool stop_first;
    std::string call;
    std::string text;
  };
  // The third case is both stopped and unknown, and its text shows that the stop is checked before
  // the name. Names are compared exactly, so "Get_Slide" does not find get_slide.
  const std::vector<Case> cases = {
      {"unknown name", false, R"({"name":"zoom"})", "There is no tool zoom."},
      {"case differs", false, R"({"name":"Get_Slide"})", "There is no tool Get_Slide."},
      {"stopped comes first", true, R"({"name":"zoom"})", "Not run: the user stopped the answer."},
      {"stopped", true, R"({"name":"get_slide"})", "Not run: the user stopped the answer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, because nothing clears the stopped flag once it is set.
    InProcess server;
    if (c.stop_first) server.stopped->store(true);
    server.call(5, c.call);
    auto answer = server.answer();
    EXPECT_EQ(answer["result"]["content"],
              Value::array({Value{{"type", "text"}, {"text", c.text}}}));
    EXPECT_EQ(answer["result"]["isError"], true);
    // Kept short because this wait runs its full length when the test passes; the default would
    // cost 5 seconds in each of the four cases.
    EXPECT_FALSE(server.next_call(20ms));
  }
}

TEST(ToolServerCall, a_call_the_loop_drops_ends_with_the_answer_ended_first) {
  InProcess server;
  server.call(3, R"({"name":"get_slide"})");
  // The call is a temporary, so it and its reply are destroyed as soon as the assertion has looked
  // at it.
  ASSERT_TRUE(server.next_call());  // dropped unanswered
  EXPECT_EQ(server.answer()["result"]["content"][0]["text"], "Not run: the answer ended first.");

  server.events.receiver.close();  // the chat is gone
  server.call(4, R"({"name":"get_slide"})");
  EXPECT_EQ(server.answer()["result"]["content"][0]["text"], "Not run: the answer ended first.");
}

TEST(InProcessMcp, dropping_the_handle_ends_the_service) {
  auto runtime = *async::Runtime::start({"test-mcp-tools", 1});
  auto events = async::channel<HarnessEvent>();
  auto tools = std::make_shared<std::vector<AgentToolSpec>>();
  std::optional<InProcessMcp> mcp;
  {
    async::Runtime::Enter on_runtime(runtime);
    // Unlike the fixture, this moves the sender away. With no copy left in the test, the receiver
    // can finish only when the server lets go of its own.
    auto started = start_in_process_mcp(
        {std::move(events.sender), tools, std::make_shared<std::atomic<bool>>()});
    ASSERT_TRUE(started) << started.error();
    mcp.emplace(std::move(*started));
  }
  // Sent without a handshake before it; the empty tool list must come back as an empty array.
  mcp->input.send(parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<Value> answer;
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    answer = mcp->output.try_receive();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["tools"], Value::array());

  // The server's copy of the event sender is the last one: the channel closes once it goes.
  mcp.reset();
  // The second wait extends the first deadline, so both together end within about 40 seconds of
  // the request.
  while (!events.receiver.finished() && std::chrono::steady_clock::now() < deadline + 20s)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(events.receiver.finished());
}

}  // namespace
