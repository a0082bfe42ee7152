// The "model" and "reasoning" options: their lists and current values (changing them is in
// options_set_test.cpp).
#include <gtest/gtest.h>

#include "gantry/acp/session/options.h"
#include "gantry/ecs/model/choice.h"
#include "model_test_support.h"

namespace gantry_acp::session::options {
namespace {

using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;
using gantry_ecs::model::ModelChoice;
using gantry_ecs::model::ReasoningSetting;

// `values` and `names` run in parallel: the same index in both is the same choice.
struct Listed {
  std::string current;
  std::vector<std::string> values;
  std::vector<std::string> names;
};
// Copies the strings out, so the result stays valid when the option belongs to a temporary list,
// as in the `levels` call below. An option that is not a select, or whose choices are not a flat
// list, makes `std::get` throw and fails the test.
Listed listed(const protocol::SessionConfigOption& option) {
  const auto& select = std::get<protocol::SessionConfigSelect>(option.kind);
  Listed out{select.current_value, {}, {}};
  for (const auto& choice :
       std::get<std::vector<protocol::SessionConfigSelectOption>>(select.options)) {
    out.values.push_back(choice.value);
    out.names.push_back(choice.name);
  }
  return out;
}

TEST(ConfigOptions, list_the_chosen_model_first_and_its_reasoning_choices) {
  const gantry_ecs::testing::ModelFixture fixture;
  const gantry_ecs::model::Models models = fixture.models();

  const ModelChoice beta{"test/beta"};
  // A budget of 8192 equals that of the "medium (8192 tokens)" choice, which is how the current
  // value below comes to be "medium".
  const ReasoningSetting medium{Reasoning::budget(8192)};
  const auto options = build_config_options(&models, &beta, &medium);
  // Asserted, not just expected, because both elements are indexed afterwards.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].id, "model");
  EXPECT_EQ(options[0].name, "Model");
  EXPECT_EQ(options[0].category, "model");
  const Listed model = listed(options[0]);
  EXPECT_EQ(model.current, "test/beta");
  EXPECT_EQ(model.values.front(), "test/beta");
  EXPECT_EQ(model.names.front(), "Beta (test)");
  // The chosen model moves to the front without being listed a second time in its usual place.
  EXPECT_EQ(std::ranges::count(model.values, "test/beta"), 1);
  EXPECT_EQ(std::ranges::count(model.values, "test/alpha"), 1);
  EXPECT_EQ(std::ranges::count(model.values, "locked/gamma"), 0);

  EXPECT_EQ(options[1].id, "reasoning");
  EXPECT_EQ(options[1].category, "thought_level");
  const Listed reasoning = listed(options[1]);
  EXPECT_EQ(reasoning.current, "medium");
  // Values are the bare words a client sends back; the token budgets appear in the names alone.
  EXPECT_EQ(reasoning.values, (std::vector<std::string>{"default", "low", "medium", "high"}));
  EXPECT_EQ(reasoning.names,
            (std::vector<std::string>{"default", "low (2048 tokens)", "medium (8192 tokens)",
                                      "high (16384 tokens)"}));

  // Levels and "off"; a setting no choice matches shows "default".
  const ModelChoice alpha{"test/alpha"};
  // This model's levels stop at "high", so `max` has no entry to point at.
  const ReasoningSetting maxed{Reasoning::with_effort(Effort::max)};
  const Listed levels = listed(build_config_options(&models, &alpha, &maxed)[1]);
  EXPECT_EQ(levels.values, (std::vector<std::string>{"default", "off", "low", "medium", "high"}));
  EXPECT_EQ(levels.current, "default");

  // A choice the catalog does not list: the offered models alone, the first current.
  const ModelChoice gone{"gone/model"};
  // The null setting is allowed too: the reasoning option is still built, for two options in all.
  const auto offered = build_config_options(&models, &gone, nullptr);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(listed(offered[0]).current, listed(offered[0]).values.front());
  EXPECT_EQ(std::ranges::count(listed(offered[0]).values, "gone/model"), 0);

  // Nothing to show: no options at all.
  gantry_ecs::model::Models empty;
  // The catalog is present but has no entries, unlike the null `Models` pointer tried last.
  empty.registry.catalog = std::make_shared<const gantry_core::catalog::Catalog>();
  EXPECT_TRUE(build_config_options(&empty, nullptr, nullptr).empty());
  // A chosen model alone is not enough to build a list from.
  EXPECT_TRUE(build_config_options(nullptr, &beta, nullptr).empty());
}

}  // namespace
}  // namespace gantry_acp::session::options
