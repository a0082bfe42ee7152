/*
 * Gathers the process's warnings and errors in a fixed-size ring that several threads can use
 * without a lock. The sink from logged_layer turns an event into a record and tries to send it,
 * and the reader collects records with take_all. Tickets give each sender and receiver its slot,
 * and the slot's sequence number tells whether it is ready to be written or read. A full or
 * disconnected channel refuses the record, so logging never waits for the reader.
 */
#include "gantry/ecs/agent/logged.h"

namespace gantry_harness::host::session {

// An event "failed" with the fields code=5 and agent=a1 becomes the message "failed code=5" with
// agent a1.
std::optional<Logged> logged_record(const gantry_core::events::Event& event) {
  using gantry_core::events::Level;
  if (event.level != Level::warn && event.level != Level::error) return std::nullopt;
  Logged record;
  record.level = event.level == Level::warn ? NoticeLevel::Warn : NoticeLevel::Error;
  record.target = event.target;
  record.message = event.message;
  for (const auto& field : event.fields) {
    // Tested before the "log." prefix, which would otherwise drop it with the other log fields.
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

// A power of two divides the range of size_t, so slots still follow in order when a ticket wraps
// to zero.
static_assert((logged_capacity & (logged_capacity - 1)) == 0, "the ring's size is a power of two");

LoggedChannel::LoggedChannel() {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool LoggedChannel::try_send(Logged record) {
  if (disconnected_.load(std::memory_order_acquire)) return false;
  std::size_t ticket = send_ticket_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[ticket % logged_capacity];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    // The difference is taken as signed so that it holds across a wrap. Zero means the slot is
    // free for this ticket; above zero, another sender has already taken it.
    const auto lag = static_cast<std::ptrdiff_t>(sequence - ticket);
    if (lag < 0) return false;  // full: the slot still holds a record a lap behind
    if (lag > 0) {
      ticket = send_ticket_.load(std::memory_order_relaxed);
      continue;
    }
    if (!send_ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
      continue;
    }
    slot.value = std::move(record);
    // The release makes the value visible to the receiver that acquires this sequence. With a
    // capacity of 8, ticket 3 finds sequence 3, leaves 4 for the receiver, and the receiver leaves
    // 11 for the sender one lap later.
    slot.sequence.store(ticket + 1, std::memory_order_release);
    return true;
  }
}

std::optional<Logged> LoggedChannel::try_recv() {
  std::size_t ticket = receive_ticket_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[ticket % logged_capacity];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::ptrdiff_t>(sequence - (ticket + 1));
    if (lag < 0) return std::nullopt;  // empty, or the record is still being written
    if (lag > 0) {
      ticket = receive_ticket_.load(std::memory_order_relaxed);
      continue;
    }
    if (!receive_ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
      continue;
    }
    std::optional<Logged> record = std::move(slot.value);
    slot.value.reset();
    slot.sequence.store(ticket + logged_capacity, std::memory_order_release);
    return record;
  }
}

// Stops at the first slot that isn't ready, even if later ones are. Records sent while it runs may
// be included.
std::vector<Logged> LoggedChannel::take_all() {
  std::vector<Logged> out;
  while (auto record = try_recv())
    out.push_back(std::move(*record));
  return out;
}

void LoggedChannel::disconnect() {
  // The flag goes up before the draining, so senders that see it add nothing more.
  disconnected_.store(true, std::memory_order_release);
  while (try_recv()) {
  }
}

// The sink shares ownership, so the channel lives at least as long as the sink.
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
