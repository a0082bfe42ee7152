// The reply stream: every model call's reply, whatever the wire, as one provider-neutral stream.
//
// The completion operation creates a `ReplyStream` together with the reply pump and the call's
// `SharedReply`. The pump reads the provider's frames and leaves what it learns in the shared
// record: the assembly state of the reply items, the entries of an event queue, the reply's
// final facts, the provider request id. The stream is the reading side: each poll takes the next
// queued entry, applies it to the reader's half of the item state and hands it on; it polls the
// pump only when the queue is empty.
//
//   ReplyStream stream(provider_id, shared, std::move(pump));
//   while (true) {
//     auto next = stream.poll(wake);            // pending, an event, or ended
//     ...
//   }
//
// The shared record sits behind one mutex, held only for one short update and never across a
// wait. Dropping the stream drops the pump, which stops the HTTP exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/poll.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/completion/stream_item.h"
#include "gantry/core/completion/streamed_text.h"
#include "gantry/core/driver/assembly.h"
#include "json/json.h"
#include "trace/span.h"

namespace gantry_core::completion {

// The kind codes of an opened item.
enum class ItemKind : std::uint8_t {
  text = 0,
  reasoning = 1,
  tool_call = 2,
  image = 3,
  opaque = 4
};

// One entry of the event queue and one item of the reply stream.
struct ReplyEvent {
  // The pump or an assembly step failed; the call is over.
  struct Failed {
    CompletionError error;
  };
  // A provider payload the wire does not model, passed on unchanged.
  struct RawPayload {
    json::Value value;
    bool operator==(const RawPayload&) const = default;
  };
  // A queue slot without an event; the reader skips it.
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct ItemStarted {
    std::uint32_t position = 0;
    ItemKind kind = ItemKind::text;
    std::optional<std::string> name;  // the tool's name for a tool call
    bool operator==(const ItemStarted&) const = default;
  };
  struct TextDelta {
    std::uint32_t position = 0;
    std::string text;
    completion::PieceSource source;  // the item's text, which holds the piece
    bool operator==(const TextDelta&) const = default;
  };
  struct ReasoningDelta {
    std::uint32_t position = 0;
    std::string text;
    bool operator==(const ReasoningDelta&) const = default;
  };
  struct ToolInputDelta {
    std::uint32_t position = 0;
    std::string text;
    bool operator==(const ToolInputDelta&) const = default;
  };
  struct ItemFinished {
    std::uint32_t position = 0;
    message::AssistantContent content;
    bool operator==(const ItemFinished&) const = default;
  };

  std::variant<Failed, RawPayload, Empty, ItemStarted, TextDelta, ReasoningDelta, ToolInputDelta,
               ItemFinished>
      value;

  bool is_failed() const { return std::holds_alternative<Failed>(value); }
};

// A partial item being built from deltas: how much of its text the reader has taken. The text
// itself is held once, by the pump's open item, until the item is finished; `partial_text`
// views it.
struct PartialItem {
  enum class Kind : std::uint8_t { text, reasoning };
  Kind kind = Kind::text;
  std::size_t size = 0;  // the bytes of text taken
  bool operator==(const PartialItem&) const = default;
};

// An item of the reply while it is open.
struct ReplyItem {
  struct TextItem {
    ItemText text;  // shared with the receivers of its pieces
    std::vector<driver::StreamedCitation> citations;
  };
  struct ReasoningItem {
    std::string text;
    bool redacted = false;
  };
  struct CallItem {
    std::string name;
    std::optional<std::string> id;  // as the provider gave it
    driver::ToolInput input;
  };
  struct ImageItem {
    message::Image image;
  };
  struct OpaqueItem {
    bool replay = false;  // the item itself is the native record
  };
  std::uint32_t position = 0;
  bool announced = false;  // ItemStarted was queued
  std::variant<TextItem, ReasoningItem, CallItem, ImageItem, OpaqueItem> kind;
  std::optional<message::Native> native;
};

// The item state of a reply. The reader's half (items, partials) is kept by the reply stream;
// the rest is written by the pump's assembly steps and read by finishing.
struct ItemState {
  // ---- the reader's half ----
  std::vector<std::optional<message::AssistantContent>> items;  // finished, by position
  std::map<std::uint64_t, PartialItem> partials;

  // ---- what finishing reads of the pump's half ----
  std::map<std::uint64_t, std::uint64_t> order;  // order number per position
  std::optional<std::uint64_t> lead;             // the position that goes first
  std::optional<std::uint64_t> incomplete_from;  // items from here lose their native records
  std::vector<std::string> incomplete_calls;     // ids of calls closed as incomplete

  // ---- the rest of the pump's half ----
  std::map<std::uint64_t, ReplyItem> open;        // by item index
  std::map<std::uint64_t, std::uint32_t> closed;  // item index to position
  std::optional<std::uint64_t> current;           // the item streaming now
  std::optional<std::uint64_t> call_position;     // the call fragments go to
  std::vector<message::CallId> seen_ids;          // ids given to this reply's calls
  std::string provider;                           // for notices
  bool keep_idless_native = false;  // keep the native record of a call that came without an id
  std::vector<std::string> signature_pointers;
  std::string call_id_pointer;  // where the wire's native call items keep their ids
};

// What the call keeps for its reply from the moment it is opened: the reply's `Origin`, the item
// state and what finishing needs of the wire and the request.
struct SpanRecord {
  message::Origin origin;
  ItemState items;
  trace::SpanHandle span;     // the call's span; empty while tracing is off
  catalog::ModelFacts facts;  // where finishing looks up prices
  bool writes_stop_notes = true;
  bool catalog_priced = false;
  bool accept_unknown_finish = false;
};

// The reply's final facts, stored by the pump when the provider ends the reply.
struct FinalFacts {
  Usage usage;  // the provider's counts and, when it reported one, its cost
  std::optional<std::string> response_id;
  std::optional<std::string> response_model;
  std::optional<std::string> stop_note;       // the provider's own
  std::optional<message::StopReason> stop;    // the mapped finish status
  std::optional<std::string> unknown_finish;  // the raw finish reason the wire could not map
};

using CollectResult = std::expected<CompletionReply, CompletionError>;

// The call's shared reply record. Take `mutex` for every access to `state`.
struct SharedReply {
  struct State {
    SpanRecord record;
    std::deque<ReplyEvent> queue;
    std::optional<FinalFacts> end;  // absent until the provider ends the reply
    std::optional<std::string> request_id;
    std::string request_path;  // the path the request was sent to; empty until the reply head
    std::vector<std::string> response_parts;
    std::optional<json::Value> whole_body;
    std::optional<json::Value> final_object;
    std::optional<CollectResult> finished;
  };
  std::mutex mutex;
  State state;
};

// The text the reader has taken of the partial item at `position`, viewed in the reply's own
// copy (the open item's, or the finished content still queued); none when no item is partial
// there. The view is valid while the caller holds the reply's mutex.
std::optional<std::string_view> partial_text(const SharedReply::State& state,
                                             std::uint64_t position);

// The reply pump as the stream sees it: a stream of wake-ups.
class ReplyPump {
 public:
  enum class Poll : std::uint8_t { pending, woke, ended };
  virtual ~ReplyPump() = default;
  virtual Poll poll(const serve::Waker& wake) = 0;
};

// One poll of a reply stream.
struct ReplyPoll {
  enum class State : std::uint8_t { pending, event, ended };
  State state = State::pending;
  std::optional<ReplyEvent> event;

  static ReplyPoll pending() { return {}; }
  static ReplyPoll ended() { return {State::ended, std::nullopt}; }
  static ReplyPoll of(ReplyEvent event) { return {State::event, std::move(event)}; }
};

class ReplyStream {
 public:
  ReplyStream(std::string provider_id, std::shared_ptr<SharedReply> shared,
              std::unique_ptr<ReplyPump> pump, trace::SpanHandle span = nullptr);

  // Pending, the next event, or ended. After `Failed` or ended every poll answers ended.
  ReplyPoll poll(const serve::Waker& wake);
  // As `poll`, for a reader that takes finished items from the whole reply: the content of a
  // finished item other than a tool call moves into the record (`take_reply_event`), and the
  // event handed on carries only its kind. A long reply is then not held twice.
  ReplyPoll poll_lean(const serve::Waker& wake);

  const std::shared_ptr<SharedReply>& shared() const { return shared_; }
  const std::string& provider_id() const { return provider_id_; }
  const std::optional<CompletionError>& stored_error() const { return stored_error_; }
  // Keeps a value of the caller's alive until the stream (and its pump) is gone.
  void hold(std::shared_ptr<void> keep) { keep_ = std::move(keep); }

 private:
  std::shared_ptr<void> keep_;  // released after everything else
  trace::SpanHandle span_;
  std::optional<CompletionError> stored_error_;
  std::string provider_id_;
  std::shared_ptr<SharedReply> shared_;
  std::unique_ptr<ReplyPump> pump_;

  ReplyPoll next(const serve::Waker& wake, bool lean);
};

// What `collect_reply` answers: the reply or its error, and the response parts list of the
// shared record.
struct Collected {
  CollectResult result;
  std::vector<std::string> response_parts;
};

// Drains the stream and builds the whole reply. Ends with the stream's failure, with
// ResponseError "the reply is still being read" when the shared record still has another owner,
// and with IncompleteReply when the provider never ended the reply.
serve::BoxFuture<Collected> collect_reply(ReplyStream stream);

// The serving form: the `Origin` first, then the stream's events as block items, then the whole
// reply. A failure becomes a failure item; an incomplete reply ends the stream quietly.
serve::BoxStream serve_reply_stream(ReplyStream stream, message::Origin origin);

// Queues a tool call's pending events: ItemStarted once it has a name, then the input beyond
// what was reported (not while it still reads as the placeholder "null").
void queue_call_events(ReplyItem& item, std::deque<ReplyEvent>& queue);

// Closes the open item at `index` into finished content queued as ItemFinished; answers the
// call's id for a tool call. `incomplete` when the provider did not complete the item.
std::expected<std::optional<message::CallId>, CompletionError> close_tool_call(
    ItemState& items, std::deque<ReplyEvent>& queue, std::uint64_t index, bool incomplete);

// The id of a closing call, unique within the reply, and the native record to keep.
std::pair<message::CallId, std::optional<message::Native>> fresh_call_id(
    ItemState& items, std::optional<std::string> provider_id,
    std::optional<message::Native> native);

// One streamed tool-call fragment; the id "null" counts as absent.
struct CallFragment {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};
std::optional<CompletionError> take_call_fragment(SharedReply& shared, std::uint64_t position,
                                                  CallFragment fragment);

// Records the provider's request id on a live span that declares "gantry.provider_request_id".
void record_on_span(const trace::SpanHandle& span, const std::optional<std::string>& request_id);

// Applies one event to the reader's half of the item state.
void apply_reply_event(ItemState& items, const ReplyEvent& event);
// Applies one event as `apply_reply_event` does, but moves the content of a finished item other
// than a tool call into the item state, leaving the event an empty content of the same kind.
void take_reply_event(ItemState& items, ReplyEvent& event);

// Finished items with their positions, as finishing orders them.
using PlacedItem = std::pair<std::uint64_t, message::AssistantContent>;
// Stable: by the order number recorded per position, items without one last, ties by position.
void order_by_sequence(std::vector<PlacedItem>& items,
                       const std::map<std::uint64_t, std::uint64_t>& order);
// Stable: the items at the lead position before all others.
void lead_item_first(std::vector<PlacedItem>& items, std::uint64_t lead);

}  // namespace gantry_core::completion
