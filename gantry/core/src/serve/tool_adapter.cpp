// The contextual tool adapter's serve future.
#include "gantry/core/serve/tool_adapter.h"

#include <fmt/format.h>

#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/tool_errors.h"

namespace gantry_core::serve {

namespace msg = completion::message;

// Runs a contextual tool as a served call and turns its answer into the call's outcome. The
// adapter's call() only makes an AdapterCall; its first poll checks the request, builds the tool's
// context from the call's extensions, parses the arguments and starts the tool, and later polls
// drive it. Once a disposition is there, the context is handed back through the call's SideSlot,
// if it has one, and the outcome goes out through the serve hold.
msg::ToolDisposition disposition_of(ToolAnswer answer) {
  if (answer) {
    if (*answer) return {msg::ToolDisposition::Success{std::move(**answer)}};
    return {msg::ToolDisposition::Success{single_json_part_list(nullptr)}};
  }
  if (answer.error().refusal) return {msg::ToolDisposition::Refused{std::move(answer.error())}};
  return {msg::ToolDisposition::Error{std::move(answer.error())}};
}

ToolContext call_tool_context(const Extensions& extensions) {
  ToolContext context;
  // A context given with the call is only a starting point: call_copy() takes over its extensions
  // and first, and the call's own extensions are appended after them.
  if (auto given = find_extension<ToolContext>(extensions)) context = given->call_copy();
  context.extensions.insert(context.extensions.end(), extensions.begin(), extensions.end());
  return context;
}

void hand_back_tool_context(const Extensions& extensions, ToolContext context) {
  auto slot = find_extension<SideSlot>(extensions);
  if (!slot) return;
  // The list holds the call's extensions, among them the slot itself, so storing it would make the
  // slot hold on to itself.
  context.extensions.clear();
  slot->context.replace(std::move(context));
}

namespace {

class AdapterCall final : public Future<ServedOutcome> {
 public:
  AdapterCall(std::shared_ptr<const ContextualTool> body, std::optional<std::string> bound,
              ServedRequest request, CallContext context)
      : body_(std::move(body)),
        bound_(std::move(bound)),
        request_(std::move(request)),
        context_(std::move(context)),
        hold_(context_) {}

  std::optional<ServedOutcome> poll(const Waker& wake) override {
    // The flag is set before start() runs, so the request is checked and its arguments moved out
    // just once.
    if (!started_) {
      started_ = true;
      if (auto refused = start()) return hold_.dispatch(std::move(*refused));
    }
    // Reached in the same poll as start(), so a fresh tool is polled with the waker at once. An
    // empty tool_ means the arguments didn't parse and disposition_ is already set.
    if (tool_) {
      auto answer = tool_->poll(wake);
      if (!answer) return std::nullopt;
      // The tool was started with *tool_context_, so its future goes before the context is moved
      // out below.
      tool_.reset();
      disposition_ = disposition_of(std::move(*answer));
    }
    hand_back_tool_context(context_.extensions, std::move(*tool_context_));
    tool_context_.reset();
    context_ = CallContext{};
    ServedOutcome outcome{ServedAnswer{ServedAnswer::ToolCall{std::move(*disposition_)}}};
    return hold_.dispatch(std::move(outcome));
  }

 private:
  // Checks the request and starts the tool; a refusal is the call's outcome.
  std::optional<ServedOutcome> start() {
    const auto* call = std::get_if<ServedRequest::ToolCall>(&request_.value);
    if (!call) return ServedOutcome{handler_unavailable(EffectKind::tool_call, request_)};
    // An adapter without a bound name accepts calls under whatever name they carry.
    if (bound_ && call->name != *bound_) {
      return ServedOutcome{
          serve_failure(FailureKind::internal,
                        fmt::format("tool handler `{}` asked to run `{}`", *bound_, call->name))};
    }
    std::string arguments = std::move(std::get<ServedRequest::ToolCall>(request_.value).arguments);
    tool_context_ = std::make_unique<ToolContext>(call_tool_context(context_.extensions));
    auto parsed = read_tool_arguments<json::Value>(
        arguments, [](std::string_view text) { return json::parse(text); });
    if (!parsed) {
      // Bad arguments count as the tool's own error, not a serve failure: none is returned, and
      // poll() finishes the normal way, handing the context back.
      disposition_ = msg::ToolDisposition{msg::ToolDisposition::Error{std::move(parsed.error())}};
      return std::nullopt;
    }
    tool_ = body_->call_with_context(*tool_context_, std::move(*parsed));
    return std::nullopt;
  }

  std::shared_ptr<const ContextualTool> body_;
  std::optional<std::string> bound_;
  ServedRequest request_;
  CallContext context_;
  ServeHold hold_;
  bool started_ = false;
  std::unique_ptr<ToolContext> tool_context_;
  // Declared after tool_context_ so that, if the call is dropped midway, the tool's future is
  // destroyed before the context it was given.
  BoxFuture<ToolAnswer> tool_;
  std::optional<msg::ToolDisposition> disposition_;
};

}  // namespace

ContextualToolAdapter::ContextualToolAdapter(ToolSpec spec,
                                             std::shared_ptr<const ContextualTool> body,
                                             std::optional<std::string> bound,
                                             std::shared_ptr<const void> kept)
    : spec_(std::move(spec)),
      label_(std::make_shared<const std::string>("tool:" + spec_.name)),
      body_(std::move(body)),
      bound_(std::move(bound)),
      kept_(std::move(kept)) {}

HandlerDefinition ContextualToolAdapter::describe() const {
  return HandlerDefinition{
      {},
      HandlerDefinition::Tool{spec_.name, spec_.description, std::nullopt, spec_.parameters},
      label_};
}

BoxFuture<ServedOutcome> ContextualToolAdapter::call(ServedRequest request,
                                                     CallContext context) const {
  return std::make_unique<AdapterCall>(body_, bound_, std::move(request), std::move(context));
}

}  // namespace gantry_core::serve
