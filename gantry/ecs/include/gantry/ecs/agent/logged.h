// The warnings and errors this process logged, as records the harness host keeps beside the
// notices. The log layer turns each warning or error event into a `Logged` record and hands it,
// without waiting, to a queue of at most 256 records that the world reads (`LoggedQueue`); a
// record that finds the queue full is dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/reflect.h"
#include "gantry/core/events.h"
#include "gantry/ecs/agent/notice.h"

namespace gantry_harness::host::session {

using gantry_ecs::agent::NoticeLevel;

struct Logged {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Logged";
  NoticeLevel level = NoticeLevel::Warn;  // Warn or Error
  std::string target;                     // the module that logged it
  std::string message;                    // its message, then its other fields
  std::optional<std::string> agent;       // the AgentId its `agent` field names
  std::optional<std::string> plugin;      // the plugin whose module logged it, when known
  bool operator==(const Logged&) const = default;
};

// The record of one log event; none below the warning level. A "log.target" field replaces the
// target; the other "log." fields are left out; the "agent" field becomes `agent`; every other
// field is appended to the message as " name=value".
std::optional<Logged> logged_record(const gantry_core::events::Event& event);

inline constexpr std::size_t logged_capacity = 256;

// The channel between the log layer (any thread) and the world: a bounded ring that senders
// claim slots of with one atomic step, so that a thread that logs never waits for another.
class LoggedChannel {
 public:
  LoggedChannel();
  LoggedChannel(const LoggedChannel&) = delete;
  LoggedChannel& operator=(const LoggedChannel&) = delete;

  // False when the record was dropped: the queue is full or its receiving end is gone.
  bool try_send(Logged record);
  // The oldest waiting record, if any.
  std::optional<Logged> try_recv();
  // Every record waiting, oldest first.
  std::vector<Logged> take_all();
  // The receiving end is gone: the waiting records are discarded and later ones dropped.
  void disconnect();

 private:
  struct Slot {
    // Equal to a sender's ticket when the slot is free for it, to the ticket + 1 once filled.
    std::atomic<std::size_t> sequence{0};
    std::optional<Logged> value;
  };
  std::array<Slot, logged_capacity> slots_;
  std::atomic<std::size_t> send_ticket_{0};
  std::atomic<std::size_t> receive_ticket_{0};
  std::atomic<bool> disconnected_{false};
};

// The world's receiving side. It is the only one: it cannot be copied, and dropping it
// disconnects the channel.
struct LoggedQueue {
  static constexpr std::string_view type_path = "gantry_harness::host::session::LoggedQueue";
  std::shared_ptr<LoggedChannel> channel = std::make_shared<LoggedChannel>();

  LoggedQueue() = default;
  explicit LoggedQueue(std::shared_ptr<LoggedChannel> receiving) : channel(std::move(receiving)) {}
  LoggedQueue(LoggedQueue&&) = default;
  LoggedQueue& operator=(LoggedQueue&& other) noexcept {
    if (this != &other) {
      if (channel) channel->disconnect();
      channel = std::move(other.channel);
    }
    return *this;
  }
  LoggedQueue(const LoggedQueue&) = delete;
  LoggedQueue& operator=(const LoggedQueue&) = delete;
  ~LoggedQueue() {
    if (channel) channel->disconnect();
  }
};

// The log layer: a sink that makes a record of each warning or error and hands it on.
gantry_core::events::Sink logged_layer(std::shared_ptr<LoggedChannel> channel);

}  // namespace gantry_harness::host::session

template <>
struct ecs::Reflect<gantry_harness::host::session::Logged> {
  static void describe(TypeBuilder<gantry_harness::host::session::Logged>& type);
};
