// The Gemini wire object and its connection.
#include "gantry/core/providers/gemini/wire.h"

#include <utility>
#include <variant>

#include "gantry/core/catalog/providers.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/gemini/options.h"
#include "gantry/core/providers/gemini/reader.h"
#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::gemini {

namespace {

using completion::CompletionError;
using completion::CompletionRequest;
using json::Value;
namespace message = completion::message;
using Source = message::DocumentSourceKind;

constexpr std::string_view youtube_prefix = "https://www.youtube.com";  // 23 characters

// The returned view points into the request or the wire, so it must not outlive them.
std::string_view requested_model(const GenerateContent& wire, const CompletionRequest& request) {
  return request.model_override() ? std::string_view(*request.model_override()) : wire.model;
}

bool is_url(const Source& data) {
  return std::holds_alternative<Source::Url>(data.value);
}
bool is_base64(const Source& data) {
  return std::holds_alternative<Source::Base64>(data.value);
}

}  // namespace

// Decides from the part's kind, source and media type alone, without looking at the model. Kinds
// not tested here, tool results among them, fall through to false.
bool gemini_accepts_part(const message::UserContent& part) {
  using Image = message::ImageMediaType;
  if (const auto* image = std::get_if<message::Image>(&part)) {
    // An image needs a declared media type even when it is given by URL. GIF and SVG are turned
    // down whatever the source, and other types pass only as base64 data or a URL.
    if (!image->media_type) return false;
    const Image type = *image->media_type;
    if (type == Image::gif || type == Image::svg) return false;
    return is_base64(image->data) || is_url(image->data);
  }
  if (const auto* audio = std::get_if<message::Audio>(&part)) {
    return audio->media_type && (is_url(audio->data) || is_base64(audio->data));
  }
  if (const auto* video = std::get_if<message::Video>(&part)) {
    // A URL with the YouTube prefix is accepted without a media type. Other videos need one, so
    // this test has to stand before the general rule below.
    if (const auto* url = std::get_if<Source::Url>(&video->data.value);
        url && url->value.starts_with(youtube_prefix)) {
      return true;
    }
    return video->media_type && (is_url(video->data) || is_base64(video->data));
  }
  if (const auto* document = std::get_if<message::Document>(&part)) {
    // Plain text documents pass before the media type is looked at. This also leaves the source
    // alternative for the std::get below, which would throw if it met text.
    if (std::holds_alternative<message::DocumentData::Text>(document->data.value)) return true;
    if (!document->media_type) return false;
    const auto& data = std::get<Source>(document->data.value);
    // A URL document passes with any declared media type, while base64 data passes only as PDF.
    // The same non-PDF type is thus accepted by URL and refused inline.
    return is_url(data) ||
           (is_base64(data) && *document->media_type == message::DocumentMediaType::pdf);
  }
  return false;
}

bool GeminiWire::debug_text(std::string& out) const {
  // Appends to the caller's string instead of replacing it. The gemini:: prefix is needed because
  // this member hides the free function of the same name.
  out += gemini::debug_text(*wire_);
  return true;
}

std::string_view GeminiWire::provider_id() const {
  return catalog::gemini_provider_id;
}

driver::ModelTraits GeminiWire::model_traits(std::string_view model) const {
  driver::ModelTraits traits;
  traits.images = 1;
  traits.second = 1;
  const auto generation = openai::gemini_generation(model);
  // The condition groups as (generation known and below 3), so generation 2 gives 0, while 3 and
  // an unreadable generation give 1. build_gemini_request leans the other way and treats an
  // unknown generation as below 3.
  traits.image_tool_results = generation && *generation < 3 ? 0 : 1;
  traits.tools = 1;
  return traits;
}

completion::Mapping GeminiWire::map_option(completion::OptionKind kind,
                                           const CompletionRequest& request) const {
  const auto index = static_cast<std::size_t>(kind);
  // Guards the index below, so a kind of 9 or above gets an empty mapping instead of an
  // out-of-range read. The lookup relies on the answers standing in the order of the OptionKind
  // values.
  if (index >= 9) return completion::Mapping::nothing();
  return map_gemini_options(wire_->facts, requested_model(*wire_, request), request.options)[index];
}

std::string GeminiWire::wire_tool_name(std::string_view name) const {
  // Uses the same function and the same limit of 64 as the call-id callback in
  // build_gemini_request. Change both together, or the two would shorten names differently.
  if (openai::gemini3_class_model(wire_->model)) return sanitize_tool_name(name, 64);
  return std::string(name);
}

bool GeminiWire::uses_tools(const CompletionRequest& request) const {
  // Cached content counts as tool use even when the request declares no tool. These two tests come
  // first because they need no option mapping or merging.
  if (wire_->cached_content || !request.tools.empty()) return true;
  Value extras = Value::object();
  for (const auto& answer :
       map_gemini_options(wire_->facts, requested_model(*wire_, request), request.options)) {
    if (answer.kind() == completion::Mapping::Kind::send && answer.value().is_object()) {
      deep_merge(extras, answer.value());
    }
  }
  // Gathers the extras in the order write_gemini_request merges them: option fragments, provider
  // section, additional parameters. Keep the two in step, or this answer may not match the body
  // that is sent.
  deep_merge(extras, completion::merge_provider_section(GeminiOptionWire(*wire_), request).object);
  if (request.additional_params && request.additional_params->is_object()) {
    deep_merge(extras, *request.additional_params);
  }
  // An empty tools array doesn't count as using tools, nor does a value that is not an array.
  if (auto tools = extras.find("tools");
      tools != extras.end() && tools->is_array() && !tools->empty()) {
    return true;
  }
  for (const char* key : {"cachedContent", "cached_content"}) {
    // Either spelling of the handle is enough, but a null one is passed over.
    if (auto found = extras.find(key); found != extras.end() && !found->is_null()) return true;
  }
  return false;
}

std::expected<driver::WrittenRequest, CompletionError> GeminiWire::write_request(
    const CompletionRequest& prepared, bool stream) const {
  auto written = write_gemini_request(*wire_, prepared, stream);
  if (!written) return std::unexpected(std::move(written.error()));
  auto posted = driver::post_written_request(std::move(written->url), std::move(written->body),
                                             written->headers);
  if (!posted) return std::unexpected(std::move(posted.error()));
  driver::WrittenRequest out = std::move(*posted);
  // Framing follows the same flag that picked the streaming or plain method in the URL, so the two
  // have to change together.
  out.framing = stream ? 0 : 2;
  // Neither hook captures anything, so both can be kept and called without the wire object being
  // alive.
  out.frame_hook = [](std::string_view text, driver::ExchangeRecord& record) {
    describe_gemini_reply(text, record);
    return true;
  };
  // The pump reads the reply's id from every chunk that names it.
  out.reply_hook = [](std::string_view text, driver::ExchangeRecord&) {
    return completion::message::read_response_id_only(text);
  };
  return out;
}

// The flag is ignored: streamed and whole replies get the same kind of reader, a new one per call.
std::unique_ptr<driver::ReplyReader> GeminiWire::open_reader(bool) const {
  return make_gemini_reader();
}

std::shared_ptr<const driver::DynModel> gemini_connection(const catalog::GeminiConfig& config,
                                                          std::string model,
                                                          catalog::ModelFacts facts,
                                                          driver::ConnectionSettings settings) {
  // The values are positional and must follow the field order of GenerateContent. A connection
  // made here starts with no cached content and replays all thought signatures, so
  // write_gemini_request skips the trimming step for it.
  auto wire = std::make_shared<const GenerateContent>(GenerateContent{
      config, std::move(model), std::nullopt, ThoughtReplay::all, std::move(facts)});
  return std::make_shared<driver::WireConnection>(std::make_shared<GeminiWire>(std::move(wire)),
                                                  std::move(settings));
}

}  // namespace gantry_core::providers::gemini
