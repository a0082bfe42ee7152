// The template check as the pane's Check page asks for it: the check of one slide or the whole
// deck, the UI thread's check state (the findings of the last run with a fixed flag each), a
// listed finding by its index, and its fix.
//
// Until the templates' own check lands, the check and the fix are stand-ins. The check answers
// the findings scripted in the JSON file named by the environment variable
// CORVELLA_CHECK_FINDINGS (how `hostsim_app --check-findings FILE` and the tests drive it), and
// without one it tells that the deck couldn't be read, never that it has no findings. The fix
// changes nothing on the slide: it answers that it changed something, or the failure a finding
// scripted with "fix_fails" asks for.
//
//   { "findings": [ { "kind": "font", "explanation": "Uses Arial, not the template's Calibri.",
//                     "slide": 257, "shape": 3, "shape_name": "Title 1", "fixable": true } ] }
//
// `kind` is one of "font", "color", "title_position", "off_slide"; `fixable` and `fix_fails`
// default to false. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.h"
#include "deck_host/deck_host.h"

namespace corvella::windows {

enum class FindingKind : std::uint8_t { font = 0, color = 1, title_position = 2, off_slide = 3 };

// The kind's label in the pane: "Font", "Color", "Title position", "Off the slide".
std::string_view finding_kind_label(FindingKind kind);

// What a finding's fix applies. The stand-in carries only whether it is to fail.
struct FindingFix {
  bool fails = false;
  bool operator==(const FindingFix&) const = default;
};

struct CheckFinding {
  FindingKind kind = FindingKind::font;
  std::string explanation;
  std::string shape_name;
  std::optional<FindingFix> fix;
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  bool operator==(const CheckFinding&) const = default;
};

struct CheckedSlides {
  std::vector<CheckFinding> findings;
  std::int32_t slides_checked = 0;
  bool operator==(const CheckedSlides&) const = default;
};

// The findings of one slide (`whole_deck` false: the slide with `slide_id`) or of every slide of
// the presentation, with the number of slides checked; or that the deck is unreadable, or the
// failed call.
std::expected<CheckedSlides, TemplateCheckFailure> check_slide_template(IDispatch* presentation,
                                                                        bool whole_deck,
                                                                        std::int32_t slide_id);

// The findings a JSON text scripts (form above), in its order; or why it can't be read.
std::expected<std::vector<CheckFinding>, std::string> read_scripted_findings(std::string_view text);

// The environment variable that names the scripted findings' file.
inline constexpr const char* scripted_findings_variable = "CORVELLA_CHECK_FINDINGS";

// ---- the check state of the UI thread ----

// The findings of a new run, each with its fixed flag clear.
void replace_check_state(std::vector<CheckFinding> findings);
std::size_t listed_finding_count();
// A copy of finding `index`; none past the end.
std::optional<CheckFinding> listed_finding(std::size_t index);
bool listed_finding_fixed(std::size_t index);
// Sets the fixed flag of finding `index`; nothing past the end.
void mark_listed_finding_fixed(std::size_t index);

// Applies the fix of finding `index`: whether it changed the presentation (false for a finding
// without a fix, past the end, or fixed already), or the failure. A change sets the finding's
// fixed flag.
DispatchResult<bool> fix_listed_finding(IDispatch* application, std::size_t index);

}  // namespace corvella::windows
