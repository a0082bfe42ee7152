// The contextual tool adapter: the `EffectHandler` of a tool whose body is an asynchronous
// operation over its parsed arguments and a per-call `ToolContext`.
//
// A call checks that the request is a tool call (of the bound tool, when the adapter is bound to
// a name), reads the arguments, runs the body with a tool context built from the call context,
// turns what the body gives into a `ToolDisposition`, hands the tool context back through the
// call's side slot, and dispatches the outcome.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/completion/tool_error.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/tool_context.h"
#include "json/json.h"

namespace gantry_core::serve {

// What a tool body gives: its output parts, or nothing, or its error.
using ToolSuccess = std::optional<std::vector<completion::message::ToolResultContent>>;
using ToolAnswer = std::expected<ToolSuccess, completion::message::ToolExecutionError>;

class ContextualTool {
 public:
  virtual ~ContextualTool() = default;
  // The context stays in place (and alive) until the future it gives is dropped.
  virtual BoxFuture<ToolAnswer> call_with_context(ToolContext& context,
                                                  json::Value arguments) const = 0;
};

struct ToolSpec {
  std::string name;
  std::string description;
  json::Value parameters;
};

class ContextualToolAdapter final : public EffectHandler {
 public:
  // `bound` names the one tool the adapter runs; unbound adapters run every name they are given.
  ContextualToolAdapter(ToolSpec spec, std::shared_ptr<const ContextualTool> body,
                        std::optional<std::string> bound = std::nullopt,
                        std::shared_ptr<const void> kept = nullptr);

  HandlerDefinition describe() const override;
  BoxFuture<ServedOutcome> call(ServedRequest request, CallContext context) const override;
  std::optional<Touches> footprint(const ServedRequest&) const override { return std::nullopt; }
  std::vector<ExtraEntry> extras(const ServedRequest&) const override { return {}; }

 private:
  ToolSpec spec_;
  std::shared_ptr<const std::string> label_;
  std::shared_ptr<const ContextualTool> body_;
  std::optional<std::string> bound_;
  std::shared_ptr<const void> kept_;
};

// The disposition of a body's answer: success (one JSON null part for nothing), or refused or
// error with the tool's error.
completion::message::ToolDisposition disposition_of(ToolAnswer answer);

// The tool context a call starts from: the first ToolContext among the extensions (its call
// copy) or the default one, with every extension of the call appended.
ToolContext call_tool_context(const Extensions& extensions);

// Puts the tool context into the first side slot among the extensions, its extension list
// emptied; without a slot the context is dropped.
void hand_back_tool_context(const Extensions& extensions, ToolContext context);

}  // namespace gantry_core::serve
