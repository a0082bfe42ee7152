// Rendering a prompt in parts, and which sections reach which agent.
#include <gtest/gtest.h>

#include "gantry/ecs/prompt/prompt.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using Sections = std::vector<std::pair<std::string, std::string>>;

// Base and section texts are trimmed at both ends, and the parts are joined by an empty line. A
// section is dropped when its text is blank, whatever its tag: `{"", "x"}` still renders as `<>`.
// Trimming works on the whole text, not line by line, so `indented` keeps its four spaces.
TEST(Prompt, render_trims_wraps_and_leaves_blank_sections_out) {
  struct Case {
    std::string base;
    Sections sections;
    std::string expected;
  };
  const Case cases[] = {
      {"", {}, ""},
      {" \t\n", {}, ""},
      {"  base  ",
       {{"skills", " some text "}, {"notes", "   "}},
       "base\n\n<skills>\nsome text\n</skills>"},
      {"", {{"env", "cwd"}}, "<env>\ncwd\n</env>"},
      {"", {{"", "x"}}, "<>\nx\n</>"},
      {"b", {{"t", "  line 1\n    indented\n"}}, "b\n\n<t>\nline 1\n    indented\n</t>"},
      // U+3000 and U+00A0 are white space too.
      {"\u3000own\u00a0", {{"a", "\u2003"}}, "own"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prompt::render_prompt(c.base, c.sections), c.expected);
}

using PromptWorld = TurnWorld;

// Sections sort by number, then by tag: `env` (0) comes first, then `a` and `skills`, both at 10.
TEST_F(PromptWorld, sections_are_collected_per_agent_in_order_and_tag_order) {
  const ecs::Entity a = spawn_agent();
  const ecs::Entity b = spawn_agent();
  world().spawn(prompt::PromptSection{10, "skills", " b \n"});
  world().spawn(prompt::PromptSection{0, "env", "cwd"});
  world().spawn(prompt::PromptSection{10, "skills", "   "});
  world().spawn(prompt::PromptSection{10, "a", "x"});
  world().spawn(prompt::PromptSection{3, "ab", "only b"}, prompt::SectionOf{b});
  const ecs::Entity hidden =
      world().spawn(prompt::PromptSection{-1, "hidden", "h"}, ecs::Disabled{}).id();

  // The query exists only while a system runs, so the result is copied out through the capture.
  auto collect = [&](ecs::Entity agent) {
    Sections out;
    run([&](prompt::SectionQuery sections) { out = prompt::collect_sections(sections, agent); });
    return out;
  };
  const Sections for_a = collect(a);
  EXPECT_EQ(
      prompt::render_prompt("  You help with slides.\n", for_a),
      "You help with slides.\n\n<env>\ncwd\n</env>\n\n<a>\nx\n</a>\n\n<skills>\nb\n</skills>");
  // Four, not three: collecting keeps the blank `skills` section, and rendering is what drops it.
  EXPECT_EQ(for_a.size(), 4u);
  // For `b` its own section (3) falls between `env` (0) and the tens.
  EXPECT_EQ(collect(b)[1], (std::pair<std::string, std::string>{"ab", "only b"}));

  world().remove<ecs::Disabled>(hidden);
  // With `Disabled` gone, the section's -1 puts it ahead of `env`.
  EXPECT_EQ(collect(a).front().first, "hidden");

  // The agent's own sections go with it; the global ones stay.
  world().despawn(b);
  EXPECT_EQ(collect(a).size(), 5u);
  std::size_t sections_left = 0;
  run([&](ecs::Query<const prompt::PromptSection&> all) { sections_left = all.count(); });
  // Six sections were spawned, and `ab` went with its agent.
  EXPECT_EQ(sections_left, 5u);
}

}  // namespace
}  // namespace gantry_ecs::testing
