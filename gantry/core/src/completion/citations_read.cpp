// Readers of text parts with their citations, sources and spans, native records and
// fingerprints. Citations, sources, spans and native records are read as parsed values: a
// repeated key takes its last value instead of failing.
#include <fmt/format.h>

#include "gantry/http/text.h"
#include "read_support.h"

namespace gantry_core::completion::message {

namespace detail {

namespace {

// The position of a name in these field lists is the index the readers' callbacks receive.
// Reordering a list without its callback would store values in the wrong members, for example
// citations as native.
constexpr std::string_view text_fields[] = {"text", "citations", "native"};
constexpr std::string_view citations_fields[] = {"fingerprint", "list"};
constexpr std::string_view citation_fields[] = {"span", "sources"};
constexpr std::string_view span_fields[] = {"start", "end"};
constexpr std::string_view source_fields[] = {"location", "title", "cited_text", "confidence"};
constexpr std::string_view native_fields[] = {"item", "fingerprint", "baseline", "edited",
                                              "blob_slot"};
// The position of a tag is the variant number that read_location_body switches on, from 0 for
// document to 4 for tool_output.
constexpr std::string_view location_tags[] = {"document", "url", "file", "search_result",
                                              "tool_output"};
constexpr std::string_view document_location_fields[] = {"index", "id", "within"};
constexpr std::string_view url_location_fields[] = {"url"};
constexpr std::string_view file_location_fields[] = {"file_id", "filename", "container_id"};
constexpr std::string_view search_result_fields[] = {"index", "source", "blocks"};
constexpr std::string_view tool_output_fields[] = {"id"};
// This order must match DocumentRange::Unit, because read_document_range casts the position
// straight to that enum.
constexpr std::string_view range_units[] = {"chars", "pages", "blocks"};

// The only shape here without parsed_value(): the rule that a repeated key takes its last value
// covers the records inside a text part, not the part's own fields.
const Shape text_shape =
    Shape("struct TextRepr", text_fields, bits({0}), 1, "struct TextRepr with 3 elements");
const Shape citations_shape =
    Shape("struct Citations", citations_fields, bits({0, 1}), 2, "struct Citations with 2 elements")
        .parsed_value();
const Shape citation_shape =
    Shape("struct Citation", citation_fields, 0, 0, "struct Citation").parsed_value();
const Shape span_shape =
    Shape("struct Span", span_fields, bits({0, 1}), 2, "struct Span with 2 elements")
        .parsed_value();
const Shape source_shape =
    Shape("struct Source", source_fields, bits({0}), 1, "struct Source with 4 elements")
        .parsed_value();
const Shape native_shape =
    Shape("struct Native", native_fields, bits({0, 1}), 2, "struct Native with 5 elements")
        .parsed_value();
const Shape document_location_shape =
    Shape("struct variant SourceLocation::Document", document_location_fields, 0, 0,
          "struct variant SourceLocation::Document with 3 elements")
        .parsed_value();
const Shape url_location_shape =
    Shape("struct variant SourceLocation::Url", url_location_fields, bits({0}), 1,
          "struct variant SourceLocation::Url with 1 element")
        .parsed_value();
const Shape file_location_shape =
    Shape("struct variant SourceLocation::File", file_location_fields, bits({0}), 1,
          "struct variant SourceLocation::File with 3 elements")
        .parsed_value();
const Shape search_result_shape =
    Shape("struct variant SourceLocation::SearchResult", search_result_fields, bits({0, 1}), 2,
          "struct variant SourceLocation::SearchResult with 3 elements")
        .parsed_value();
const Shape tool_output_shape =
    Shape("struct variant SourceLocation::ToolOutput", tool_output_fields, bits({0}), 1,
          "struct variant SourceLocation::ToolOutput with 1 element")
        .parsed_value();
// A range allows only its two bounds, and its array form exactly two elements.
const Shape range_shape = Shape("struct Range", span_fields, bits({0, 1}), 2, "struct Range")
                              .parsed_value()
                              .only_fields();

// Reads both bounds for the two range types. They are held as 64-bit values either way, and wide
// decides only how large a number is accepted: 4294967296 passes when wide and is an error
// otherwise.
Result<void> read_bounds(const Body& body, bool wide, std::uint64_t& start, std::uint64_t& end) {
  return read_body(body, range_shape, [&](std::size_t index, Value& v) -> Result<void> {
    std::uint64_t& bound = index == 0 ? start : end;
    if (wide) {
      auto read = read_unsigned<std::uint64_t>(v, "u64");
      if (!read) return std::unexpected(read.error());
      bound = *read;
      return {};
    }
    auto read = read_unsigned<std::uint32_t>(v, "u32");
    if (!read) return std::unexpected(read.error());
    bound = *read;
    return {};
  });
}

// A plain range has no tag to read, so the body is put together by hand to share read_bounds with
// the tagged document ranges. The type is checked first, so that a number or string is reported as
// a wrong type for a range.
Result<Range> read_range(Value& value) {
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(errors::invalid_type(value, "struct Range"));
  }
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Body body{&value, value.is_array(), 0, {}};
  GANTRY_TRY(read_bounds(body, false, start, end));
  // The narrowing loses nothing, since wide was false and both bounds were read as 32-bit numbers.
  return Range{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
}

// The unit has to be known before the bounds, as it sets their width: chars takes 64-bit offsets,
// while pages and blocks are held to 32 bits. The tag is therefore taken out first, wherever it
// stands in the object.
Result<DocumentRange> read_document_range(Value& value) {
  auto tagged = read_tagged(
      value, "unit", "internally tagged enum DocumentRange",
      [](const Value& tag) { return read_variant_tag(tag, range_units, true); },
      Repeats::take_last);
  if (!tagged) return std::unexpected(tagged.error());
  DocumentRange range;
  range.unit = static_cast<DocumentRange::Unit>(tagged->index);
  GANTRY_TRY(
      read_bounds(tagged->body, range.unit == DocumentRange::Unit::chars, range.start, range.end));
  return range;
}

// Null is a success holding an empty optional, which keeps "no index" apart from an index that
// could not be read.
Result<std::optional<std::uint32_t>> read_optional_index(const Value& value) {
  if (value.is_null()) return std::optional<std::uint32_t>();
  auto index = read_unsigned<std::uint32_t>(value, "u32");
  if (!index) return std::unexpected(index.error());
  return std::optional<std::uint32_t>(*index);
}

// Reads the fields left once the tag is known. Each case fills a local of its own type and wraps
// it only after the whole body was read, so a failure never yields a half-filled location.
Result<SourceLocation> read_location_body(std::size_t variant, const Body& body, const Ctx& ctx) {
  // These two helpers move a text that was read into the target field or pass the error on,
  // leaving the target untouched on failure.
  auto string_into = [&](Value& v, std::string& out) -> Result<void> {
    auto text = read_string(v, ctx);
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
  };
  auto optional_into = [&](Value& v, std::optional<std::string>& out) -> Result<void> {
    auto text = read_optional_string(v, ctx);
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
  };
  switch (variant) {
    case 0: {
      SourceLocation::Document document;
      GANTRY_TRY(read_body(body, document_location_shape,
                           [&](std::size_t index, Value& v) -> Result<void> {
                             if (index == 0) {
                               auto at = read_optional_index(v);
                               if (!at) return std::unexpected(at.error());
                               document.index = *at;
                               return {};
                             }
                             if (index == 1) return optional_into(v, document.id);
                             // Index 2, the range inside the document. Null means that no range is
                             // given and is not an error.
                             if (v.is_null()) {
                               document.within.reset();
                               return {};
                             }
                             auto within = read_document_range(v);
                             if (!within) return std::unexpected(within.error());
                             document.within = *within;
                             return {};
                           }));
      return SourceLocation{std::move(document)};
    }
    case 1: {
      SourceLocation::Url url;
      GANTRY_TRY(read_body(body, url_location_shape,
                           [&](std::size_t, Value& v) { return string_into(v, url.url); }));
      return SourceLocation{std::move(url)};
    }
    case 2: {
      SourceLocation::File file;
      GANTRY_TRY(read_body(body, file_location_shape, [&](std::size_t index, Value& v) {
        if (index == 0) return string_into(v, file.file_id);
        // Both targets have the same optional type, so the conditional yields a reference to the
        // chosen field and the helper writes into it directly. Index 2 is the container id.
        return optional_into(v, index == 1 ? file.filename : file.container_id);
      }));
      return SourceLocation{std::move(file)};
    }
    case 3: {
      SourceLocation::SearchResult result;
      GANTRY_TRY(
          read_body(body, search_result_shape, [&](std::size_t index, Value& v) -> Result<void> {
            if (index == 0) {
              // Unlike a document's index, this one has no null case: a search result is
              // identified by its position and source together.
              auto at = read_unsigned<std::uint32_t>(v, "u32");
              if (!at) return std::unexpected(at.error());
              result.index = *at;
              return {};
            }
            if (index == 1) return string_into(v, result.source);
            // read_range accepts only objects and arrays, so null has to be caught before it is
            // called.
            if (v.is_null()) {
              result.blocks.reset();
              return {};
            }
            auto blocks = read_range(v);
            if (!blocks) return std::unexpected(blocks.error());
            result.blocks = *blocks;
            return {};
          }));
      return SourceLocation{std::move(result)};
    }
    // Variant 4, tool_output. A tag added to location_tags without a case of its own would also
    // end up here and be read as a tool output.
    default: {
      SourceLocation::ToolOutput output;
      GANTRY_TRY(read_body(body, tool_output_shape,
                           [&](std::size_t, Value& v) { return string_into(v, output.id); }));
      return SourceLocation{std::move(output)};
    }
  }
}

// Works in two steps: the tag selects the variant, then the remaining fields are read with that
// variant's shape. An unreadable tag ends the read before any other field is looked at.
Result<SourceLocation> read_location_at(Value& value, const Ctx& ctx) {
  auto tagged = read_tagged(
      value, "type", "internally tagged enum SourceLocation",
      [](const Value& tag) { return read_variant_tag(tag, location_tags, false); },
      Repeats::take_last);
  if (!tagged) return std::unexpected(tagged.error());
  return read_location_body(tagged->index, tagged->body, ctx);
}

// An error in any field fails the whole source, and through read_sources_at the list that holds
// it.
Result<Source> read_source(Value& value, const Ctx& ctx) {
  Source source;
  GANTRY_TRY(read_record(value, source_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto location = read_location_at(v, ctx);
        if (!location) return std::unexpected(location.error());
        source.location = std::move(*location);
        return {};
      }
      case 1:
      case 2: {
        auto text = read_optional_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        (index == 1 ? source.title : source.cited_text) = std::move(*text);
        return {};
      }
      default:
        if (v.is_null()) {
          source.confidence.reset();
          return {};
        }
        // Integers are accepted as well as floats, so 1 is read as 1.0. The cast rounds to the
        // nearest 32-bit value, so a number such as 0.1 does not keep its full double precision.
        if (!v.is_number()) return std::unexpected(errors::invalid_type(v, "f32"));
        // Beyond the 32-bit range the value narrows to an infinity, which writes as null.
        source.confidence = static_cast<float>(v.get<double>());
        return {};
    }
  }));
  return source;
}

// A null span leaves the citation without a position in the text, and text_from_repr later keeps
// such a citation. Null sources have no such case and go to the list reader as they are.
Result<Citation> read_citation(Value& value, const Ctx& ctx) {
  Citation citation;
  GANTRY_TRY(read_record(value, citation_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 0) {
      if (v.is_null()) {
        citation.span.reset();
        return {};
      }
      auto span = read_span_at(v);
      if (!span) return std::unexpected(span.error());
      citation.span = *span;
      return {};
    }
    auto sources = read_sources_at(v, ctx);
    if (!sources) return std::unexpected(sources.error());
    citation.sources = std::move(*sources);
    return {};
  }));
  return citation;
}

// One unreadable citation fails the list as a whole; no partial list is returned. Inside a text
// part read without strict_records, this means that all of its citations are dropped.
Result<std::vector<Citation>> read_citation_list_at(Value& value, const Ctx& ctx) {
  std::vector<Citation> list;
  GANTRY_TRY(read_list(value, [&](Value& item) -> Result<void> {
    auto citation = read_citation(item, ctx);
    if (!citation) return std::unexpected(citation.error());
    list.push_back(std::move(*citation));
    return {};
  }));
  return list;
}

// A byte offset that does not split a UTF-8 character.
bool on_boundary(std::string_view text, std::uint64_t offset) {
  // The end of the text counts as a boundary and has to be accepted before the byte is looked up,
  // as no byte stands there. Larger offsets are refused for the same reason.
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  auto byte = static_cast<unsigned char>(text[offset]);
  // Bytes from 0x80 to 0xBF continue a character. In the two-byte é (C3 A9), offset 1 falls on A9
  // and is refused, while 0 and 2 are boundaries.
  return byte < 0x80 || byte > 0xBF;
}

}  // namespace

// The text itself must be readable in every mode, while the citations and the native record may be
// given up without losing the part.
Result<Text> read_text_body(const Body& body, const Ctx& ctx) {
  Text repr;
  GANTRY_TRY(read_body(body, text_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 0) {
      auto text = read_string(v, ctx);
      if (!text) return std::unexpected(text.error());
      repr.text = std::move(*text);
      return {};
    }
    // Null is handled before the record readers, so it means an absent record even under
    // strict_records, where a malformed one is an error.
    if (v.is_null()) {
      if (index == 1)
        repr.citations.reset();
      else
        repr.native.reset();
      return {};
    }
    // The general and harness readers drop an unreadable record; the memory log refuses it.
    if (index == 1) {
      auto citations = read_citations_at(v, ctx);
      if (citations)
        repr.citations = std::move(*citations);
      else if (ctx.mode.strict_records)
        return std::unexpected(citations.error());
      else
        repr.citations.reset();
      return {};
    }
    auto native = read_native_at(v, ctx);
    if (native)
      repr.native = std::move(*native);
    else if (ctx.mode.strict_records)
      return std::unexpected(native.error());
    else
      repr.native.reset();
    return {};
  }));
  // Spans are checked only now because an object may list its citations before its text, and the
  // check needs the final text.
  return text_from_repr(std::move(repr));
}

// The fingerprint is stored as read and not compared with any text here, as the reader has none at
// hand. The same goes for the spans in the list.
Result<Citations> read_citations_at(Value& value, const Ctx& ctx) {
  Citations citations;
  GANTRY_TRY(read_record(value, citations_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 0) {
      auto fingerprint = read_fingerprint_at(v);
      if (!fingerprint) return std::unexpected(fingerprint.error());
      citations.fingerprint = *fingerprint;
      return {};
    }
    auto list = read_citation_list_at(v, ctx);
    if (!list) return std::unexpected(list.error());
    citations.list = std::move(*list);
    return {};
  }));
  return citations;
}

// Keeps the sources in their given order and returns either all of them or the first error.
Result<std::vector<Source>> read_sources_at(Value& value, const Ctx& ctx) {
  std::vector<Source> sources;
  GANTRY_TRY(read_list(value, [&](Value& item) -> Result<void> {
    auto source = read_source(item, ctx);
    if (!source) return std::unexpected(source.error());
    sources.push_back(std::move(*source));
    return {};
  }));
  return sources;
}

// Checks only that both bounds are unsigned 64-bit numbers. Whether they are in order, within the
// text and between characters is decided in text_from_repr, so a span read on its own still needs
// that test before it is used to cut a text.
Result<Span> read_span_at(Value& value) {
  Span span;
  GANTRY_TRY(read_record(value, span_shape, [&](std::size_t index, Value& v) -> Result<void> {
    auto bound = read_unsigned<std::uint64_t>(v, "u64");
    if (!bound) return std::unexpected(bound.error());
    (index == 0 ? span.start : span.end) = *bound;
    return {};
  }));
  return span;
}

// The record's fields drive native_out_of_date: edited marks it stale outright, a baseline is
// compared by value, and the fingerprint serves when there is none.
Result<Native> read_native_at(Value& value, const Ctx& ctx) {
  Native native;
  GANTRY_TRY(read_record(value, native_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0:
        return into(take_stored_value(v, ctx), native.item);
      case 1: {
        auto fingerprint = read_fingerprint_at(v);
        if (!fingerprint) return std::unexpected(fingerprint.error());
        native.fingerprint = *fingerprint;
        return {};
      }
      case 2:
        // A null baseline means none is stored, which makes later checks fall back on the
        // fingerprint. The item above has no such case, so a null there is passed on as a value.
        if (v.is_null()) {
          native.baseline.reset();
          return {};
        }
        return into(take_stored_value(v, ctx), native.baseline);
      case 3: {
        auto flag = read_bool(v);
        if (!flag) return std::unexpected(flag.error());
        native.edited = *flag;
        return {};
      }
      default: {
        auto slot = read_optional_string(v, ctx);
        if (!slot) return std::unexpected(slot.error());
        native.blob_slot = std::move(*slot);
        return {};
      }
    }
  }));
  return native;
}

// Accepts an optional plus sign and one or more hex digits. Leading zeros may be missing, so ab
// reads the same as 00000000000000ab.
Result<Fingerprint> read_fingerprint_at(const Value& value) {
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "a string"));
  std::string_view text = value.get_ref<const std::string&>();
  auto refused = [] { return std::unexpected(errors::custom("a fingerprint is 16 hex digits")); };
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so that a lone plus is refused as well as an empty text.
  if (text.empty()) return refused();
  std::uint64_t number = 0;
  for (char c : text) {
    const int digit = gantry_http::hex_value(c);
    // If the top four bits are already in use, one more shift would push them out. A 1 followed by
    // 16 zeros is refused at its 17th digit, while extra leading zeros do no harm.
    if (digit < 0 || number >> 60 != 0) return refused();
    number = number << 4 | static_cast<std::uint64_t>(digit);
  }
  return number;
}

}  // namespace detail

// Makes the citations fit the text they belong to. A citation without a span is kept, and one
// whose span is reversed, out of range or splits a character is removed. In a text of é and an
// exclamation mark, 3 bytes long, the span 0 to 2 stays and 0 to 1 goes.
Text text_from_repr(Text repr) {
  if (!repr.citations) return repr;
  auto& list = repr.citations->list;
  std::erase_if(list, [&](const Citation& citation) {
    if (!citation.span) return false;
    const Span& span = *citation.span;
    // Start and end may be equal, so an empty span is valid. The size tests come first, and
    // together they put both offsets within the text.
    return !(span.start <= span.end && span.end <= repr.text.size() &&
             detail::on_boundary(repr.text, span.start) &&
             detail::on_boundary(repr.text, span.end));
  });
  // An empty list is never kept, whether it arrived empty or lost its last citation here, so
  // callers find either no citations or at least one.
  if (list.empty()) repr.citations.reset();
  return repr;
}

using detail::borrow;
using detail::Ctx;

// These public readers work in general mode on a single record. The leniency for unreadable
// records sits in read_text_body, so here the error reaches the caller.
json::Result<Citations> read_citations(const json::Value& value) {
  return detail::read_citations_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<std::vector<Citation>> read_citation_list(const json::Value& value) {
  return detail::read_citation_list_at(borrow(value), Ctx{ReadMode::general(), false});
}

// No Ctx is needed, as a span consists of two numbers and its reader looks at neither mode nor
// text rules.
json::Result<Span> read_span(const json::Value& value) {
  return detail::read_span_at(borrow(value));
}

json::Result<std::vector<Source>> read_sources(const json::Value& value) {
  return detail::read_sources_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<SourceLocation> read_source_location(const json::Value& value) {
  return detail::read_location_at(borrow(value), Ctx{ReadMode::general(), false});
}

// Returns the stored record without judging whether it still matches a message part; that is the
// work of fresh_native, which needs the part.
json::Result<Native> read_native(const json::Value& value) {
  return detail::read_native_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<Fingerprint> read_fingerprint(const json::Value& value) {
  return detail::read_fingerprint_at(value);
}

}  // namespace gantry_core::completion::message
