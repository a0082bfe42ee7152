// Pickers: a filterable list from which the user chooses one item or several. A plugin spawns an
// entity with a `Picker`; a front shows it and triggers `Pick` on it with what the user chose, or
// with none to close it. The `pick` observer then runs each picked item's command line as a
// `RunCommand` (mode `Steer`) for the picker's agent or the shown agent, triggers `Picked` on the
// entity and despawns it. A `Pick` on an open question (`ask::Ask`) decides the question instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/main_agent/shown_agent.h"

namespace gantry_harness::pick {

// One choice of a picker.
struct PickItem {
  static constexpr std::string_view type_path = "gantry_harness::pick::PickItem";
  std::string label;
  std::string command;  // the command line it runs, without "/"; empty runs nothing
  std::optional<std::string> detail;
  std::optional<std::string> more;
  bool checked = false;
  bool operator==(const PickItem&) const = default;
};

// A picker, on an entity of the plugin that offers it.
struct Picker {
  static constexpr std::string_view type_path = "gantry_harness::pick::Picker";
  std::optional<ecs::Entity> agent;  // none: the shown agent
  std::string title;
  std::string body;
  std::vector<PickItem> items;
  std::size_t selected = 0;
  bool free_text = false;
  bool multiple = false;
  bool secret = false;
  bool operator==(const Picker&) const = default;
};

// What the user chose: positions of items (or of a question's choices) and the text typed.
struct Chosen {
  static constexpr std::string_view type_path = "gantry_harness::pick::Chosen";
  std::vector<std::size_t> items;
  std::optional<std::string> text;
  bool operator==(const Chosen&) const = default;
};

// The item a front highlights; the pick observer never reads it.
struct Highlighted {
  static constexpr std::string_view type_path = "gantry_harness::pick::Highlighted";
  std::size_t value = 0;
  bool operator==(const Highlighted&) const = default;
};

// Who picked: the person (the user), or a plugin by its package name.
struct PickedBy {
  std::optional<std::string> plugin;  // none: the person
  static PickedBy person() { return {}; }
  static PickedBy of_plugin(std::string name) { return PickedBy{std::move(name)}; }
  bool is_person() const { return !plugin.has_value(); }
  bool operator==(const PickedBy&) const = default;
};

// Entity event from a front: the user picked (or closed, `chosen` none) a picker or a question.
struct Pick {
  static constexpr std::string_view type_path = "gantry_harness::pick::Pick";
  ecs::Entity entity;
  std::optional<Chosen> chosen;
  PickedBy by;  // not reflected: a reflected pick is the person's

  static Pick person(ecs::Entity entity, std::optional<Chosen> chosen) {
    return Pick{entity, std::move(chosen), PickedBy::person()};
  }
};

// Entity event on a picker after the user picked or closed it: the pick's `chosen` as sent.
struct Picked {
  static constexpr std::string_view type_path = "gantry_harness::pick::Picked";
  ecs::Entity entity;
  std::optional<Chosen> chosen;
};

// The questions a pick may still decide: with an `Ask`, without `Outcome` and `Settled`.
using PickableQuestions =
    ecs::Query<const ask::Ask&, ecs::Mut<gantry_ecs::stage::Decision>,
               ecs::Without<gantry_ecs::stage::Outcome>, ecs::Without<gantry_ecs::stage::Settled>>;

// Carries out a `Pick` (see the file comment).
void pick(ecs::On<Pick> event, ecs::Query<const Picker&> pickers, PickableQuestions questions,
          ecs::Res<main_agent::ShownAgent> shown,
          ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::Agent>> agents,
          ecs::Commands commands);

class PickPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::pick::PickPlugin"; }
};

}  // namespace gantry_harness::pick

template <>
struct ecs::Reflect<gantry_harness::pick::PickItem> {
  static void describe(TypeBuilder<gantry_harness::pick::PickItem>& type);
};
template <>
struct ecs::Reflect<gantry_harness::pick::Picker> {
  static void describe(TypeBuilder<gantry_harness::pick::Picker>& type);
};
template <>
struct ecs::Reflect<gantry_harness::pick::Chosen> {
  static void describe(TypeBuilder<gantry_harness::pick::Chosen>& type);
};
template <>
struct ecs::Reflect<gantry_harness::pick::Highlighted> {
  static void describe(TypeBuilder<gantry_harness::pick::Highlighted>& type);
};
template <>
struct ecs::Reflect<gantry_harness::pick::Pick> {
  static void describe(TypeBuilder<gantry_harness::pick::Pick>& type);
};
template <>
struct ecs::Reflect<gantry_harness::pick::Picked> {
  static void describe(TypeBuilder<gantry_harness::pick::Picked>& type);
};
