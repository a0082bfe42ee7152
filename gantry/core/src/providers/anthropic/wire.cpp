#include "gantry/core/providers/anthropic/wire.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/driver/provider_errors.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/anthropic/content.h"
#include "gantry/core/providers/anthropic/options.h"
#include "gantry/core/providers/anthropic/reader.h"
#include "gantry/core/providers/anthropic/request.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/schema.h"
#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::providers::anthropic {

namespace {

using completion::CompletionError;
using completion::CompletionRequest;
using json::Value;
namespace message = completion::message;

constexpr std::string_view thinking_binding_beta = "thinking-binding-controls-2026-08-01";
constexpr std::string_view tool_streaming_beta = "fine-grained-tool-streaming-2025-05-14";

// The Messages wire as the option protocol sees it.
class MessagesOptionWire final : public completion::OptionWire {
 public:
  explicit MessagesOptionWire(const Messages& wire) : wire_(wire) {}
  std::string provider_id() const override { return std::string(wire_.provider.dialect.name); }
  std::string model_id() const override { return wire_.model; }
  std::string api_name() const override { return "anthropic.messages"; }
  completion::OptionAnswers map_options(
      const CompletionRequest& request,
      const completion::CompletionOptions& options) const override {
    return map_messages_options(wire_, request, options);
  }

 private:
  const Messages& wire_;
};

std::string_view requested_model(const Messages& wire, const CompletionRequest& request) {
  return request.model_override() ? std::string_view(*request.model_override()) : wire.model;
}

// The block-binding fact of the model's own catalog entry, for Anthropic itself only.
bool binds_blocks(const Messages& wire, std::string_view model) {
  if (wire.provider.dialect.name != "anthropic") return false;
  auto entry = catalog::catalog_entry(wire.facts, "anthropic", model);
  return entry && entry->compat.binds_context;
}

std::expected<std::uint64_t, CompletionError> max_tokens_for(const Messages& wire,
                                                             const CompletionRequest& request,
                                                             std::string_view model) {
  auto missing = [] {
    return std::unexpected(
        CompletionError::request_error("`max_tokens` must be set for Anthropic"));
  };
  if (request.max_tokens) return *request.max_tokens;
  if (model == wire.model) {
    if (wire.default_max_tokens) return *wire.default_max_tokens;
    return missing();
  }
  if (const auto& fixed = wire.provider.dialect.quirks.max_tokens.fixed) return *fixed;
  if (auto entry = catalog::catalog_entry(wire.facts, "anthropic", model)) {
    if (entry->max_output_tokens) return *entry->max_output_tokens;
  } else {
    for (std::string_view family : {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4-5"}) {
      if (model.starts_with(family)) return 64000;
    }
  }
  if (wire.default_max_tokens) return *wire.default_max_tokens;
  return missing();
}

// The request's system-prompt markers as the body builder's cache points.
std::vector<CachePoint> cache_points_of(const CompletionRequest& request) {
  std::vector<CachePoint> points;
  for (const auto& part : request.system) {
    if (const auto* count = std::get_if<completion::SystemPart::Count>(&part.value)) {
      points.push_back({CachePoint::Kind::records, count->messages, 0});
    } else if (const auto* at = std::get_if<completion::SystemPart::Position>(&part.value)) {
      if (at->index) points.push_back({CachePoint::Kind::within, *at->index, at->parts});
    }
  }
  return points;
}

// Every non-null "cache_control" of the body in sending order, each checked, at most four, and
// the one-hour ones before the five-minute ones.
std::optional<CompletionError> check_marker_budget(const Value& body) {
  std::vector<const Value*> markers;
  auto collect = [&](const Value& object) {
    if (!object.is_object()) return;
    auto found = object.find("cache_control");
    if (found != object.end() && !found->is_null()) markers.push_back(&*found);
  };
  auto each = [&](std::string_view key, auto&& visit) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_array()) return;
    for (const Value& entry : *found)
      visit(entry);
  };
  each("tools", collect);
  each("system", collect);
  each("messages", [&](const Value& message) {
    if (!message.is_object()) return;
    auto content = message.find("content");
    if (content == message.end() || !content->is_array()) return;
    for (const Value& block : *content)
      collect(block);
  });
  collect(body);

  std::size_t count = 0;
  bool five_minute_seen = false;
  for (const Value* marker : markers) {
    if (auto checked = read_cache_control_param(marker); !checked) return checked.error();
    if (++count > 4) {
      return CompletionError::request_error(
          "Too many Anthropic `cache_control` markers: the final request exceeds the budget of "
          "four");
    }
    const bool one_hour = marker->is_object() && marker->contains("ttl") &&
                          (*marker)["ttl"].is_string() && (*marker)["ttl"] == "1h";
    if (one_hour && five_minute_seen) {
      return CompletionError::request_error(
          "Anthropic cache_control markers with ttl `1h` must appear before markers with the "
          "default 5-minute TTL");
    }
    if (!one_hour) five_minute_seen = true;
  }
  return std::nullopt;
}

std::optional<std::string> masked_string(const Value* value, const driver::ExchangeRecord& record) {
  if (!value || !value->is_string()) return std::nullopt;
  return telemetry::redact_secrets(value->get_ref<const std::string&>(), record.secrets);
}

}  // namespace

bool messages_model_takes_images(const Messages& wire, std::string_view model) {
  const std::string_view provider = wire.provider.dialect.name;
  if (provider == "anthropic") return true;
  if (auto entry = catalog::catalog_entry(wire.facts, provider, model)) return entry->input.image;
  if (provider == "zai") return openai::glm_takes_images(model);
  if (provider == "minimax") return openai::minimax_takes_images(model);
  if (provider == "moonshot") return openai::moonshot_takes_images(model);
  if (provider == "xiaomimimo") return openai::mimo_takes_images(model);
  return true;
}

std::expected<WrittenMessages, CompletionError> write_messages_request(
    const Messages& wire, const CompletionRequest& request, bool stream) {
  const auto& dialect = wire.provider.dialect;
  const auto& quirks = dialect.quirks;
  const MessagesOptionWire option_wire(wire);

  // 1.-4. Session header value, model, tool-input streaming, max_tokens.
  std::optional<std::string> session_value;
  if (quirks.session_header) {
    session_value =
        request.options.cache_key ? *request.options.cache_key : openai::session_identifier();
  }
  const std::string model(requested_model(wire, request));
  const bool streaming_beta =
      wire.tool_input_streaming == ToolInputStreaming::beta_header && !request.tools.empty();
  auto max_tokens = max_tokens_for(wire, request, model);
  if (!max_tokens) return std::unexpected(std::move(max_tokens.error()));

  // The body edits of this request.
  std::vector<BodyEdit> edits;
  if (binds_blocks(wire, model)) edits.push_back({BodyEdit::ThinkingBlockBinding{}});
  if (wire.provider.addressing == catalog::Addressing::url) {
    edits.push_back({BodyEdit::AnthropicVersionInBody{wire.provider.version}});
  }
  if (stream) {
    edits.push_back({BodyEdit::StreamFlag{true}});
    edits.push_back({BodyEdit::DefaultToolChoice{}});
  }

  // 6.-7. Options, the provider section, and what the section could not take.
  auto answered = completion::answer_request_options(option_wire, request);
  if (!answered) return std::unexpected(std::move(answered.error()));
  auto& [mapped, section] = *answered;

  // Additional parameters: "tools" go to the body builder, the rest stays top-level.
  auto params = read_additional_params(request);
  if (!params) return std::unexpected(std::move(params.error()));
  std::optional<Value> extra_tools = take_member(*params, "tools");
  const Value placed = place_additional_params(std::move(*params), AdditionalPolicy::top_level());

  // The body, then the fragments, the section and the parameters merged over it.
  MessagesCallContext context;
  context.additional_params = merge_extras(mapped.objects, section.object, placed);
  context.tools = std::move(extra_tools);
  const auto cache_answer = map_messages_options(
      wire, request, request.options)[std::size_t(completion::OptionKind::cache)];
  if (cache_answer.kind() == completion::Mapping::Kind::place && request.options.cache) {
    context.cache_value =
        Value(std::string(completion::cache_retention_names[std::size_t(*request.options.cache)]));
  }
  context.cache_points = cache_points_of(request);
  auto built = build_messages_request(wire, request, model, *max_tokens, context);
  if (!built) return std::unexpected(std::move(built.error()));
  Body body{std::move(*built), {}};
  for (const Value& fragment : mapped.objects) {
    if (fragment.is_object()) deep_merge(body.object, fragment);
  }
  deep_merge(body.object, section.object);
  deep_merge(body.object, placed);

  // The edits, in order.
  for (const BodyEdit& edit : edits) {
    if (auto failed = apply_body_edit(edit, {}, body, {}))
      return std::unexpected(std::move(*failed));
  }

  // The markers of the whole body.
  if (auto failed = check_marker_budget(body.object)) return std::unexpected(std::move(*failed));

  // The beta list.
  std::vector<std::string> betas;
  auto add_beta = [&](std::string_view name) {
    for (const auto& beta : betas) {
      if (beta == name) return;
    }
    betas.emplace_back(name);
  };
  for (const auto& beta : wire.provider.betas)
    add_beta(beta);
  if (const Value* thinking = member(body.object, "thinking"); thinking && thinking->is_object()) {
    if (const Value* binding = member(*thinking, "block_binding");
        binding && binding->is_object()) {
      add_beta(thinking_binding_beta);
    }
  }
  if (streaming_beta) add_beta(tool_streaming_beta);

  // The trace event.
  events::emit({events::Level::trace,
                "gantry_core::providers::anthropic::completion",
                "Anthropic completion request",
                {{"body", body.object.dump()}}});

  // The HTTP request.
  WrittenMessages out;
  out.url = wire.provider.base_url + "/v1/messages";
  out.streamed = stream;
  if (dialect.request_id_header) out.request_id_header = std::string(*dialect.request_id_header);
  std::optional<gantry_http::HeaderRefusal> refused;
  auto put = [&](std::string_view name, std::string_view value, bool sensitive = false) {
    auto done = out.headers.append(name, value, sensitive);
    if (!done && !refused) refused = done.error();
  };
  const std::string key = wire.provider.api_key.value_or("");
  if (quirks.auth == catalog::anthropic::MessagesAuth::optional_bearer) {
    if (!key.empty()) put("Authorization", "Bearer " + key, true);
  } else {
    put("x-api-key", key, true);
  }
  put("anthropic-version", wire.provider.version);
  if (!betas.empty()) {
    std::string joined;
    for (const auto& beta : betas) {
      if (!joined.empty()) joined += ',';
      joined += beta;
    }
    put("anthropic-beta", joined);
  }
  put("Content-Type", "application/json");
  if (quirks.session_header) put(*quirks.session_header, *session_value);
  if (refused) {
    return std::unexpected(
        CompletionError::request_error(std::string(gantry_http::header_refusal_text(*refused))));
  }

  // The body bytes.
  out.body = body.serialize();
  return out;
}

bool describe_messages_reply(std::string_view text, driver::ExchangeRecord& record) {
  auto parsed = json::parse(text);
  if (!parsed) return false;
  const Value& document = *parsed;
  const Value* message = member(document, "message");
  const Value& subject = message && message->is_object() ? *message : document;
  std::optional<std::string> finish = masked_string(member(subject, "stop_reason"), record);
  if (!finish) finish = masked_string(resolve_json_pointer(document, "/delta/stop_reason"), record);
  auto model = masked_string(member(subject, "model"), record);
  auto id = masked_string(member(subject, "id"), record);
  record.report_facts(std::move(id),
                      {std::move(finish), std::nullopt, std::nullopt, std::move(model)});
  if (auto error = driver::read_error_body(document)) driver::note_provider_error(*error, record);
  return true;
}

// ---- the wire's answers ----

bool MessagesWire::debug_text(std::string& out) const {
  out += anthropic::debug_text(*wire_);
  return true;
}

driver::ModelTraits MessagesWire::model_traits(std::string_view model) const {
  const bool images = messages_model_takes_images(*wire_, model);
  driver::ModelTraits traits;
  traits.images = images;
  traits.image_tool_results = images;
  traits.tools = 1;
  return traits;
}

completion::Mapping MessagesWire::map_option(completion::OptionKind kind,
                                             const CompletionRequest& request) const {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= 9) return completion::Mapping::nothing();
  return map_messages_options(*wire_, request, request.options)[index];
}

bool MessagesWire::accepts_part(const message::UserContent& part) const {
  if (std::holds_alternative<message::Audio>(part) ||
      std::holds_alternative<message::Video>(part)) {
    return false;
  }
  if (const auto* image = std::get_if<message::Image>(&part)) {
    if (std::holds_alternative<message::DocumentSourceKind::FileId>(image->data.value))
      return false;
  }
  if (!std::holds_alternative<message::Image>(part) &&
      !std::holds_alternative<message::Document>(part)) {
    return true;
  }
  auto lowered = lower_messages_content(part, WireCallIds{});
  return lowered && lowered->has_value();
}

std::string MessagesWire::wire_tool_name(std::string_view name) const {
  return driver::sanitize_tool_name(name);
}

json::Value MessagesWire::native_item_fields(const json::Value& item) const {
  return messages_replay_fields(item);
}

bool MessagesWire::fingerprints_prefix(std::string_view model) const {
  return binds_blocks(*wire_, model);
}

bool MessagesWire::uses_adaptive_thinking(const CompletionRequest& request) const {
  if (!binds_blocks(*wire_, requested_model(*wire_, request))) return false;
  const MessagesOptionWire option_wire(*wire_);
  Value merged = Value::object();
  for (const auto& answer : map_messages_options(*wire_, request, request.options)) {
    if (answer.kind() == completion::Mapping::Kind::send && answer.value().is_object()) {
      deep_merge(merged, answer.value());
    }
  }
  deep_merge(merged, completion::merge_provider_section(option_wire, request).object);
  const Value* thinking = member(merged, "thinking");
  if (!thinking) return true;
  if (!thinking->is_object()) return false;
  const Value* type = member(*thinking, "type");
  return type && type->is_string() && *type == "adaptive";
}

std::optional<driver::ServerToolId> MessagesWire::server_tool_use_id(
    const json::Value& item) const {
  const Value* type = member(item, "type");
  if (!type || !type->is_string()) return std::nullopt;
  const auto& name = type->get_ref<const std::string&>();
  if (name.ends_with("_tool_use")) {
    const Value* id = member(item, "id");
    if (id && id->is_string()) return driver::ServerToolId{false, id->get<std::string>()};
  } else if (name.ends_with("_tool_result")) {
    const Value* id = member(item, "tool_use_id");
    if (id && id->is_string()) return driver::ServerToolId{true, id->get<std::string>()};
  }
  return std::nullopt;
}

bool MessagesWire::later_system(std::string_view model) const {
  auto entry = catalog::catalog_entry(wire_->facts, "anthropic", model);
  return !(entry && entry->compat.mid_conversation_system);
}

bool MessagesWire::catalog_flag() const {
  auto entry = catalog::catalog_entry(wire_->facts, "anthropic", wire_->model);
  return entry && entry->compat.mid_conversation_system;
}

bool MessagesWire::keeps_reply_item(const message::AssistantContent& item) const {
  return lower_assistant_item(item, *wire_, WireCallIds{}).has_value();
}

std::expected<driver::WrittenRequest, CompletionError> MessagesWire::write_request(
    const CompletionRequest& prepared, bool stream) const {
  auto written = write_messages_request(*wire_, prepared, stream);
  if (!written) return std::unexpected(std::move(written.error()));
  auto posted = driver::post_written_request(std::move(written->url), std::move(written->body),
                                             written->headers);
  if (!posted) return std::unexpected(std::move(posted.error()));
  driver::WrittenRequest out = std::move(*posted);
  out.framing = stream ? 0 : 2;
  out.request_id_header = std::move(written->request_id_header);
  out.frame_hook = describe_messages_reply;
  return out;
}

std::unique_ptr<driver::ReplyReader> MessagesWire::open_reader(bool stream) const {
  return make_messages_reader(*wire_, stream);
}

std::shared_ptr<const driver::DynModel> messages_connection(const catalog::AnthropicConfig& config,
                                                            std::string model,
                                                            catalog::ModelFacts facts,
                                                            driver::ConnectionSettings settings) {
  auto wire =
      std::make_shared<const Messages>(build_messages(config, std::move(model), std::move(facts)));
  return std::make_shared<driver::WireConnection>(std::make_shared<MessagesWire>(std::move(wire)),
                                                  std::move(settings));
}

}  // namespace gantry_core::providers::anthropic
