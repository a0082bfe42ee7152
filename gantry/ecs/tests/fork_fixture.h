// Forking agents' test world: a saving agent world that records each `AgentForked`, with helpers
// that give an agent a conversation and read it back, and a saved component that cannot be
// cloned. The members that build the world and run systems are in fork_fixture.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/ecs/fork/fork.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {

// A saved component that can be written but never read back, so it cannot be cloned.
struct Sealed {
  static constexpr std::string_view type_path = "gantry_ecs::testing::Sealed";
  Sealed() = default;
  Sealed(Sealed&&) = default;
  Sealed& operator=(Sealed&&) = default;
};

}  // namespace gantry_ecs::testing

template <>
struct ecs::Reflect<gantry_ecs::testing::Sealed> {
  static void describe(TypeBuilder<gantry_ecs::testing::Sealed>& type) {
    using gantry_ecs::testing::Sealed;
    type.opaque()
        .component()
        .serialize([](const Sealed&) { return json::Value("sealed"); },
                   [](const json::Value&) -> std::expected<Sealed, ecs::Error> {
                     return std::unexpected(ecs::Error{"sealed values are not read back"});
                   })
        .data(gantry_ecs::session_log::saved_component<Sealed>());
  }
};

namespace gantry_ecs::testing {

inline constexpr std::string_view sealed_key = "gantry_ecs::testing::Sealed";

struct Forking {
  explicit Forking(SavingWorld::Store store = SavingWorld::Store::on);

  ecs::World& world() { return saving.world(); }

  void reply(ecs::Entity agent, std::string text);
  // A source with two exchanges, saved.
  ecs::Entity talkative(std::string id);
  std::vector<std::string> texts(ecs::Entity agent);
  std::size_t agents();

  SavingWorld saving;
  std::vector<fork::AgentForked> announced;
};

}  // namespace gantry_ecs::testing
