// The model handler's serve future.
#include "gantry/core/serve/model_handler.h"

#include <stdexcept>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/serving.h"

namespace gantry_core::serve {

namespace {

// What the catalog knows of the model a connection talks to: its own catalog when it was built
// with one, else the built-in catalog; a dated model id the catalog lacks finds its undated entry.
std::optional<catalog::Facts> model_facts(const driver::WireContext& context) {
  // Without a model id there is nothing to look up, so the call goes on with no facts rather than
  // failing.
  if (context.model_id.empty()) return std::nullopt;
  catalog::CatalogRef catalog;
  if (context.facts != nullptr) catalog = context.facts->catalog;
  // The built-in catalog stands in for a missing catalog, not for a missing model: when the
  // connection has its own catalog and the id isn't found there, the result is none.
  if (!catalog) catalog = catalog::builtin_catalog();
  if (!catalog) return std::nullopt;
  auto found = catalog::find_catalog_entry(*catalog, context.provider_id, context.model_id);
  if (!found || !found->entry.row) return std::nullopt;
  return found->entry.row->gantry;
}

// Serves one completion request. The first poll runs start(), which either yields the outcome at
// once (a failure or an opened stream) or leaves a collector in collecting_ for later polls to
// drive to a whole reply. Either way the outcome leaves through finish(), after which the future
// is spent.
class ModelCall final : public Future<ServedOutcome> {
 public:
  ModelCall(std::shared_ptr<const std::string> name, std::shared_ptr<const driver::DynModel> model,
            ServedRequest request, CallContext context)
      : name_(std::move(name)),
        model_(std::move(model)),
        request_(std::move(request)),
        context_(std::move(context)),
        hold_(context_) {}

  std::optional<ServedOutcome> poll(const Waker& wake) override {
    // By then finish() has replaced the request and the context, so a further poll would have
    // nothing left to serve.
    if (done_) throw std::logic_error("a model call's future was polled after it finished");
    if (!collecting_) {
      auto outcome = start();
      if (!outcome) return std::nullopt;
      return finish(std::move(*outcome));
    }
    auto collected = collecting_->poll(wake);
    if (!collected) return std::nullopt;
    collecting_.reset();
    if (!collected->result)
      return finish(ServedOutcome{completion::to_error_record(collected->result.error())});
    // Made as a mutable object though shared as a const one: its last holder may take its
    // content instead of copying it.
    std::shared_ptr<const completion::CompletionReply> reply =
        std::make_shared<completion::CompletionReply>(std::move(*collected->result));
    return finish(ServedOutcome{ServedAnswer{ServedAnswer::Completion{std::move(reply)}}});
  }

 private:
  // Steps up to the model's answer; none while a whole reply is being collected.
  std::optional<ServedOutcome> start() {
    // A handler named `fast` serves under `model:fast`, the same text its ModelHandler builds for
    // label_.
    auto label = std::make_shared<const std::string>("model:" + *name_);
    std::shared_ptr<void> handle = context_.handle;
    const auto wire = model_->wire_context();

    Serving serving;
    serving.label = std::move(label);
    serving.call_word = context_.call_word;
    serving.facts = model_facts(wire);
    gantry_http::Extensions extensions;
    extensions.insert(std::move(serving));

    auto* completion = std::get_if<ServedRequest::Completion>(&request_.value);
    // A request of another kind becomes an ordinary failed outcome, not an exception, so the
    // caller handles it like other serve errors.
    if (!completion) return ServedOutcome{handler_unavailable(EffectKind::completion, request_)};
    if (!completion->request) {
      return ServedOutcome{
          serve_failure(FailureKind::internal, "the completion effect carries no request")};
    }
    const bool stream = completion->stream;
    // The request is copied because stream_reply takes one by value; this call's pointer is then
    // released, so it doesn't keep the original alive while the reply runs.
    completion::CompletionRequest request = *completion->request;
    completion->request.reset();

    auto opened = model_->stream_reply(std::move(request), stream, std::move(handle), nullptr,
                                       std::move(extensions));
    if (!opened) return ServedOutcome{completion::to_error_record(opened.error())};
    if (!stream) {
      collecting_ = completion::collect_reply(std::move(*opened));
      return std::nullopt;
    }
    // Only the streaming path reports an origin here. Its api stays unset when the connection has
    // no wire, and the texts are copied into strings of their own.
    completion::message::Origin origin;
    if (wire.wire != nullptr) origin.api = std::string(wire.wire->wire_name());
    origin.provider = std::string(wire.provider_id);
    origin.model = std::string(wire.model_id);
    // The origin is passed on here before the next line moves it into the outcome, so the two
    // statements can't be swapped.
    auto served = completion::serve_reply_stream(std::move(*opened), origin);
    return ServedOutcome{ServedOutcome::Stream{std::move(served), std::move(origin)}};
  }

  // The one way out of poll() with an outcome. The request and the context are dropped before the
  // dispatch, so what they own isn't held for as long as the finished future lives.
  ServedOutcome finish(ServedOutcome outcome) {
    done_ = true;
    request_ = ServedRequest::tool_call({}, {});  // drops the completion request
    context_ = CallContext{};
    return hold_.dispatch(std::move(outcome));
  }

  std::shared_ptr<const std::string> name_;
  std::shared_ptr<const driver::DynModel> model_;
  ServedRequest request_;
  CallContext context_;
  // Must stay declared after context_: members are initialised in declaration order, and the
  // constructor builds the hold from context_.
  ServeHold hold_;
  BoxFuture<completion::Collected> collecting_;
  bool done_ = false;
};

}  // namespace

// The label is built from name_ because the parameter has been moved from by then; this needs
// name_ to be declared before label_.
ModelHandler::ModelHandler(std::string name, std::shared_ptr<const driver::DynModel> model)
    : name_(std::make_shared<const std::string>(std::move(name))),
      label_(std::make_shared<const std::string>("model:" + *name_)),
      model_(std::move(model)) {}

HandlerDefinition ModelHandler::describe() const {
  const auto wire = model_->wire_context();
  return HandlerDefinition{
      {}, HandlerDefinition::Model{name_, wire.wire_flag, wire.catalog_flag}, label_};
}

// Nothing is sent here; the work starts at the first poll. The future gets its own shares of the
// name and the model, so it can outlive the handler.
BoxFuture<ServedOutcome> ModelHandler::call(ServedRequest request, CallContext context) const {
  return std::make_unique<ModelCall>(name_, model_, std::move(request), std::move(context));
}

// The entry's key pairs a fixed group with the option, so a refusal of `top_k` lands under
// `unsupported_options`, `top_k`, while the value repeats the option next to provider, model and
// reason.
ExtraEntry refusal_entry(const completion::OptionRefusal& refusal) {
  json::Value value = json::Value::object();
  value["provider"] = refusal.provider;
  value["model"] = refusal.model;
  value["option"] = refusal.option;
  value["reason"] = refusal.reason;
  return ExtraEntry{{"unsupported_options", refusal.option}, std::move(value), nullptr};
}

std::vector<ExtraEntry> ModelHandler::extras(const ServedRequest& request) const {
  const auto* completion = std::get_if<ServedRequest::Completion>(&request.value);
  if (!completion || !completion->request) return {};
  // The callback puts candidate requests to the model's own check_request. It captures this, so it
  // is usable only while the handler lives.
  auto refusals = completion::option_refusals(
      refusals_, completion->request.get(),
      [this](const completion::CompletionRequest& probe) { return model_->check_request(probe); });
  std::vector<ExtraEntry> out;
  out.reserve(refusals.size());
  for (const auto& refusal : refusals)
    out.push_back(refusal_entry(refusal));
  return out;
}

}  // namespace gantry_core::serve
