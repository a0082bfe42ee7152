// The mcp-disconnected serve layer: whole and streamed calls through it.
#include "gantry/core/serve/layer.h"

#include <fmt/format.h>

#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/tool_errors.h"

namespace gantry_core::serve {

namespace msg = completion::message;

std::optional<ReadyOutcome> serve_layer_call_future(const McpServer& server, const ServedRequest&,
                                                    const ReadyOutcome& outcome) {
  bool failed = outcome.as_failure() != nullptr;
  if (const auto* answer = outcome.as_answer()) {
    const auto* call = std::get_if<ServedAnswer::ToolCall>(&answer->value);
    failed = call && std::holds_alternative<msg::ToolDisposition::Error>(call->disposition.value);
  }
  if (!failed || !server.link || !server.link->is_lost()) return std::nullopt;
  msg::ToolExecutionError error = tool_output_from_text(
      ToolErrorKind::other, fmt::format("server `{}` disconnected", server.name));
  error.retryable = std::nullopt;
  return ReadyOutcome::answer(
      ServedAnswer{ServedAnswer::ToolCall{{msg::ToolDisposition::Error{std::move(error)}}}});
}

CallContext derive_layer_context(const CallContext& context,
                                 std::shared_ptr<OutcomeSlot> outcome_slot) {
  CallContext derived;
  derived.extensions = context.extensions;
  derived.sender = std::make_shared<SenderCount>();
  derived.replaced_by = context.replaced_by;
  derived.handle = context.handle;
  derived.call_word = context.call_word;
  derived.reserved = context.reserved;
  derived.dispatch_flag = context.dispatch_flag;
  if (context.result_slot) {
    if (auto sink = context.result_slot->take()) {
      derived.result_slot = std::make_shared<ResultSlot>(std::move(sink));
    }
  }
  derived.outcome_slot = std::move(outcome_slot);
  return derived;
}

namespace {

void note_replacement(const CallContext& context) {
  if (context.replaced_by) context.replaced_by->replace(std::string(mcp_disconnected_layer));
}

class LayeredStream final : public ServedStream {
 public:
  LayeredStream(BoxStream inner, std::shared_ptr<const McpServer> server,
                std::shared_ptr<OutcomeSlot> slot,
                std::shared_ptr<Guarded<std::optional<std::string>>> replaced_by,
                ServedRequest request)
      : inner_(std::move(inner)),
        server_(std::move(server)),
        slot_(std::move(slot)),
        replaced_by_(std::move(replaced_by)),
        request_(std::move(request)) {}

  StreamPoll poll_next(const Waker& wake) override {
    StreamPoll read = StreamPoll::ended();
    if (!ended_) {
      read = inner_->poll_next(wake);
      if (read.state == StreamPoll::State::pending) return read;
      ended_ = read.state == StreamPoll::State::ended;
    }
    if (decided_) return read;
    auto taken = slot_->take();
    if (!taken) return read;
    decided_ = true;
    auto replacement = serve_layer_call_future(*server_, request_, *taken);
    if (!replacement) {
      if (read.state == StreamPoll::State::item) return read;
      return StreamPoll::of({StreamItem::Failure{ended_early_failure()}});
    }
    if (replaced_by_) replaced_by_->replace(std::string(mcp_disconnected_layer));
    if (const auto* failure = replacement->as_failure()) {
      return StreamPoll::of({StreamItem::Failure{*failure}});
    }
    const ServedAnswer& answer = *replacement->as_answer();
    if (const auto* completion = std::get_if<ServedAnswer::Completion>(&answer.value)) {
      return StreamPoll::of({StreamItem::Final{completion->reply}});
    }
    return StreamPoll::of({StreamItem::Failure{
        serve_failure(FailureKind::internal,
                      fmt::format("layer `{}`: replaced a streamed completion with a {} outcome",
                                  mcp_disconnected_layer, kind_name(answer.kind())))}});
  }

 private:
  BoxStream inner_;
  std::shared_ptr<const McpServer> server_;
  std::shared_ptr<OutcomeSlot> slot_;
  std::shared_ptr<Guarded<std::optional<std::string>>> replaced_by_;
  ServedRequest request_;
  bool ended_ = false;
  bool decided_ = false;
};

class LayeredCall final : public Future<ServedOutcome> {
 public:
  LayeredCall(std::shared_ptr<const EffectHandler> inner, std::shared_ptr<const McpServer> server,
              ServedRequest request, CallContext context)
      : inner_(std::move(inner)),
        server_(std::move(server)),
        request_(std::move(request)),
        context_(std::move(context)),
        hold_(context_) {}

  std::optional<ServedOutcome> poll(const Waker& wake) override {
    if (!inner_future_ && !collect_) {
      slot_ = std::make_shared<OutcomeSlot>();
      inner_future_ = inner_->call(request_, derive_layer_context(context_, slot_));
    }
    if (inner_future_) {
      auto outcome = inner_future_->poll(wake);
      if (!outcome) return std::nullopt;
      inner_future_.reset();
      if (context_.dispatch_flag) return streamed(std::move(*outcome));
      collect_ = collect_outcome(std::move(*outcome), slot_);
    }
    auto collected = collect_->poll(wake);
    if (!collected) return std::nullopt;
    collect_.reset();
    if (auto replacement = serve_layer_call_future(*server_, request_, *collected)) {
      note_replacement(context_);
      collected = std::move(replacement);
    }
    return finish(ServedOutcome::from(std::move(*collected)));
  }

 private:
  ServedOutcome streamed(ServedOutcome outcome) {
    BoxStream stream = std::make_unique<LayeredStream>(await_dispatch(std::move(outcome)), server_,
                                                       slot_, context_.replaced_by, request_);
    return finish(ServedOutcome::of_stream(std::move(stream)));
  }

  ServedOutcome finish(ServedOutcome outcome) {
    slot_.reset();
    context_ = CallContext{};
    return hold_.dispatch(std::move(outcome));
  }

  std::shared_ptr<const EffectHandler> inner_;
  std::shared_ptr<const McpServer> server_;
  ServedRequest request_;
  CallContext context_;
  ServeHold hold_;
  std::shared_ptr<OutcomeSlot> slot_;
  BoxFuture<ServedOutcome> inner_future_;
  BoxFuture<ReadyOutcome> collect_;
};

}  // namespace

LayeredTool::LayeredTool(std::shared_ptr<const EffectHandler> inner,
                         std::shared_ptr<const McpServer> server)
    : inner_(std::move(inner)), server_(std::move(server)) {
  label_ = inner_->describe().label;
}

HandlerDefinition LayeredTool::describe() const {
  HandlerDefinition definition = inner_->describe();
  definition.layers.insert(definition.layers.begin(), std::string(mcp_disconnected_layer));
  return definition;
}

BoxFuture<ServedOutcome> LayeredTool::call(ServedRequest request, CallContext context) const {
  return std::make_unique<LayeredCall>(inner_, server_, std::move(request), std::move(context));
}

}  // namespace gantry_core::serve
