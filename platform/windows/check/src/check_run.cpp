// Running the check on the presentation's saved state, the UI thread's check state, and the fixes
// of listed findings through the object model.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "base/addin_log.h"
#include "base/notices.h"
#include "bridge/deck_copy.h"
#include "bridge/known_folders.h"
#include "bridge/shapes.h"
#include "check/template_check.h"
#include "json/json.h"
#include "slide_tools/boxes.h"
#include "slide_tools/text_and_tables.h"
#include "slide_tools/utilities.h"
#include "system/file_read.h"
#include "template/index_loader.h"

namespace corvella::windows {
namespace {

// msoColorTypeRGB: a colour format holding its own RGB, not a theme or scheme colour.
constexpr std::int32_t rgb_color_type = 1;
// A script larger than this is not a list of findings anyone wrote by hand.
constexpr std::uintmax_t largest_findings_script = 1 << 20;

struct CheckState {
  std::optional<templates::TemplateIndexCache> cache;
  std::vector<CheckFinding> findings;
  std::vector<std::uint8_t> fixed;

  templates::TemplateIndexCache& template_cache() {
    if (!cache) cache.emplace(templates::TemplateIndexCache{.folder = templates_folder()});
    return *cache;
  }
};

// One per thread; only the UI thread uses it, and nothing here calls out while it is borrowed.
CheckState& check_state() {
  thread_local CheckState state;
  return state;
}

// The scripted findings of the file the environment names: none when it names none; a script
// that can't be read is logged and stands for a deck that can't be read.
std::optional<std::expected<std::vector<CheckFinding>, TemplateCheckFailure>>
scripted_check_findings() {
  const char* file = std::getenv(scripted_findings_variable);
  if (file == nullptr || *file == '\0') return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!error && size > largest_findings_script)
    error = std::make_error_code(std::errc::file_too_large);
  std::expected<std::string, std::error_code> text =
      error ? std::unexpected(error) : corvella_system::read_file(file);
  if (!text) {
    write_addin_log(
        fmt::format("check: the scripted findings can't be read: {}", text.error().message()));
    return std::unexpected(TemplateCheckFailure{});
  }
  auto findings = read_scripted_findings(*text);
  if (!findings) {
    write_addin_log(
        fmt::format("check: the scripted findings can't be read: {}", findings.error()));
    return std::unexpected(TemplateCheckFailure{});
  }
  return std::move(*findings);
}

std::expected<CheckedSlides, TemplateCheckFailure> scripted_check(
    IDispatch* presentation, std::vector<CheckFinding> scripted, bool one_slide,
    std::uint32_t slide_id) {
  CheckedSlides checked;
  if (one_slide) {
    checked.slides_checked = 1;
    for (CheckFinding& finding : scripted) {
      if (finding.slide_id == slide_id) checked.findings.push_back(std::move(finding));
    }
    return checked;
  }
  auto slides = dispatch_get_object(presentation, "Slides");
  if (!slides) return std::unexpected(TemplateCheckFailure{false, std::move(slides.error())});
  auto count = dispatch_get_i32(slides->get(), "Count");
  if (!count) return std::unexpected(TemplateCheckFailure{false, std::move(count.error())});
  checked.slides_checked = *count;
  checked.findings = std::move(scripted);
  return checked;
}

bool same_ascii_caseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

DispatchResult<bool> fix_font(IDispatch* shape, const FontFix& fix) {
  auto runs = text_runs(shape);
  if (!runs) return std::unexpected(std::move(runs.error()));
  bool changed = false;
  // The theme's major and minor Latin fonts, so that the run follows a change of theme.
  const std::string_view theme_font = fix.body ? "+mn-lt" : "+mj-lt";
  for (const ComPtr<IDispatch>& run : *runs) {
    auto font = dispatch_get_object(run.get(), "Font");
    if (!font) return std::unexpected(std::move(font.error()));
    auto name = dispatch_get_string(font->get(), "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    if (!same_ascii_caseless(*name, fix.font)) continue;
    if (auto put = dispatch_put(font->get(), "Name", Variant::text(theme_font)); !put)
      return std::unexpected(std::move(put.error()));
    changed = true;
  }
  return changed;
}

DispatchResult<bool> fix_color(IDispatch* shape, const ColorFix& fix) {
  const std::optional<core::Rgb> colour = core::parse_hex_color(fix.color);
  if (!colour) return false;
  auto formats = shape_color_formats(shape, fix.part);
  if (!formats) return std::unexpected(std::move(formats.error()));
  bool changed = false;
  for (const ComPtr<IDispatch>& format : *formats) {
    auto type = dispatch_get_i32(format.get(), "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type != rgb_color_type) continue;
    auto rgb = dispatch_get_i32(format.get(), "RGB");
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    if (*rgb != core::rgb_number(*colour)) continue;
    if (auto set = set_theme_color(format.get(), fix.slot, fix.brightness); !set)
      return std::unexpected(std::move(set.error()));
    changed = true;
  }
  return changed;
}

DispatchResult<bool> fix_title_box(IDispatch* shape, const TitleBoxFix& fix) {
  auto box = shape_box(shape);
  if (!box) return std::unexpected(std::move(box.error()));
  const ShapeBox wanted{fix.frame.left, fix.frame.top, fix.frame.width, fix.frame.height};
  if (*box == wanted) return false;
  if (auto set = set_shape_box(shape, box->width, box->height, wanted); !set)
    return std::unexpected(std::move(set.error()));
  return true;
}

// The tag in which the library's drawings keep how each part was drawn (its colour roles and a
// fingerprint of each part as drawn): redraw takes a part that no longer matches for one
// recoloured by hand.
constexpr std::string_view look_tag = "CORVELLA.LOOK";

std::string_view look_part(core::ColorTarget part) {
  switch (part) {
    case core::ColorTarget::fill:
      return "fill";
    case core::ColorTarget::line:
      return "line";
    case core::ColorTarget::text:
      return "text";
  }
  return "fill";
}

// A colour fix the program applied to a drawing of the library's is the drawing's own, not a
// hand edit: its look tag records under "fixed" which part took which theme colour, so that a
// later redraw keeps that colour without calling it hand-made (and a change by hand after it
// still shows). A shape without a look tag, or one whose tag isn't the library's JSON, is left
// as it is; failing to record is logged and leaves the fix in place.
void record_fix_in_look(IDispatch* shape, const ColorFix& fix) {
  auto text = shape_tag_text(shape, look_tag);
  if (!text || text->empty()) return;
  auto look = json::parse(*text);
  if (!look || !look->is_object()) return;
  json::Value& fixed = (*look)["fixed"];
  if (!fixed.is_object()) fixed = json::Value::object();
  json::Value entry = json::Value::object();
  entry["from"] = fix.color;
  entry["theme"] = fix.slot;
  entry["brightness"] = fix.brightness;
  fixed[std::string(look_part(fix.part))] = std::move(entry);
  auto tags = dispatch_get_object(shape, "Tags");
  const Variant args[] = {Variant::text(look_tag), Variant::text(json::write(*look))};
  auto added = tags ? dispatch_call(tags->get(), "Add", invoke_method, args)
                    : DispatchResult<Variant>(std::unexpected(std::move(tags.error())));
  if (!added) {
    write_addin_log(fmt::format("check: recording the fix in the shape's look failed: {}",
                                added.error().log_form()));
  }
}

DispatchResult<bool> apply_fix(IDispatch* shape, const CheckFix& fix) {
  if (const auto* font = std::get_if<FontFix>(&fix)) return fix_font(shape, *font);
  if (const auto* colour = std::get_if<ColorFix>(&fix)) {
    auto changed = fix_color(shape, *colour);
    if (changed && *changed) record_fix_in_look(shape, *colour);
    return changed;
  }
  if (const auto* title = std::get_if<TitleBoxFix>(&fix)) return fix_title_box(shape, *title);
  return false;
}

}  // namespace

std::expected<CheckedSlides, TemplateCheckFailure> check_slide_template(IDispatch* presentation,
                                                                        bool one_slide,
                                                                        std::uint32_t slide_id) {
  if (auto scripted = scripted_check_findings()) {
    if (!*scripted) return std::unexpected(std::move(scripted->error()));
    return scripted_check(presentation, std::move(**scripted), one_slide, slide_id);
  }

  const auto started = std::chrono::steady_clock::now();
  auto copy = save_template_copy(presentation, "check");
  if (!copy) return std::unexpected(TemplateCheckFailure{false, std::move(copy.error())});
  const std::string path = copy->path;
  auto deck = templates::read_deck_for_check(path, check_state().template_cache());
  { DeckCopy dropped = std::move(*copy); }  // a temporary copy goes before the comparison
  if (!deck) {
    write_addin_log(fmt::format("check: reading {} failed: {}", path, deck.error().text()));
    return std::unexpected(TemplateCheckFailure{});
  }
  CheckedSlides checked;
  checked.findings = check_shape_positions(*deck->index, deck->slides, one_slide, slide_id);
  checked.slides_checked = static_cast<std::int32_t>(deck->slides.size());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  write_addin_log(fmt::format("check: {} findings on {} slides in {} ms", checked.findings.size(),
                              deck->slides.size(), std::max<std::int64_t>(elapsed.count(), 0)));
  return checked;
}

std::optional<templates::SharedTemplateIndex> read_deck_package(const std::filesystem::path& deck) {
  auto index = templates::load_deck_template_index(check_state().template_cache(), deck);
  if (!index) {
    write_addin_log(
        fmt::format("template: reading {} failed: {}", deck.string(), index.error().text()));
    return std::nullopt;
  }
  return std::move(*index);
}

void replace_check_state(std::vector<CheckFinding> findings) {
  CheckState& state = check_state();
  state.fixed.assign(findings.size(), 0);
  state.findings = std::move(findings);
}

std::size_t listed_finding_count() {
  return check_state().findings.size();
}

std::optional<CheckFinding> listed_finding(std::size_t index) {
  const CheckState& state = check_state();
  if (index >= state.findings.size()) return std::nullopt;
  return state.findings[index];
}

bool listed_finding_fixed(std::size_t index) {
  const CheckState& state = check_state();
  return index < state.fixed.size() && state.fixed[index] != 0;
}

void mark_fixed(std::size_t index) {
  CheckState& state = check_state();
  if (index < state.fixed.size()) state.fixed[index] = 1;
}

DispatchResult<std::optional<ListedPlace>> goto_listed_slide(IDispatch* application,
                                                             const CheckFinding& finding) {
  auto presentation = dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return std::unexpected(std::move(slides.error()));
  const Variant id[] = {Variant::i4(static_cast<std::int32_t>(finding.slide_id))};
  auto found = dispatch_call(slides->get(), "FindBySlideID", invoke_method, id);
  auto slide = found ? object_from_variant(std::move(*found))
                     : DispatchResult<ComPtr<IDispatch>>(std::unexpected(found.error()));
  if (!slide) {
    show_notice("That slide is gone; check again to refresh the list.");
    return std::nullopt;
  }
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  auto shape = search_shapes_by_id(shapes->get(), static_cast<std::int32_t>(finding.shape_id));
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (!*shape) {
    show_notice(
        fmt::format("\"{}\" is gone; check again to refresh the list.", finding.shape_name));
    return std::nullopt;
  }
  return ListedPlace{std::move(*slide), std::move(**shape)};
}

DispatchResult<bool> fix_listed_finding(IDispatch* application, std::size_t index) {
  // A copy, so that the state is not borrowed while the object model runs.
  const std::optional<CheckFinding> finding = listed_finding(index);
  if (!finding || !has_fix(finding->fix)) return false;
  auto place = goto_listed_slide(application, *finding);
  if (!place) return std::unexpected(std::move(place.error()));
  if (!*place) return false;
  auto changed = apply_fix((*place)->shape.get(), finding->fix);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) {
    show_notice("Nothing left to fix there; check again to refresh the list.");
    return false;
  }
  mark_fixed(index);
  return true;
}

}  // namespace corvella::windows
