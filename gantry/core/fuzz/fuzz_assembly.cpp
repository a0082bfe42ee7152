// Fuzz entry for the reply assembly steps, which read a provider's streamed text: tool input
// of any bytes gives object arguments (repaired or empty), and citation spans of any offsets
// over any text are either dropped or kept inside the text on character boundaries. A call
// closed from the bytes (streamed as text, or given whole and as its native record, wrapped to
// any depth) is stored as a message whose written text reads back, and that text is a fixed
// point of read and write.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gantry/core/completion/message_json.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/events.h"

namespace driver = gantry_core::driver;
namespace completion = gantry_core::completion;
namespace message = gantry_core::completion::message;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The call closed from `input` (and `native`) as a message: read, write, read gives it back.
void stored_call_reads_back(const driver::ToolInput& input, std::optional<json::Value> native) {
  completion::SharedReply shared;
  completion::ReplyItem open;
  open.kind = completion::ReplyItem::CallItem{"f", "c", input};
  if (native) open.native = message::Native{std::move(*native)};
  shared.state.record.items.open.emplace(0, std::move(open));
  auto closed =
      completion::close_tool_call(shared.state.record.items, shared.state.queue, 0, false);
  require(closed.has_value());
  const auto& finished =
      std::get<completion::ReplyEvent::ItemFinished>(shared.state.queue.back().value);
  const auto stored =
      message::Message::assistant(message::AssistantMessage{{finished.content}, {}, {}});
  const std::string written = message::message_json(stored);
  for (auto mode :
       {message::ReadMode::general(), message::ReadMode::values(), message::ReadMode::logged()}) {
    // A first read may normalise (text that is not UTF-8); from the written text on, reading
    // and writing change nothing.
    auto back = message::read_message_text(written, mode);
    require(back.has_value() && message::message_json(*back) == written);
    auto again = message::read_message_text(message::message_json(*back), mode);
    require(again.has_value() && *again == *back);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gantry_core::events::Capture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  driver::ToolInput input;
  for (std::size_t at = 0; at < text.size(); at += 7) {
    driver::append_tool_input(input, text.substr(at, 7), "fuzz");
  }
  auto function = driver::tool_function("fuzz", input);
  if (!function.arguments.is_object()) std::abort();
  stored_call_reads_back(input, std::nullopt);
  if (auto value = json::parse(text)) {
    // The value the bytes hold, wrapped in up to 127 objects, past the depth a message stores.
    for (std::size_t i = static_cast<unsigned char>(text[0]) % 128; i > 0; --i) {
      json::Value outer = json::Value::object();
      outer["a"] = std::move(*value);
      *value = std::move(outer);
    }
    driver::ToolInput whole;
    whole.whole = *value;
    stored_call_reads_back(whole, json::Value{{"type", "tool_use"}, {"input", std::move(*value)}});
  }

  if (size >= 6) {
    driver::StreamedCitation citation;
    citation.span = driver::StreamedCitation::Span{
        data[0], data[1], static_cast<driver::StreamedCitation::Unit>(data[2] % 3)};
    if (data[3] & 1) citation.quoted = std::string(text.substr(4, data[4] % 8));
    const std::string_view body = text.substr(6);
    if (auto kept = driver::check_citation_span(body, {citation}, "fuzz", 0)) {
      const auto& span = *kept->list.at(0).span;
      if (span.start > span.end || span.end > body.size()) std::abort();
    }
  }
  return 0;
}
