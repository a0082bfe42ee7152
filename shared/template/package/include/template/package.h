// The template package reader: a presentation file is a ZIP archive whose entries (parts) are
// XML documents tied together by relationship parts. The reader opens the archive, turns one part
// into an element tree (`XmlElement`, the program's one element record: local names, attributes
// with their prefix flag, child elements only), lists a part's relationships with their targets
// resolved to part names, and reports every failure as one `TemplateReadError` whose text can be
// shown to the user.
//
//   auto package = open_template_package("deck.pptx");
//   auto main = relationship_target(*package, "", "officeDocument");   // "ppt/presentation.xml"
//   auto root = read_zip_entry(*package, main->value_or("ppt/presentation.xml"));
//
// Reading is bounded whatever the file claims: at most `max_package_entries` entries, at most
// `max_package_inflated` bytes inflated over all reads of one package, XML nested at most
// `max_xml_depth` deep and at most `max_package_elements` elements over all parts of one package.
// Document type declarations (and with them entity declarations) are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml_element.h"

namespace corvella::templates {

using XmlElement = core::XmlElement;
using XmlAttribute = core::XmlAttribute;
using XmlNode = core::XmlNode;

inline constexpr std::size_t max_package_entries = 10000;
inline constexpr std::uint64_t max_package_inflated = 256ull << 20;  // every read together
inline constexpr std::size_t max_xml_depth = 256;
inline constexpr std::size_t max_package_elements = 2'000'000;  // every part together

// One relationship of a part; `kind` is the Type after its last "/", `target` a part name.
struct PackageRelationship {
  std::string id;
  std::string kind;
  std::string target;
  bool operator==(const PackageRelationship&) const = default;
};

struct TemplateReadError {
  enum class Kind : std::uint8_t { Io, Zip, Xml, Missing };
  Kind kind = Kind::Io;
  std::string part;     // the part of an `Xml` failure
  std::string message;  // the system's, the ZIP reader's or the parser's text; what is missing

  static TemplateReadError io(std::string message);
  static TemplateReadError zip(std::string message);
  static TemplateReadError xml(std::string part, std::string message);
  static TemplateReadError missing(std::string what);

  // "reading the file: ...", "not a PowerPoint file (zip): ...", "<part>: ...", "... is missing".
  std::string text() const;
  bool operator==(const TemplateReadError&) const = default;
};

template <class T>
using TemplateRead = std::expected<T, TemplateReadError>;

// An open package: the archive, its entry index and what is left of the reading bounds. One
// caller at a time; it may move between threads.
class TemplatePackage {
 public:
  ~TemplatePackage();
  TemplatePackage(const TemplatePackage&) = delete;
  TemplatePackage& operator=(const TemplatePackage&) = delete;

  // What the reader's own sources keep in an open package (src/package_state.h).
  struct State;
  explicit TemplatePackage(std::unique_ptr<State> state);
  State& state() { return *state_; }

  // The entry names in the archive's order (folders included as the archive lists them).
  const std::vector<std::string>& entry_names() const;
  // The position of the entry with exactly this name, or none.
  std::optional<std::size_t> entry_position(std::string_view name) const;
  // The CRC-32 the archive's directory records for the entry at `position`.
  std::uint32_t entry_crc(std::size_t position) const;

 private:
  std::unique_ptr<State> state_;
};

// Opens a file (`Io` when it cannot be read, `Zip` when it is no archive or has too many
// entries).
TemplateRead<std::unique_ptr<TemplatePackage>> open_template_package(const std::string& path);
// The same over bytes in memory, which the package keeps.
TemplateRead<std::unique_ptr<TemplatePackage>> open_template_package_bytes(std::string bytes);

// The root of the part with exactly this entry name.
TemplateRead<XmlElement> read_zip_entry(TemplatePackage& package, std::string_view part);

// The root of one document in memory, or the parser's message ("unclosed element", "no root
// element", "elements nested too deeply", ...). `elements` is the element budget left, which
// the parse spends.
std::expected<XmlElement, std::string> read_package_xml(std::string_view text);
std::expected<XmlElement, std::string> read_package_xml(std::string_view text,
                                                        std::size_t& elements);

// The relationship part's name for a part ("_rels/.rels" for the package itself, "").
std::string relationship_part_name(std::string_view part);

// The part's relationships in their order; external ones and those lacking Id, Type or Target
// are left out; no relationship part gives an empty list.
TemplateRead<std::vector<PackageRelationship>> read_template_relationships(TemplatePackage& package,
                                                                           std::string_view part);

// The target of the part's first relationship of exactly this kind, or none.
TemplateRead<std::optional<std::string>> relationship_target(TemplatePackage& package,
                                                             std::string_view part,
                                                             std::string_view kind);

// The presentation part: the target of the package's "officeDocument" relationship, or
// "ppt/presentation.xml" when the package has none.
TemplateRead<std::string> main_part_name(TemplatePackage& package);

// The part name of a target written relative to the folder of its source part ("/..." from the
// package root; "." and empty segments skipped, ".." going up but never above the root).
std::string resolve_part_target(std::string_view base_folder, std::string_view target);

}  // namespace corvella::templates
