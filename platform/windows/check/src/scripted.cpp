// The scripted findings that tests and pictures put in place of the check's own.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "check/template_check.h"
#include "json/json.h"

namespace corvella::windows {
namespace {

// A name's position here is cast to CheckKind, so the order must follow that enum's values;
// reordering one alone would give findings the wrong kind.
constexpr std::array<std::string_view, 4> scripted_kind_names = {"font", "color", "title_position",
                                                                 "off_slide"};
// Any other key makes the finding an error, so a new field has to be added here as well as read
// below.
constexpr std::array<std::string_view, 6> scripted_fields = {"kind",  "explanation", "shape_name",
                                                             "slide", "shape",       "fixable"};

// Takes whole numbers from 0 to 4294967295. A negative number or 4294967296 is an invalid value,
// while a fraction or a string is an invalid type.
std::expected<std::uint32_t, json::Error> read_scripted_id(const json::Value& value) {
  if (!value.is_number_integer()) return std::unexpected(json::errors::invalid_type(value, "u32"));
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(number);
  }
  return std::unexpected(json::errors::invalid_value(value, "u32"));
}

// A scripted fix changes what a real one of its kind would, with nothing to match: fixing it
// leaves the slide as it is.
CheckFix scripted_fix(CheckKind kind) {
  switch (kind) {
    case CheckKind::font:
      return FontFix{};
    case CheckKind::color:
      return ColorFix{};
    case CheckKind::title_position:
      return TitleBoxFix{};
    // Marking such a finding as fixable therefore changes nothing: has_fix still says no.
    case CheckKind::off_slide:
      return std::monostate{};
  }
  return std::monostate{};
}

// Unknown keys are refused before anything is read, so a misspelt "kind" is reported as an unknown
// field and not as a missing one.
std::expected<CheckFinding, json::Error> read_scripted_finding(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::errors::invalid_type(value, "a finding"));
  for (const auto& [name, member] : value.items()) {
    if (std::find(scripted_fields.begin(), scripted_fields.end(), name) == scripted_fields.end())
      return std::unexpected(json::errors::unknown_field(name, scripted_fields));
  }
  CheckFinding finding;
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(json::errors::missing_field("kind"));
  // Null when the value isn't a string; that is then treated like an unlisted name, and the error
  // shows the value as JSON.
  const auto* kind_text = kind->get_ptr<const std::string*>();
  const auto named = kind_text == nullptr ? scripted_kind_names.end()
                                          : std::find(scripted_kind_names.begin(),
                                                      scripted_kind_names.end(), *kind_text);
  if (named == scripted_kind_names.end())
    return std::unexpected(
        json::errors::unknown_variant(kind_text ? *kind_text : kind->dump(), scripted_kind_names));
  finding.kind = static_cast<CheckKind>(named - scripted_kind_names.begin());
  // Both texts are optional, but a value that is present must be a string.
  for (auto [name, text] :
       {std::pair{"explanation", &finding.message}, std::pair{"shape_name", &finding.shape_name}}) {
    const auto member = value.find(name);
    if (member == value.end()) continue;
    if (!member->is_string())
      return std::unexpected(json::errors::invalid_type(*member, "a string"));
    *text = member->get<std::string>();
  }
  // Both ids are required, because goto_listed_slide finds the place by them. "slide" is the
  // slide's lasting id, as FindBySlideID takes it, not its position in the deck.
  for (auto [name, id] :
       {std::pair{"slide", &finding.slide_id}, std::pair{"shape", &finding.shape_id}}) {
    const auto member = value.find(name);
    if (member == value.end()) return std::unexpected(json::errors::missing_field(name));
    auto read = read_scripted_id(*member);
    if (!read) return std::unexpected(std::move(read.error()));
    *id = *read;
  }
  if (const auto fixable = value.find("fixable"); fixable != value.end()) {
    if (!fixable->is_boolean())
      return std::unexpected(json::errors::invalid_type(*fixable, "a boolean"));
    if (fixable->get<bool>()) finding.fix = scripted_fix(finding.kind);
  }
  return finding;
}

}  // namespace

// One bad finding refuses the whole script; no partial list is returned. The error is plain text,
// which scripted_check_findings writes to the log.
std::expected<std::vector<CheckFinding>, std::string> read_scripted_findings(
    std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(document.error().text());
  // A document that isn't an object is given the end iterator, so it fails the same test as an
  // object without the list, and nothing is dereferenced.
  const auto list = document->is_object() ? document->find("findings") : document->end();
  if (list == document->end() || !list->is_array())
    return std::unexpected(std::string("expected an object with a `findings` list"));
  std::vector<CheckFinding> findings;
  findings.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    auto finding = read_scripted_finding((*list)[index]);
    // The number in the message counts from zero: an error in the second entry reads "finding 1".
    if (!finding)
      return std::unexpected(fmt::format("finding {}: {}", index, finding.error().text()));
    findings.push_back(std::move(*finding));
  }
  return findings;
}

}  // namespace corvella::windows
