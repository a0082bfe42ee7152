// The session log's place in the agent world: the log state (`SessionLog`), what the current save
// saved (`SavedOne`), the message announcing a saved conversation change (`ConversationChanged`),
// the saving schedule (`SaveConversations`) with its saver, and the immediate save (`save_now`).
//
// This build has no session store: the log is not logging, it accepts no writes, and a save
// writes nothing. The saving pipeline keeps its shape (the schedule, the save points of the agent
// pass, the drain of the start stage), so a store plugged in later saves through the same places.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"

namespace gantry_ecs {

// The schedule of the session log's saving systems; it runs right before the update schedule in
// every frame and on demand at the save points.
struct SaveConversations {
  static constexpr std::string_view type_path = "gantry_ecs::SaveConversations";
};
inline std::string_view label_name(SaveConversations) { return "SaveConversations"; }

}  // namespace gantry_ecs

namespace gantry_ecs::session_log {

// The session's log writer state. Without a store it is not logging and takes no writes.
struct SessionLog {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SessionLog";

  bool logging() const { return false; }
  // Runs the store's pending call at once: without a store, success.
  std::optional<std::string> call_local_store() const { return std::nullopt; }
};

// What the current save saved: the agent whose conversation was written, if any.
struct SavedOne {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SavedOne";
  std::optional<ecs::Entity> agent;
};

// Message: one saved change of an agent's conversation.
struct ConversationChanged {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::ConversationChanged";
  ecs::Entity agent;
};

// The session log's writer as a system parameter: the agents whose conversation changed since
// the owning system last ran, the log, and the writers of `ConversationChanged` and `Notice`.
class Drain {
 public:
  using Params = ecs::ParamList<
      ecs::Query<ecs::Entity, const agent::Conversation&, ecs::Changed<agent::Conversation>>,
      ecs::Opt<ecs::Res<SessionLog>>, ecs::MessageWriter<ConversationChanged>,
      ecs::MessageWriter<agent::Notice>>;

  Drain(ecs::Query<ecs::Entity, const agent::Conversation&, ecs::Changed<agent::Conversation>>
            changed,
        ecs::Opt<ecs::Res<SessionLog>> log, ecs::MessageWriter<ConversationChanged> announced,
        ecs::MessageWriter<agent::Notice> notices)
      : changed_(std::move(changed)),
        log_(std::move(log)),
        announced_(std::move(announced)),
        notices_(std::move(notices)) {}

  struct Written {
    bool any = false;
    std::optional<ecs::Entity> last;  // the last agent written for
  };
  // Writes each changed conversation's pending changes to its agent's log and announces them;
  // while the session is not logged nothing is written.
  Written write();

 private:
  ecs::Query<ecs::Entity, const agent::Conversation&, ecs::Changed<agent::Conversation>> changed_;
  ecs::Opt<ecs::Res<SessionLog>> log_;
  ecs::MessageWriter<ConversationChanged> announced_;
  ecs::MessageWriter<agent::Notice> notices_;
};

// The saver of `SaveConversations`: takes each agent conversation's pending changes into
// `ConversationChanged` messages and names the agent in `SavedOne`.
void save_conversations(Drain drain, ecs::Opt<ecs::ResMut<SavedOne>> saved);

// The immediate save, shared by `save_now` and the save points of the agent pass: when `SavedOne`
// exists, clears it, runs `SaveConversations` once in place and gives the agent the save named
// (none when nothing was saved), leaving `SavedOne` cleared.
std::optional<ecs::Entity> save_at_once(ecs::World& world);

// Exclusive system of the last schedule: `save_at_once`.
void save_now(ecs::World& world);

}  // namespace gantry_ecs::session_log
