// A model call's request envelope, the tools it offers, and the reply record with its usage.
//
// A call starts from one `CompletionRequest`, handed to a model connection and owned by the call
// from then on; request preparation fills in what the wire needs. It ends with a
// `CompletionReply` or a `CompletionError`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/options.h"
#include "json/json.h"

namespace gantry_core::completion {

// The Model Context Protocol's tool annotations.
struct ToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;
  bool operator==(const ToolAnnotations&) const;

  bool empty() const {
    return !title && !read_only_hint && !destructive_hint && !idempotent_hint && !open_world_hint;
  }
};

struct ToolDefinition {
  std::string name;  // as the model sees it
  std::string description;
  json::Value parameters;  // the JSON Schema of the arguments
  ToolAnnotations annotations;
  bool operator==(const ToolDefinition&) const;
};

// {"name", "description", "parameters", "annotations" (only when it holds something)}.
json::Value tool_definition_to_json(const ToolDefinition& tool);
json::Result<ToolDefinition> read_tool_definition(const json::Value& value);

// A text given to the model with the request.
struct RequestDocument {
  std::string id;
  std::string body;
  std::vector<std::pair<std::string, std::string>> metadata;
  bool operator==(const RequestDocument&) const;
};

// "<file id: {id}>\n{content}\n</file>\n", the content led by a "<metadata k: v ... />" line
// when there is metadata.
std::string document_text(const RequestDocument& document);

struct ToolChoice {
  enum class Mode : std::uint8_t { automatic, none, required, one_of };
  Mode mode = Mode::automatic;
  std::vector<std::string> names;  // for one_of: the tools the model must choose from
  bool operator==(const ToolChoice&) const;
};

// One part of the system prompt: a text, or a marker of how far into the history the prompt's
// cached front reaches: through the first `messages` non-system messages, or into non-system
// message `index` up to its first `parts` parts.
struct SystemPart {
  struct Text {
    std::string text;
    bool cached = false;  // a text the provider may keep in its prompt cache
    bool operator==(const Text&) const;
  };
  struct Count {
    std::uint64_t messages = 0;
    bool operator==(const Count&) const;
  };
  struct Position {
    std::optional<std::uint64_t> index;
    std::uint64_t parts = 0;
    bool operator==(const Position&) const;
  };
  std::variant<Text, Count, Position> value;
  bool operator==(const SystemPart&) const;
};

struct CompletionRequest {
  std::optional<double> temperature;  // kind 9 of the option kinds; not part of `options`
  std::optional<std::uint64_t> max_tokens;
  CompletionOptions options;
  std::vector<std::shared_ptr<const message::Message>> messages;
  std::vector<RequestDocument> documents;
  std::vector<std::shared_ptr<const ToolDefinition>> tools;
  std::optional<std::string> model;  // absent or empty: the wire's model id
  std::optional<ToolChoice> tool_choice;
  std::optional<json::Value> additional_params;  // extra body members merged by the wires
  std::optional<json::Value> output_schema;
  std::map<std::string, ProviderSection> provider_sections;  // by provider id
  bool system_first = false;
  bool accept_unknown_finish = false;
  std::vector<SystemPart> system;  // the system prompt with its history markers
  bool reasoning_replay = false;   // foreign reasoning may be sent back as reasoning

  // A request with these messages and nothing else set.
  static CompletionRequest with_messages(std::vector<message::Message> messages);

  // The model override when it is set and not empty.
  const std::string* model_override() const { return model && !model->empty() ? &*model : nullptr; }
};

// Field-by-field equality, messages and tools by value and the options by options_equal: the
// comparison of dry-run probes.
bool requests_equal(const CompletionRequest& a, const CompletionRequest& b);

// The check every request runs before a wire lowers it: at least one message, and no user or
// assistant message without content ("{} message at index {} has no content; providers reject
// empty content blocks"). The first `passed` messages are ones the check passed before (the very
// objects, which never change): only those after them are read, and an index is still counted
// from the front.
std::expected<void, CompletionError> check_request_messages(
    std::span<const std::shared_ptr<const message::Message>> messages, std::size_t passed = 0);

// The token counts of one reply, as the provider counted them, and what it cost.
struct CallCost {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write;
  double total = 0;
  bool incomplete = false;
  bool operator==(const CallCost&) const;
};

struct Usage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::optional<std::uint64_t> cached_input_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> tool_use_prompt_tokens;
  std::optional<std::uint64_t> reasoning_tokens;
  std::optional<CallCost> cost;
  bool operator==(const Usage&) const;
};

// An agent's last reported usage and the index of the last conversation entry it counts.
struct Anchor {
  Usage usage;
  std::uint64_t through = 0;
  bool operator==(const Anchor&) const;
};

// The amounts of a set of calls that usage lines show.
struct UsageTotal {
  double cost = 0;                   // summed over the calls whose cost is known
  std::uint64_t unpriced_calls = 0;  // calls without a known cost
  std::uint64_t calls = 0;
};

// "$0.123" below one dollar, "$12.50" from one on, with "+" when some call was unpriced; none
// when no call has a known cost.
std::optional<std::string> cost_text(const UsageTotal& total);

json::Value usage_to_json(const Usage& usage);
json::Result<Usage> read_usage(const json::Value& value);
json::Value call_cost_to_json(const CallCost& cost);
json::Result<CallCost> read_call_cost(const json::Value& value);
json::Value anchor_to_json(const Anchor& anchor);
json::Result<Anchor> read_anchor(const json::Value& value);

struct CompletionReply {
  std::vector<message::AssistantContent> content;  // the finished items in reply order
  std::vector<std::string> incomplete_calls;       // ids of calls closed as incomplete
  std::optional<std::string> stop_note;
  std::optional<std::string> request_id;
  std::optional<message::StopReason> stop;
  Usage usage;
  message::Origin origin;
  std::optional<json::Value> raw;  // the final reply object the pump stored
  bool accept_unknown_finish = false;
  bool operator==(const CompletionReply&) const;
};

// Logs when `additional_params` repeats a typed field that the builder set ("tools" is combined
// by the provider; any other key overrides the typed field).
void warn_params_override(const CompletionRequest& request, std::string_view key, bool typed_set);

}  // namespace gantry_core::completion
