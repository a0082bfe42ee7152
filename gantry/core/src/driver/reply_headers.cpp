// The reply head's record and citation attachment (driver/reply_headers.h).
#include "gantry/core/driver/reply_headers.h"

#include <array>
#include <utility>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/finish.h"
#include "gantry/core/events.h"
#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::driver {

namespace {

namespace msg = completion::message;

// Visible ASCII and the tab; anything else leaves the header out.
bool recordable(std::string_view value) {
  for (unsigned char c : value) {
    // Bytes 32 to 126 and the tab (9) pass. One byte of a multi-byte UTF-8 character, such as 0xC3
    // (195), rejects the whole value, while an empty value passes.
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

void warn_dropped(std::string_view message, const completion::ItemState& items,
                  std::uint64_t index) {
  events::emit({events::Level::warn,
                std::string(completion_target),
                std::string(message),
                {{"provider", items.provider}, {"index", std::to_string(index)}}});
}

// The citations a text still holds, as streamed citations in bytes; none once the text changed
// since they were made.
std::vector<StreamedCitation> current_citations(const msg::Text& text) {
  std::vector<StreamedCitation> out;
  if (!text.citations || text.citations->fingerprint != msg::text_fingerprint(text.text)) {
    return out;
  }
  for (const auto& citation : text.citations->list) {
    StreamedCitation streamed;
    streamed.sources = citation.sources;
    if (citation.span) {
      // Spans already held go back marked as bytes, so that old and new citations can run through
      // check_citation_span in one list.
      streamed.span = StreamedCitation::Span{citation.span->start, citation.span->end,
                                             StreamedCitation::Unit::bytes};
    }
    out.push_back(std::move(streamed));
  }
  return out;
}

// Rebuilds the whole list instead of appending in place: the citations still held come first, then
// the new ones, and the result is checked against the finished text. With replace set, the held
// ones are left out.
void update_finished(msg::Text& text, std::vector<StreamedCitation> citations, bool replace,
                     const completion::ItemState& items, std::uint64_t index) {
  std::vector<StreamedCitation> list =
      replace ? std::vector<StreamedCitation>{} : current_citations(text);
  for (auto& citation : citations)
    list.push_back(std::move(citation));
  text.citations = check_citation_span(text.text, list, items.provider, index);
}

}  // namespace

// A finished item may still wait in the event queue or already sit in its slot in items, so the
// queue is searched first. The pointer leads into one of those containers and holds only until
// that container changes. Null means neither has content for the position.
msg::AssistantContent* finished_item(completion::ItemState& items,
                                     std::deque<completion::ReplyEvent>& queue,
                                     std::uint32_t position) {
  for (auto& entry : queue) {
    auto* finished = std::get_if<completion::ReplyEvent::ItemFinished>(&entry.value);
    if (finished && finished->position == position) return &finished->content;
  }
  if (position < items.items.size() && items.items[position]) return &*items.items[position];
  return nullptr;
}

void record_reply_headers(CallRecord& record, std::uint16_t status,
                          const gantry_http::HeaderMap* headers) {
  std::lock_guard lock(record.mutex);
  if (!record.recording || record.headers_recorded) return;
  // Set under the lock before the sink is called, so a second call for the same record returns
  // early and the headers are reported once.
  record.headers_recorded = true;
  ReplyHeadersEvent event;
  event.status = status;
  if (headers) {
    std::map<std::string, std::string> kept;
    auto keep = [&](std::string_view name) {
      auto value = headers->get(name);
      if (!value || !recordable(*value)) return;
      // The lower-case key makes an extra header that repeats a kept name overwrite the same entry
      // rather than add a second one. Secrets are redacted before the value enters the map.
      kept[gantry_http::ascii_lower(name)] =
          telemetry::redact_secrets(*value, record.recording->secrets);
    };
    for (auto name : kept_reply_headers)
      keep(name);
    if (record.extra_header) keep(*record.extra_header);
    event.headers = std::move(kept);
  }
  if (record.sink) record.sink(adapter_target, event);
}

// Where the citations go depends on the item's state. An open text only gathers them, and
// close_tool_call checks them once the text is whole. A finished text has its list rebuilt and
// checked at once. Anything else drops them with a warning.
void attach_citations(completion::ItemState& items, std::deque<completion::ReplyEvent>& queue,
                      std::uint64_t index, std::vector<StreamedCitation> citations, bool replace) {
  if (auto open = items.open.find(index); open != items.open.end()) {
    auto* text = std::get_if<completion::ReplyItem::TextItem>(&open->second.kind);
    if (!text) return warn_dropped("dropped citations of an item that is not text", items, index);
    if (replace) text->citations.clear();
    for (auto& citation : citations)
      text->citations.push_back(std::move(citation));
    return;
  }
  // An index can be in closed without having content: close_tool_call notes the position before it
  // discards an empty text. The lookup then gives null and the citations are dropped, as for an
  // unknown index.
  auto closed = items.closed.find(index);
  msg::AssistantContent* item =
      closed == items.closed.end() ? nullptr : finished_item(items, queue, closed->second);
  if (!item) {
    return warn_dropped("dropped citations of an item the reply never opened", items, index);
  }
  auto* text = std::get_if<msg::Text>(item);
  if (!text) return warn_dropped("dropped citations of an item that is not text", items, index);
  update_finished(*text, std::move(citations), replace, items, index);
}

}  // namespace gantry_core::driver
