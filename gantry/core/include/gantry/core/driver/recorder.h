// The serve layer's exchange recorder: where the records of a recorded model call's HTTP
// exchanges go.
//
// A served call may carry one shared `Recorder`. Each HTTP exchange of the call takes the next
// sequence number from it and writes an ordered series of `ExchangeEntry` values to its sink:
// the request, the reply head, facts and usage of the reply, counts, and exactly one finishing
// entry (driver/exchange.h writes them). The recorder stamps each entry with its own identifying
// fields, its label and the source "gantry-core/adapter". Texts in entries are already masked.
//
// A recorder switches itself off once it has handed out the largest 64-bit sequence number; a
// switched-off recorder opens no further exchanges.
//
// The same object is the recording interface of served calls: beside the exchange entries (the
// first of its operations) it takes the records of running calls by key, from `begin_record` to
// `set_outcome`. This base keeps none of them; the record buffer (serve/record_buffer.h) does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/request.h"
#include "gantry/core/completion/served.h"
#include "gantry/http/bytes.h"

namespace gantry_core::serve {

inline constexpr std::string_view exchange_source = "gantry-core/adapter";

// Kind 0: up to four texts a wire's frame hook found in the reply.
struct ReplyFacts {
  std::array<std::optional<std::string>, 4> texts;
  bool operator==(const ReplyFacts&) const = default;
};

// Kind 1: a provider error found in a frame or an error body; each text masked.
struct ProviderErrorNote {
  std::optional<std::string> code;
  std::optional<std::string> type;
  std::optional<std::string> message;
  bool operator==(const ProviderErrorNote&) const = default;
};

// Kind 2: the reply's token usage.
struct UsageNote {
  completion::Usage usage;
  bool operator==(const UsageNote&) const = default;
};

// Kind 3: the request as sent.
struct RequestNote {
  std::string method;
  gantry_http::Bytes body;
  bool operator==(const RequestNote&) const = default;
};

// Kind 4: the reply head: the status and the masked values of the headers worth keeping.
struct ReplyHeadNote {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;
  bool operator==(const ReplyHeadNote&) const = default;
};

// Kind 5: frames read, and body bytes of a streamed reply that never became a frame.
struct FrameCountNote {
  std::uint64_t frames = 0;
  std::uint64_t leftover_bytes = 0;
  bool operator==(const FrameCountNote&) const = default;
};

// How an exchange ended.
struct ExchangeOutcome {
  struct Failed {
    std::string kind;  // the error record's kind name: "http", "provider_response", ...
    std::optional<std::uint16_t> status;
    bool transient = false;
    std::uint8_t outcome_class = 0;
    bool operator==(const Failed&) const = default;
  };
  struct Completed {
    bool operator==(const Completed&) const = default;
  };
  struct EndedAfterLeftover {
    std::uint64_t leftover_bytes = 0;
    bool operator==(const EndedAfterLeftover&) const = default;
  };
  struct Ended {
    std::uint64_t frames = 0;
    bool operator==(const Ended&) const = default;
  };
  struct Abandoned {
    bool operator==(const Abandoned&) const = default;
  };
  std::variant<Failed, Completed, EndedAfterLeftover, Ended, Abandoned> value;
  bool operator==(const ExchangeOutcome&) const = default;
};

// Kind 6: the one finishing entry of an exchange.
struct FinishNote {
  ExchangeOutcome outcome;
  bool operator==(const FinishNote&) const = default;
};

// Kind 7: the count of frames so far, written for each frame that could not be decoded.
struct DecodeFailuresNote {
  std::uint64_t frames = 0;
  bool operator==(const DecodeFailuresNote&) const = default;
};

// Kind 8: the recorder handed out its last sequence number and switched itself off.
struct SequenceExhausted {
  bool operator==(const SequenceExhausted&) const = default;
};

// In kind order: `index()` is the entry's kind.
using ExchangePayload =
    std::variant<ReplyFacts, ProviderErrorNote, UsageNote, RequestNote, ReplyHeadNote,
                 FrameCountNote, FinishNote, DecodeFailuresNote, SequenceExhausted>;

// The recorder's own identifying fields, copied into every entry as they are.
using RecorderFields = std::vector<std::pair<std::string, std::string>>;

struct ExchangeEntry {
  RecorderFields fields;
  std::string source{exchange_source};
  std::string label;
  std::uint64_t sequence = 0;
  ExchangePayload payload;
  std::optional<std::string> captured;  // kinds 0 and 6 take the exchange's captured text

  std::size_t kind() const { return payload.index(); }
  bool operator==(const ExchangeEntry&) const = default;
};

// What the start stage passes with a recorded call; kept unchanged with its record.
struct Attribution {
  std::array<std::uint8_t, 16> id{};
  std::optional<std::string> text;
  std::shared_ptr<const std::string> shared;
  bool operator==(const Attribution&) const = default;
};

class Recorder {
 public:
  // Receives every entry; called while the exchange's own lock is held, so entries of one
  // exchange arrive in order. It must not call back into the exchange; an exception it throws
  // drops that entry.
  using Sink = std::function<void(const ExchangeEntry&)>;

  Recorder(RecorderFields fields, std::string label, Sink sink, std::uint64_t first_sequence = 0)
      : fields_(std::move(fields)),
        label_(std::move(label)),
        sink_(std::move(sink)),
        next_sequence_(first_sequence) {}

  bool switched_on() const;
  void switch_off();

  struct Ticket {
    std::uint64_t sequence = 0;
    bool last = false;  // the recorder switched itself off with this number
  };
  // The next sequence number, under the recorder's lock; none once switched off.
  std::optional<Ticket> take_sequence();

  // Stamps the entry with the recorder's fields and label and hands it to the sink.
  void deliver(std::uint64_t sequence, ExchangePayload payload,
               std::optional<std::string> captured) const;

  const RecorderFields& fields() const { return fields_; }
  const std::string& label() const { return label_; }

  virtual ~Recorder() = default;

  // ---- records of served calls, by key ----
  virtual void begin_record(std::uint64_t /*key*/, std::shared_ptr<void> /*handle*/,
                            ServedRequest /*request*/, Attribution /*attribution*/) {}
  virtual void discard_record(std::uint64_t /*key*/) {}
  virtual void set_request(std::uint64_t /*key*/, ServedRequest /*request*/) {}
  virtual bool keeps_items() const { return false; }
  virtual void push_item(std::uint64_t /*key*/, const StreamItem& /*item*/) {}
  virtual void set_origin(std::uint64_t /*key*/, const completion::message::Origin& /*origin*/) {}
  virtual void set_meta(std::uint64_t /*key*/, std::map<std::string, json::Value> /*meta*/) {}
  virtual void set_outcome(std::uint64_t /*key*/, ReadyOutcome /*outcome*/) {}

 protected:
  // A recorder without exchange sink: it discards exchange entries.
  Recorder() = default;

 private:
  RecorderFields fields_;
  std::string label_;
  Sink sink_;
  mutable std::mutex mutex_;
  bool on_ = true;
  std::uint64_t next_sequence_ = 0;
};

}  // namespace gantry_core::serve
