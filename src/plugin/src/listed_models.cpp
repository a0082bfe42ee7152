/*
 * Turns the JSON text of the model list into `ListedModel` values, and each of those into a
 * catalog entry. `parse_listed_models` hands every array element to the reader for its shape,
 * object or tuple, and both share the same checks for text, window and efforts. The first invalid
 * part ends the whole parse, so no partial list gets out. `listed_row` is a separate later step
 * that checks nothing itself.
 */
#include "corvella/plugin/listed_models.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "json/json.h"

namespace corvella_gantry::plugin {

namespace completion = gantry_core::completion;

namespace {

using Invalid = std::nullopt_t;

std::optional<std::string> text_of(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// `null` gives an empty window; only integers of 0..2^32-1 give one.
bool read_window(const json::Value& value, std::optional<std::uint32_t>& window) {
  // `null` succeeds with no window, so a tuple can hold the window's place without giving one.
  if (value.is_null()) {
    window.reset();
    return true;
  }
  if (!value.is_number_integer()) return false;
  // Values above the signed 64-bit range are compared as unsigned, so they cannot wrap to a
  // negative number. 4294967295 is taken and 4294967296 is refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return false;
    window = static_cast<std::uint32_t>(number);
    return true;
  }
  const auto number = value.get<std::int64_t>();
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return false;
  window = static_cast<std::uint32_t>(number);
  return true;
}

bool read_efforts(const json::Value& value, std::vector<completion::Effort>& efforts) {
  if (!value.is_array()) return false;
  for (const json::Value& name : value) {
    if (!name.is_string()) return false;
    const auto text = name.get<std::string>();
    const auto* found =
        std::find(std::begin(completion::effort_names), std::end(completion::effort_names), text);
    if (found == std::end(completion::effort_names)) return false;
    // The position in `effort_names` becomes the enum value, so that table must keep the order of
    // `Effort`. A name found at index 2 gives `Effort(2)`.
    efforts.push_back(completion::Effort(
        static_cast<std::uint8_t>(found - std::begin(completion::effort_names))));
  }
  return true;
}

std::optional<ListedModel> read_object(const json::Value& object) {
  ListedModel model;
  bool has_id = false;
  // Members with other names are skipped, so a newer writer may add some. Only `id` is required;
  // an absent member keeps its default from `ListedModel`.
  for (const auto& [key, value] : object.items()) {
    if (key == "id") {
      auto id = text_of(value);
      if (!id) return std::nullopt;
      model.id = std::move(*id);
      has_id = true;
    } else if (key == "name") {
      auto name = text_of(value);
      if (!name) return std::nullopt;
      model.name = std::move(*name);
    } else if (key == "window") {
      if (!read_window(value, model.window)) return std::nullopt;
    } else if (key == "images") {
      if (!value.is_boolean()) return std::nullopt;
      model.images = value.get<bool>();
    } else if (key == "efforts") {
      if (!read_efforts(value, model.efforts)) return std::nullopt;
    }
  }
  if (!has_id) return std::nullopt;
  return model;
}

// [id, name, window, images?, efforts?]
std::optional<ListedModel> read_tuple(const json::Value& values) {
  // The size is checked before any indexing. The places are fixed, so efforts can be given only
  // when images is given too.
  if (values.size() < 3 || values.size() > 5) return std::nullopt;
  ListedModel model;
  auto id = text_of(values[0]);
  auto name = text_of(values[1]);
  if (!id || !name) return std::nullopt;
  model.id = std::move(*id);
  model.name = std::move(*name);
  if (!read_window(values[2], model.window)) return std::nullopt;
  if (values.size() > 3) {
    if (!values[3].is_boolean()) return std::nullopt;
    model.images = values[3].get<bool>();
  }
  if (values.size() > 4 && !read_efforts(values[4], model.efforts)) return std::nullopt;
  return model;
}

}  // namespace

std::expected<std::vector<ListedModel>, std::string> parse_listed_models(std::string_view text) {
  // Duplicate members are refused by the reader: a key given twice invalidates the value.
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(fmt::format("is not JSON ({})", parsed.error().text()));
  if (!parsed->is_array()) return std::unexpected(std::string("is not a JSON array of models"));
  std::vector<ListedModel> models;
  std::size_t number = 0;
  for (const json::Value& element : *parsed) {
    ++number;
    // An element that is neither object nor array, such as a number, leaves this empty and fails
    // below like a malformed model.
    std::optional<ListedModel> model;
    if (element.is_object()) model = read_object(element);
    if (element.is_array()) model = read_tuple(element);
    if (!model) {
      // Positions count from 1: `[{"id":"a"}, 7]` is reported at 2. Doubled braces print as single
      // ones.
      return std::unexpected(fmt::format(
          "holds something that is no model at {} (a model is {{\"id\", \"name\", \"window\", "
          "\"images\", \"efforts\"}} or [id, name, window, images?, efforts?])",
          number));
    }
    models.push_back(std::move(*model));
  }
  return models;
}

std::vector<ListedModel> read_listed_models(std::string_view text) {
  auto parsed = parse_listed_models(text);
  // The reason is dropped here; a caller that must report it uses `parse_listed_models`.
  if (!parsed) return {};
  return std::move(*parsed);
}

gantry_core::catalog::ModelSpec listed_row(const gantry_core::catalog::ProviderId& provider,
                                           const ListedModel& model) {
  gantry_core::catalog::ModelSpec spec;
  spec.id = model.id;
  spec.provider = provider;
  spec.display_name = model.name.empty() ? model.id : model.name;
  spec.context_window = model.window;
  spec.input.text = true;
  spec.input.image = model.images;
  spec.tools = true;
  // Absent efforts and an empty array look the same here: both give `Unknown`, never a `Listed`
  // without levels.
  if (model.efforts.empty()) {
    spec.reasoning.value = gantry_core::catalog::ReasoningSpec::Unknown{};
  } else {
    gantry_core::catalog::ReasoningSpec::Listed listed;
    listed.levels = model.efforts;
    spec.reasoning.value = std::move(listed);
  }
  return spec;
}

}  // namespace corvella_gantry::plugin
