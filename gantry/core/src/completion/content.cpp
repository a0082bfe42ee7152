#include "gantry/core/completion/content.h"

#include <fmt/format.h>

#include <cmath>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/json_members.h"

namespace gantry_core::completion {

namespace msg = message;

namespace {

std::optional<std::string> non_empty(const json::Value& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

std::string type_description(std::string_view type) {
  if (type == "array") return "an array";
  if (type == "integer") return "an integer";
  if (type == "object") return "an object";
  if (type == "boolean") return "a boolean";
  if (type == "string") return "a string";
  if (type == "number") return "a number";
  return std::string(type);
}

std::string value_description(const json::Value& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number_float()) {
    const double v = value.get<double>();
    return std::isfinite(v) && v != std::floor(v) ? "a number with a fraction" : "a number";
  }
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

bool of_type(const json::Value& value, std::string_view type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double v = value.get<double>();
    return std::isfinite(v) && v == std::floor(v);
  }
  return false;
}

// The type names every alternative states, or none when one of them states none.
std::optional<std::vector<std::string>> stated_types(std::span<const json::Value> alternatives) {
  std::vector<std::string> names;
  for (const auto& alternative : alternatives) {
    if (!alternative.is_object()) return std::nullopt;
    auto type = alternative.find("type");
    if (type == alternative.end()) return std::nullopt;
    if (type->is_string()) {
      names.push_back(type->get<std::string>());
    } else if (type->is_array()) {
      for (const auto& name : *type) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(name.get<std::string>());
      }
    } else {
      return std::nullopt;
    }
  }
  return names;
}

std::optional<std::string_view> image_mime(msg::ImageMediaType type) {
  switch (type) {
    case msg::ImageMediaType::jpeg:
      return "image/jpeg";
    case msg::ImageMediaType::png:
      return "image/png";
    case msg::ImageMediaType::gif:
      return "image/gif";
    case msg::ImageMediaType::webp:
      return "image/webp";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::string_view> reply_text_pieces(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(std::string(key));
  if (it == object.end()) return {};
  if (it->is_string()) return {it->get_ref<const std::string&>()};
  if (!it->is_array()) return {};
  std::vector<std::string_view> pieces;
  for (const auto& element : *it) {
    const std::string* piece = nullptr;
    if (element.is_string()) {
      piece = &element.get_ref<const std::string&>();
    } else if (element.is_object()) {
      piece = string_member(element, "text");
      if (piece == nullptr) piece = string_member(element, "refusal");
    }
    if (piece == nullptr) continue;
    if (piece->empty()) break;
    pieces.emplace_back(*piece);
  }
  return pieces;
}

std::vector<msg::Source> annotation_sources(std::span<const json::Value> items) {
  std::vector<msg::Source> out;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto annotations = item.find("annotations");
    if (annotations == item.end() || !annotations->is_array()) continue;
    for (const auto& annotation : *annotations) {
      const std::string* type = string_member(annotation, "type");
      if (type == nullptr) continue;
      msg::Source source;
      if (*type == "url_citation") {
        auto url = non_empty(annotation, "url");
        if (!url) continue;
        source.location.value = msg::SourceLocation::Url{std::move(*url)};
      } else if (*type == "file_citation" || *type == "file_path" ||
                 *type == "container_file_citation") {
        auto file = non_empty(annotation, "file_id");
        if (!file) continue;
        source.location.value =
            msg::SourceLocation::File{std::move(*file), non_empty(annotation, "filename"),
                                      non_empty(annotation, "container_id")};
      } else {
        continue;
      }
      source.title = non_empty(annotation, "title");
      out.push_back(std::move(source));
    }
  }
  return out;
}

std::expected<json::Value, CompletionError> messages_source_object(const msg::Image& image) {
  auto refused = [] {
    return std::unexpected(
        CompletionError::request_error("Anthropic cannot receive this media in its form"));
  };
  using Source = msg::DocumentSourceKind;
  json::Value source = json::Value::object();
  if (const auto* url = std::get_if<Source::Url>(&image.data.value)) {
    source["type"] = "url";
    source["url"] = url->value;
  } else if (const auto* file = std::get_if<Source::FileId>(&image.data.value)) {
    source["type"] = "file";
    source["file_id"] = file->value;
  } else {
    msg::Image normal = history::normalize_image_source(image);
    const auto* data = std::get_if<Source::Base64>(&normal.data.value);
    if (data == nullptr || !normal.media_type) return refused();
    auto mime = image_mime(*normal.media_type);
    if (!mime) return refused();
    source["type"] = "base64";
    source["media_type"] = std::string(*mime);
    source["data"] = data->value;
  }
  json::Value block = json::Value::object();
  block["type"] = "image";
  block["source"] = std::move(source);
  return block;
}

void push_block_citation(json::Value& block, json::Value citation) {
  if (!block.is_object()) return;
  auto it = block.find("citations");
  if (it != block.end() && it->is_array()) {
    it->push_back(std::move(citation));
    return;
  }
  block["citations"] = json::Value::array({std::move(citation)});
}

std::optional<std::uint64_t> read_search_result_index(const json::Value& citation) {
  if (!citation.is_object()) return std::nullopt;
  auto it = citation.find("search_result_index");
  if (it == citation.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::vector<SchemaError> alternatives_failure(std::string_view pointer,
                                              std::span<const json::Value> alternatives,
                                              const json::Value& value,
                                              std::span<const std::vector<SchemaError>> errors,
                                              std::string_view keyword) {
  if (auto types = stated_types(alternatives); types && !types->empty()) {
    bool fits_one = false;
    for (const auto& type : *types)
      fits_one = fits_one || of_type(value, type);
    if (!fits_one) {
      std::string expected;
      for (std::size_t i = 0; i < types->size(); ++i) {
        if (i > 0) expected += " or ";
        expected += type_description((*types)[i]);
      }
      return {SchemaError{std::string(pointer),
                          fmt::format("expected {}, got {}", expected, value_description(value))}};
    }
  }
  const std::vector<SchemaError>* best = nullptr;
  for (const auto& list : errors) {
    bool deeper = true;
    for (const auto& error : list)
      deeper = deeper && error.pointer.size() > pointer.size();
    if (!deeper) continue;
    if (best == nullptr || list.size() < best->size()) best = &list;
  }
  if (best != nullptr) return *best;
  return {SchemaError{std::string(pointer),
                      fmt::format("fits none of its `{}` alternatives", keyword)}};
}

std::string chat_finish_debug_text(std::string_view reason) {
  if (reason == "stop") return "Stop";
  if (reason == "length") return "Length";
  if (reason == "tool_calls") return "ToolCalls";
  if (reason == "content_filter") return "ContentFilter";
  return fmt::format("Other({})", json::write(json::Value(std::string(reason))));
}

}  // namespace gantry_core::completion
