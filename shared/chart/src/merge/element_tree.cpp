// Reading a chart part into an element tree with expat, and writing the tree back as text.
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "chart/merge.h"

namespace chart {

namespace {

// Deeper documents are refused: every walk over the tree recurses once per level.
constexpr std::size_t max_depth = 512;

// Shared state of the three expat callbacks, reached through the user data pointer. A closing
// element moves out of `open` into its parent's children, or into `root` when nothing is left
// open, so `root` stays empty until the outermost element closes.
struct ExpatReader {
  XML_Parser parser = nullptr;
  std::vector<XmlElement> open;  // the elements not yet closed, outermost first
  std::optional<XmlElement> root;
  bool too_deep = false;
};

// Expat may deliver one run of text in several calls: `a&amp;b` arrives in pieces. Joining them
// keeps one text node per run, which matters because the merge compares nodes for equality and
// numbers the text nodes among siblings.
void append_text(std::vector<XmlNode>& children, std::string_view text) {
  if (!children.empty()) {
    if (auto* last = std::get_if<std::string>(&children.back())) {
      last->append(text);
      return;
    }
  }
  children.emplace_back(std::string(text));
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& reader = *static_cast<ExpatReader*>(data);
  // Checked before the push, so 512 open elements are accepted and the start tag of a 513th level
  // stops the parse.
  if (reader.open.size() >= max_depth) {
    reader.too_deep = true;
    // `XML_FALSE` makes the stop final, and `XML_Parse` then returns an error status. `too_deep`
    // is what tells this stop apart from a syntax error.
    XML_StopParser(reader.parser, XML_FALSE);
    return;
  }
  XmlElement element;
  element.name = name;
  // Expat passes names and values alternately and ends the array with a null. The parser is
  // created without namespace processing, so a prefixed name such as `r:id` arrives as written and
  // its colon sets the flag.
  for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
    element.attributes.push_back(
        XmlAttribute{attributes[i], attributes[i + 1], std::strchr(attributes[i], ':') != nullptr});
  reader.open.push_back(std::move(element));
}

void XMLCALL on_end(void* data, const XML_Char*) {
  auto& reader = *static_cast<ExpatReader*>(data);
  // Moved out before the pop, which destroys the slot; only after the pop is `back()` the parent.
  XmlElement element = std::move(reader.open.back());
  reader.open.pop_back();
  if (reader.open.empty()) {
    reader.root = std::move(element);
    return;
  }
  reader.open.back().children.emplace_back(std::move(element));
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  auto& reader = *static_cast<ExpatReader*>(data);
  if (reader.open.empty()) return;
  // Expat's text isn't zero-terminated, so the view must be built from the length.
  append_text(reader.open.back().children,
              std::string_view(text, static_cast<std::size_t>(length)));
}

// The name of the entity reference that starts at `at` ("&name;").
std::string entity_name_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '&') return {};
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) return std::string(text.substr(at + 1));
  return std::string(text.substr(at + 1, end - at - 1));
}

// Each character is looked at once and the references go straight to `out`, so the `&` of a
// written reference isn't escaped again. Existing content of `out` is kept.
void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Attribute values are written between double quotes, so only there would a bare quote end
        // the value early.
        if (attribute) {
          out += "&quot;";
          break;
        }
        out += ch;
        break;
      // Written as references, so that a reader's end-of-line and attribute-value
      // normalisation gives back the same characters.
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        if (attribute) {
          out += "&#10;";
          break;
        }
        out += ch;
        break;
      case '\t':
        if (attribute) {
          out += "&#9;";
          break;
        }
        out += ch;
        break;
      default:
        out += ch;
    }
  }
}

}  // namespace

// Returns the outermost element, or a message for the reader. No handler is set for comments,
// processing instructions or the XML declaration, so they don't reach the tree and aren't written
// back.
std::expected<XmlElement, std::string> parse_element_tree(std::string_view text) {
  ExpatReader reader;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  if (!parser) return std::unexpected(std::string("not well-formed at 0: out of memory"));
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  // Big inputs go in pieces: XML_Parse takes an int length.
  constexpr std::size_t piece = 1u << 30;
  XML_Status status = XML_STATUS_OK;
  std::size_t at = 0;
  // The loop body runs at least once, so an empty text still gets a final `XML_Parse` call, which
  // reports the missing element. A text of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB, with
  // only the third marked as last.
  do {
    const std::size_t n = std::min(piece, text.size() - at);
    const bool last = at + n == text.size();
    status = XML_Parse(parser.get(), text.data() + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
  } while (status == XML_STATUS_OK && at < text.size());
  const XML_Index index = XML_GetCurrentByteIndex(parser.get());
  const std::size_t position = index < 0 ? 0 : static_cast<std::size_t>(index);
  // Tested before the status, because the deliberate stop also fails the parse and would otherwise
  // be reported with expat's generic abort text.
  if (reader.too_deep)
    return std::unexpected(fmt::format("not well-formed at {}: nested too deeply", position));
  if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_UNDEFINED_ENTITY)
      return std::unexpected(fmt::format("an unknown entity &{};", entity_name_at(text, position)));
    // The text ran out while elements were open, as in `<a><b></b>`. Requiring a non-empty `open`
    // keeps a text without any element on the general message below.
    if (!reader.open.empty() && position >= text.size() &&
        (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN))
      return std::unexpected(std::string("an element isn't closed"));
    return std::unexpected(
        fmt::format("not well-formed at {}: {}", position, XML_ErrorString(code)));
  }
  if (!reader.root) return std::unexpected(std::string("an element isn't closed"));
  return std::move(*reader.root);
}

// Appends to `out` and calls itself once per nesting level. An element without children is written
// in the short form, so `<a></a>` comes back as `<a/>`.
void write_element_text(const XmlElement& element, std::string& out) {
  out += '<';
  out += element.name;
  for (const auto& [name, value, prefixed] : element.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    escape_into(out, value, true);
    out += '"';
  }
  if (element.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : element.children) {
    if (const auto* text = std::get_if<std::string>(&child)) {
      escape_into(out, *text, false);
      continue;
    }
    write_element_text(std::get<XmlElement>(child), out);
  }
  out += "</";
  out += element.name;
  out += '>';
}

}  // namespace chart
