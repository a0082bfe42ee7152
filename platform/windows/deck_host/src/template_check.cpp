/*
 * Answers template checks from a JSON script of findings named by an environment variable, and
 * keeps a list of findings with a fixed mark for each. A check reads the script anew, validates it
 * finding by finding, and returns the findings of one slide or of the whole script; without a
 * usable script it fails. The list is separate: checks neither fill nor change it, so
 * replace_check_state has to store findings before the functions that take an index have anything
 * to find. The list is kept per thread.
 */
#include "deck_host/template_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/addin_log.h"
#include "json/json.h"
#include "system/file_read.h"

namespace corvella::windows {
namespace {

// A script larger than this is not a list of findings anyone wrote by hand.
constexpr std::uintmax_t largest_script = 1 << 20;

// read_finding turns a name's position here into the FindingKind, so the order has to match the
// enumerators: "color" at position 1 becomes the kind with value 1.
constexpr std::array<std::string_view, 4> kind_names = {"font", "color", "title_position",
                                                        "off_slide"};
constexpr std::array<std::string_view, 7> finding_fields = {
    "kind", "explanation", "shape_name", "slide", "shape", "fixable", "fix_fails"};

// The two vectors run in parallel: fixed[i] is 1 once findings[i] is fixed. They have to be
// replaced together to keep the same length.
struct CheckState {
  std::vector<CheckFinding> findings;
  std::vector<std::uint8_t> fixed;
};

// A thread gets its own state on first use, so a list stored on one thread looks empty from
// another.
CheckState& check_state() {
  thread_local CheckState state;
  return state;
}

std::string field_error(std::size_t index, const json::Error& error) {
  return fmt::format("finding {}: {}", index, error.text());
}

// The number is read at 64 bits so that the range can be tested before the cast: 2147483648, one
// past the top, is refused instead of wrapping to a negative id.
std::expected<std::int32_t, json::Error> read_id(const json::Value& value) {
  if (!value.is_number_integer()) return std::unexpected(json::errors::invalid_type(value, "i32"));
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(json::errors::invalid_value(value, "i32"));
  }
  return static_cast<std::int32_t>(number);
}

std::expected<CheckFinding, json::Error> read_finding(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::errors::invalid_type(value, "a finding"));
  // Unknown names are refused before any value is read, so a misspelled optional field is reported
  // instead of being silently left at its default.
  for (const auto& [name, member] : value.items()) {
    if (std::find(finding_fields.begin(), finding_fields.end(), name) == finding_fields.end())
      return std::unexpected(json::errors::unknown_field(name, finding_fields));
  }
  CheckFinding finding;
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(json::errors::missing_field("kind"));
  const auto* kind_text = kind->get_ptr<const std::string*>();
  // A kind that isn't a string takes the same path as an unknown name; the error then shows its
  // JSON text, such as 3.
  const auto named = kind_text == nullptr
                         ? kind_names.end()
                         : std::find(kind_names.begin(), kind_names.end(), *kind_text);
  if (named == kind_names.end())
    return std::unexpected(
        json::errors::unknown_variant(kind_text ? *kind_text : kind->dump(), kind_names));
  finding.kind = static_cast<FindingKind>(named - kind_names.begin());
  for (auto [name, text] : {std::pair{"explanation", &finding.explanation},
                            std::pair{"shape_name", &finding.shape_name}}) {
    // These two may be left out and then stay empty, but a value of another type, null included,
    // is an error.
    const auto member = value.find(name);
    if (member == value.end()) continue;
    if (!member->is_string())
      return std::unexpected(json::errors::invalid_type(*member, "a string"));
    *text = member->get<std::string>();
  }
  // Both ids are required: the check of a single slide picks its findings by slide_id.
  for (auto [name, id] :
       {std::pair{"slide", &finding.slide_id}, std::pair{"shape", &finding.shape_id}}) {
    const auto member = value.find(name);
    if (member == value.end()) return std::unexpected(json::errors::missing_field(name));
    auto read = read_id(*member);
    if (!read) return std::unexpected(std::move(read.error()));
    *id = *read;
  }
  bool fixable = false;
  bool fix_fails = false;
  for (auto [name, flag] : {std::pair{"fixable", &fixable}, std::pair{"fix_fails", &fix_fails}}) {
    const auto member = value.find(name);
    if (member == value.end()) continue;
    if (!member->is_boolean())
      return std::unexpected(json::errors::invalid_type(*member, "a boolean"));
    *flag = member->get<bool>();
  }
  // Without "fixable": true the finding has no fix, and a "fix_fails" given alone has no effect.
  if (fixable) finding.fix = FindingFix{fix_fails};
  return finding;
}

// The scripted findings of the file the environment names; none when it names none. A script
// that can't be read is logged and counts as none.
std::optional<std::vector<CheckFinding>> scripted_findings() {
  const char* file = std::getenv(scripted_findings_variable);
  if (file == nullptr || *file == '\0') return std::nullopt;
  std::error_code error;
  // The size is tested before the file is read. A file of exactly 1048576 bytes still passes; a
  // larger one and a failed size query both end in the log line below.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!error && size > largest_script) error = std::make_error_code(std::errc::file_too_large);
  std::expected<std::string, std::error_code> text =
      error ? std::unexpected(error) : corvella_system::read_file(file);
  if (!text) {
    write_addin_log(
        fmt::format("check: the scripted findings can't be read: {}", text.error().message()));
    return std::nullopt;
  }
  auto findings = read_scripted_findings(*text);
  if (!findings) {
    write_addin_log(
        fmt::format("check: the scripted findings can't be read: {}", findings.error()));
    return std::nullopt;
  }
  return std::move(*findings);
}

}  // namespace

std::string_view finding_kind_label(FindingKind kind) {
  switch (kind) {
    case FindingKind::font:
      return "Font";
    case FindingKind::color:
      return "Color";
    case FindingKind::title_position:
      return "Title position";
    case FindingKind::off_slide:
      return "Off the slide";
  }
  return "Font";
}

// One bad finding rejects the whole script. The error counts from 0, so "finding 1: ..." is about
// the second entry.
std::expected<std::vector<CheckFinding>, std::string> read_scripted_findings(
    std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(document.error().text());
  // A document that isn't an object yields end() here, so the next test stops before the iterator
  // is dereferenced.
  const auto list = document->is_object() ? document->find("findings") : document->end();
  if (list == document->end() || !list->is_array())
    return std::unexpected(std::string("expected an object with a `findings` list"));
  std::vector<CheckFinding> findings;
  findings.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    auto finding = read_finding((*list)[index]);
    if (!finding) return std::unexpected(field_error(index, finding.error()));
    findings.push_back(std::move(*finding));
  }
  return findings;
}

// With whole_deck set, slide_id is ignored and every scripted finding is returned, whatever slide
// it names; the presentation is asked only for its slide count. Otherwise the presentation isn't
// touched, and slides_checked is 1 even when no finding matches.
std::expected<CheckedSlides, TemplateCheckFailure> check_slide_template(IDispatch* presentation,
                                                                        bool whole_deck,
                                                                        std::int32_t slide_id) {
  std::optional<std::vector<CheckFinding>> scripted = scripted_findings();
  if (!scripted) return std::unexpected(TemplateCheckFailure{});
  CheckedSlides checked;
  if (!whole_deck) {
    checked.slides_checked = 1;
    for (CheckFinding& finding : *scripted) {
      if (finding.slide_id == slide_id) checked.findings.push_back(std::move(finding));
    }
    return checked;
  }
  auto slides = dispatch_get_object(presentation, "Slides");
  if (!slides) return std::unexpected(TemplateCheckFailure{false, std::move(slides.error())});
  auto count = dispatch_get_i32(slides->get(), "Count");
  if (!count) return std::unexpected(TemplateCheckFailure{false, std::move(count.error())});
  checked.slides_checked = *count;
  checked.findings = std::move(*scripted);
  return checked;
}

// The script is read again for each id, and the first failure discards the texts gathered so far.
// An empty id list gives an empty result without looking for a script.
std::expected<std::vector<TemplateFinding>, TemplateCheckFailure> check_slide_template(
    IDispatch* presentation, std::span<const std::int32_t> slide_ids) {
  std::vector<TemplateFinding> found;
  for (const std::int32_t slide_id : slide_ids) {
    auto checked = check_slide_template(presentation, false, slide_id);
    if (!checked) return std::unexpected(std::move(checked.error()));
    for (const CheckFinding& finding : checked->findings) {
      found.push_back(
          TemplateFinding{fmt::format("{} on \"{}\": {}", finding_kind_label(finding.kind),
                                      finding.shape_name, finding.explanation)});
    }
  }
  return found;
}

void replace_check_state(std::vector<CheckFinding> findings) {
  CheckState& state = check_state();
  // The marks are sized before the findings are moved away; afterwards the parameter's size could
  // no longer be relied on.
  state.fixed.assign(findings.size(), 0);
  state.findings = std::move(findings);
}

std::size_t listed_finding_count() {
  return check_state().findings.size();
}

// Returns a copy, so the result stays valid when the list is replaced.
std::optional<CheckFinding> listed_finding(std::size_t index) {
  const CheckState& state = check_state();
  if (index >= state.findings.size()) return std::nullopt;
  return state.findings[index];
}

bool listed_finding_fixed(std::size_t index) {
  const CheckState& state = check_state();
  return index < state.fixed.size() && state.fixed[index] != 0;
}

void mark_listed_finding_fixed(std::size_t index) {
  CheckState& state = check_state();
  if (index < state.fixed.size()) state.fixed[index] = 1;
}

// False means there was nothing to do: no such index, no fix for the finding, or one already
// marked. A fix scripted to fail gives E_FAIL and leaves the mark unset, so a later call fails
// again instead of returning false.
DispatchResult<bool> fix_listed_finding(IDispatch*, std::size_t index) {
  const std::optional<CheckFinding> finding = listed_finding(index);
  if (!finding || !finding->fix || listed_finding_fixed(index)) return false;
  if (finding->fix->fails) return std::unexpected(DispatchError{E_FAIL, nullptr});
  mark_listed_finding_fixed(index);
  return true;
}

}  // namespace corvella::windows
