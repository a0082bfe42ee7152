// The template check: the shapes of a deck's slides compared with the deck's own template, each
// departure a `CheckFinding` (a font or a colour that isn't the template's, a title moved or
// resized from its layout's place, a shape off the slide), and the fixes that put a listed
// finding right on the live presentation.
//
//   auto checked = check_slide_template(presentation, /*one_slide=*/false, 0);
//   replace_check_state(std::move(checked->findings));        // what the Check page lists
//   fix_listed_finding(application, 0);                        // fixed, nothing done, or failed
//
// The check reads a saved copy of the deck (`read_deck_for_check`), never the program's live
// objects; only the fixes go through automation. Everything runs on the presentation program's UI
// thread, whose `CheckState` holds the template cache, the listed findings and their fixed flags.
//
// For tests and pictures, the file that the environment variable CORVELLA_CHECK_FINDINGS names
// (`hostsim_app --check-findings FILE`) stands in for the check's findings:
//
//   { "findings": [ { "kind": "font", "explanation": "Uses Arial ...", "slide": 257,
//                     "shape": 3, "shape_name": "Title 1", "fixable": true } ] }
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bridge/dispatch.h"
#include "core/theme_colors.h"
#include "core/tool_command.h"
#include "template/check_deck.h"
#include "template/index_cache.h"
#include "template/template_index.h"

namespace corvella::windows {

enum class CheckKind : std::uint8_t { font = 0, color = 1, title_position = 2, off_slide = 3 };

// The kind's label in the pane: "Font", "Color", "Title position", "Off the slide".
std::string_view check_kind_label(CheckKind kind);

// Replace the font (as the shape writes it) by the theme's heading or body font.
struct FontFix {
  std::string font;
  bool body = false;
  bool operator==(const FontFix&) const = default;
};

// Replace the colour (as the shape writes it) of that part by the nearest theme shade.
struct ColorFix {
  std::string color;
  core::ThemeColorSlot slot = 1;
  float brightness = 0;
  core::ColorTarget part = core::ColorTarget::fill;
  bool operator==(const ColorFix&) const = default;
};

// Put the title back in its layout placeholder's frame.
struct TitleBoxFix {
  templates::Frame frame;
  bool operator==(const TitleBoxFix&) const = default;
};

// No fix (an off-slide shape), or what fixing does.
using CheckFix = std::variant<std::monostate, FontFix, ColorFix, TitleBoxFix>;
bool has_fix(const CheckFix& fix);

struct CheckFinding {
  std::string shape_name;
  std::string message;
  CheckFix fix;
  std::uint64_t slide_number = 0;
  std::uint32_t slide_id = 0;
  std::uint32_t shape_id = 0;
  CheckKind kind = CheckKind::font;
  bool operator==(const CheckFinding&) const = default;
};

// The pure comparison: the findings of every slide (or, with `one_slide`, of the slide with that
// id), slide by slide: each top-level shape's font and colour findings (its group members' too)
// and its off-slide finding, then the slide's title findings.
std::vector<CheckFinding> check_shape_positions(const templates::TemplateIndex& index,
                                                std::span<const templates::CheckSlide> slides,
                                                bool one_slide, std::uint32_t slide_id);

// The theme shade nearest a colour that isn't the template's.
struct NearestShade {
  core::ThemeColorSlot slot = 1;
  float brightness = 0;
  std::string name;  // "Accent 1, darker 25%"
};

// What a slide's master allows: its colours as RGB and the ten theme slots, and its fonts in
// lower case. A deck uses few colours many times, so each colour's verdict is kept once found
// (none: the colour passes).
struct CheckColors {
  std::vector<core::Rgb> allowed;
  core::ThemePalette theme_slots{};
  mutable std::unordered_map<std::int32_t, std::optional<NearestShade>> verdicts;
};
CheckColors check_colors(const templates::Master& master);
std::vector<std::string> check_fonts(const templates::Master& master);

// Appends the font and colour findings of the shape and of its children, in order.
void check_text_boxes(std::uint64_t slide_number, std::uint32_t slide_id,
                      const templates::Master& master, const CheckColors& colors,
                      std::span<const std::string> fonts, const templates::CheckShape& shape,
                      std::vector<CheckFinding>& findings);

// Why a check gave no findings: the saved copy could not be read (logged "check: reading {}
// failed: {}"), or saving it failed (`call`).
struct TemplateCheckFailure {
  bool unreadable = true;
  DispatchError call;
};

struct CheckedSlides {
  std::vector<CheckFinding> findings;
  std::int32_t slides_checked = 0;
};

// Saves the presentation's current state, reads the copy and compares it (logged "check: {}
// findings on {} slides in {} ms").
std::expected<CheckedSlides, TemplateCheckFailure> check_slide_template(IDispatch* presentation,
                                                                        bool one_slide,
                                                                        std::uint32_t slide_id);

// The deck file's template index through the thread's cache; none when it can't be read
// (logged "template: reading {} failed: {}").
std::optional<templates::SharedTemplateIndex> read_deck_package(const std::filesystem::path& deck);

// ---- the check state of the UI thread ----

// The findings of a new run from the Check page, each with its fixed flag clear.
void replace_check_state(std::vector<CheckFinding> findings);
std::size_t listed_finding_count();
// A copy of finding `index`; none past the end.
std::optional<CheckFinding> listed_finding(std::size_t index);
bool listed_finding_fixed(std::size_t index);
// Sets the fixed flag of finding `index`; nothing past the end.
void mark_fixed(std::size_t index);

// The slide and shape a listed finding names, found by their ids; none (and the user told) when
// either is gone.
struct ListedPlace {
  ComPtr<IDispatch> slide;
  ComPtr<IDispatch> shape;
};
DispatchResult<std::optional<ListedPlace>> goto_listed_slide(IDispatch* application,
                                                             const CheckFinding& finding);

// Applies the fix of finding `index` to the live presentation: true when it changed something
// (the finding is then marked fixed), false when there was nothing to do (no such finding, no
// fix, the shape gone, or nothing matched any more: "Nothing left to fix there; check again to
// refresh the list."), or the object model's failure.
DispatchResult<bool> fix_listed_finding(IDispatch* application, std::size_t index);

// ---- the scripted findings of tests ----

inline constexpr const char* scripted_findings_variable = "CORVELLA_CHECK_FINDINGS";
// The findings a JSON text scripts (form above), in its order; or why it can't be read.
std::expected<std::vector<CheckFinding>, std::string> read_scripted_findings(std::string_view text);

}  // namespace corvella::windows
