// Tool-call input, arguments and citation checks of a streamed reply.
#include "gantry/core/driver/assembly.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/events.h"
#include "json/utf8.h"

namespace gantry_core::driver {
namespace {

constexpr std::string_view assembly_target = "gantry_core::driver::assembly";

void warn(std::string message, std::vector<events::Field> fields) {
  events::emit(
      {events::Level::warn, std::string(assembly_target), std::move(message), std::move(fields)});
}

// A provider's text as a value: a member named twice keeps its last value, and a lone surrogate
// escape (a model's text cut by UTF-16 units) reads as U+FFFD, as it does in the reply around it.
std::optional<json::Value> parse(std::string_view text) {
  // The strict parser runs first, without throwing, and the tolerant reader is tried when it
  // refuses the text. Both readings have to fail before the caller gets none, and every caller
  // here treats that as text that is not JSON.
  auto value = json::Value::parse(text, nullptr, false);
  if (!value.is_discarded()) return value;
  constexpr json::ReadOptions cut_texts{.duplicates = json::Duplicates::keep_last,
                                        .lone_surrogates_as_replacement = true};
  auto read = json::parse(text, cut_texts);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Arguments a message can store: an object no deeper than a stored value may nest.
bool storable_object(const json::Value& value) {
  return value.is_object() && completion::message::fits_stored_depth(value);
}

// Continuation bytes of UTF-8 have the top bits 10, so an offset on such a byte lies inside a
// character. The end of the text, and anything past it, counts as a boundary, so a caller has to
// check the length itself.
bool char_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A place where the text could be ended and closed. The stack is a copy taken at that moment,
// because brackets opened or closed later in the scan must not affect how this cut is closed.
struct CutPoint {
  std::size_t at = 0;
  std::string stack;  // the open '{' and '[' at that point
  bool in_string = false;
};

// The object a cut-off JSON text most likely began, or none.
std::optional<json::Value> repair_cut_off(std::string_view text) {
  // One scan collects a cut after each finished string, bracket and bare word or number, then the
  // cuts are tried from the last to the first, so that as little text as possible is lost. For
  // {"a":1,"b":[2, the last cut follows the 2 with "{[" open, and closing it gives
  // {"a":1,"b":[2]}. For {"a":1,"b" the last cut gives a member without a value, which does not
  // parse, and the cut after the 1 gives {"a":1}.
  std::vector<CutPoint> cuts;
  std::string stack;
  bool in_string = false;
  bool escaped = false;
  auto bare = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a string, brackets and commas are plain text. The escaped flag covers one character,
    // so an escaped quote does not end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        cuts.push_back({i + 1, stack, false});
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      stack.push_back(c);
      cuts.push_back({i + 1, stack, false});
    } else if (c == '}' || c == ']') {
      if (!stack.empty()) stack.pop_back();
      cuts.push_back({i + 1, stack, false});
    } else if (bare(c) && (i + 1 == text.size() || !bare(text[i + 1]))) {
      cuts.push_back({i + 1, stack, false});
    }
  }
  // Text that ends inside a string gets one more cut at its very end, which keeps the started
  // value: {"a":"he becomes {"a":"he"}.
  if (in_string) cuts.push_back({text.size(), stack, true});

  std::size_t tried = 0;
  // The limit counts the cuts looked at, those skipped below included, since each attempt copies
  // and parses the text again and a long input can hold very many cuts.
  for (auto it = cuts.rbegin(); it != cuts.rend() && tried < repair_cut_points; ++it, ++tried) {
    if (!char_boundary(text, it->at)) continue;
    // Closed at this cut, the candidate nests at least as deep as the brackets open there.
    if (it->stack.size() > completion::message::max_stored_depth) continue;
    std::string candidate(text.substr(0, it->at));
    if (it->in_string) {
      // Left in place, the backslash would escape the quote added next, and the string would stay
      // open. The flag describes the end of the scan, so it applies to the cut at the end of the
      // text alone.
      if (escaped && it->at == text.size()) candidate.pop_back();  // a lone trailing backslash
      candidate.push_back('"');
    }
    // The innermost bracket was pushed last and has to be closed first, hence the reverse walk:
    // "{[" is closed by ]}.
    for (auto open = it->stack.rbegin(); open != it->stack.rend(); ++open) {
      candidate.push_back(*open == '{' ? '}' : ']');
    }
    if (auto value = parse(candidate); value && storable_object(*value)) return value;
  }
  return std::nullopt;
}

// Byte offset of `count` units into the text; none past its end or inside a character.
std::optional<std::uint64_t> byte_offset(std::string_view text, std::uint64_t count,
                                         StreamedCitation::Unit unit) {
  // Walks the text by whole characters and adds up their width in the given unit. In UTF-16 units
  // a character from U+10000 up counts as two. For "a", one such character and "b", a count of 3
  // gives byte 5, while a count of 2 falls between its two halves and gives none.
  std::uint64_t units = 0;
  std::size_t at = 0;
  while (units < count) {
    if (at >= text.size()) return std::nullopt;
    const char32_t c = json::utf8::next_code_point(text, at);
    const std::uint64_t width = unit == StreamedCitation::Unit::utf16 && c >= 0x10000 ? 2 : 1;
    if (units + width > count) return std::nullopt;  // between the two units of one character
    units += width;
  }
  return at;
}

}  // namespace

// Adds one streamed fragment to the input of a call and keeps the stored text within
// `tool_input_bound`. White space is appended like other text but does not set `has_content`.
void append_tool_input(ToolInput& input, std::string_view fragment, std::string_view tool) {
  const std::string_view trimmed = json::utf8::trim_white_space(fragment);
  if (!trimmed.empty()) input.has_content = true;
  // A "null" that was all the input so far is dropped once more content arrives. Otherwise "null"
  // followed by {"a":1} would join into text that does not parse.
  if (!trimmed.empty() && json::utf8::trim_white_space(input.text) == "null") input.text.clear();
  const std::size_t size = input.text.size();
  // The sum is capped at the largest size instead of wrapping, because a wrapped total would look
  // small and pass the bound check.
  const std::size_t total = fragment.size() > std::numeric_limits<std::size_t>::max() - size
                                ? std::numeric_limits<std::size_t>::max()
                                : size + fragment.size();
  if (total <= tool_input_bound) {
    input.text.append(fragment);
    return;
  }
  // Filled up to the bound, so that the call is refused for its length, not for being empty.
  if (size < tool_input_bound) input.text.append(fragment.substr(0, tool_input_bound - size));
  // The flag limits the warning to one for each input and later makes `tool_function` mark the
  // arguments invalid.
  if (!input.truncated) {
    input.truncated = true;
    warn("streamed tool-call input exceeded the accumulation bound; truncating",
         {{"tool", std::string(tool)}});
  }
}

completion::message::ToolFunction arguments_from_text(std::string name, std::string_view text) {
  // Starts from an empty object with nothing invalid, which is the result for blank text and for a
  // JSON null. Where `invalid_arguments` is set below, it holds the text as received, untrimmed.
  completion::message::ToolFunction function{std::move(name), json::Value::object(), std::nullopt};
  const std::string_view trimmed = json::utf8::trim_white_space(text);
  if (trimmed.empty()) return function;
  if (auto value = parse(trimmed)) {
    // An object nested deeper than a message stores is kept as the text received, and so is
    // one that names a member twice: the call is refused, not run with one of the two values.
    if (storable_object(*value)) {
      function.arguments = std::move(*value);
      if (completion::message::repeated_member(trimmed))
        function.invalid_arguments = std::string(text);
    } else if (value->is_null()) {
    } else if (value->is_string()) {
      // Arguments sent as a JSON string are read once more from the string's content: "{\"a\":1}"
      // gives the object {"a":1}. This happens one level deep, so a string within that string is
      // invalid.
      auto inner = parse(value->get_ref<const std::string&>());
      if (inner && storable_object(*inner)) {
        function.arguments = std::move(*inner);
        if (completion::message::repeated_member(trimmed))
          function.invalid_arguments = std::string(text);
      } else {
        function.invalid_arguments = std::string(text);
      }
    } else {
      function.invalid_arguments = std::string(text);
    }
    return function;
  }
  // Repaired arguments are still marked invalid by the next line: the repair shows what the call
  // had begun, and the received text stays beside it. When no cut works, the arguments stay an
  // empty object.
  if (auto repaired = repair_cut_off(text)) function.arguments = std::move(*repaired);
  function.invalid_arguments = std::string(text);
  return function;
}

completion::message::ToolFunction tool_function(std::string name, const ToolInput& input) {
  completion::message::ToolFunction function;
  // Streamed text takes precedence over a value the provider sent whole. With neither, the empty
  // text goes through `arguments_from_text` and gives an empty object.
  if (!input.text.empty() || !input.whole) {
    function = arguments_from_text(std::move(name), input.text);
  } else {
    function.name = std::move(name);
    const json::Value& whole = *input.whole;
    if (whole.is_null()) {
    } else if (whole.is_string()) {
      // A whole value that is a string gets the same treatment as streamed text, repair of a
      // cut-off end included.
      function = arguments_from_text(std::move(function.name), whole.get_ref<const std::string&>());
    } else if (storable_object(whole)) {
      function.arguments = whole;
    } else {
      function.invalid_arguments = whole.dump();
    }
  }
  // This comes last so that it overrides the result above: text cut at the bound may still happen
  // to parse, and such a call must not pass as complete.
  if (input.truncated) function.invalid_arguments = input.text;
  return function;
}

std::optional<completion::message::Citations> check_citation_span(
    std::string_view text, const std::vector<StreamedCitation>& citations,
    std::string_view provider, std::uint64_t index) {
  // Judges each citation alone, so one bad span costs that citation and not the others. Spans
  // leave here as byte offsets into `text`. When no citation is left the result is none, not an
  // empty list.
  completion::message::Citations out;
  auto drop = [&](std::string_view reason) {
    warn("dropped a citation", {{"provider", std::string(provider)},
                                {"index", std::to_string(index)},
                                {"reason", std::string(reason)}});
  };
  for (const auto& citation : citations) {
    // Without a span there is nothing to compare with the text, so the sources are kept as they
    // are.
    if (!citation.span) {
      out.list.push_back({std::nullopt, citation.sources});
      continue;
    }
    std::uint64_t start = citation.span->start;
    std::uint64_t end = citation.span->end;
    if (citation.span->unit != StreamedCitation::Unit::bytes) {
      auto s = byte_offset(text, start, citation.span->unit);
      auto e = byte_offset(text, end, citation.span->unit);
      if (!s || !e) {
        drop("the span is past the end of the text or splits a character");
        continue;
      }
      start = *s;
      end = *e;
    }
    // Spans given in bytes have not been checked before this point, and converted ones can still
    // be reversed. The length test comes first, as `char_boundary` accepts offsets past the end
    // and `substr` below would throw on such a start.
    if (end > text.size() || end < start || !char_boundary(text, start) ||
        !char_boundary(text, end)) {
      drop("the span is reversed, past the end of the text or splits a character");
      continue;
    }
    if (citation.quoted && text.substr(start, end - start) != *citation.quoted) {
      drop("the span covers other text than the provider quoted");
      continue;
    }
    out.list.push_back({completion::message::Span{start, end}, citation.sources});
  }
  if (out.list.empty()) return std::nullopt;
  // The offsets have a meaning for exactly this text, and the fingerprint ties the list to it.
  out.fingerprint = completion::message::text_fingerprint(text);
  return out;
}

std::optional<completion::CompletionError> read_chat_error_event(const json::Value& chunk,
                                                                 std::string_view raw) {
  if (!chunk.is_object()) return std::nullopt;
  auto error = chunk.find("error");
  if (error == chunk.end()) return std::nullopt;
  const bool object = error->is_object();
  // An "error" that is null, an empty string or of another type is not taken as an error, so a
  // chunk that carries the member as a placeholder is read on as a normal one.
  if (!object && !(error->is_string() && !error->get_ref<const std::string&>().empty())) {
    return std::nullopt;
  }
  // A chunk with at least one choice still carries reply content and is not turned into an error.
  // An empty choices array does not count.
  if (auto choices = chunk.find("choices");
      choices != chunk.end() && choices->is_array() && !choices->empty()) {
    return std::nullopt;
  }
  if (object) {
    if (auto message = error->find("message"); message != error->end() && message->is_string()) {
      warn("provider returned a streaming error event", {{"message", message->get<std::string>()}});
    }
  }
  return error_reply_from_text(raw);
}

completion::CompletionError error_reply_from_text(std::string_view text) {
  providers::ProviderResponseError reply;
  reply.body = std::string(text);
  // The body is kept word for word whether or not it parses. Only a number from 400 to 599 becomes
  // the status: 429 does, while a code such as 1302 leaves the status at its default.
  if (auto whole = parse(text)) {
    if (auto fields = providers::find_error_object(*whole);
        fields && fields->number && *fields->number >= 400 && *fields->number <= 599) {
      reply.status = static_cast<std::uint16_t>(*fields->number);
    }
  }
  return completion::CompletionError(completion::CompletionError::ProviderResponseError{reply});
}

}  // namespace gantry_core::driver
