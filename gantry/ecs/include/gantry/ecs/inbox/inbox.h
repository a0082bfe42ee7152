// Messages to agents: the message effect (`Incoming`), how it is delivered (`DeliveryMode`), and
// the marks the inbox leaves on messages and agents.
//
// A message is an effect `ForAgent` the agent it goes to. The start stage never starts one: the
// inbox accepts it into the agent's conversation, its running turn or its queue. The inbox's
// systems and observers belong to the inbox plugin; until it is there no message waits for an
// agent.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"

namespace gantry_ecs::inbox {

// How a message reaches its agent.
enum class DeliveryMode : std::uint8_t {
  Steer,   // goes with the running turn's next model call
  Queue,   // waits until the running turn would end
  Inform,  // goes into the conversation without making a model call
};

// A part of a message, in the author's order: a text, or an attachment with a label.
struct MessagePart {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Attachment {
    std::string label;
    gantry_core::completion::message::UserContent content;  // an image, a document, a text...
    bool operator==(const Attachment&) const = default;
  };
  std::variant<Text, Attachment> value;
  bool operator==(const MessagePart&) const = default;
};

// The request of a message effect. Requires `Effect` (and through it `Decision`) and a `Name`.
struct Incoming {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Incoming";
  std::vector<MessagePart> parts;
  gantry_core::completion::message::Author author;
  DeliveryMode mode = DeliveryMode::Queue;
  bool literal = false;
};

// On a delivered message: the turn it went with.
struct DeliveredIn {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::DeliveredIn";
  ecs::Entity turn;
};

// On a message queued for a turn that ended. Each insertion counts as a move of the loop.
struct Unsent {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Unsent";
};

// On an agent: the texts of the user's messages a failed turn took out of the conversation, one
// per message (file parts left out), to be handed back to the user.
struct Unanswered {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Unanswered";
  std::vector<std::string> texts;
};

// Message: a message taken back out of a conversation.
struct Recalled {
  static constexpr std::string_view type_path = "gantry_ecs::inbox::Recalled";
  ecs::Entity agent;
  std::vector<MessagePart> parts;
};

// The world's hooks for the inbox components: `Incoming` requires `Effect` and a `Name`, and an
// insertion of `Unsent` counts as a move.
void install_inbox_components(ecs::World& world);

}  // namespace gantry_ecs::inbox
