#include "gantry/core/providers/openai/wire/chat_settings.h"

#include <algorithm>
#include <string>

namespace gantry_core::providers::openai {
namespace {

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

}  // namespace

json::Value chat_reasoning_replay_fields(const json::Value& item) {
  json::Value fields = json::Value::object();
  if (!item.is_object()) return fields;
  if (auto type = item.find("type"); type != item.end() && type->is_string()) {
    const auto& text = type->get_ref<const std::string&>();
    if (text == "custom" || text == "thinking") {
      fields["type"] = text;
      return fields;
    }
  }
  for (const char* name : {"reasoning_content", "reasoning", "reasoning_text"}) {
    if (auto found = item.find(name); found != item.end() && found->is_string()) {
      fields[name] = "";
      return fields;
    }
  }
  return fields;
}

bool openai_image_rule(std::string_view model) {
  const std::string id = ascii_lowered(model);
  if (id == "gpt-4" || id == "gpt-4-0613" || id == "gpt-4-0314") return false;
  constexpr std::string_view without_images[] = {"gpt-3.5",
                                                 "gpt-4-32k",
                                                 "gpt-4-0125-preview",
                                                 "gpt-4-1106-preview",
                                                 "gpt-4-turbo-preview",
                                                 "o1-mini",
                                                 "o1-preview",
                                                 "o3-mini",
                                                 "gpt-5.3-codex-spark"};
  return std::ranges::none_of(without_images,
                              [&](std::string_view prefix) { return id.starts_with(prefix); });
}

bool xai_image_rule(std::string_view model) {
  const std::string id = ascii_lowered(model);
  if (id.starts_with("grok-2") && id.find("vision") == std::string::npos) return false;
  return !id.starts_with("grok-3") && !id.starts_with("grok-code");
}

}  // namespace gantry_core::providers::openai
