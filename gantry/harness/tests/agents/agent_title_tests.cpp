// Agent titles: reflected under the stable path "gantry::title" as a plain string, and saved by
// the session log under that key whenever a title changes.
#include <gtest/gtest.h>

#include "../../../ecs/tests/saving_fixture.h"
#include "gantry/harness/agent_title/agent_title.h"

namespace gantry_harness::testing {
namespace {

using agent_title::AgentTitle;
using gantry_ecs::testing::SavingWorld;
using gantry_ecs::testing::StateLine;

TEST(AgentTitle, is_saved_as_a_string_under_the_title_key_on_every_change) {
  SavingWorld saving(SavingWorld::Store::on,
                     [](ecs::App& app) { agent_title::register_agent_title(app); });
  {
    auto read = saving.world().resource<ecs::AppTypeRegistry>().read();
    const ecs::TypeRegistration* registration = read->get<AgentTitle>();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->path(), "gantry::title");
  }

  const ecs::Entity agent = saving.spawn_agent("a1");
  saving.app.update();
  saving.world().insert(agent, AgentTitle{"Draft the summary"});
  saving.app.update();
  saving.world().get_mut<AgentTitle>(agent)->text = "Check the numbers";
  saving.app.update();

  std::vector<std::string> titles;
  for (const StateLine& line : saving.stored_states("a1")) {
    if (line.key == "gantry::title") titles.push_back(line.value.get<std::string>());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Draft the summary", "Check the numbers"}));
}

}  // namespace
}  // namespace gantry_harness::testing
