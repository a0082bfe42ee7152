// The extension value a model call carries in its extension map: its label, the call context's
// call word and what the catalog knows of the model. It is written for the model and the
// records; nothing in the agent process reads it back from the map.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/row.h"
#include "gantry/core/serve/call.h"

namespace gantry_core::serve {

struct Serving final : Extension {
  std::shared_ptr<const std::string> label;  // "model:" followed by the handler's name
  std::uint64_t call_word = 0;
  std::optional<catalog::Facts> facts;  // none when the catalog has no entry for the model

  std::string_view type_name() const override { return "gantry_core::serve::adapters::Serving"; }
};

}  // namespace gantry_core::serve
