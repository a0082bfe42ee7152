#include "gantry/ecs/agent/logged.h"

namespace gantry_harness::host::session {

std::optional<Logged> logged_record(const gantry_core::events::Event& event) {
  using gantry_core::events::Level;
  if (event.level != Level::warn && event.level != Level::error) return std::nullopt;
  Logged record;
  record.level = event.level == Level::warn ? NoticeLevel::Warn : NoticeLevel::Error;
  record.target = event.target;
  record.message = event.message;
  for (const auto& field : event.fields) {
    if (field.name == "log.target") {
      record.target = field.value;
    } else if (field.name.starts_with("log.")) {
      continue;
    } else if (field.name == "agent") {
      record.agent = field.value;
    } else {
      record.message += " " + field.name + "=" + field.value;
    }
  }
  return record;
}

bool LoggedChannel::try_send(Logged record) {
  std::lock_guard lock(mutex_);
  if (disconnected_ || waiting_.size() >= logged_capacity) return false;
  waiting_.push_back(std::move(record));
  return true;
}

std::vector<Logged> LoggedChannel::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<Logged> out(std::make_move_iterator(waiting_.begin()),
                          std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return out;
}

void LoggedChannel::disconnect() {
  std::deque<Logged> discarded;  // freed outside the lock
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  discarded.swap(waiting_);
}

gantry_core::events::Sink logged_layer(std::shared_ptr<LoggedChannel> channel) {
  return [channel = std::move(channel)](const gantry_core::events::Event& event) {
    if (auto record = logged_record(event)) channel->try_send(std::move(*record));
  };
}

}  // namespace gantry_harness::host::session

void ecs::Reflect<gantry_harness::host::session::Logged>::describe(
    TypeBuilder<gantry_harness::host::session::Logged>& type) {
  using gantry_harness::host::session::Logged;
  type.doc("a warning or error this process logged")
      .field("level", &Logged::level, "`Warn` or `Error`.")
      .field("target", &Logged::target, "The module that logged it, as a module path.")
      .field("message", &Logged::message, "Its message, then its other fields.")
      .field("agent", &Logged::agent, "The `AgentId` its `agent` field names.")
      .field("plugin", &Logged::plugin,
             "The plugin (its `Name`) whose module logged it, where that can be told.")
      .default_value();
}
