// The exchange recorder: its switch, its sequence numbers and the stamping of entries.
#include "gantry/core/driver/recorder.h"

#include <limits>

namespace gantry_core::serve {

bool Recorder::switched_on() const {
  std::lock_guard lock(mutex_);
  return on_;
}

void Recorder::switch_off() {
  std::lock_guard lock(mutex_);
  on_ = false;
}

std::optional<Recorder::Ticket> Recorder::take_sequence() {
  std::lock_guard lock(mutex_);
  if (!on_) return std::nullopt;
  Ticket ticket{next_sequence_, false};
  if (next_sequence_ == std::numeric_limits<std::uint64_t>::max()) {
    // No number would be left for the next exchange.
    on_ = false;
    ticket.last = true;
  } else {
    ++next_sequence_;
  }
  return ticket;
}

void Recorder::deliver(std::uint64_t sequence, ExchangePayload payload,
                       std::optional<std::string> captured) const {
  if (!sink_) return;
  ExchangeEntry entry{fields_,  std::string(exchange_source), label_,
                      sequence, std::move(payload),           std::move(captured)};
  // Recording only observes the call: a failing sink loses its entry, never the call. Entries
  // are also written from destructors (an abandoned exchange), where nothing may escape.
  try {
    sink_(entry);
  } catch (...) {
  }
}

}  // namespace gantry_core::serve
