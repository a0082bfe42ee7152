// The Responses wire object and the answers it gives about requests and native output items.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/dialect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// A tool as the Responses body sends it.
struct ResponsesToolDefinition {
  std::string kind = "function";  // "function", "custom", or a hosted tool type
  std::string name;
  json::Value parameters = json::Value::object();
  std::optional<bool> strict;
  std::optional<std::string> description;
  json::Value config = json::Value::object();  // further members of hosted tools, as given
  bool operator==(const ResponsesToolDefinition&) const = default;
};

class Responses {
 public:
  catalog::OpenAIConfig provider;
  std::string model;
  std::vector<ResponsesToolDefinition> tools;
  bool strict_tools = false;
  catalog::openai::SystemInstructions system_instructions =
      catalog::openai::SystemInstructions::instructions;
  catalog::ModelFacts facts;

  const catalog::openai::ResponsesQuirks& quirks() const {
    return provider.dialect.quirks.responses;
  }
};

// The keys of a native output item that its replay keeps once the part was edited.
json::Value responses_replay_item(const json::Value& item);
bool responses_reasoning_item_test(const json::Value& item);
// The wire's own tools, the request's tools, or a non-empty "tools" array in its additional
// parameters.
bool responses_has_tools(const Responses& wire, const completion::CompletionRequest& request);

// Which tool calls are custom calls, by name and by wire call id.
struct ToolKinds {
  std::vector<std::string> custom_names;
  std::map<std::string, bool> call_kinds;  // wire call id -> custom
};

}  // namespace gantry_core::providers::openai
