// Reading a Gemini reply: each event's data is one reply chunk with the top-level keys of a
// whole reply ("candidates", "usageMetadata", "promptFeedback", "modelVersion", "responseId").
//
// Chunks are folded into one merged document that reads like the reply of a call that was not
// streamed, and turned into reply items: the parts of the first candidate open text, reasoning,
// tool call, image and opaque items, thought signatures travel to the items they belong to,
// grounding supports and citation metadata become citations, and the finish reason and usage
// end the reply. A whole reply is read as a single chunk.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/pump.h"
#include "gantry/core/driver/reply_stream.h"
#include "json/json.h"

namespace gantry_core::providers::gemini {

// One event's data: a chunk, or valid JSON the wire does not model (with its top-level keys
// joined by ",").
struct GeminiEvent {
  struct Chunk {
    json::Value value;
  };
  struct Unmodeled {
    std::string keys;
    json::Value value;
  };
  std::variant<Chunk, Unmodeled> value;
};
std::expected<GeminiEvent, json::Error> read_gemini_reply(std::string_view data);

// The merged reply of a streamed call.
struct GeminiDocument {
  json::Value merged = json::Value::object();
  std::vector<std::uint64_t> candidate_slots;
  std::vector<std::pair<std::uint64_t, std::string>> pending_signatures;
};
void merge_gemini_chunk(GeminiDocument& document, const json::Value& chunk);

// Text appended to text, empty signatures skipped, every other key set.
void merge_text_part(json::Value& stored, const json::Value& incoming);

catalog::FinishReason map_gemini_finish_reason(std::string_view text);
// None without usage metadata.
std::optional<completion::Usage> gemini_usage(const std::optional<json::Value>& metadata);

struct CitationRecord {
  std::uint64_t item = 0;
  std::vector<completion::message::Source> sources;
  std::optional<std::string> quote;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct GeminiStreamState {
  enum class OpenKind : std::uint8_t { none, text, reasoning };
  struct TextItemText {
    std::uint64_t item = 0;
    std::string text;
  };
  struct PartPosition {
    bool wrote_text = false;
    std::uint64_t item = 0;
    std::uint64_t offset = 0;
  };
  std::optional<std::uint64_t> last_item;
  PartPosition current;
  std::vector<TextItemText> text_items;
  std::vector<PartPosition> part_positions;
  std::vector<CitationRecord> grounding_citations;
  std::vector<CitationRecord> metadata_citations;
  std::optional<std::string> finish_reason;
  std::optional<std::string> model_version;
  std::optional<std::string> response_id;
  std::optional<std::string> pending_signature;
  std::optional<json::Value> usage_metadata;
  std::uint64_t open_item = 0;
  OpenKind open_kind = OpenKind::none;
  std::uint64_t chunks_with_parts = 0;
  bool open_item_signed = false;
  std::uint64_t next_item = 0;
};

using ReadStep = std::expected<bool, completion::CompletionError>;  // true: finished

ReadStep read_gemini_stream(GeminiStreamState& state, json::Value chunk,
                            completion::SharedReply& reply);
ReadStep finish_gemini_reply(GeminiStreamState& state, completion::SharedReply& reply);

std::vector<CitationRecord> read_gemini_supports(
    const json::Value& grounding, const std::vector<GeminiStreamState::PartPosition>& positions,
    const std::vector<GeminiStreamState::TextItemText>& texts, bool several_chunks);

// Records the finish reason, block reason, finish message, model version and response id of one
// reply document, masked, and the provider error it carries.
void describe_gemini_reply(std::string_view text, driver::ExchangeRecord& record);

// The reader of one call on the driver's pump.
std::unique_ptr<driver::ReplyReader> make_gemini_reader();

}  // namespace gantry_core::providers::gemini
