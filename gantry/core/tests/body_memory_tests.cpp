// How many whole copies of a long reply its reading and a request's writing hold at once. This
// program counts every allocation of a mebibyte or more while it lives (its own operator new and
// delete), so the figures are exact: a long reply in one delta is read holding it at most twice
// (its event's line and the item's text), and a conversation that holds it is written into a
// body that holds it once more, and nothing else holds it while the body is written or after.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/finish.h"
#include "gantry/core/driver/pump.h"
#include "gantry/core/providers/openai/responses_api/prepare.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "gantry/core/providers/openai/wire/chat.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"
#include "gantry/http/event_stream.h"

namespace {

constexpr std::size_t counted_size = 1 << 20;
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_new(void* p) {
  const std::size_t size = malloc_usable_size(p);
  if (size < counted_size) return;
  const std::size_t now = live_bytes += size;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(std::max<std::size_t>(size, 1));
  if (!p) throw std::bad_alloc();
  note_new(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (!p) return;
  const std::size_t size = malloc_usable_size(p);
  if (size >= counted_size) live_bytes -= size;
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

// Every other form of plain new and delete goes the same way, so that what one form allocates
// any form frees (a temporary buffer is taken with the nothrow new and given back with delete).
void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}

void operator delete[](void* p) noexcept {
  operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

namespace gantry_core::providers::openai {
namespace {

using json::Value;
namespace message = completion::message;
using Shared = std::shared_ptr<const message::Message>;

// The counted bytes live now, and the most live since the last reset.
struct Counted {
  std::size_t base = live_bytes.load();
  Counted() { peak_bytes = base; }
  double peak_copies(std::size_t text) const {
    return static_cast<double>(peak_bytes.load() - base) / static_cast<double>(text);
  }
  double kept_copies(std::size_t text) const {
    return (static_cast<double>(live_bytes.load()) - static_cast<double>(base)) /
           static_cast<double>(text);
  }
};

constexpr std::size_t reply_size = 16 << 20;

std::string long_reply() {
  std::string text;
  text.reserve(reply_size);
  const std::string_view piece = "x\"y\\z\n caf\xc3\xa9 \xe2\x86\x92 ";
  while (text.size() + piece.size() <= reply_size)
    text += piece;
  return text;
}

Shared user(std::string text) {
  return std::make_shared<const message::Message>(
      message::Message::user({message::Text{std::move(text), std::nullopt, {}}}));
}

// Chat completions: each turn after the long reply writes a body that holds it once, and no
// other whole copy lives while the body is made.
TEST(BodyMemory, AChatBodyHoldsALongReplyOnce) {
  Chat chat;
  chat.provider.base_url = "https://example.test/api/v1";
  chat.provider.api_key = "k";
  chat.provider.dialect.name = "openrouter";
  chat.provider.dialect.quirks.rewrite = catalog::openai::Rewrite::open_router;
  chat.model = "m1";
  const Shared reply = std::make_shared<const message::Message>(message::Message::assistant(
      {{message::Text{long_reply(), std::nullopt, {}}}, std::nullopt, std::nullopt}));
  completion::CompletionRequest request;
  request.messages = {user("Write a lot."), reply, user("Thanks.")};
  for (int turn = 0; turn < 2; ++turn) {
    const Counted counted;
    auto prepared = prepare_chat_request(chat, request, true);
    ASSERT_TRUE(prepared);
    EXPECT_LT(counted.peak_copies(reply_size), 1.5) << "turn " << turn;
    request.messages.push_back(user("Thanks again."));
  }
}

// Responses: the connection keeps the long reply's item without its text, and each body is
// written from the conversation's text, the first after the reply and those that reuse the
// kept items alike.
TEST(BodyMemory, AResponsesBodyHoldsALongReplyOnce) {
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  message::AssistantContent part = message::Text{long_reply(), std::nullopt, {}};
  std::get<message::Text>(part).native = message::Native{
      Value::parse(R"({"type":"message","role":"assistant","id":"msg_1","status":"completed",)"
                   R"("content":[{"type":"output_text","text":null,"annotations":[]}]})"),
      message::content_fingerprint(part), std::nullopt, false, std::nullopt};
  const Shared reply = std::make_shared<const message::Message>(
      message::Message::assistant({{std::move(part)}, std::nullopt, std::nullopt}));
  ResponsesInputCache cache;
  completion::CompletionRequest request;
  request.messages = {user("Write a lot."), reply, user("Thanks.")};
  const Counted session;
  for (int turn = 0; turn < 2; ++turn) {
    const Counted counted;
    auto prepared = prepare_responses_request(wire, request, true, &cache);
    ASSERT_TRUE(prepared);
    EXPECT_LT(counted.peak_copies(reply_size), 1.5) << "turn " << turn;
    request.messages.push_back(user("Thanks again."));
  }
  EXPECT_LT(session.kept_copies(reply_size), 0.5);
}

// Reads a server-sent events body as the pump reads it (in 64 KiB chunks, each record decoded,
// folded and handled, the reader told where the body ends) and finishes the reply as its stream
// does; the reply's text, and in
// `copies` the most copies of `size` bytes held at once on the way.
std::string read_reply(driver::ReplyReader& reader, const std::string& body, std::size_t size,
                       double& copies) {
  const Counted counted;
  auto frames = gantry_http::FrameDecoder::for_framing(0);
  completion::SharedReply shared;
  bool ended = false;
  std::vector<gantry_http::BodyRecord> records;
  for (std::size_t at = 0; at < body.size() && !ended; at += 64 * 1024) {
    records.clear();
    frames->feed(std::string_view(body).substr(at, 64 * 1024), records);
    for (auto& record : records) {
      auto decoded = reader.decode(record);
      auto* event = std::get_if<driver::Decoded::Event>(&decoded.value);
      if (!event) continue;
      reader.fold(event->event);
      auto handled = reader.handle(std::move(event->event), shared);
      if (!handled) ADD_FAILURE() << handled.error().text();
      if (!handled || *handled) {
        ended = true;
        break;
      }
    }
  }
  if (!ended) {
    records.clear();
    frames->finish(records);
    if (auto step = reader.end_of_body(shared)) ended = step->value_or(false);
  }
  if (!ended || !shared.state.end) {
    ADD_FAILURE() << "the reply did not end";
    return {};
  }
  for (auto& event : shared.state.queue)
    completion::take_reply_event(shared.state.record.items, event);
  shared.state.queue.clear();
  const auto reply = driver::finish_streamed_reply(
      std::move(shared.state.record), *shared.state.end, std::nullopt, reader.reply_object());
  copies = counted.peak_copies(size);
  std::string text;
  for (const auto& part : reply.content) {
    if (const auto* held = std::get_if<message::Text>(&part)) text += held->text;
  }
  return text;
}

std::string event_line(const Value& data) {
  return "data: " + json::write(data) + "\n\n";
}

// A reply of one long delta, on each of the product's wires: its reading holds it at most twice
// at once.
TEST(ReplyMemory, AReplyInOneLongDeltaIsHeldAtMostTwiceOnBothWires) {
  const std::string text = long_reply();
  struct WireCase {
    std::string name;
    std::function<std::unique_ptr<driver::ReplyReader>()> reader;
    std::string body;
  };
  const Value done_item = {
      {"id", "msg_1"},
      {"type", "message"},
      {"role", "assistant"},
      {"status", "completed"},
      {"content",
       Value::array({{{"type", "output_text"}, {"text", text}, {"annotations", Value::array()}}})}};
  const std::string responses =
      event_line({{"type", "response.output_item.added"},
                  {"output_index", 0},
                  {"item", {{"id", "msg_1"}, {"type", "message"}, {"content", Value::array()}}}}) +
      event_line({{"type", "response.output_text.delta"},
                  {"item_id", "msg_1"},
                  {"output_index", 0},
                  {"content_index", 0},
                  {"delta", text}}) +
      event_line(
          {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", done_item}}) +
      event_line({{"type", "response.completed"},
                  {"response", {{"id", "resp_1"}, {"status", "completed"}}}});
  const auto chunk = [](const Value& delta, const Value& finish) {
    return event_line(
        {{"id", "c1"},
         {"object", "chat.completion.chunk"},
         {"choices", Value::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}});
  };
  const std::string chat = chunk({{"role", "assistant"}, {"content", text}}, nullptr) +
                           chunk(Value::object(), "stop") + "data: [DONE]\n\n";
  const std::vector<WireCase> cases = {
      {"responses", [] { return make_responses_reader(); }, responses},
      {"chat", [] { return make_chat_reader({}); }, chat},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = c.reader();
    reader->open_accumulator();
    double copies = 0;
    const std::string read = read_reply(*reader, c.body, text.size(), copies);
    EXPECT_TRUE(read == text) << "read " << read.size() << " of " << text.size() << " bytes";
    EXPECT_LT(copies, 2.5);
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai
