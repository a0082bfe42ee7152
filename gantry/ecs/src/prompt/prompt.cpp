/*
 * Builds an agent's system prompt from a base text and tagged sections. collect_sections picks the
 * sections that apply to one agent and puts them in order, and render_prompt takes that list,
 * trims each text and wraps it in its tag. The registration at the end ties an agent's own
 * sections to its lifetime.
 */
#include "gantry/ecs/prompt/prompt.h"

#include <algorithm>

#include "json/utf8.h"

namespace gantry_ecs::prompt {

// Returns a view into the given text, so that text must outlive it. For two spaces, "hi" and one
// space, begin ends at 2 and end at 4, which leaves "hi".
std::string_view trim_white_space(std::string_view text) {
  // These starting values mean that nothing but white space was seen; if they remain, begin is not
  // below end and the result is empty.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    // The call moves `at` past the character, which is why the loop has no step of its own and the
    // start is saved first. Positions therefore fall between whole characters, also for those of
    // several bytes.
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (begin == text.size()) begin = here;
    end = at;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string render_prompt(std::string_view base,
                          const std::vector<std::pair<std::string, std::string>>& sections) {
  std::string out(trim_white_space(base));
  for (const auto& [tag, text] : sections) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) continue;
    // No blank line is put first when the base is blank and nothing has been written yet.
    if (!out.empty()) out += "\n\n";
    out += '<';
    out += tag;
    out += ">\n";
    out += trimmed;
    out += "\n</";
    out += tag;
    out += '>';
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> collect_sections(const SectionQuery& sections,
                                                                  ecs::Entity agent) {
  std::vector<const PromptSection*> taken;
  for (auto [section, of] : sections) {
    // A section without SectionOf goes to every agent; one with it goes only to the agent it
    // names.
    if (of && of->agent != agent) continue;
    taken.push_back(&section);
  }
  // Equal orders fall back to the tag, and equal tags keep the query's order. Sections (5, b), (5,
  // a) and (1, z) come out as z, a, b.
  std::ranges::stable_sort(taken, [](const PromptSection* a, const PromptSection* b) {
    if (a->order != b->order) return a->order < b->order;
    return a->tag < b->tag;
  });
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(taken.size());
  for (const auto* section : taken)
    out.emplace_back(section->tag, section->text);
  return out;
}

}  // namespace gantry_ecs::prompt

template <>
struct ecs::Reflect<gantry_ecs::prompt::PromptSection> {
  static void describe(TypeBuilder<gantry_ecs::prompt::PromptSection>& type) {
    using gantry_ecs::prompt::PromptSection;
    type.doc("a text added to agents' system prompts, wrapped in its tag")
        .field("order", &PromptSection::order, "where the section goes: lower first")
        .field("tag", &PromptSection::tag, "the tag written around the text, as it is")
        .field("text", &PromptSection::text,
               "the content; trimmed when rendered, left out when blank")
        .component()
        .default_value();
  }
};

namespace gantry_ecs::prompt {

void register_prompt_types(ecs::App& app) {
  // With linked despawn, an agent's own sections go when the agent is despawned; sections shared
  // by all agents have no such link and stay.
  app.relationship<&SectionOf::agent, &AgentSections::entities>({.linked_despawn = true});
  app.register_type<PromptSection>();
}

}  // namespace gantry_ecs::prompt
