// The span of a model call (driver/span.h).
#include "gantry/core/driver/span.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "gantry/core/driver/history/text_forms.h"
#include "gantry/core/events.h"

namespace gantry_core::driver {

namespace {

namespace msg = completion::message;

constexpr std::string_view adoption_warning =
    "completion-parent span declares the marker but not every required field and is not "
    "adopted; provider telemetry lands on a fresh child span instead \xe2\x80\x94 declare the span "
    "with `gantry_core::telemetry::completion_parent_span!`";

// Call sites of completion-parent spans already warned about; never emptied.
std::mutex warned_mutex;
// Call only with `warned_mutex` held, as `first_warning` does. Sites are told apart by address, so
// two sites with equal names are warned about separately.
std::set<const trace::CallSite*>& warned_sites() {
  static std::set<const trace::CallSite*> sites;
  return sites;
}

// True the first time a call site is seen.
bool first_warning(const trace::CallSite& site) {
  std::lock_guard lock(warned_mutex);
  return warned_sites().insert(&site).second;
}

// Writes names as a bracketed, quoted list such as ["a", "b"], with a backslash before quotes and
// backslashes only; no names give [].
std::string debug_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

// The system instructions as one text part, when the request starts with its system message
// and asks for it to go first.
std::optional<std::string> system_instructions(const completion::CompletionRequest& request) {
  // A system message further down the history does not count; only the first message is looked at.
  if (!request.system_first || request.messages.empty()) return std::nullopt;
  const auto* system = std::get_if<msg::Message::System>(&request.messages.front()->value);
  if (!system) return std::nullopt;
  // Content "Be brief" is written as an array holding one object, with type "text" and that
  // content.
  json::Value part = json::Value::object();
  part["type"] = "text";
  part["content"] = system->content;
  return json::write(json::Value::array({std::move(part)}));
}

// Looks at what the call site declares, not at values already recorded, and keeps the order of the
// required list for the warning.
std::vector<std::string> missing_required(const trace::CallSite& site) {
  std::vector<std::string> missing;
  for (const auto& field : completion_parent_required_fields()) {
    if (!site.declares(field)) missing.push_back(field);
  }
  return missing;
}

struct Attributes {
  std::string operation;
  std::string provider;
  std::string model;
  // Unset when the request has no leading system message to report; the span field is then not
  // written at all.
  std::optional<std::string> system;
  bool stream = false;
};

// Used for adopted and freshly opened spans alike, so both carry the same request fields.
void record_request(const trace::SpanHandle& span, const Attributes& attributes) {
  trace::record(span, "gen_ai.operation.name", attributes.operation);
  trace::record(span, "gen_ai.provider.name", attributes.provider);
  trace::record(span, "gen_ai.request.model", attributes.model);
  trace::record(span, "gen_ai.request.stream", attributes.stream);
  if (attributes.system) trace::record(span, "gen_ai.system_instructions", *attributes.system);
}

// The caller's completion-parent span when it can be adopted; warns once per call site about
// one that declares the marker but lacks required fields.
trace::SpanHandle adoptable_parent(const trace::SpanHandle& current) {
  if (!current) return nullptr;
  const auto& site = current->site();
  // A span without the marker never asked to be adopted, so it is passed over without a warning.
  if (!site.declares(completion_parent_marker)) return nullptr;
  auto missing = missing_required(site);
  if (missing.empty()) return current;
  // The site is marked as seen before the level is checked, so it counts as warned even if the
  // warn level is off at that moment.
  if (first_warning(site) && trace::enabled(trace::Level::warn)) {
    events::emit({events::Level::warn,
                  std::string(telemetry_target),
                  std::string(adoption_warning),
                  {{"marker", std::string(completion_parent_marker)},
                   {"missing_fields", debug_list(missing)}}});
  }
  return nullptr;
}

}  // namespace

// The fields declared by the spans opened here. It has two more than the required list below,
// "gen_ai.request.stream" and "gantry.provider_request_id".
const std::vector<std::string>& gen_ai_span_fields() {
  static const std::vector<std::string> fields{
      "gen_ai.operation.name",
      "gen_ai.provider.name",
      "gen_ai.request.model",
      "gen_ai.system_instructions",
      "gen_ai.request.stream",
      "gen_ai.response.id",
      "gen_ai.response.model",
      "gantry.provider_request_id",
      "gen_ai.usage.input_tokens",
      "gen_ai.usage.output_tokens",
      "gen_ai.usage.cache_read.input_tokens",
      "gen_ai.usage.cache_creation.input_tokens",
      "gen_ai.usage.tool_use_prompt_tokens",
      "gen_ai.usage.reasoning_tokens",
      "gen_ai.input.messages",
      "gen_ai.output.messages",
  };
  return fields;
}

// A caller's span must declare all of these to be adopted. A name added here turns away marked
// spans that do not declare it yet, and `completion_parent_span` picks it up by itself.
const std::vector<std::string>& completion_parent_required_fields() {
  static const std::vector<std::string> fields{
      "gen_ai.operation.name",
      "gen_ai.provider.name",
      "gen_ai.request.model",
      "gen_ai.system_instructions",
      "gen_ai.response.id",
      "gen_ai.response.model",
      "gen_ai.usage.input_tokens",
      "gen_ai.usage.output_tokens",
      "gen_ai.usage.cache_read.input_tokens",
      "gen_ai.usage.cache_creation.input_tokens",
      "gen_ai.usage.tool_use_prompt_tokens",
      "gen_ai.usage.reasoning_tokens",
      "gen_ai.input.messages",
      "gen_ai.output.messages",
  };
  return fields;
}

// The static gives one site object with one address for the whole run, and callers may keep the
// reference.
const trace::CallSite& chat_span_site() {
  static const trace::CallSite site{"chat", "gantry::completions", trace::Level::info,
                                    gen_ai_span_fields()};
  return site;
}

const trace::CallSite& generate_content_span_site() {
  static const trace::CallSite site{"generate_content", "gantry::completions", trace::Level::info,
                                    gen_ai_span_fields()};
  return site;
}

// Builds a site that passes the adoption check by construction: the marker, every required field
// and the two optional ones. The site is returned by value, so the caller decides how long it
// lives.
trace::CallSite completion_parent_span(std::string name, std::string target, trace::Level level) {
  std::vector<std::string> fields{std::string(completion_parent_marker)};
  const auto& required = completion_parent_required_fields();
  fields.insert(fields.end(), required.begin(), required.end());
  fields.emplace_back("gen_ai.request.stream");
  fields.emplace_back("gantry.provider_request_id");
  return {std::move(name), std::move(target), level, std::move(fields)};
}

// Settles the span first, by adopting the caller's or opening a new one, and then gathers from the
// wire what later steps need to read and record the reply. `context.wire` must be set, as it is
// used without a check.
completion::SpanRecord record_gen_ai_span(const completion::CompletionRequest& request,
                                          const WireContext& context, bool stream) {
  // A wire without this function is treated as chat; only the value 1 selects the other operation
  // and its span site.
  const bool generate = context.wire_function && context.wire_function(stream) == 1;
  Attributes attributes;
  attributes.operation = generate ? "generate_content" : "chat";
  const std::string* model = request.model_override();
  // The request's own model wins over the context's, both on the span and in the record's origin.
  attributes.model = model ? *model : std::string(context.model_id);
  attributes.provider = std::string(context.provider_id);
  attributes.system = system_instructions(request);
  attributes.stream = stream;

  const auto current = trace::current_span();
  // An adopted span is the caller's own handle, so no new span is opened for this call.
  trace::SpanHandle span = adoptable_parent(current);
  if (span) {
    record_request(span, attributes);
  } else {
    // A current span that was not adopted still becomes the parent of the new one.
    span = trace::open_span(generate ? generate_content_span_site() : chat_span_site(), current);
    record_request(span, attributes);
  }

  // The span asks a delegate wire, when the wire names one, in its own place.
  const WireModel& wire =
      context.wire->delegate_wire() ? *context.wire->delegate_wire() : *context.wire;
  // This is the model id of the chosen wire, which the questions below are put to. It can differ
  // from the model recorded above when the request overrides the model.
  const std::string_view model_id = wire.model_id();
  completion::SpanRecord record;
  record.origin.provider = attributes.provider;
  record.origin.model = attributes.model;
  // The API name comes from the outer wire even when a delegate answers the other questions.
  record.origin.api = std::string(context.wire->wire_name());
  // The fingerprint covers the request as seen under the chosen system placement. Without one,
  // `origin.context` keeps its default.
  if (wire.fingerprints_prefix(model_id)) {
    const auto placement = wire.later_system(model_id)
                               ? completion::history::SystemPlacement::front_only
                               : completion::history::SystemPlacement::anywhere;
    record.origin.context = completion::history::context_fingerprint(request, placement);
  }
  record.items.provider = attributes.provider;
  record.items.call_id_pointer = std::string(wire.call_id_pointer());
  for (auto pointer : wire.signature_pointers())
    record.items.signature_pointers.emplace_back(pointer);
  // The handle is moved here, so `span` must not be used after this line.
  record.span = std::move(span);
  // The facts are copied, so the record does not depend on how long the context's own object
  // lives.
  if (context.facts) record.facts = *context.facts;
  record.writes_stop_notes = wire.writes_stop_notes();
  record.catalog_priced = wire.catalog_priced();
  record.accept_unknown_finish = request.accept_unknown_finish;
  return record;
}

}  // namespace gantry_core::driver
