// Reading Gemini replies: events, the merged document, reply items, citations and the finish.
#include "gantry/core/providers/gemini/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/history/parts.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/provider_errors.h"
#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/driver/responses_steps.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/schema.h"
#include "gantry/core/providers/stop_reasons.h"
#include "gantry/core/telemetry/secrets.h"
#include "gantry/http/text.h"

namespace gantry_core::providers::gemini {

namespace {

using completion::CompletionError;
using completion::ReplyItem;
using completion::SharedReply;
using json::Value;
namespace message = completion::message;
using Error = std::optional<CompletionError>;
using OpenKind = GeminiStreamState::OpenKind;

// The result points into the object, so it is valid only while that object is neither moved nor
// changed. Callers copy the string before they pass the part on. A missing key and a value that is
// not a string both give null.
const std::string* string_at(const Value& object, std::string_view key) {
  const Value* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A JSON number holding a non-negative integer.
std::optional<std::uint64_t> count_of(const Value* value) {
  if (!value) return std::nullopt;
  // Unsigned comes first because is_number_integer also accepts unsigned values, and one above the
  // int64 range would not survive the signed read below. A number with a fraction part, even 3.0,
  // gives nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    return n < 0 ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t(n));
  }
  return std::nullopt;
}

// An empty signature counts as none, so a part that has one is handled like an unsigned part.
std::optional<std::string> signature_of(const Value& part) {
  const std::string* signature = string_at(part, "thoughtSignature");
  if (!signature || signature->empty()) return std::nullopt;
  return *signature;
}

// Only a boolean true marks a thought; a missing flag or a value of another type means ordinary
// content.
bool thought_of(const Value& part) {
  const Value* thought = member(part, "thought");
  return thought && thought->is_boolean() && thought->get<bool>();
}

// Only "thoughtSignature", "partMetadata" and "thought".
bool signature_only(const Value& part) {
  if (!part.is_object()) return false;
  for (auto entry = part.begin(); entry != part.end(); ++entry) {
    const auto& key = entry.key();
    if (key != "thoughtSignature" && key != "partMetadata" && key != "thought") return false;
  }
  // An empty object also ends here, so callers check signature_of as well before they treat the
  // part as a signature.
  return true;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test subtracts instead of adding, so it cannot overflow itself. With b = 10, any a above
  // the maximum minus 10 gives the maximum.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// ---- the reply's item steps, each under the reply's lock ----

CompletionError not_open(std::uint64_t key) {
  return CompletionError::response_error("the reply wrote to item " + std::to_string(key) +
                                         ", which is not open");
}

// Puts a new item under its key. A key is good for one item in the whole reply: one that is open
// or already closed is refused.
Error add_item(SharedReply& shared, std::uint64_t key, decltype(ReplyItem::kind) kind,
               Value native) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  if (items.open.contains(key) || items.closed.contains(key)) {
    return CompletionError::response_error("the reply opened item " + std::to_string(key) +
                                           " twice");
  }
  ReplyItem item;
  // The position is 32 bits wide while keys have 64, so a larger key is clamped instead of
  // wrapping round to a low position.
  item.position = static_cast<std::uint32_t>(std::min<std::uint64_t>(key, UINT32_MAX));
  item.kind = std::move(kind);
  item.native = message::Native{std::move(native), 0, {}, false, {}};
  items.open.emplace(key, std::move(item));
  return std::nullopt;
}

// Takes the reply's lock itself, so callers call it without holding that lock.
Error close_item(SharedReply& shared, std::uint64_t key) {
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  auto closed = completion::close_tool_call(items, shared.state.queue, key, false);
  if (!closed) return closed.error();
  return std::nullopt;
}

// Runs `edit` on the native form of an open or finished item; an item the reply has dropped is
// passed over.
template <class Edit>
Error edit_native(SharedReply& shared, std::uint64_t key, Edit edit) {
  // `edit` runs while the lock is held, so it must not call add_item, close_item or anything else
  // that locks the reply.
  std::lock_guard lock(shared.mutex);
  auto& items = shared.state.record.items;
  if (auto open = items.open.find(key); open != items.open.end()) {
    // An open item without a native form gets an empty object first, so `edit` has a value to work
    // on.
    if (!open->second.native)
      open->second.native = message::Native{Value::object(), 0, {}, false, {}};
    edit(open->second.native->item);
    return std::nullopt;
  }
  // A key that is neither open nor closed was never added, which is an error, unlike an item that
  // has been dropped.
  auto closed = items.closed.find(key);
  if (closed == items.closed.end()) return not_open(key);
  message::AssistantContent* item =
      driver::finished_item(items, shared.state.queue, closed->second);
  if (!item) return std::nullopt;
  std::visit(
      [&](auto& part) {
        // The finished item can be any content kind. Kinds with a `native` member are edited
        // there, kinds with an `item` member are edited directly, and a kind with neither is left
        // as it is without an error.
        if constexpr (requires { part.native; }) {
          if (!part.native) {
            using Part = std::decay_t<decltype(part)>;
            // attach_native returns the content with a native form attached; only that form is
            // taken over, so the finished item's other fields stay untouched.
            part.native =
                std::get<Part>(completion::history::attach_native(*item, Value::object())).native;
          }
          edit(part.native->item);
        } else if constexpr (requires { part.item; }) {
          edit(part.item);
        }
      },
      *item);
  return std::nullopt;
}

// ---- citations ----

driver::StreamedCitation streamed_citation(const CitationRecord& record) {
  driver::StreamedCitation out;
  out.sources = record.sources;
  out.quoted = record.quote;
  // The span counts bytes within the one item, not within the whole reply; the readers below have
  // already converted it.
  out.span = driver::StreamedCitation::Span{record.start, record.end,
                                            driver::StreamedCitation::Unit::bytes};
  return out;
}

// The item and offset of a byte position in the item texts laid end to end.
std::optional<std::pair<std::uint64_t, std::uint64_t>> place_in_concatenation(
    const std::vector<GeminiStreamState::TextItemText>& texts, std::uint64_t start) {
  // With "Hello" in item 0 and "world" in item 2, position 7 gives item 2, offset 2. Position 5
  // belongs to the start of the second text, not the end of the first, and position 10 lies past
  // the end and gives nothing.
  std::uint64_t before = 0;
  for (const auto& entry : texts) {
    if (start < before + entry.text.size()) return std::pair{entry.item, start - before};
    before += entry.text.size();
  }
  return std::nullopt;
}

const std::string* text_of(const std::vector<GeminiStreamState::TextItemText>& texts,
                           std::uint64_t item) {
  for (const auto& entry : texts) {
    if (entry.item == item) return &entry.text;
  }
  return nullptr;
}

bool char_boundary(const std::string& text, std::uint64_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character. The end
  // of the text counts as a boundary too.
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool quote_at(const std::vector<GeminiStreamState::TextItemText>& texts,
              const std::pair<std::uint64_t, std::uint64_t>& place, std::uint64_t length,
              const std::string& quote) {
  const std::string* text = text_of(texts, place.first);
  // The length comes from the segment's indices and the quote from its text; if the two disagree,
  // the indices cannot be vouched for and the place is rejected. The size check also keeps the
  // accesses below within the text.
  if (!text || text->size() < place.second + length || quote.size() != length) return false;
  if (!char_boundary(*text, place.second) || !char_boundary(*text, place.second + length))
    return false;
  return text->compare(place.second, length, quote) == 0;
}

// Finds the occurrence of the quote nearest to `target`, a position in the texts laid end to end.
// With "a cat" and "cat", the quote "cat" stands at 2 and 5; for target 4 the distances are 2 and
// 1, so the second text wins at offset 0. A quote running across two items is not found.
std::optional<std::pair<std::uint64_t, std::uint64_t>> closest_occurrence(
    const std::vector<GeminiStreamState::TextItemText>& texts, const std::string& quote,
    std::uint64_t target) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
  std::uint64_t best_distance = 0;
  std::uint64_t before = 0;
  for (const auto& entry : texts) {
    for (auto at = entry.text.find(quote); at != std::string::npos;
         at = entry.text.find(quote, at + 1)) {
      const std::uint64_t position = before + at;
      const std::uint64_t distance = position > target ? position - target : target - position;
      // A strict comparison, so of two equally near occurrences the earlier one is kept.
      if (!best || distance < best_distance) {
        best = std::pair{entry.item, std::uint64_t(at)};
        best_distance = distance;
      }
    }
    before += entry.text.size();
  }
  return best;
}

// The reverse of place_in_concatenation: the sizes of the texts before the item plus the offset.
// It gives nothing for an item that has no recorded text.
std::optional<std::uint64_t> concatenated_position(
    const std::vector<GeminiStreamState::TextItemText>& texts, std::uint64_t item,
    std::uint64_t offset) {
  std::uint64_t before = 0;
  for (const auto& entry : texts) {
    if (entry.item == item) return before + offset;
    before += entry.text.size();
  }
  return std::nullopt;
}

// Resolves the chunk numbers of one support into sources. Entries that cannot be resolved are
// skipped, so the result may be shorter than the index list, or empty.
std::vector<message::Source> support_sources(const Value& support, const Value* chunks) {
  std::vector<message::Source> sources;
  const Value* indices = member(support, "groundingChunkIndices");
  if (!indices || !indices->is_array() || !chunks) return sources;
  const Value* scores = member(support, "confidenceScores");
  for (std::size_t i = 0; i < indices->size(); ++i) {
    auto n = count_of(&(*indices)[i]);
    // A negative, non-integer or out-of-range index drops this source only.
    if (!n || *n >= chunks->size()) continue;
    const Value& chunk = (*chunks)[*n];
    const Value* body = nullptr;
    bool retrieved = false;
    // The first of these keys that is present decides the kind of source, so a chunk with both
    // "web" and "maps" is read as "web".
    for (const char* key : {"web", "retrievedContext", "maps"}) {
      if ((body = member(chunk, key))) {
        retrieved = std::string_view(key) == "retrievedContext";
        break;
      }
    }
    if (!body) continue;
    message::Source source;
    if (const std::string* uri = string_at(*body, "uri")) {
      source.location.value = message::SourceLocation::Url{*uri};
    } else if (retrieved) {
      // Retrieved context can do without a URI and is then named by its document, possibly with no
      // id. A web or maps chunk without a URI has nothing to point to and is skipped.
      message::SourceLocation::Document document;
      if (const std::string* name = string_at(*body, "documentName")) document.id = *name;
      source.location.value = document;
    } else {
      continue;
    }
    if (const std::string* title = string_at(*body, "title")) source.title = *title;
    if (retrieved) {
      if (const std::string* text = string_at(*body, "text")) source.cited_text = *text;
    }
    // Scores run parallel to the index list, not to the resolved sources, hence `i`: skipped
    // entries do not shift the scores of later ones.
    if (scores && scores->is_array() && i < scores->size() && (*scores)[i].is_number()) {
      source.confidence = (*scores)[i].get<float>();
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

// The citations of a citationMetadata value, located in the item texts laid end to end.
std::vector<CitationRecord> read_gemini_grounding(
    const Value& metadata, const std::vector<GeminiStreamState::TextItemText>& texts) {
  std::vector<CitationRecord> out;
  // The callback turns each entry into a citation with at most one source and maybe a span. The
  // loop further down discards those lacking either.
  auto streamed = completion::read_gemini_citation_sources(metadata, [&](const Value& entry) {
    driver::StreamedCitation citation;
    if (!entry.is_object()) return citation;
    message::Source source;
    if (const std::string* uri = string_at(entry, "uri")) {
      source.location.value = message::SourceLocation::Url{*uri};
    } else {
      source.location.value = message::SourceLocation::Document{};
    }
    if (const std::string* title = string_at(entry, "title")) source.title = *title;
    citation.sources.push_back(std::move(source));
    // A missing start counts as 0, but a missing end, or one before the start, leaves the citation
    // without a span.
    auto start = lenient_u64(member(entry, "startIndex") ? *member(entry, "startIndex") : Value());
    auto end = lenient_u64(member(entry, "endIndex") ? *member(entry, "endIndex") : Value());
    if (end && *end >= start.value_or(0)) {
      citation.span = driver::StreamedCitation::Span{start.value_or(0), *end,
                                                     driver::StreamedCitation::Unit::bytes};
    }
    return citation;
  });
  for (auto& citation : streamed) {
    if (!citation.span || citation.sources.empty()) continue;
    auto place = place_in_concatenation(texts, citation.span->start);
    if (!place) continue;
    const std::string* text = text_of(texts, place->first);
    const std::uint64_t length = citation.span->end - citation.span->start;
    // A range that runs past the end of its item is dropped, not cut. With item texts of 5 and 10
    // bytes, the range 3 to 8 starts in the first item at 3 but needs 5 bytes there, where only 2
    // remain.
    if (!text || place->second + length > text->size()) continue;
    out.push_back({place->first, std::move(citation.sources), std::nullopt, place->second,
                   place->second + length});
  }
  return out;
}

// ---- the items of a chunk ----

std::string json_text_or_unset(const Value* value) {
  // A missing field is written out as a marker, so a rating without a probability still shows in
  // the message as "category=<unset>".
  if (!value) return "<unset>";
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

// Builds the error for a blocked prompt. The safety ratings, when present, are joined into the
// body as category=probability pairs.
CompletionError block_error(const Value& feedback, std::string reason) {
  std::string ratings;
  if (const Value* list = member(feedback, "safetyRatings");
      list && list->is_array() && !list->empty()) {
    std::string joined;
    for (const Value& rating : *list) {
      if (!joined.empty()) joined += ", ";
      joined += json_text_or_unset(member(rating, "category")) + "=" +
                json_text_or_unset(member(rating, "probability"));
    }
    ratings = fmt::format(", safety_ratings=[{}]", joined);
  }
  static constexpr std::string_view refusals[] = {
      "SAFETY", "BLOCKLIST", "JAILBREAK", "MODEL_ARMOR", "IMAGE_SAFETY", "PROHIBITED_CONTENT"};
  const bool refusal = std::ranges::find(refusals, reason) != std::end(refusals);
  ProviderResponseError error;
  error.body = fmt::format("Gemini blocked the prompt: block_reason={}{}", reason, ratings);
  // `reason` is moved away here, so the refusal lookup and the body, which both read it, have to
  // come first.
  error.code = std::move(reason);
  error.refusal = refusal;
  // A reason outside the list of refusals marks the error as transient.
  if (!refusal) error.transient = true;
  return CompletionError{CompletionError::ProviderResponseError{std::move(error)}};
}

CompletionError chunk_error(const Value& error) {
  ProviderResponseError reply;
  // The error is wrapped again under "error", so that both the kept body and find_error_object see
  // the usual shape of an error reply.
  Value wrapped{{"error", error}};
  reply.body = wrapped.dump();
  // Only a number within 400 to 599 is taken as an HTTP status: 503 is set, while 16 or 200 leaves
  // the status unset and shows only in the body.
  if (auto fields = find_error_object(wrapped); fields && fields->nested && fields->number &&
                                                *fields->number >= 400 && *fields->number <= 599) {
    reply.status = static_cast<std::uint16_t>(*fields->number);
  }
  return CompletionError{CompletionError::ProviderResponseError{std::move(reply)}};
}

CompletionError malformed(std::string_view what) {
  return CompletionError::response_error("Gemini sent " + std::string(what));
}

std::optional<message::ImageMediaType> image_type_of(std::string_view mime) {
  static constexpr std::pair<std::string_view, message::ImageMediaType> table[] = {
      {"image/jpeg", message::ImageMediaType::jpeg},  {"image/png", message::ImageMediaType::png},
      {"image/gif", message::ImageMediaType::gif},    {"image/webp", message::ImageMediaType::webp},
      {"image/heic", message::ImageMediaType::heic},  {"image/heif", message::ImageMediaType::heif},
      {"image/svg+xml", message::ImageMediaType::svg}};
  // The match is exact, including case. A type missing from the table gives nothing, and read_part
  // then keeps the part as an opaque item.
  for (const auto& [text, type] : table) {
    if (text == mime) return type;
  }
  return std::nullopt;
}

// Closes the item that is open, then starts a new one with `part` as its native form and `first`
// as its first data. `first` must not point into `part`, which is moved away before `first` is
// used.
ReadStep open_gemini_item(GeminiStreamState& state, decltype(ReplyItem::kind) kind, Value part,
                          std::string_view first, SharedReply& reply) {
  // Close the open item.
  if (state.open_kind != OpenKind::none) {
    // Cleared before the close, so a close that fails does not leave the state naming an open
    // item.
    state.open_kind = OpenKind::none;
    if (auto failed = close_item(reply, state.open_item))
      return std::unexpected(std::move(*failed));
  }
  // 2.-4. A new id, the pending signature, the signed mark.
  const std::uint64_t id = state.next_item++;
  // The waiting signature is taken out in any case, but is written only to an object part without
  // a signature key of its own. For other parts it is discarded.
  if (auto pending = std::exchange(state.pending_signature, std::nullopt);
      pending && part.is_object() && !part.contains("thoughtSignature")) {
    part["thoughtSignature"] = *pending;
  }
  // Kept after the item closes, so that a signature arriving later in a part of its own still
  // finds its target in read_part.
  state.last_item = id;
  // Read after the pending signature has been written, so a signature handed on from an earlier
  // part counts as well.
  state.open_item_signed = signature_of(part).has_value();
  // The text of a text item.
  const bool text = std::holds_alternative<ReplyItem::TextItem>(kind);
  const bool reasoning = std::holds_alternative<ReplyItem::ReasoningItem>(kind);
  if (text) {
    // Citations are located against these texts, so the first text is recorded along with the
    // item. `current` tells read_gemini_stream that this part begins at offset 0 of the new item.
    state.text_items.push_back({id, std::string(first)});
    state.current = {true, id, 0};
  }
  // 6.-7. The item and its first data.
  if (auto failed = add_item(reply, id, std::move(kind), std::move(part)))
    return std::unexpected(std::move(*failed));
  // The item must have been added first, as the delta is addressed to it by id.
  if (auto failed = apply_item_delta(reply, id, first)) return std::unexpected(std::move(*failed));
  // Text and reasoning stay open; everything else is complete at once.
  if (text || reasoning) {
    // Only an item left open here can be extended by later parts in read_text_part; calls, images
    // and opaque parts are closed before the next part is read.
    state.open_item = id;
    state.open_kind = text ? OpenKind::text : OpenKind::reasoning;
  } else if (auto failed = close_item(reply, id)) {
    return std::unexpected(std::move(*failed));
  }
  // False means the reply goes on. Only finish_gemini_reply returns true, to say that the reply
  // has ended.
  return false;
}

// Frees a value in place when the scope ends (json::release): chunks and their parts come one
// after another.
class ReleasedOnExit {
 public:
  explicit ReleasedOnExit(Value& value) : value_(&value) {}
  explicit ReleasedOnExit(std::optional<Value>& value) : optional_(&value) {}
  ReleasedOnExit(const ReleasedOnExit&) = delete;
  ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;
  // The guard holds only a pointer, so the value must be declared before it and outlive it. An
  // optional may be filled or empty by the time the scope ends.
  ~ReleasedOnExit() {
    if (value_ != nullptr) json::release(*value_);
    if (optional_ != nullptr && optional_->has_value()) json::release(**optional_);
  }

 private:
  Value* value_ = nullptr;
  std::optional<Value>* optional_ = nullptr;
};

ReadStep read_text_part(GeminiStreamState& state, Value part, SharedReply& reply) {
  const ReleasedOnExit release_part{part};
  // A copy, because `part` may be moved into a new item below while its text is still needed as
  // that item's first data.
  const std::string text = part["text"].get<std::string>();
  const auto signature = signature_of(part);
  // An empty text without a signature adds nothing and opens no item. An empty text with a
  // signature goes on, so that the signature is kept.
  if (!signature && text.empty()) return false;
  const OpenKind kind = thought_of(part) ? OpenKind::reasoning : OpenKind::text;
  // The text joins the open item only if both are of the same kind and at most one of them is
  // signed. After a signed text item, a second signed text part therefore starts a new item, so
  // each keeps its own signature.
  if (state.open_kind == OpenKind::none || state.open_kind != kind ||
      (signature && state.open_item_signed)) {
    decltype(ReplyItem::kind) item;
    if (kind == OpenKind::reasoning) {
      item = ReplyItem::ReasoningItem{};
    } else {
      item = ReplyItem::TextItem{};
    }
    return open_gemini_item(state, std::move(item), std::move(part), text, reply);
  }
  const std::uint64_t id = state.open_item;
  if (signature) state.open_item_signed = true;
  if (kind == OpenKind::text) {
    auto entry =
        std::ranges::find_if(state.text_items, [&](const auto& e) { return e.item == id; });
    if (entry != state.text_items.end()) {
      // The offset is taken before the text is appended: if the item already holds 5 bytes, this
      // part starts at 5.
      state.current = {true, id, entry->text.size()};
      entry->text += text;
    } else {
      // Without a recorded text there is no offset to give, so the part counts as having written
      // no text and citations do not use its position.
      state.current = {false, id, 0};
    }
  }
  if (auto failed = apply_item_delta(reply, id, text)) return std::unexpected(std::move(*failed));
  // The delta above extends the item's content; this keeps the native part in step, so both hold
  // the full text and the native form also takes over the part's other fields.
  if (auto failed = edit_native(reply, id, [&](Value& native) { merge_text_part(native, part); })) {
    return std::unexpected(std::move(*failed));
  }
  return false;
}

// Sorts one part by its content and opens, extends or signs an item. The order matters: a text
// string wins over a function call in the same part, and a signature alone is considered only when
// nothing else fits.
ReadStep read_part(GeminiStreamState& state, Value part, SharedReply& reply) {
  if (!part.is_object()) {
    return open_gemini_item(state, ReplyItem::OpaqueItem{false}, std::move(part), "", reply);
  }
  if (string_at(part, "text")) return read_text_part(state, std::move(part), reply);
  if (const Value* call = member(part, "functionCall"); call && call->is_object()) {
    const std::string* name = string_at(*call, "name");
    // Such a call is logged and passed over without opening an item; the reply itself goes on.
    if (!name || name->empty()) {
      events::emit({events::Level::warn,
                    "gantry_core::providers::gemini::streaming",
                    "Gemini sent a function call without a name; nothing can answer it",
                    {}});
      return false;
    }
    ReplyItem::CallItem item;
    item.name = *name;
    // An empty id is treated like a missing one. Name and id are copied here because `part` is
    // moved into the new item below.
    if (const std::string* id = string_at(*call, "id"); id && !id->empty()) item.id = *id;
    const Value* args = member(*call, "args");
    // A call without arguments gets an empty object as input, so the input is JSON text in both
    // cases.
    const std::string input = args ? args->dump() : std::string("{}");
    return open_gemini_item(state, std::move(item), std::move(part), input, reply);
  }
  // An image in a thought does not become an image item; like inline data of an unknown type, it
  // falls through and is kept as an opaque item.
  if (!thought_of(part)) {
    const Value* data = member(part, "inlineData");
    const std::string* mime = data ? string_at(*data, "mimeType") : nullptr;
    const std::string* bytes = data ? string_at(*data, "data") : nullptr;
    if (mime && bytes) {
      if (auto type = image_type_of(*mime)) {
        ReplyItem::ImageItem image;
        image.image.data.value = message::DocumentSourceKind::Base64{*bytes};
        image.image.media_type = *type;
        return open_gemini_item(state, std::move(image), std::move(part), "", reply);
      }
    }
  }
  if (!signature_only(part)) {
    return open_gemini_item(state, ReplyItem::OpaqueItem{true}, std::move(part), "", reply);
  }
  // From here on the part holds nothing beyond signature, metadata and thought flag. Without a
  // usable signature there is nothing to attach, so it is kept as an item of its own.
  auto signature = signature_of(part);
  if (!signature)
    return open_gemini_item(state, ReplyItem::OpaqueItem{false}, std::move(part), "", reply);
  std::optional<std::uint64_t> target;
  if (state.open_kind != OpenKind::none) {
    target = state.open_item;
  } else {
    target = state.last_item;
  }
  // No item exists yet, so the signature waits in the state until open_gemini_item gives it to the
  // next item.
  if (!target) {
    state.pending_signature = std::move(*signature);
    return false;
  }
  // Writes over any signature the target already has. A native form that is not an object is
  // replaced by one first, as it could not hold the key.
  if (auto failed = edit_native(reply, *target, [&](Value& native) {
        if (!native.is_object()) native = Value::object();
        native["thoughtSignature"] = *signature;
      })) {
    return std::unexpected(std::move(*failed));
  }
  return false;
}

void record_span_text(std::string_view field, const std::string& value) {
  trace::record(trace::current_span(), field, value);
}

}  // namespace

// Decides by keys alone whether the data is a chunk of the reply; the types of the values are
// checked later in read_gemini_stream. Only a failed parse is an error.
std::expected<GeminiEvent, json::Error> read_gemini_reply(std::string_view data) {
  // Nearly every chunk is valid UTF-8 already: it is read where it lies, without a copy.
  auto parsed = gantry_http::is_valid_utf8(data)
                    ? json::parse(data, reply_read_options)
                    : json::parse(gantry_http::utf8_lossy(data), reply_read_options);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Value value = std::move(*parsed);
  if (value.is_object()) {
    for (const char* key : {"candidates", "usageMetadata", "promptFeedback", "error"}) {
      if (value.contains(key)) return GeminiEvent{GeminiEvent::Chunk{std::move(value)}};
    }
    // A chunk may carry nothing but its id, so a string "responseId" is enough by itself.
    if (string_at(value, "responseId")) return GeminiEvent{GeminiEvent::Chunk{std::move(value)}};
  }
  // The key names are listed with commas, such as "a,b", and the value is passed along with them.
  // For a value that is not an object the list stays empty.
  std::string keys;
  if (value.is_object()) {
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      if (!keys.empty()) keys += ',';
      keys += entry.key();
    }
  }
  return GeminiEvent{GeminiEvent::Unmodeled{std::move(keys), std::move(value)}};
}

// Text grows and every other field is replaced by the newer one. Merging {"text": "lo",
// "thoughtSignature": ""} into {"text": "Hel", "thoughtSignature": "x"} gives the text "Hello" and
// keeps the signature "x".
void merge_text_part(Value& stored, const Value& incoming) {
  if (!stored.is_object() || !incoming.is_object()) {
    stored = incoming;
    return;
  }
  for (auto entry = incoming.begin(); entry != incoming.end(); ++entry) {
    const std::string& key = entry.key();
    if (key == "text" && entry->is_string()) {
      if (auto text = stored.find("text"); text != stored.end() && text->is_string()) {
        text->get_ref<std::string&>() += entry->get_ref<const std::string&>();
        continue;
      }
    }
    // An empty signature must not wipe out one that an earlier part brought.
    if (key == "thoughtSignature" && entry->is_string() &&
        entry->get_ref<const std::string&>().empty()) {
      continue;
    }
    Value& slot = stored[key];
    if (slot.is_string() && entry->is_string()) {
      slot.get_ref<std::string&>() = entry->get_ref<const std::string&>();
    } else {
      slot = *entry;
    }
  }
}

namespace {

// Adds a copy of the part as a new entry and settles the signature waiting for this candidate, if
// there is one.
void append_part(GeminiDocument& document, Value& parts, std::uint64_t index, const Value& part) {
  Value copy = part;
  auto pending = std::ranges::find_if(document.pending_signatures,
                                      [&](const auto& entry) { return entry.first == index; });
  // The waiting signature is used up by the first object part appended, even when that part has
  // its own signature and the waiting one is not written.
  if (pending != document.pending_signatures.end() && copy.is_object()) {
    if (!copy.contains("thoughtSignature")) copy["thoughtSignature"] = pending->second;
    document.pending_signatures.erase(pending);
  }
  parts.push_back(std::move(copy));
}

void merge_parts(GeminiDocument& document, Value& parts, std::uint64_t index,
                 const Value& incoming) {
  for (const Value& part : incoming) {
    const auto signature = signature_of(part);
    const std::string* text = string_at(part, "text");
    Value* last = parts.empty() ? nullptr : &parts.back();
    if (text) {
      if (!signature && text->empty()) continue;
      const bool thought = thought_of(part);
      // Neighbouring texts are joined if both or neither are thoughts and they are not both
      // signed. Otherwise the part becomes a new entry.
      if (last && string_at(*last, "text") && thought_of(*last) == thought &&
          !(signature_of(*last) && signature)) {
        merge_text_part(*last, part);
      } else {
        append_part(document, parts, index, part);
      }
    } else if (signature_only(part)) {
      if (!signature) {
        append_part(document, parts, index, part);
      } else if (last && last->is_object()) {
        (*last)["thoughtSignature"] = *signature;
      } else {
        // There is no earlier part to sign. The signature is stored with the candidate's index,
        // because several candidates may each have one waiting.
        document.pending_signatures.emplace_back(index, *signature);
      }
    } else {
      append_part(document, parts, index, part);
    }
  }
}

void merge_candidate(GeminiDocument& document, Value& stored, std::uint64_t index,
                     const Value& incoming) {
  for (auto entry = incoming.begin(); entry != incoming.end(); ++entry) {
    const std::string& key = entry.key();
    if (key == "citationMetadata" && entry->is_object()) {
      Value& metadata = ensure_object_at(stored, key);
      for (auto inner = entry->begin(); inner != entry->end(); ++inner) {
        auto sources = metadata.find("citationSources");
        // Later sources are added to those already stored instead of replacing them. The first
        // list finds nothing to extend and goes through merge_json_key.
        if (inner.key() == "citationSources" && inner->is_array() && sources != metadata.end() &&
            sources->is_array()) {
          for (const Value& source : *inner)
            sources->push_back(source);
        } else {
          merge_json_key(metadata, inner.key(), *inner);
        }
      }
    } else if (key == "content" && entry->is_object()) {
      Value& content = ensure_object_at(stored, key);
      for (auto inner = entry->begin(); inner != entry->end(); ++inner) {
        if (inner.key() == "parts" && inner->is_array()) {
          // Parts need merge_parts because a streamed text is spread over many of them; the other
          // fields of the content are merged key by key.
          merge_parts(document, ensure_array_at(content, "parts"), index, *inner);
        } else {
          merge_json_key(content, inner.key(), *inner);
        }
      }
    } else {
      merge_json_key(stored, key, *entry);
    }
  }
}

}  // namespace

// Folds one chunk into the merged document without changing the chunk. A chunk that is not an
// object is passed over.
void merge_gemini_chunk(GeminiDocument& document, const Value& chunk) {
  if (!chunk.is_object()) return;
  Value& merged = document.merged;
  for (auto entry = chunk.begin(); entry != chunk.end(); ++entry) {
    const std::string& key = entry.key();
    if (key == "promptFeedback") {
      // The first prompt feedback that is not null stays; later ones are ignored.
      if (const Value* kept = member(merged, key); kept && !kept->is_null()) continue;
      merged[key] = *entry;
    } else if (key == "candidates") {
      if (!entry->is_array()) continue;
      for (std::size_t position = 0; position < entry->size(); ++position) {
        const Value& candidate = (*entry)[position];
        if (!candidate.is_object()) continue;
        // A candidate without a usable "index" goes by its place in the list.
        const std::uint64_t index = count_of(member(candidate, "index")).value_or(position);
        Value& stored = ensure_array_at(merged, "candidates");
        // candidate_slots maps an index to a place in the merged array, in order of first arrival.
        // If index 2 comes before index 0, the slots are [2, 0], and candidate 0 is stored at
        // place 1.
        auto slot = std::ranges::find(document.candidate_slots, index);
        std::size_t at = 0;
        if (slot != document.candidate_slots.end()) {
          at = std::size_t(slot - document.candidate_slots.begin());
          // The slot list and the stored array are kept apart, so the place is checked before it
          // is used on the array.
          if (at >= stored.size()) continue;
        } else {
          document.candidate_slots.push_back(index);
          stored.push_back(Value::object());
          at = stored.size() - 1;
        }
        if (stored[at].is_object()) merge_candidate(document, stored[at], index, candidate);
      }
    } else {
      merge_json_key(merged, key, *entry);
    }
  }
}

catalog::FinishReason map_gemini_finish_reason(std::string_view text) {
  using Kind = catalog::FinishReason::Kind;
  if (text == "STOP") return {Kind::stop, {}};
  if (text == "MAX_TOKENS") return {Kind::length, {}};
  for (std::string_view filtered : {"SPII", "SAFETY", "BLOCKLIST", "MODEL_ARMOR", "IMAGE_SAFETY",
                                    "PROHIBITED_CONTENT", "IMAGE_PROHIBITED_CONTENT"}) {
    if (text == filtered) return {Kind::content_filter, {}};
  }
  // An unknown reason is kept word for word, so it can still be reported. In read_gemini_stream
  // this kind also ends the reply at once.
  return {Kind::other, std::string(text)};
}

std::optional<completion::Usage> gemini_usage(const std::optional<Value>& metadata) {
  if (!metadata) return std::nullopt;
  completion::Usage usage;
  const Value& m = *metadata;
  auto get = [&](std::string_view key) { return count_of(member(m, key)); };
  const auto tool = get("toolUsePromptTokenCount");
  const auto thoughts = get("thoughtsTokenCount");
  // Tool prompt tokens count as input and thoughts as output, and the total is computed, not read.
  // With 100 prompt, 20 tool, 30 candidate and 10 thought tokens, the input is 120, the output 40
  // and the total 160. Missing counts add 0.
  const std::uint64_t input = saturating_add(get("promptTokenCount").value_or(0), tool.value_or(0));
  const std::uint64_t output =
      saturating_add(get("candidatesTokenCount").value_or(0), thoughts.value_or(0));
  usage.input_tokens = input;
  usage.output_tokens = output;
  usage.total_tokens = saturating_add(input, output);
  // Reported beside the input and not added to it. This and the next two stay unset when Gemini
  // did not send them, which keeps "unknown" apart from 0.
  usage.cached_input_tokens = get("cachedContentTokenCount");
  usage.tool_use_prompt_tokens = tool;
  usage.reasoning_tokens = thoughts;
  return usage;
}

// Ends the reply in a fixed order: finish reason, open item, citations, then the closing facts. It
// is reached either from read_gemini_stream, for a reason that stops the reply early, or from the
// end of the body.
ReadStep finish_gemini_reply(GeminiStreamState& state, SharedReply& reply) {
  // The finish reason.
  auto finish = std::exchange(state.finish_reason, std::nullopt);
  if (!finish) {
    return std::unexpected(
        CompletionError::response_error("the reply ended before the provider ended it"));
  }
  // The open item.
  if (state.open_kind != OpenKind::none) {
    // Closed before the lock is taken further down, as close_item locks the reply itself.
    state.open_kind = OpenKind::none;
    if (auto failed = close_item(reply, state.open_item))
      return std::unexpected(std::move(*failed));
  }
  // Citations, grounding first.
  {
    std::lock_guard lock(reply.mutex);
    // Attached only now, when the items are closed and their texts complete. The lists are emptied
    // afterwards, so no citation is attached twice.
    for (auto* list : {&state.grounding_citations, &state.metadata_citations}) {
      for (const auto& record : *list) {
        driver::attach_citations(reply.state.record.items, reply.state.queue, record.item,
                                 {streamed_citation(record)}, false);
      }
      list->clear();
    }
  }
  // 4.-6. Usage, the finish reason and the reply's end.
  completion::FinalFacts facts;
  if (auto usage = gemini_usage(state.usage_metadata)) facts.usage = *usage;
  facts.response_id = std::exchange(state.response_id, std::nullopt);
  facts.response_model = std::exchange(state.model_version, std::nullopt);
  std::lock_guard lock(reply.mutex);
  auto stop =
      chat_stop(map_gemini_finish_reason(*finish), reply.state.record.accept_unknown_finish);
  facts.stop = std::move(stop.stop);
  facts.stop_note = std::move(stop.stop_note);
  facts.unknown_finish = std::move(stop.unknown_finish);
  // Set last, when every fact has been filled in, and still under the lock that other users of the
  // reply take.
  reply.state.end = std::move(facts);
  return true;
}

// Places each grounding support in an item. Two candidates are worked out from the indices, one by
// part and one by the texts laid end to end, and the support's own text decides between them.
std::vector<CitationRecord> read_gemini_supports(
    const Value& grounding, const std::vector<GeminiStreamState::PartPosition>& positions,
    const std::vector<GeminiStreamState::TextItemText>& texts, bool several_chunks) {
  std::vector<CitationRecord> out;
  const Value* chunks = member(grounding, "groundingChunks");
  // Chunks that are not a list count as missing. No source can then be resolved, and every support
  // is skipped.
  if (chunks && !chunks->is_array()) chunks = nullptr;
  const Value* supports = member(grounding, "groundingSupports");
  if (!supports || !supports->is_array()) return out;
  for (const Value& support : *supports) {
    auto sources = support_sources(support, chunks);
    if (sources.empty()) continue;
    const Value* segment = member(support, "segment");
    if (!segment) continue;
    // Missing or unreadable indices count as 0, so a segment without "startIndex" or "partIndex"
    // refers to the start of the first part.
    auto read = [&](std::string_view key) -> std::uint64_t {
      const Value* value = member(*segment, key);
      return value ? lenient_u64(*value).value_or(0) : 0;
    };
    const std::uint64_t start = read("startIndex");
    const std::uint64_t end = read("endIndex");
    const std::uint64_t part_index = read("partIndex");
    if (end < start) continue;
    const std::uint64_t length = end - start;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> by_part;
    if (part_index < positions.size() && positions[part_index].wrote_text) {
      // The index is relative to its part, so the part's place within the item is added: start 2
      // in a part that began at offset 5 of item 3 gives item 3, offset 7.
      by_part = std::pair{positions[part_index].item, start + positions[part_index].offset};
    }
    const auto by_concatenation = place_in_concatenation(texts, start);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> place;
    std::optional<std::string> quote;
    const std::string* segment_text = string_at(*segment, "text");
    if (segment_text && !segment_text->empty()) {
      quote = *segment_text;
      // An index is believed only if the quoted text really stands there, with the reading by part
      // tried first.
      if (by_part && quote_at(texts, *by_part, length, *quote)) {
        place = by_part;
      } else if (by_concatenation && quote_at(texts, *by_concatenation, length, *quote)) {
        place = by_concatenation;
      } else {
        // Neither reading matched, so the quote is searched for near the expected position, by
        // part if known, otherwise the plain start. If it occurs nowhere, the unconfirmed place is
        // used and the citation is kept.
        std::uint64_t target = start;
        if (by_part)
          target = concatenated_position(texts, by_part->first, by_part->second).value_or(start);
        place = closest_occurrence(texts, *quote, target);
        if (!place) place = by_part ? by_part : by_concatenation;
      }
    } else {
      // Without a quote nothing can be checked. `positions` covers only the parts of the latest
      // chunk that had any, so after several such chunks a part index may mean another part, and
      // the reading by concatenation is used.
      place = by_part && !several_chunks ? by_part : by_concatenation;
    }
    if (!place) continue;
    out.push_back({place->first, std::move(sources), std::move(quote), place->second,
                   place->second + length});
  }
  return out;
}

// Takes in one chunk: ids and usage, then errors and blocks, then the parts, then citations, which
// need the texts the parts have just written. Returns true once the reply has ended, and an error
// stops it.
ReadStep read_gemini_stream(GeminiStreamState& state, Value chunk, SharedReply& reply) {
  // The parts of the first candidate, taken out.
  std::optional<Value> parts;
  if (const Value* found = resolve_json_pointer(chunk, "/candidates/0/content/parts")) {
    // The parts are moved out so that they can go into the items without a copy; null stays behind
    // in the chunk. The cast is sound because `chunk` is this function's own, non-const value.
    parts = std::exchange(const_cast<Value&>(*found), nullptr);
  }
  const ReleasedOnExit release_chunk{chunk};
  const ReleasedOnExit release_parts{parts};
  // Id, model version, usage.
  if (chunk.is_object()) {
    // Chunks usually repeat the same id, so the span is written only when the value is new or has
    // changed.
    if (const std::string* id = string_at(chunk, "responseId");
        id && !id->empty() && (!state.response_id || *state.response_id != *id)) {
      record_span_text("gen_ai.response.id", *id);
      state.response_id = *id;
    }
    if (const std::string* model = string_at(chunk, "modelVersion");
        model && !model->empty() && (!state.model_version || *state.model_version != *model)) {
      record_span_text("gen_ai.response.model", *model);
      state.model_version = *model;
    }
    // The latest usage replaces the earlier one and is not added to it. This and the ids come
    // before the error check, so they are kept even when the chunk reports an error.
    if (auto usage = take_member(chunk, "usageMetadata")) state.usage_metadata = std::move(*usage);
  }
  // A provider error.
  if (const Value* error = member(chunk, "error"); error && !error->is_null()) {
    return std::unexpected(chunk_error(*error));
  }
  if (!chunk.is_object()) return false;
  // A blocked prompt.
  if (const Value* feedback = member(chunk, "promptFeedback"); feedback && feedback->is_object()) {
    const Value* block = member(*feedback, "blockReason");
    std::optional<std::string> reason;
    if (block && block->is_string()) reason = block->get<std::string>();
    // A reason may also arrive as a number, which is turned into a name: 7 becomes
    // "BLOCK_REASON_7".
    if (block && block->is_number()) reason = "BLOCK_REASON_" + block->dump();
    if (reason && *reason != "BLOCK_REASON_UNSPECIFIED" &&
        *reason != "BLOCKED_REASON_UNSPECIFIED") {
      return std::unexpected(block_error(*feedback, std::move(*reason)));
    }
  }
  // The first candidate.
  const Value* candidates = member(chunk, "candidates");
  // A chunk without candidates is normal, for example one that carries only usage.
  if (!candidates || candidates->is_null() || (candidates->is_array() && candidates->empty()))
    return false;
  if (!candidates->is_array()) return std::unexpected(malformed("candidates that are not a list"));
  const Value& candidate = (*candidates)[0];
  if (!candidate.is_object())
    return std::unexpected(malformed("a candidate that is not an object"));
  // The finish reason.
  const Value* finish = member(candidate, "finishReason");
  // Only remembered here; a later chunk with its own reason replaces it, and a chunk without one
  // leaves it alone.
  if (finish && finish->is_string()) state.finish_reason = finish->get<std::string>();
  if (finish && finish->is_number()) state.finish_reason = "FINISH_REASON_" + finish->dump();
  // The parts.
  if (const Value* content = member(candidate, "content"); content && !content->is_null()) {
    if (!content->is_object())
      return std::unexpected(malformed("candidate content that is not an object"));
    if (parts && !parts->is_null()) {
      if (!parts->is_array())
        return std::unexpected(malformed("candidate parts that are not a list"));
      ++state.chunks_with_parts;
      // Positions belong to one chunk. A later chunk without parts does not come here, so
      // grounding data sent on its own still finds the positions of the chunk before it.
      state.part_positions.clear();
      for (Value& part : *parts) {
        auto step = read_part(state, std::move(part), reply);
        if (!step) return step;
        // One entry for every part, also for those that wrote no text, so that a position in this
        // list equals the part's index. `current` is then reset, so the next part does not inherit
        // this place.
        state.part_positions.push_back(state.current);
        state.current = {};
      }
    }
  }
  // 9.-10. Citations.
  if (const Value* grounding = member(candidate, "groundingMetadata")) {
    // Replaced with each grounding value, whereas the citations from citationMetadata below are
    // collected over all chunks.
    state.grounding_citations = read_gemini_supports(*grounding, state.part_positions,
                                                     state.text_items, state.chunks_with_parts > 1);
  }
  if (const Value* metadata = member(candidate, "citationMetadata")) {
    for (auto& record : read_gemini_grounding(*metadata, state.text_items)) {
      state.metadata_citations.push_back(std::move(record));
    }
  }
  // A reply stopped for any reason but the normal ones ends here.
  if (finish && state.finish_reason) {
    const auto kind = map_gemini_finish_reason(*state.finish_reason).kind;
    // After a normal stop or the length limit the stream is read on, since later chunks may still
    // bring usage or citations; the end of the body then finishes the reply.
    if (kind != catalog::FinishReason::Kind::stop && kind != catalog::FinishReason::Kind::length) {
      return finish_gemini_reply(state, reply);
    }
  }
  return false;
}

// Draws facts for the exchange record from a reply's text. A text that does not parse leaves the
// record as it was.
void describe_gemini_reply(std::string_view text, driver::ExchangeRecord& record) {
  auto parsed = json::parse(text);
  if (!parsed) return;
  const Value& document = *parsed;
  const Value* candidate = nullptr;
  if (const Value* list = member(document, "candidates");
      list && list->is_array() && !list->empty()) {
    candidate = &(*list)[0];
  }
  // Each string goes through redact_secrets with the record's own secrets before it is stored.
  // Missing values and values of other types stay unset.
  auto masked = [&](const Value* value) -> std::optional<std::string> {
    if (!value || !value->is_string()) return std::nullopt;
    return telemetry::redact_secrets(value->get_ref<const std::string&>(), record.secrets);
  };
  const Value* feedback = member(document, "promptFeedback");
  auto finish = masked(candidate ? member(*candidate, "finishReason") : nullptr);
  auto block = masked(feedback ? member(*feedback, "blockReason") : nullptr);
  auto message = masked(candidate ? member(*candidate, "finishMessage") : nullptr);
  auto model = masked(member(document, "modelVersion"));
  auto id = masked(member(document, "responseId"));
  record.report_facts(std::move(id),
                      {std::move(finish), std::move(block), std::move(message), std::move(model)});
  if (auto error = driver::read_error_body(document)) driver::note_provider_error(*error, record);
}

namespace {

// Keeps two separate views of one reply: state_ drives the live items and document_ gathers the
// merged JSON. The document exists only after open_accumulator; without it fold does nothing and
// reply_object is empty, while handle works either way.
class GeminiReader final : public driver::ReplyReader {
 public:
  void open_accumulator() override { document_.emplace(); }

  driver::Decoded decode(gantry_http::BodyRecord& frame) override {
    auto event = read_gemini_reply(frame.bytes);
    if (!event) return {driver::Decoded::Undecodable{std::move(event.error())}};
    if (auto* other = std::get_if<GeminiEvent::Unmodeled>(&event->value)) {
      return {driver::Decoded::Unmodeled{std::move(other->keys), std::move(other->value)}};
    }
    return {driver::Decoded::Event{std::move(std::get<GeminiEvent::Chunk>(event->value).value)}};
  }

  // Reads the event without taking it, whereas handle consumes it, so an event wanted by both has
  // to be folded first.
  void fold(const Value& event) override {
    if (document_) merge_gemini_chunk(*document_, event);
  }

  std::expected<bool, CompletionError> handle(Value event, SharedReply& shared) override {
    return read_gemini_stream(state_, std::move(event), shared);
  }

  std::optional<Value> reply_object() override {
    if (!document_) return std::nullopt;
    return document_->merged;
  }

  std::optional<std::expected<bool, CompletionError>> end_of_body(SharedReply& shared) override {
    // If no finish reason has come by now, this returns the error for a reply cut short.
    return finish_gemini_reply(state_, shared);
  }

 private:
  GeminiStreamState state_;
  std::optional<GeminiDocument> document_;
};

}  // namespace

std::unique_ptr<driver::ReplyReader> make_gemini_reader() {
  return std::make_unique<GeminiReader>();
}

}  // namespace gantry_core::providers::gemini
