// Messages to agents: the message effect (`Incoming`) and its parts, when it goes to the model
// (`DeliveryMode`), the event that sends one (`Deliver`), the marks a message collects on its way
// (`InboxMark`, `DeliveredIn`, `Unsent`) and the texts handed back to the user (`Unanswered`,
// `Recalled`).
//
// A message is an effect `ForAgent` the agent it goes to. The start stage never starts one: the
// inbox accepts it into the agent's conversation and a new turn (an idle agent), or into the
// agent's inbox (a busy agent), where it waits for the running turn's next model call or its end
// (inbox/systems.h). While it waits, the agent's conversation holds it as an aside "gantry.inbox"
// in the JSON form below, so a restarted session finds it again:
//
//   {"parts":[{"text":"look at this"},{"attachment":{"label":"a.png","content":{...}}}],
//    "author":{"kind":"user"},"mode":"steer","literal":false}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"
#include "gantry/ecs/agent/agent.h"
#include "json/json.h"

namespace gantry_ecs::inbox {

// When a message goes to the agent's model and whether it asks for an answer. An idle agent
// starts a turn with `Steer` and `Queue` alike; `Inform` never starts one.
enum class DeliveryMode : std::uint8_t {
  Steer,   // "steer": goes with the running turn's next model call
  Queue,   // "queue": goes once the running turn would end, as its next step
  Inform,  // "note": needs no answer; goes with the next model call whenever one is made
};

// "steer", "queue" or "note".
std::string_view delivery_mode_name(DeliveryMode mode);

// Content the sender read, such as an image, with the name the sender gave it.
struct Attachment {
  std::string label;
  gantry_core::completion::message::UserContent content;
  bool operator==(const Attachment&) const = default;
};

// One piece of a message, in the author's order: words, or an attachment.
struct MessagePart {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  using Attachment = inbox::Attachment;
  std::variant<Text, Attachment> value;
  bool operator==(const MessagePart&) const = default;
};

// The request of a message effect. Requires `Effect` and a `Name` ("message" unless the sender
// names it).
struct Incoming {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Incoming";
  std::vector<MessagePart> parts;
  gantry_core::completion::message::Author author;  // the user unless set
  DeliveryMode mode = DeliveryMode::Queue;
  // The text goes to the model unchanged even when it starts with "/".
  bool literal = false;

  // A message of one text part from the user.
  static Incoming of_text(std::string text, DeliveryMode mode);
  // The first text part's words; empty without a text part.
  std::string_view text() const;
  // The first text part, for editing; a message without one gets an empty text part appended.
  std::string& text_mut();
  bool operator==(const Incoming&) const = default;
};

// Entity event: send `message` to the agent `entity`. A copy is spawned as a message effect
// `ForAgent` the agent; an entity that is no agent gets nothing.
struct Deliver {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Deliver";
  ecs::Entity entity;
  Incoming message;
};

// On a delivered message: the turn it went with (no hold: the turn does not wait for it).
struct DeliveredIn {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::DeliveredIn";
  ecs::Entity turn;
  bool operator==(const DeliveredIn&) const = default;
};

// On a message waiting in a busy agent's inbox: the id of the aside that holds it in the agent's
// conversation. Taken out of the conversation once the message has its outcome.
struct InboxMark {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::InboxMark";
  std::uint64_t aside = 0;
  bool operator==(const InboxMark&) const = default;
};

// On a message that went nowhere: how the turn it waited for ended, when there was one. Each
// insertion counts as a move of the agent loop.
struct Unsent {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Unsent";
  std::optional<agent::TurnOutcome> outcome;
  bool operator==(const Unsent&) const = default;
};

// On an agent: texts of the user's messages a failed turn took out of the conversation, one per
// message (file parts left out), to be handed back to the user.
struct Unanswered {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Unanswered";
  std::vector<std::string> texts;
  bool operator==(const Unanswered&) const = default;
};

// Message: text taken back out of an agent's conversation and handed back to the user.
struct Recalled {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Recalled";
  ecs::Entity agent;
  std::string text;
  std::string reason;  // why it was given back, when a reason is known
  bool operator==(const Recalled&) const = default;
};

// The key of the asides that hold waiting messages.
inline constexpr std::string_view inbox_aside_key = "gantry.inbox";

// The outcomes the inbox answers messages with.
inline constexpr std::string_view delivered_value = "delivered";
inline constexpr std::string_view empty_value = "empty";
inline constexpr std::string_view recalled_value = "recalled";
inline constexpr std::string_view needs_agent_text = "a message needs an agent";

// ---- the saved form ----

void write_incoming(json::Writer& out, const Incoming& message);
json::Value incoming_value(const Incoming& message);
// Reads the object form (all four keys, each once; other keys skipped) or the array of four.
json::Result<Incoming> read_incoming(const json::Value& value);

// The world's hooks for the inbox components: `Incoming` requires `Effect` and a `Name` and is
// recorded under its agent's `EffectParent`; an insertion of `Unsent` counts as a move.
void install_inbox_components(ecs::World& world);
// The hooks above and the reflection of `Incoming`, `MessagePart`, `Attachment`, `DeliveryMode`,
// `Deliver`, `DeliveredIn`, `InboxMark` and `Unsent` (so that a cloned message keeps its marks).
void register_inbox_types(ecs::App& app);

}  // namespace gantry_ecs::inbox

template <>
struct ecs::Reflect<gantry_ecs::inbox::DeliveryMode> {
  static void describe(TypeBuilder<gantry_ecs::inbox::DeliveryMode>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::Attachment> {
  static void describe(TypeBuilder<gantry_ecs::inbox::Attachment>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::MessagePart> {
  static void describe(TypeBuilder<gantry_ecs::inbox::MessagePart>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::Incoming> {
  static void describe(TypeBuilder<gantry_ecs::inbox::Incoming>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::Deliver> {
  static void describe(TypeBuilder<gantry_ecs::inbox::Deliver>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::DeliveredIn> {
  static void describe(TypeBuilder<gantry_ecs::inbox::DeliveredIn>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::InboxMark> {
  static void describe(TypeBuilder<gantry_ecs::inbox::InboxMark>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::inbox::Unsent> {
  static void describe(TypeBuilder<gantry_ecs::inbox::Unsent>& type);
};
