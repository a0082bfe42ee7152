// The layers under the saved decks: the zip container (libzip, in memory) and a small element
// tree read with expat. Both are bounded: whatever a file claims, reading never inflates more
// than `max_inflated` bytes in all, never keeps more than `max_entries` entries, and an XML part
// never nests deeper than `max_depth` nor holds more than the package's element budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostsim::pptx_detail {

inline constexpr std::size_t max_inflated = 256u << 20;  // every entry together
inline constexpr std::size_t max_entries = 10000;
inline constexpr std::size_t max_depth = 256;
inline constexpr std::size_t max_elements = 2'000'000;  // over every XML part of a package

// ---- zip ----

struct ZipEntry {
  std::string name;
  std::string data;
};

// The archive's bytes: Deflate level 6, entries in the order given, every date 1980-01-01 00:00
// so that equal entries give equal bytes.
std::expected<std::string, std::string> zip_entries(const std::vector<ZipEntry>& entries);
// The entries of an archive (directories skipped). Refuses duplicate or unsafe names (absolute,
// backslashes, "." or ".." segments), entries past the bounds, bad CRCs and truncated data.
std::expected<std::vector<ZipEntry>, std::string> unzip_entries(std::string_view bytes);

// ---- XML ----

// An element: its name as "<prefix>:<local>" for the namespaces of the format (p, a, r, c, ct,
// pr; others "{uri}local"), its attributes likewise, the text directly inside it, its children
// and where it stands in the part's bytes (begin of its start tag, end after its end tag).
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<Element> children;
  std::size_t begin = 0;
  std::size_t end = 0;

  const std::string* attribute(std::string_view name) const;
  std::string attr(std::string_view name, std::string_view fallback = {}) const;
  const Element* child(std::string_view name) const;
  // The descendant at a path of child names ("p:nvSpPr/p:cNvPr"); null when missing.
  const Element* at(std::string_view path) const;
};

// Parses one part; `elements` is the package's remaining element budget. No DTDs or entities.
std::expected<Element, std::string> parse_xml(std::string_view bytes, std::size_t& elements);

// Text for element content and attribute values: &, <, >, " escaped; characters XML cannot hold
// written as _xHHHH_; invalid UTF-8 replaced by U+FFFD.
void escape(std::string& out, std::string_view text);
// The attributes of the start tag at `begin` of a well-formed part, as written: the name, the
// value's text between its quotes (references as they stand), where that text begins, and the
// quote used; `name_end` (when given) receives where the element's name ends.
struct RawAttribute {
  std::string_view name;
  std::string_view value;
  std::size_t value_at = 0;
  char quote = '"';
};
std::vector<RawAttribute> raw_attributes(std::string_view xml, std::size_t begin,
                                         std::size_t* name_end = nullptr);
// Whether the bytes are UTF-8 throughout, without NUL characters.
bool valid_utf8(std::string_view text);

// Undoes the _xHHHH_ form of escape.
std::string unescape_control(std::string_view text);

// The deck's sections: the section list among the presentation element's extensions
// (`p14:sectionLst`), its sections in order and a section's slide list; null when missing.
inline constexpr std::string_view sections_ns =
    "{http://schemas.microsoft.com/office/powerpoint/2010/main}";
const Element* section_list(const Element& presentation);
std::vector<const Element*> sections_of(const Element& list);
const Element* section_slides(const Element& section);

// ---- parts ----

// The relationships part of a part ("ppt/slides/_rels/slide1.xml.rels"; "_rels/.rels" for "").
std::string rels_name(std::string_view part);

// The relationship id a diagram's data part names its drawing by (the `relId` of its
// `dataModelExt`, under any prefix), with where its value stands; none when it names none.
std::optional<RawAttribute> diagram_drawing_id(std::string_view data);

}  // namespace hostsim::pptx_detail
