// The vocabulary of served calls: what a handler is asked (`ServedRequest`), what it answers
// (`ServedAnswer`), and the outcome of a call: a ready answer, a failure, or a stream that
// settles the call while it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gantry/core/completion/failure.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/completion/stream_item.h"
#include "gantry/core/completion/tool_error.h"
#include "json/json.h"

namespace gantry_core::serve {

enum class EffectKind : std::uint8_t {
  completion,
  tool_call,
  embedding,
  reranking,
  retrieval,
  custom
};

// "completion", "tool_call", "embed", "rerank", "retrieve", "custom".
std::string_view kind_name(EffectKind kind);

struct ServedRequest {
  struct Completion {
    std::shared_ptr<const completion::CompletionRequest> request;
    bool stream = false;  // the caller wants the reply as a stream
  };
  struct ToolCall {
    std::string name;
    std::string arguments;  // as the model sent them, normally a JSON object
    bool operator==(const ToolCall&) const = default;
  };
  // No handler of the serve layer serves these three; their payloads pass through as JSON.
  struct Embedding {
    json::Value payload;
    bool operator==(const Embedding&) const = default;
  };
  struct Reranking {
    json::Value payload;
    bool operator==(const Reranking&) const = default;
  };
  struct Retrieval {
    json::Value payload;
    bool operator==(const Retrieval&) const = default;
  };
  struct Custom {
    json::Value payload;
    std::shared_ptr<const std::string> kind;  // the name the request is shown by
  };
  std::variant<Completion, ToolCall, Embedding, Reranking, Retrieval, Custom> value;

  static ServedRequest tool_call(std::string name, std::string arguments) {
    return ServedRequest{ToolCall{std::move(name), std::move(arguments)}};
  }
  EffectKind kind() const { return EffectKind(value.index()); }
  // The kind's name, or a custom request's own name.
  std::string_view shown_kind() const;
};

// Field-wise equality: requests by value, shared texts by their text.
bool operator==(const ServedRequest& a, const ServedRequest& b);

struct ServedAnswer {
  struct Completion {
    std::shared_ptr<const completion::CompletionReply> reply;
    bool operator==(const Completion&) const = default;
  };
  struct ToolCall {
    completion::message::ToolDisposition disposition;
    bool operator==(const ToolCall&) const = default;
  };
  struct Embedding {
    json::Value value;
    bool operator==(const Embedding&) const = default;
  };
  struct Reranking {
    json::Value value;
    bool operator==(const Reranking&) const = default;
  };
  struct Retrieval {
    json::Value value;
    bool operator==(const Retrieval&) const = default;
  };
  struct Custom {
    json::Value value;
    bool operator==(const Custom&) const = default;
  };
  std::variant<Completion, ToolCall, Embedding, Reranking, Retrieval, Custom> value;

  EffectKind kind() const { return EffectKind(value.index()); }
  bool operator==(const ServedAnswer&) const = default;
};

// An outcome of the answer or failure form: what a result sink, an outcome slot, a record and
// the world receive.
struct ReadyOutcome {
  std::variant<ServedAnswer, ServeFailure> value;

  static ReadyOutcome failure(ServeFailure failure) { return ReadyOutcome{std::move(failure)}; }
  static ReadyOutcome answer(ServedAnswer answer) { return ReadyOutcome{std::move(answer)}; }
  const ServeFailure* as_failure() const { return std::get_if<ServeFailure>(&value); }
  const ServedAnswer* as_answer() const { return std::get_if<ServedAnswer>(&value); }
  bool operator==(const ReadyOutcome&) const = default;
};

// What a handler gives for one call.
struct ServedOutcome {
  struct Stream {
    BoxStream stream;
    // A copy of the reply's origin when a model's reply stream was boxed.
    std::optional<completion::message::Origin> origin;
  };
  std::variant<ServedAnswer, ServeFailure, Stream> value;

  static ServedOutcome from(ReadyOutcome ready);
  static ServedOutcome of_stream(BoxStream stream) {
    return ServedOutcome{Stream{std::move(stream), {}}};
  }
  bool is_stream() const { return std::holds_alternative<Stream>(value); }
  // The answer or failure; none for a stream (which stays in place).
  std::optional<ReadyOutcome> take_ready() &&;
};

// The serve core's own failure: no details, no notes, no optional texts, zero numbers and flags.
ServeFailure serve_failure(FailureKind kind, std::string message);

// "panicked: {}" with the text, of kind Internal.
ServeFailure panic_failure(std::string_view text);

// The failure of a reply that ended before its provider ended it (kind Response).
ServeFailure ended_early_failure();

}  // namespace gantry_core::serve
