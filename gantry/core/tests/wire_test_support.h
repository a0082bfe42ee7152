// Helpers shared by the wire tests: option mappings as text and tool definitions.
#pragma once

#include <memory>
#include <string>

#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace gantry_core::wire_test {

// "send {...}", "note <text>", "refuse <text>", "markers" or "nothing".
inline std::string show(const completion::Mapping& m) {
  using completion::Mapping;
  switch (m.kind()) {
    case Mapping::Kind::nothing:
      return "nothing";
    case Mapping::Kind::send:
      return "send " + m.value().dump();
    case Mapping::Kind::honoured:
      return "note " + m.reason();
    case Mapping::Kind::place:
      return "markers";
    case Mapping::Kind::refuse:
      return "refuse " + m.reason();
  }
  return "?";
}

// A tool named `name` whose parameters are any object.
inline std::shared_ptr<const completion::ToolDefinition> tool(std::string name,
                                                              std::string description = "") {
  return std::make_shared<const completion::ToolDefinition>(completion::ToolDefinition{
      std::move(name), std::move(description), json::Value::parse(R"({"type":"object"})"), {}});
}

}  // namespace gantry_core::wire_test
