/*
 * Encodes and decodes tool definitions, call costs, usage and anchors as JSON, and holds the
 * helpers that render documents, compare requests, check message lists and warn about overriding
 * parameters. Each record reader gives read_record a Shape and a callback, which receives the
 * field's position in the matching name list; the name lists, required bits and slot arrays must
 * therefore keep one order. Reading nests: an anchor reads its usage, and a usage reads its cost.
 * Optional members that are not set are left out when writing, and null is taken as not set when
 * reading.
 */
#include "gantry/core/completion/request.h"

#include <fmt/format.h>

#include "gantry/core/events.h"
#include "read_support.h"

namespace gantry_core::completion {

namespace {

using namespace message::detail;

constexpr std::string_view tool_fields[] = {"name", "description", "parameters", "annotations"};
constexpr std::string_view annotation_fields[] = {"title", "readOnlyHint", "destructiveHint",
                                                  "idempotentHint", "openWorldHint"};
// The first seven names line up with the counts arrays of usage_to_json and read_usage. The cost
// must stay at position 7, which the reader tests for.
constexpr std::string_view usage_fields[] = {"input_tokens",
                                             "output_tokens",
                                             "total_tokens",
                                             "cached_input_tokens",
                                             "cache_creation_input_tokens",
                                             "tool_use_prompt_tokens",
                                             "reasoning_tokens",
                                             "cost"};
constexpr std::string_view anchor_fields[] = {"usage", "through"};
// Positions 0 to 3 index the slots array in read_call_cost; 4 and 5 are handled there by number.
constexpr std::string_view cost_fields[] = {"input",       "output", "cache_read",
                                            "cache_write", "total",  "incomplete"};

// Only annotations may be missing: ["n", "d", {}] is a full definition, two elements are too few,
// and five fail with the surplus error for arrays.
const Shape tool_shape = Shape("struct ToolDefinition", tool_fields, bits({0, 1, 2}), 3,
                               "struct ToolDefinition with 4 elements")
                             .array_surplus();
// Nothing is required, so {} and [] both read as annotations with no member set.
const Shape annotations_shape = Shape("struct ToolAnnotations", annotation_fields, 0, 0,
                                      "struct ToolAnnotations with 5 elements")
                                    .array_surplus();
const Shape usage_shape =
    Shape("struct Usage", usage_fields, 0, 0, "struct Usage with 8 elements").array_surplus();
// Bit 4 makes total the one required key. The positional form must reach it too, hence five
// elements, with incomplete free to be missing.
const Shape cost_shape =
    Shape("struct Cost", cost_fields, bits({4}), 5, "struct Cost with 6 elements").array_surplus();

const Shape anchor_shape =
    Shape("struct Anchor", anchor_fields, bits({0, 1}), 2, "struct Anchor with 2 elements")
        .array_surplus();

// Not owned, so texts and values are copied. The readers below cast const away with borrow, and
// setting this to true would empty strings in a tree the caller still holds.
const Ctx value_ctx{message::ReadMode::values(), false};

// A hint has three states: null gives none, while false is a value that was set.
Result<std::optional<bool>> read_optional_bool(const Value& value) {
  if (value.is_null()) return std::optional<bool>();
  auto flag = read_bool(value);
  if (!flag) return std::unexpected(flag.error());
  return std::optional<bool>(*flag);
}

// Any JSON number will do, so an integer 3 reads as 3.0.
Result<std::optional<double>> read_optional_amount(const Value& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return std::unexpected(errors::invalid_type(value, "f64"));
  return std::optional<double>(value.get<double>());
}

bool same_messages(const CompletionRequest& a, const CompletionRequest& b) {
  if (a.messages.size() != b.messages.size()) return false;
  for (std::size_t i = 0; i < a.messages.size(); ++i) {
    // Equal pointers settle the matter without walking the message; otherwise the contents decide,
    // so separately built copies still compare equal. Pointers that differ are both dereferenced,
    // so neither may be null.
    if (a.messages[i] != b.messages[i] && !(*a.messages[i] == *b.messages[i])) return false;
  }
  return true;
}

// Compares in order, so the same tools listed in another order make the requests differ.
bool same_tools(const CompletionRequest& a, const CompletionRequest& b) {
  if (a.tools.size() != b.tools.size()) return false;
  for (std::size_t i = 0; i < a.tools.size(); ++i) {
    if (a.tools[i] != b.tools[i] && !(*a.tools[i] == *b.tools[i])) return false;
  }
  return true;
}

}  // namespace

json::Value tool_definition_to_json(const ToolDefinition& tool) {
  json::Value out = json::Value::object();
  out["name"] = tool.name;
  out["description"] = tool.description;
  out["parameters"] = tool.parameters;
  const ToolAnnotations& a = tool.annotations;
  // With nothing to say, the key is left out instead of being written as an empty object.
  if (a.empty()) return out;
  json::Value annotations = json::Value::object();
  if (a.title) annotations["title"] = *a.title;
  // Tests whether the hint is set, not its value: a hint set to false is still written as false.
  if (a.read_only_hint) annotations["readOnlyHint"] = *a.read_only_hint;
  if (a.destructive_hint) annotations["destructiveHint"] = *a.destructive_hint;
  if (a.idempotent_hint) annotations["idempotentHint"] = *a.idempotent_hint;
  if (a.open_world_hint) annotations["openWorldHint"] = *a.open_world_hint;
  out["annotations"] = std::move(annotations);
  return out;
}

// The callback fills a local definition that is returned only when every field has been read, so a
// failure never hands out a half-filled tool.
json::Result<ToolDefinition> read_tool_definition(const json::Value& value) {
  ToolDefinition tool;
  Value& tree = borrow(value);
  GANTRY_TRY(read_record(tree, tool_shape, [&](std::size_t index, Value& v) -> Result<void> {
    // The schema may be any JSON value. Nesting beyond the stored depth is refused, and a key
    // repeated inside it keeps its last value, whereas a repeated key of the definition itself
    // fails.
    if (index == 2) return into(take_stored_value(v, value_ctx), tool.parameters);
    if (index < 2) {
      auto text = read_string(v, value_ctx);
      if (!text) return std::unexpected(text.error());
      (index == 0 ? tool.name : tool.description) = std::move(*text);
      return {};
    }
    // Null annotations count the same as a missing key and leave the member as it was constructed.
    if (v.is_null()) return {};
    ToolAnnotations& a = tool.annotations;
    return read_record(v, annotations_shape, [&](std::size_t field, Value& item) -> Result<void> {
      if (field == 0) {
        auto title = read_optional_string(item, value_ctx);
        if (!title) return std::unexpected(title.error());
        a.title = std::move(*title);
        return {};
      }
      auto flag = read_optional_bool(item);
      if (!flag) return std::unexpected(flag.error());
      // Slot 0 is a placeholder for the title, handled above, so that the field position can index
      // the array directly.
      std::optional<bool>* slots[] = {nullptr, &a.read_only_hint, &a.destructive_hint,
                                      &a.idempotent_hint, &a.open_world_hint};
      *slots[field] = *flag;
      return {};
    });
  }));
  return tool;
}

// Metadata goes on one line above the body, in its stored order: the pairs (k, v) and (x, y)
// become "k: v x: y". Without metadata the body follows the opening line directly.
std::string document_text(const RequestDocument& document) {
  std::string content;
  if (!document.metadata.empty()) {
    content = "<metadata ";
    for (std::size_t i = 0; i < document.metadata.size(); ++i) {
      if (i > 0) content += ' ';
      content += fmt::format("{}: {}", document.metadata[i].first, document.metadata[i].second);
    }
    content += " />\n";
  }
  content += document.body;
  return fmt::format("<file id: {}>\n{}\n</file>\n", document.id, content);
}

// Takes over the vector and moves each message into a shared const object, so copies of the
// request can share messages. That sharing is what lets same_messages stop at equal pointers. All
// other members keep their defaults.
CompletionRequest CompletionRequest::with_messages(std::vector<message::Message> messages) {
  CompletionRequest request;
  request.messages.reserve(messages.size());
  for (auto& message : messages) {
    request.messages.push_back(std::make_shared<const message::Message>(std::move(message)));
  }
  return request;
}

// Messages and tools go through the helpers because they are held by pointer, and a plain
// comparison would tell apart equal contents at different addresses. The list is written by hand:
// a member added to CompletionRequest is ignored until it is added here.
bool requests_equal(const CompletionRequest& a, const CompletionRequest& b) {
  return a.temperature == b.temperature && a.max_tokens == b.max_tokens &&
         options_equal(a.options, b.options) && same_messages(a, b) && a.documents == b.documents &&
         same_tools(a, b) && a.model == b.model && a.tool_choice == b.tool_choice &&
         a.additional_params == b.additional_params && a.output_schema == b.output_schema &&
         a.provider_sections == b.provider_sections && a.system_first == b.system_first &&
         a.accept_unknown_finish == b.accept_unknown_finish && a.system == b.system &&
         a.reasoning_replay == b.reasoning_replay;
}

std::expected<void, CompletionError> check_request_messages(
    std::span<const std::shared_ptr<const message::Message>> messages, std::size_t passed) {
  // Tested on the whole span before passed is looked at, so an empty history fails whatever that
  // count is.
  if (messages.empty()) {
    return std::unexpected(CompletionError::request_error(
        "request has an empty chat history; providers require at least one message"));
  }
  // The first passed messages are skipped, yet the index reported counts from the start of the
  // span. With passed = 2 and five messages, 2, 3 and 4 are looked at, and an empty one at 3 is
  // named as index 3. A count at or past the end checks nothing.
  for (std::size_t index = passed; index < messages.size(); ++index) {
    const auto& value = messages[index]->value;
    // Doubles as the finding: it stays null unless a user or assistant message is empty, so other
    // kinds of message are let through.
    const char* role = nullptr;
    if (const auto* user = std::get_if<message::Message::User>(&value)) {
      if (user->content.empty()) role = "user";
    } else if (const auto* reply = std::get_if<message::AssistantMessage>(&value)) {
      if (reply->content.empty()) role = "assistant";
    }
    if (role == nullptr) continue;
    return std::unexpected(CompletionError::request_error(
        fmt::format("{} message at index {} has no content; providers reject empty content blocks",
                    role, index)));
  }
  return {};
}

// The total is written even when it is 0, since read_call_cost requires it. The incomplete flag
// appears only when true.
json::Value call_cost_to_json(const CallCost& cost) {
  json::Value out = json::Value::object();
  if (cost.input) out["input"] = *cost.input;
  if (cost.output) out["output"] = *cost.output;
  if (cost.cache_read) out["cache_read"] = *cost.cache_read;
  if (cost.cache_write) out["cache_write"] = *cost.cache_write;
  out["total"] = cost.total;
  if (cost.incomplete) out["incomplete"] = true;
  return out;
}

json::Result<CallCost> read_call_cost(const json::Value& value) {
  // The four amounts default, so a short array is missing `total`, the fifth field, however
  // short it is.
  if (value.is_array() && value.size() < 5) {
    // The length is fixed at 4, so [1, 2] is reported as 4 too. The test has to come before
    // read_record, which would read the elements first and then report the true length.
    return std::unexpected(errors::invalid_length(4, "struct Cost with 6 elements"));
  }
  CallCost cost;
  GANTRY_TRY(
      read_record(borrow(value), cost_shape, [&](std::size_t index, Value& v) -> Result<void> {
        if (index == 5) {
          if (v.is_null()) return {};
          auto flag = read_bool(v);
          if (!flag) return std::unexpected(flag.error());
          cost.incomplete = *flag;
          return {};
        }
        // The total is the one amount that may not be null: {"total": null} fails as a wrong type,
        // while {"input": null, "total": 1} reads with no input amount.
        if (index == 4) {
          if (!v.is_number()) return std::unexpected(errors::invalid_type(v, "f64"));
          cost.total = v.get<double>();
          return {};
        }
        auto amount = read_optional_amount(v);
        if (!amount) return std::unexpected(amount.error());
        // Same order as the first four cost_fields. Positions 4 and 5 have returned by now, so the
        // index stays within the array.
        std::optional<double>* slots[] = {&cost.input, &cost.output, &cost.cache_read,
                                          &cost.cache_write};
        *slots[index] = *amount;
        return {};
      }));
  return cost;
}

// A count of 0 is written and an unset one is left out, so a reader can tell the two apart.
json::Value usage_to_json(const Usage& usage) {
  json::Value out = json::Value::object();
  const std::optional<std::uint64_t>* counts[] = {&usage.input_tokens,
                                                  &usage.output_tokens,
                                                  &usage.total_tokens,
                                                  &usage.cached_input_tokens,
                                                  &usage.cache_creation_input_tokens,
                                                  &usage.tool_use_prompt_tokens,
                                                  &usage.reasoning_tokens};
  // Runs over the seven counts and not over usage_fields, whose eighth name is the cost, an object
  // with its own encoding.
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    if (*counts[i]) out[std::string(usage_fields[i])] = **counts[i];
  }
  if (usage.cost) out["cost"] = call_cost_to_json(*usage.cost);
  return out;
}

json::Result<Usage> read_usage(const json::Value& value) {
  Usage usage;
  std::optional<std::uint64_t>* counts[] = {&usage.input_tokens,
                                            &usage.output_tokens,
                                            &usage.total_tokens,
                                            &usage.cached_input_tokens,
                                            &usage.cache_creation_input_tokens,
                                            &usage.tool_use_prompt_tokens,
                                            &usage.reasoning_tokens};
  GANTRY_TRY(
      read_record(borrow(value), usage_shape, [&](std::size_t index, Value& v) -> Result<void> {
        // Must be handled before the counts are indexed, as that array ends at position 6.
        if (index == 7) {
          if (v.is_null()) return {};
          auto cost = read_call_cost(v);
          if (!cost) return std::unexpected(cost.error());
          usage.cost = *cost;
          return {};
        }
        // A null count stays unset. A negative number, a fraction or a string fails the whole
        // read.
        if (v.is_null()) return {};
        auto count = read_unsigned<std::uint64_t>(v, "u64");
        if (!count) return std::unexpected(count.error());
        *counts[index] = *count;
        return {};
      }));
  return usage;
}

json::Value anchor_to_json(const Anchor& anchor) {
  json::Value out = json::Value::object();
  out["usage"] = usage_to_json(anchor.usage);
  out["through"] = anchor.through;
  return out;
}

// Both fields are required, in the object form as in the array form, where [{}, 3] reads as an
// empty usage and through = 3.
json::Result<Anchor> read_anchor(const json::Value& value) {
  Anchor anchor;
  GANTRY_TRY(
      read_record(borrow(value), anchor_shape, [&](std::size_t index, Value& v) -> Result<void> {
        // An empty object is a valid usage with nothing set, but null is not: read_usage finds
        // neither an object nor an array and fails.
        if (index == 0) {
          auto usage = read_usage(v);
          if (!usage) return std::unexpected(usage.error());
          anchor.usage = std::move(*usage);
          return {};
        }
        auto through = read_unsigned<std::uint64_t>(v, "u64");
        if (!through) return std::unexpected(through.error());
        anchor.through = *through;
        return {};
      }));
  return anchor;
}

std::optional<std::string> cost_text(const UsageTotal& total) {
  // No text when not a single call had a price. This also covers zero calls, as 0 >= 0 holds.
  if (total.unpriced_calls >= total.calls) return std::nullopt;
  // The number of places goes by the amount before rounding.
  std::string text =
      total.cost < 1 ? fmt::format("${:.3f}", total.cost) : fmt::format("${:.2f}", total.cost);
  // The plus marks that some calls had no price: three calls, one of them unpriced, at a cost of
  // 0.5 give "$0.500+". An amount of 1.234 with all calls priced gives "$1.23".
  if (total.unpriced_calls > 0) text += '+';
  return text;
}

// Only reports the overlap and leaves the request as it is. It stays silent unless the typed field
// is set and additional_params is an object holding the key at its top level.
void warn_params_override(const CompletionRequest& request, std::string_view key, bool typed_set) {
  if (!typed_set || !request.additional_params || !request.additional_params->is_object()) return;
  if (!request.additional_params->contains(key)) return;
  // The "tools" key has its own wording because there the outcome is up to the provider, while for
  // other keys the message says the typed field is overridden.
  std::string message =
      key == "tools"
          ? fmt::format(
                "additional_params also carries `{}`; the provider decides how it "
                "combines with the typed field",
                key)
          : fmt::format("additional_params overrides the typed `{}` field set on the same request",
                        key);
  events::emit({events::Level::warn,
                "gantry_core::completion::request",
                std::move(message),
                {{"key", std::string(key)}}});
}

// The comparisons the header declares, defined here once: defaulted inline, each file that
// included the header instantiated the comparison of every variant and vector they hold.
bool ToolAnnotations::operator==(const ToolAnnotations&) const = default;
// A defaulted comparison takes in every member, so one added to the type later counts without a
// change here, unlike in requests_equal.
bool ToolDefinition::operator==(const ToolDefinition&) const = default;
bool RequestDocument::operator==(const RequestDocument&) const = default;
bool ToolChoice::operator==(const ToolChoice&) const = default;
bool SystemPart::Text::operator==(const Text&) const = default;
bool SystemPart::Count::operator==(const Count&) const = default;
bool SystemPart::Position::operator==(const Position&) const = default;
bool SystemPart::operator==(const SystemPart&) const = default;
bool CallCost::operator==(const CallCost&) const = default;
bool Usage::operator==(const Usage&) const = default;
bool Anchor::operator==(const Anchor&) const = default;
bool CompletionReply::operator==(const CompletionReply&) const = default;

}  // namespace gantry_core::completion
