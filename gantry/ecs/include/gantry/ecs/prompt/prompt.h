// Prompt sections: texts plugins add to agents' system prompts, each on an entity of its own.
// Without `SectionOf` a section belongs to every agent's prompt; with it, to that agent's only
// (despawning the agent despawns its own sections). A `Disabled` section is left out.
//
// A request carries its prompt in parts (the agent's own text and the collected sections, in
// order); `render_prompt` makes the one system text the call sends: the trimmed own part, then
// each non-blank section as "<tag>\n{trimmed text}\n</tag>", separated by blank lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"

namespace gantry_ecs::prompt {

struct PromptSection {
  static constexpr std::string_view type_path = "gantry_ecs::prompt::PromptSection";
  std::int32_t order = 0;  // lower first
  std::string tag;         // written as it is
  std::string text;
  bool operator==(const PromptSection&) const = default;
};

struct SectionOf {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::prompt::SectionOf";
  ecs::Entity agent;
};

struct AgentSections {
  static constexpr std::string_view type_path = "gantry_ecs::prompt::AgentSections";
  std::vector<ecs::Entity> entities;
};

// A system prompt in parts.
struct PromptParts {
  std::string base;                                           // the agent's own part
  std::vector<std::pair<std::string, std::string>> sections;  // (tag, text), in sending order
  bool operator==(const PromptParts&) const = default;
};

// The text without the Unicode White_Space characters at its two ends.
std::string_view trim_white_space(std::string_view text);

std::string render_prompt(std::string_view base,
                          const std::vector<std::pair<std::string, std::string>>& sections);
inline std::string render_prompt(const PromptParts& parts) {
  return render_prompt(parts.base, parts.sections);
}

// The sections that apply to `agent`, sorted stably by order then tag (byte order).
using SectionQuery = ecs::Query<const PromptSection&, ecs::Opt<const SectionOf&>>;
std::vector<std::pair<std::string, std::string>> collect_sections(const SectionQuery& sections,
                                                                  ecs::Entity agent);

// Reflection and the section relationship (linked: the agent's despawn takes its sections).
void register_prompt_types(ecs::App& app);

}  // namespace gantry_ecs::prompt
