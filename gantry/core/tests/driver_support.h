// A recorder whose entries the driver's tests read back, and a frame hook like the wires' own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/provider_errors.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::driver::testing {

class Collected {
 public:
  std::shared_ptr<serve::Recorder> recorder(std::uint64_t first_sequence = 0) {
    return std::make_shared<serve::Recorder>(
        serve::RecorderFields{{"agent", "a1"}}, "call-1",
        [this](const serve::ExchangeEntry& entry) {
          std::lock_guard lock(mutex_);
          entries_.push_back(entry);
        },
        first_sequence);
  }
  std::vector<serve::ExchangeEntry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::size_t> kinds() const {
    std::vector<std::size_t> out;
    for (const auto& entry : entries())
      out.push_back(entry.kind());
    return out;
  }
  // The payloads of one kind, in order.
  template <class Payload>
  std::vector<Payload> all() const {
    std::vector<Payload> out;
    for (const auto& entry : entries()) {
      if (const auto* p = std::get_if<Payload>(&entry.payload)) out.push_back(*p);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<serve::ExchangeEntry> entries_;
};

// Reads "/choices/0/finish_reason" and "id" as the wire facts and then the provider error, as
// the wires' hooks do; takes every text that parses as JSON.
inline bool json_frame_hook(std::string_view text, ExchangeRecord& record) {
  auto value = json::parse(text, {json::Duplicates::keep_last, 128});
  if (!value) return false;
  std::array<std::optional<std::string>, 4> facts;
  if (value->is_object()) {
    const json::Value::json_pointer finish("/choices/0/finish_reason");
    if (value->contains(finish) && (*value)[finish].is_string()) {
      facts[0] = telemetry::redact_secrets((*value)[finish].get<std::string>(), record.secrets);
    }
    if (auto id = value->find("id"); id != value->end() && id->is_string()) {
      facts[1] = telemetry::redact_secrets(id->get<std::string>(), record.secrets);
    }
  }
  record.report_facts(std::nullopt, std::move(facts));
  if (auto error = read_error_body(*value)) note_provider_error(*error, record);
  return true;
}

}  // namespace gantry_core::driver::testing
