// The approval marker as the session front reads it.
#include <gtest/gtest.h>

#include "gantry/basics/approval/approval.h"

namespace gantry_basics::approval {
namespace {

// Checks the text shown for an approval request and the answer drawn from a chosen option. The
// second strings of the pairs are joined by newlines in pair order, and a null component or one
// without pairs gives an empty text.
TEST(Approval, ShowsTheSecondTextsInOrderAndClonesADeepCopy) {
  ecs::App app;
  register_approval_types(app);
  ecs::World& world = app.world();
  const NeedsApproval asked{
      {{"path", "Write /tmp/a.txt"}, {"mode", "Replace the file"}, {"size", "12 bytes"}}};
  const ecs::Entity call = world.spawn(asked).id();
  EXPECT_EQ(approval_lines(world.get<NeedsApproval>(call)),
            "Write /tmp/a.txt\nReplace the file\n12 bytes");
  EXPECT_EQ(approval_lines(nullptr), "");
  const NeedsApproval empty;
  EXPECT_EQ(approval_lines(&empty), "");

  const ecs::Entity clone = world.spawn().id();
  {
    auto registry = world.resource<ecs::AppTypeRegistry>().read();
    const auto* registration = registry->get<NeedsApproval>();
    ASSERT_NE(registration, nullptr);
    const auto* component = registration->data<ecs::ReflectComponent>();
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->copy(world, call, clone));
  }
  // Changes both an element and the length of the clone, so a copy that shared its pairs with the
  // original would alter `call` too and fail the comparison with `asked`.
  world.get_mut<NeedsApproval>(clone)->pairs[0].second = "changed";
  world.get_mut<NeedsApproval>(clone)->pairs.pop_back();
  EXPECT_EQ(*world.get<NeedsApproval>(call), asked);
  EXPECT_EQ(approval_lines(world.get<NeedsApproval>(clone)), "changed\nReplace the file");
}

// The match is exact and falls back to deny: `Allow`, the empty text and an unknown option all
// come out as `deny`.
TEST(Approval, OnlyTheAllowOptionAllows) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"allow", "allow"}, {"deny", "deny"}, {"Allow", "deny"}, {"", "deny"}, {"other", "deny"}};
  for (const auto& [option, answer] : cases)
    EXPECT_EQ(approval_answer(option), answer) << option;
}

}  // namespace
}  // namespace gantry_basics::approval
