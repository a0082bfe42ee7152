// The handler that serves one model's calls.
//
// A model call reaches its provider the way a tool call reaches its tool: as a served call. The
// `ModelHandler` of a connection holds the model behind the erased `driver::DynModel`, labels
// each call "model:" provider "/" model, hands the model an extension map holding only the
// call's `Serving` value (with what the catalog knows of the model), and either drains the
// reply stream into a whole reply or answers at once with the stream for the caller to read.
// It serves completion requests only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/completion/options.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/serve/call.h"

namespace gantry_core::serve {

class ModelHandler final : public EffectHandler {
 public:
  // `name` is the catalog entry's provider id, "/" and its model id.
  ModelHandler(std::string name, std::shared_ptr<const driver::DynModel> model);

  HandlerDefinition describe() const override;
  BoxFuture<ServedOutcome> call(ServedRequest request, CallContext context) const override;
  std::optional<Touches> footprint(const ServedRequest&) const override { return std::nullopt; }
  // The options the connection would refuse for a completion request, found by a check that
  // sends nothing and kept for the next equal request; empty for every other kind.
  std::vector<ExtraEntry> extras(const ServedRequest& request) const override;

  const std::shared_ptr<const std::string>& name() const { return name_; }

 private:
  std::shared_ptr<const std::string> name_;
  std::shared_ptr<const std::string> label_;
  std::shared_ptr<const driver::DynModel> model_;
  mutable completion::RefusalCache refusals_;
};

// The extras entry of one refusal: path "unsupported_options" and the option, and the refusal
// as an object of its provider, model, option and reason.
ExtraEntry refusal_entry(const completion::OptionRefusal& refusal);

}  // namespace gantry_core::serve
