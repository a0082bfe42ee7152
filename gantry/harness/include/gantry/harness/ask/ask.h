// Questions to the user. A plugin spawns an entity with an `Ask` and a `ForAgent` naming the agent
// the question is about; adding the `Ask` makes the entity a plugin effect ("ask") whose request is
// the question's JSON form. Fronts show an effect with an `Ask` and without `Outcome` and
// `Settled` as the agent's open question. It is decided through its `Decision`: by a `Pick` on it
// (pick/pick.h), by a front writing the decision, or by the user's next typed message when the
// question takes typed text (`answer_with_text`). The answer value is an object with "choices"
// (the picked ids, only when any) and "text" (only when text was given).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/harness/commands/commands.h"
#include "json/json.h"

namespace gantry_harness::ask {

// The name of a question's effect request.
inline constexpr std::string_view ask_request_name = "ask";
// The reason of a typed message taken over as an answer.
inline constexpr std::string_view answer_reason = "answer";
// The reason a question closed by the user is refused with.
inline constexpr std::string_view closed_text = "The user closed the question.";

// One answer a question offers.
struct Choice {
  static constexpr std::string_view type_path = "gantry_harness::ask::Choice";
  std::string id;     // what the answer records when it is picked
  std::string label;  // what it shows
  std::optional<std::string> more;
  bool checked = false;  // ticked at first, where several may be picked
  bool operator==(const Choice&) const = default;
};

// A question to the user about the agent its entity works for.
struct Ask {
  static constexpr std::string_view type_path = "gantry_harness::ask::Ask";
  std::string title;
  std::string body;
  std::vector<Choice> choices;
  std::optional<std::string> initial;
  bool free_text = false;
  bool multiline = false;
  // Typed text never answers an inline question; it goes to the agent.
  bool inline_ = false;
  bool multiple = false;
  bool operator==(const Ask&) const = default;
};

// The answer a question is decided with; it exists only as its JSON value.
struct AskAnswer {
  std::vector<std::string> choices;  // ids of the picked choices
  std::optional<std::string> text;
  bool operator==(const AskAnswer&) const = default;
};

// {"choices": [...]} when any were picked, then {"text": ...} when text was given.
json::Value answer_value(const AskAnswer& answer);
// The question's request value (keys in fixed order; unset flags left out but "free_text").
json::Value ask_request_value(const Ask& ask);

// Declared for the fronts: a front that answers questions for the user spawns an entity with it.
struct Answerer {
  static constexpr std::string_view type_path = "gantry_harness::ask::Answerer";
  std::uint64_t value = 0;
  bool operator==(const Answerer&) const = default;
};

// The questions' system set in `AgentPass`, inside `Stage::Gate`, after `CommandSystems`.
struct AskSystems {
  static constexpr std::string_view type_path = "gantry_harness::ask::AskSystems";
};

// The open questions: plugin effects with an `Ask`, without `Outcome` and `Settled`.
using OpenQuestions = ecs::Query<
    ecs::Entity, const Ask&, const gantry_ecs::stage::ForAgent&, const gantry_ecs::stage::Effect&,
    ecs::Mut<gantry_ecs::stage::Decision>, ecs::With<gantry_ecs::stage::EffectRequest>,
    ecs::Without<gantry_ecs::tools::ToolRequest>, ecs::Without<gantry_ecs::turn::ModelRequest>,
    ecs::Without<gantry_ecs::inbox::Incoming>, ecs::Without<gantry_ecs::stage::Outcome>,
    ecs::Without<gantry_ecs::stage::Settled>>;

// Gate system: the user's typed message answers the first open question of its agent that takes
// typed text and is not inline; the message is taken over ("answer", "gantry-harness").
void answer_with_text(commands::GateMessages messages, OpenQuestions questions);

// The hook that queues the request when an `Ask` is added, the reflection of `Ask`, `Choice` and
// `Answerer`. Called once, by `AskPlugin`.
void register_ask(ecs::App& app);

class AskPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::ask::AskPlugin"; }
};

}  // namespace gantry_harness::ask

template <>
struct ecs::Reflect<gantry_harness::ask::Choice> {
  static void describe(TypeBuilder<gantry_harness::ask::Choice>& type);
};
template <>
struct ecs::Reflect<gantry_harness::ask::Ask> {
  static void describe(TypeBuilder<gantry_harness::ask::Ask>& type);
};
template <>
struct ecs::Reflect<gantry_harness::ask::Answerer> {
  static void describe(TypeBuilder<gantry_harness::ask::Answerer>& type);
};
