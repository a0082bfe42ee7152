// An inbox message copied and rebuilt through the world's reflection, as the `Deliver` event's
// reflection does with its message.
#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/plugin.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;

// Builds the app with the agent plugin, which is what puts `Incoming` in the type registry, and
// keeps its registration for the two helpers. The registration belongs to the app's registry, so
// it must not be used after `app` is gone.
class ReflectedIncoming : public ::testing::Test {
 protected:
  ReflectedIncoming() {
    app.add_plugins(AgentPlugin{});
    auto read = app.world().resource<ecs::AppTypeRegistry>().read();
    registration = read->get<Incoming>();
  }
  json::Value copy(const Incoming& message) const {
    return registration->data<ecs::ReflectFromPtr>()->to_dynamic(&message);
  }
  // A value of the wrong shape gives nothing here instead of a half-filled message. On success the
  // message is copied out before the temporary that holds it goes away.
  std::optional<Incoming> rebuild(const json::Value& value) const {
    auto built = registration->data<ecs::ReflectFromReflect>()->from(value);
    if (!built) return std::nullopt;
    return *built->get<Incoming>();
  }
  ecs::App app;
  const ecs::TypeRegistration* registration = nullptr;
};

// The author is set to something other than the default on purpose. It is not among the copied
// fields, so the rebuilt message has to fall back to a default author.
TEST_F(ReflectedIncoming, its_copy_rebuilds_the_message_with_the_default_author) {
  ASSERT_NE(registration, nullptr);
  Incoming message = Incoming::of_text("look at this", DeliveryMode::Inform);
  message.literal = true;
  message.author.kind.kind = gantry_core::completion::message::AuthorKind::Kind::agent;
  message.author.title = "helper";
  const json::Value dynamic = copy(message);
  std::vector<std::string> fields;
  for (auto it = dynamic.begin(); it != dynamic.end(); ++it)
    fields.push_back(it.key());
  // The order is checked too: these are the fields in their own order, where sorted keys would
  // give literal, mode, parts.
  EXPECT_EQ(fields, (std::vector<std::string>{"parts", "mode", "literal"}));
  std::optional<Incoming> rebuilt = rebuild(dynamic);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->parts, message.parts);
  EXPECT_EQ(rebuilt->mode, DeliveryMode::Inform);
  EXPECT_TRUE(rebuilt->literal);
  EXPECT_EQ(rebuilt->author, gantry_core::completion::message::Author{});
}

TEST_F(ReflectedIncoming, a_value_of_another_shape_rebuilds_as_nothing) {
  const json::Value good = copy(Incoming::of_text("hi", DeliveryMode::Steer));
  // Changes one field of a good copy, so each such row can be refused for that field alone.
  auto with = [&](std::string_view field, json::Value value) {
    json::Value changed = good;
    changed[std::string(field)] = std::move(value);
    return changed;
  };
  json::Value without_literal = good;
  without_literal.erase("literal");
  // The lower-case "steer" is refused here although the saved JSON form accepts that spelling, so
  // the two forms can't be swapped. A missing `literal` is refused as well and does not default to
  // false.
  const json::Value cases[] = {
      with("mode", json::Value("steer")),
      with("mode", json::Value("Later")),
      with("mode", json::Value(1)),
      with("literal", json::Value("yes")),
      without_literal,
      with("parts", json::Value::array({json::Value{{"Picture", "x"}}})),
      with("parts", json::Value("hi")),
      json::Value::array(),
  };
  for (const json::Value& value : cases) {
    EXPECT_FALSE(rebuild(value).has_value()) << value.dump();
  }
}

}  // namespace
}  // namespace gantry_ecs::testing
