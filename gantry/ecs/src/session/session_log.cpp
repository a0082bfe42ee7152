// The session log's saving pipeline without a store: nothing is logged, so nothing is written.
#include "gantry/ecs/session/session_log.h"

#include <utility>

namespace gantry_ecs::session_log {

Drain::Written Drain::write() {
  Written written;
  if (!log_ || !log_->logging()) return written;
  // A logging store writes each changed conversation's outbox here and announces it.
  for (const auto& [agent, conversation] : changed_) {
    if (conversation.outbox.empty()) continue;
    announced_.write(ConversationChanged{agent});
    written.any = true;
    written.last = agent;
  }
  return written;
}

void save_conversations(Drain drain, ecs::Opt<ecs::ResMut<SavedOne>> saved) {
  Drain::Written written = drain.write();
  if (written.any && saved) saved->agent = written.last;
}

std::optional<ecs::Entity> save_at_once(ecs::World& world) {
  if (!world.contains_resource<SavedOne>()) return std::nullopt;
  world.resource_ptr<SavedOne>()->agent.reset();
  if (world.schedules().contains(SaveConversations{})) {
    (void)world.run_schedule(SaveConversations{});
  }
  SavedOne* saved = world.resource_ptr<SavedOne>();
  if (!saved) return std::nullopt;
  return std::exchange(saved->agent, std::nullopt);
}

void save_now(ecs::World& world) { save_at_once(world); }

}  // namespace gantry_ecs::session_log
