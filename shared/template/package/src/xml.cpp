// One package part's text into its element tree, with expat: local names, attributes with
// their prefix flag, elements only; bounded in depth and in elements, document types refused.
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "template/package.h"

namespace corvella::templates {

namespace {

// The state that the expat handlers share through the user data pointer. The parser is only
// borrowed here; read_package_xml owns it.
struct PartParse {
  XML_Parser parser = nullptr;
  XmlElement holder;             // the bottom of the stack; its first child is the root
  std::vector<XmlElement> open;  // the elements not yet closed, outermost first
  // Refers to the caller's count, which therefore stays reduced even when the parse fails.
  std::size_t& elements;
  std::string failure;

  explicit PartParse(std::size_t& budget) : elements(budget) {}

  // The first reason is kept. Expat may still make some calls after XML_StopParser, such as the
  // end of an empty element, so the element handlers return at once when failure is set.
  void stop(std::string why) {
    if (failure.empty()) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

// Turns "r:id" into "id" with the flag set, and "xmlns" into itself with the flag clear. The
// prefix is lost, so names that differ only in prefix become equal.
std::string cut_name(const char* written, bool& prefixed) {
  const char* colon = std::strchr(written, ':');
  prefixed = colon != nullptr;
  return std::string(colon != nullptr ? colon + 1 : written);
}

void XMLCALL on_part_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& p = *static_cast<PartParse*>(data);
  if (!p.failure.empty()) return;
  // open holds the ancestors of the new element, so depth 256 is accepted and the next level is
  // refused.
  if (p.open.size() >= max_xml_depth)
    return p.stop(fmt::format("elements nested too deeply (more than {})", max_xml_depth));
  // Tested before the decrement, because the unsigned count would otherwise wrap round to a huge
  // budget.
  if (p.elements == 0)
    return p.stop(
        fmt::format("too many elements (more than {} in the package)", max_package_elements));
  --p.elements;
  XmlElement element;
  bool ignored = false;
  element.name = cut_name(name, ignored);
  std::size_t count = 0;
  // Expat passes names and values in turn, ended by a null, so attribute i has its name at 2 * i
  // and its value right after.
  while (attributes[2 * count] != nullptr)
    ++count;
  element.attributes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    XmlAttribute attribute;
    attribute.name = cut_name(attributes[2 * i], attribute.prefixed);
    attribute.value = attributes[2 * i + 1];
    element.attributes.push_back(std::move(attribute));
  }
  p.open.push_back(std::move(element));
}

void XMLCALL on_part_end(void* data, const XML_Char*) {
  auto& p = *static_cast<PartParse*>(data);
  if (!p.failure.empty() || p.open.empty()) return;
  XmlElement element = std::move(p.open.back());
  p.open.pop_back();
  // The parent can be looked up only after the pop, when the top of the stack is the enclosing
  // element. Each element is moved into its parent as it closes, so the tree is complete when the
  // root closes.
  XmlElement& parent = p.open.empty() ? p.holder : p.open.back();
  // Top-level elements after the first are dropped.
  if (p.open.empty() && !p.holder.children.empty()) return;
  parent.children.emplace_back(std::move(element));
}

// Expat calls this at the start of the declaration, before the internal subset is read, so no
// entity declared there comes to be expanded.
void XMLCALL on_part_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<PartParse*>(data)->stop("document type declarations are not accepted");
}

void XMLCALL on_part_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                            const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<PartParse*>(data)->stop("entity declarations are not accepted");
}

}  // namespace

// For a text that stands alone: it gets the full element budget to itself.
std::expected<XmlElement, std::string> read_package_xml(std::string_view text) {
  std::size_t budget = max_package_elements;
  return read_package_xml(text, budget);
}

std::expected<XmlElement, std::string> read_package_xml(std::string_view text,
                                                        std::size_t& elements) {
  PartParse p(elements);
  // The encoding given here overrides any that the XML declaration names, in line with the UTF-8
  // check made in read_entry_text. Declared after p, the parser is freed before the state it
  // points to.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  if (!parser) return std::unexpected(std::string("out of memory"));
  p.parser = parser.get();
  XML_SetUserData(p.parser, &p);
  XML_SetElementHandler(p.parser, on_part_start, on_part_end);
  XML_SetStartDoctypeDeclHandler(p.parser, on_part_doctype);
  XML_SetEntityDeclHandler(p.parser, on_part_entity);
  XML_SetParamEntityParsing(p.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Big inputs go in pieces: XML_Parse takes an int length.
  constexpr std::size_t piece = 1u << 30;
  XML_Status status = XML_STATUS_OK;
  std::size_t at = 0;
  // The body runs at least once, so an empty text still gets a final call and expat can report
  // that there is no element.
  do {
    const std::size_t n = std::min(piece, text.size() - at);
    const bool last = at + n == text.size();
    status =
        XML_Parse(p.parser, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    at += n;
  } while (status == XML_STATUS_OK && at < text.size());
  // Looked at before expat's status: a stop from a handler also ends in an error status, whose
  // text would only say that parsing was aborted.
  if (!p.failure.empty()) return std::unexpected(std::move(p.failure));
  if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(p.parser);
    // What follows the root is dropped, whatever it is.
    if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT && !p.holder.children.empty())
      return std::get<XmlElement>(std::move(p.holder.children.front()));
    // The text ended while elements were open; these codes differ only in where the cut fell, so
    // they share one message.
    if (!p.open.empty() && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                            code == XML_ERROR_PARTIAL_CHAR))
      return std::unexpected(std::string("unclosed element"));
    if (p.open.empty() && p.holder.children.empty() && code == XML_ERROR_NO_ELEMENTS)
      return std::unexpected(std::string("no root element"));
    return std::unexpected(fmt::format("line {}, column {}: {}", XML_GetCurrentLineNumber(p.parser),
                                       XML_GetCurrentColumnNumber(p.parser),
                                       XML_ErrorString(code)));
  }
  if (!p.open.empty()) return std::unexpected(std::string("unclosed element"));
  if (p.holder.children.empty()) return std::unexpected(std::string("no root element"));
  // get cannot fail, since on_part_end puts nothing but elements into the holder.
  return std::get<XmlElement>(std::move(p.holder.children.front()));
}

}  // namespace corvella::templates
