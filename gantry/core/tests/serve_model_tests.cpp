// Served model calls: the handler's label and definition, the one model extension it passes,
// whole and streamed replies, refusals and the extras kept per equal request.
#include <gtest/gtest.h>

#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/serve/model_handler.h"
#include "gantry/core/serve/serving.h"
#include "lowering_support.h"

namespace gantry_core::serve {
namespace {

using completion::CompletionError;
using completion::CompletionReply;
using completion::CompletionRequest;
using completion::ReplyEvent;
using completion::ReplyPump;
using completion::SharedReply;

class OneStepPump final : public ReplyPump {
 public:
  OneStepPump(std::weak_ptr<SharedReply> shared, std::optional<CompletionReply> reply)
      : shared_(std::move(shared)), reply_(std::move(reply)) {}
  Poll poll(const Waker&) override {
    auto shared = shared_.lock();
    std::lock_guard lock(shared->mutex);
    if (reply_) {
      shared->state.finished = std::move(*reply_);
    } else {
      shared->state.queue.push_back(
          ReplyEvent{ReplyEvent::Failed{CompletionError::response_error("cut off")}});
    }
    return Poll::ended;
  }

 private:
  std::weak_ptr<SharedReply> shared_;
  std::optional<CompletionReply> reply_;
};

class Options final : public completion::OptionWire {
 public:
  std::string provider_id() const override { return "openai"; }
  std::string model_id() const override { return "gpt-4o"; }
  std::string api_name() const override { return "test.wire"; }
  completion::OptionAnswers map_options(const CompletionRequest&,
                                        const completion::CompletionOptions&) const override {
    using completion::Mapping;
    return {Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
            Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
            Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
  }
};

class FakeModel final : public driver::DynModel {
 public:
  std::string model = "gpt-4o";
  std::optional<CompletionReply> reply = CompletionReply{};
  bool refuse = false;
  mutable std::vector<bool> opened;  // the stream flag of each open
  mutable std::optional<gantry_http::Extensions> extensions;
  mutable int checks = 0;
  completion::history::testing::TableWire wire;

  driver::WireContext wire_context() const override {
    driver::WireContext context;
    context.provider_id = "openai";
    context.model_id = model;
    context.wire = &wire;
    context.wire_flag = true;
    return context;
  }
  std::expected<completion::ReplyStream, CompletionError> open_reply(
      CompletionRequest, bool stream, std::shared_ptr<Recorder>,
      std::optional<gantry_http::Extensions> given) const override {
    opened.push_back(stream);
    extensions = std::move(given);
    if (refuse) return std::unexpected(CompletionError::request_error("bad request"));
    auto shared = std::make_shared<SharedReply>();
    std::weak_ptr<SharedReply> weak = shared;
    return completion::ReplyStream("openai", std::move(shared),
                                   std::make_unique<OneStepPump>(weak, reply));
  }
  std::expected<void, CompletionError> check_request(CompletionRequest request) const override {
    ++checks;
    return completion::skip_unhonoured_option(Options{}, request, "seed", "no seeds here");
  }
};

ServedRequest completion_request(bool stream) {
  auto request = std::make_shared<const CompletionRequest>(
      CompletionRequest::with_messages({completion::message::Message::system("s")}));
  return ServedRequest{ServedRequest::Completion{std::move(request), stream}};
}

ServedOutcome run_served(BoxFuture<ServedOutcome> future) {
  for (int i = 0; i < 100; ++i) {
    if (auto outcome = future->poll([] {})) return std::move(*outcome);
  }
  ADD_FAILURE() << "the call never finished";
  return ServedOutcome{serve_failure(FailureKind::internal, "unfinished")};
}

std::string failure_text(const ServedOutcome& outcome) {
  const auto* failure = std::get_if<ServeFailure>(&outcome.value);
  return failure ? failure->message : "";
}

TEST(ModelHandler, describes_itself_by_provider_and_model) {
  auto model = std::make_shared<FakeModel>();
  ModelHandler handler("openai/gpt-4o", model);
  auto definition = handler.describe();
  EXPECT_EQ(*definition.label, "model:openai/gpt-4o");
  const auto& served = std::get<HandlerDefinition::Model>(definition.served);
  EXPECT_EQ(*served.name, "openai/gpt-4o");
  EXPECT_TRUE(served.first_flag);
  EXPECT_FALSE(served.second_flag);
  EXPECT_TRUE(definition.layers.empty());
  EXPECT_FALSE(handler.footprint(completion_request(false)));
}

TEST(ModelHandler, serves_only_completions) {
  ModelHandler handler("openai/gpt-4o", std::make_shared<FakeModel>());
  EXPECT_EQ(failure_text(run_served(handler.call(ServedRequest::tool_call("t", "{}"), {}))),
            "a completion handler cannot serve a `tool_call` effect");
  ServedRequest custom{
      ServedRequest::Custom{json::Value(), std::make_shared<const std::string>("index")}};
  EXPECT_EQ(failure_text(run_served(handler.call(custom, {}))),
            "a completion handler cannot serve a `index` effect");
  EXPECT_TRUE(handler.extras(custom).empty());
}

TEST(ModelHandler, whole_reply_with_the_serving_extension) {
  struct Case {
    std::string model;
    bool facts;
  };
  for (const auto& c :
       {Case{"gpt-4o", true}, Case{"gpt-4o-2024-11-20", true}, Case{"no-such-model", false}}) {
    SCOPED_TRACE(c.model);
    auto model = std::make_shared<FakeModel>();
    model->model = c.model;
    model->reply->stop_note = "done";
    ModelHandler handler("openai/" + c.model, model);
    CallContext context;
    context.call_word = 77;
    auto outcome = run_served(handler.call(completion_request(false), std::move(context)));
    const auto& answer = std::get<ServedAnswer>(outcome.value);
    EXPECT_EQ(std::get<ServedAnswer::Completion>(answer.value).reply->stop_note, "done");
    EXPECT_EQ(model->opened, std::vector<bool>{false});
    ASSERT_TRUE(model->extensions);
    const auto* serving = model->extensions->get<Serving>();
    ASSERT_NE(serving, nullptr);
    EXPECT_EQ(*serving->label, "model:openai/" + c.model);
    EXPECT_EQ(serving->call_word, 77u);
    EXPECT_EQ(serving->facts.has_value(), c.facts);
  }
}

TEST(ModelHandler, failures_and_streams) {
  auto model = std::make_shared<FakeModel>();
  ModelHandler handler("openai/gpt-4o", model);
  model->reply.reset();  // the stream fails halfway
  EXPECT_EQ(failure_text(run_served(handler.call(completion_request(false), {}))),
            "ResponseError: cut off");
  model->refuse = true;
  EXPECT_EQ(failure_text(run_served(handler.call(completion_request(false), {}))),
            "RequestError: bad request");

  // A stream is answered at once, before anything of it is read.
  model->refuse = false;
  model->opened.clear();
  auto future = handler.call(completion_request(true), {});
  auto outcome = future->poll([] {});
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->is_stream());
  EXPECT_EQ(model->opened, std::vector<bool>{true});
  EXPECT_EQ(std::get<ServedOutcome::Stream>(outcome->value).origin->model, "gpt-4o");
}

TEST(ModelHandler, extras_are_kept_per_equal_request) {
  auto model = std::make_shared<FakeModel>();
  ModelHandler handler("openai/gpt-4o", model);
  auto first = handler.extras(completion_request(false));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].path, (std::vector<std::string>{"unsupported_options", "seed"}));
  EXPECT_EQ(first[0].value["reason"], "no seeds here");
  EXPECT_EQ(handler.extras(completion_request(false)).size(), 1u);
  EXPECT_EQ(model->checks, 1);
  EXPECT_TRUE(handler.extras(ServedRequest::tool_call("t", "{}")).empty());
}

}  // namespace
}  // namespace gantry_core::serve
