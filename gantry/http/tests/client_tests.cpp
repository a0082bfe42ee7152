#include <gtest/gtest.h>

#include "fake_client.h"

namespace gantry_http {
namespace {

using testing::FakeImpl;
using testing::reply;
using testing::run;

struct Log {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// A hook that logs every call and can cut the body, refuse, or fail after a reply.
class ProbeHook final : public HttpHook {
 public:
  ProbeHook(std::string name, std::shared_ptr<Log> log)
      : name_(std::move(name)), log_(std::move(log)) {}
  std::optional<HttpError> refuse_before;
  std::optional<std::size_t> cut_body_to;
  std::optional<HttpError> fail_after;

  asio::awaitable<std::optional<HttpError>> before_send(RequestView view) const override {
    log_->add(name_ + ".before " + view.method + " " + view.url);
    co_return refuse_before;
  }
  asio::awaitable<Result<Bytes>> with_body(RequestView, RequestHead, Bytes body) const override {
    log_->add(name_ + ".body " + body.to_string());
    if (cut_body_to) co_return Bytes::copy(body.view().substr(0, *cut_body_to));
    co_return body;
  }
  asio::awaitable<std::optional<HttpError>> after_reply(RequestView, std::uint16_t status,
                                                        const HeaderMap&) const override {
    log_->add(name_ + ".after " + std::to_string(status));
    co_return fail_after;
  }

 private:
  std::string name_;
  std::shared_ptr<Log> log_;
};

HttpRequest post(std::string body) {
  auto request = make_request("POST", "https://example.test/v1/chat", Bytes(std::move(body)));
  (void)add_header(*request, "Content-Type", "application/json");
  return std::move(*request);
}

TEST(HttpClient, without_hooks_passes_request_and_reply_unchanged) {
  auto impl = std::make_shared<FakeImpl>(reply(201, "made", {{"x-id", "7"}}));
  HttpClient client({}, impl);
  auto result = run(client.send(post("{}")));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->headers.get("X-Id"), "7");
  auto body = run(std::move(result->body));
  EXPECT_EQ(body->view(), "made");
  auto seen = impl->received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slot, "send");
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[0].headers.get("content-type"), "application/json");
}

TEST(HttpClient, a_shortened_body_reaches_the_next_hook_and_the_implementation) {
  auto log = std::make_shared<Log>();
  auto first = std::make_shared<ProbeHook>("a", log);
  first->cut_body_to = 3;
  auto second = std::make_shared<ProbeHook>("b", log);
  auto impl = std::make_shared<FakeImpl>();
  HttpClient client({first, second}, impl);
  ASSERT_TRUE(run(client.send(post("abcdef"))));
  EXPECT_EQ(impl->received().at(0).body, "abc");
  EXPECT_EQ(log->calls,
            (std::vector<std::string>{"a.before POST https://example.test/v1/chat",
                                      "b.before POST https://example.test/v1/chat", "a.body abcdef",
                                      "b.body abc", "a.after 200", "b.after 200"}));
}

TEST(HttpClient, a_multipart_form_skips_the_body_pass) {
  auto log = std::make_shared<Log>();
  auto impl = std::make_shared<FakeImpl>();
  HttpClient client({std::make_shared<ProbeHook>("a", log)}, impl);
  MultipartForm form;
  form.parts.push_back({"file", Bytes::copy("x"), "a.txt", "text/plain"});
  auto request = make_request("POST", "https://example.test/upload", std::move(form));
  ASSERT_TRUE(run(client.send(std::move(*request))));
  EXPECT_EQ(impl->received().at(0).slot, "send_multipart");
  EXPECT_EQ(impl->received().at(0).parts, 1u);
  EXPECT_EQ(log->calls,
            (std::vector<std::string>{"a.before POST https://example.test/upload", "a.after 200"}));
}

TEST(HttpClient, a_refusing_hook_stops_everything_after_it) {
  auto log = std::make_shared<Log>();
  auto first = std::make_shared<ProbeHook>("a", log);
  first->refuse_before = HttpError(HttpError::Protocol{"refused"});
  auto impl = std::make_shared<FakeImpl>();
  HttpClient client({first, std::make_shared<ProbeHook>("b", log)}, impl);
  auto result = run(client.send_streaming(post("{}")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Http error: refused");
  EXPECT_TRUE(impl->received().empty());
  EXPECT_EQ(log->calls.size(), 1u);
}

TEST(HttpClient, a_status_error_keeps_its_headers_and_outlives_hook_errors) {
  auto log = std::make_shared<Log>();
  auto hook = std::make_shared<ProbeHook>("a", log);
  hook->fail_after = HttpError(HttpError::StreamEnded{});
  testing::Scripted script;
  HeaderMap headers;
  headers.append_received("Retry-After", "20");
  script.error = HttpError(HttpError::StatusWithMessage{headers, "busy", 503});
  HttpClient client({hook, std::make_shared<ProbeHook>("b", log)},
                    std::make_shared<FakeImpl>(script));
  auto result = run(client.send(post("{}")));
  ASSERT_FALSE(result);
  auto* status = result.error().get<HttpError::StatusWithMessage>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->headers.get("retry-after"), "20");
  EXPECT_EQ(log->calls.back(), "a.after 503") << "the first hook's error ends the after pass";
}

TEST(HttpClient, a_hook_error_after_a_reply_replaces_it) {
  auto log = std::make_shared<Log>();
  auto hook = std::make_shared<ProbeHook>("a", log);
  hook->fail_after = HttpError(HttpError::StreamEnded{});
  HttpClient client({hook}, std::make_shared<FakeImpl>());
  auto result = run(client.send(post("{}")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Stream ended");
}

TEST(HttpClient, dropping_the_client_after_starting_a_send_does_not_end_it) {
  auto impl = std::make_shared<FakeImpl>(reply(200, "still here"));
  std::optional<asio::awaitable<Result<HttpReply>>> pending;
  {
    HttpClient client({}, impl);
    pending.emplace(client.send(post("{}")));
  }
  impl.reset();
  auto result = run(std::move(*pending));
  ASSERT_TRUE(result);
  EXPECT_EQ(run(std::move(result->body))->view(), "still here");
}

}  // namespace
}  // namespace gantry_http
