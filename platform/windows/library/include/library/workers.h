// The slide library's two workers, each a thread for one request so that the UI thread never
// waits for Python:
//
// | thread              | does                                                | sends, posts          |
// |---------------------|-----------------------------------------------------|-----------------------|
// | "corvella-library"  | builds the picked component's slide on a layout of   | `InsertOutcome`,      |
// |                     | the template with the Python runner                  | WM_APP+1              |
// | "corvella-styles"   | asks the runner for the template's own look, which   | `StylesOutcome`,      |
// |                     | Colors & Styles shows as what "Automatic" gives      | WM_APP+2              |
//
// Each sends exactly one message on its channel and then posts to the library window, whose
// procedure takes the result on the UI thread. A failed send or post is ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/slide_read_back.h"
#include "bridge/deck_copy.h"
#include "core/theme_colors.h"
#include "desktop/win32.h"
#include "library/channel.h"
#include "template/styles.h"
#include "template/template_index.h"

namespace corvella::windows {

inline constexpr UINT library_insert_done = WM_APP + 1;
inline constexpr UINT library_styles_done = WM_APP + 2;

// A run's job folder, removed when dropped.
class JobFolder {
 public:
  JobFolder() = default;
  explicit JobFolder(std::filesystem::path path) : path_(std::move(path)) {}
  JobFolder(JobFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  JobFolder& operator=(JobFolder&& other) noexcept;
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  ~JobFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A built slide: the run (its job folder holds "slide.pptx"), its notes and the milliseconds from
// the worker's start to the end of the run. Dropping it removes the job folder.
struct BuiltSlide {
  sandbox::RunOutput run;
  JobFolder folder;
  std::vector<std::string> notes;
  std::int64_t build_ms = 0;
  // The private copy of the job folder's "slide.pptx", which is what the program inserts.
  sandbox::JobFileCopy slide;
  // The layout the slide was built on, and whether the component fit there at its floors (when
  // it fit on none of the layouts tried, it is on the last).
  std::string layout;
  bool fits = true;
  // Where it fit on none: what left its words unreadable there (a run under 9 pt, words drawn
  // over other words), as the runner's judge says it.
  std::vector<std::string> unreadable;
};
using InsertOutcome = std::expected<BuiltSlide, std::string>;

// One colour role the runner described: the swatch's name as the picker names it and its colour.
struct DescribedRole {
  templates::LookRole role = templates::LookRole::primary;
  std::string name;
  core::Rgb rgb;
  bool operator==(const DescribedRole&) const = default;
};

// The template's own look, as the runner's design module describes it.
struct TemplateLook {
  float radius = 0;
  std::optional<templates::ShadowLevel> shadow;
  std::optional<templates::LookKind> look;
  std::vector<DescribedRole> roles;  // primary, secondary, tertiary, text; the well-described ones
  bool operator==(const TemplateLook&) const = default;
};
using StylesOutcome = std::expected<TemplateLook, std::string>;

// The code the styles worker runs (a read of the current slide: no slide is written).
inline constexpr std::string_view describe_style_code =
    "import json\nimport design\nprint(json.dumps(design.describe_style()))";

// The layout a component goes on, and whether its slide needs a title added.
struct ComponentLayout {
  const templates::Layout* layout = nullptr;
  bool add_title = false;
};

// How many times a title-only layout's clear room a title and content layout's is for the
// component to go on that one instead.
inline constexpr float roomier_by = 1.5f;

// How far below a title that reaches into a layout's content area the component starts.
inline constexpr float title_gap = 12.0f;

// How far the component keeps from the layout's and master's shapes and pictures, and the least
// share of its box the part clear of them is for the component to be drawn there instead of
// over them.
inline constexpr float picture_gap = 12.0f;
inline constexpr float picture_room = 0.35f;

// The least box (points) a component is drawn in at its floors.
struct ComponentFloor {
  float width = 0;
  float height = 0;
};
// The floor of the library's components on a slide of this size: a third of its width and a
// quarter of its height (a strip lower than that sets their texts below their least sizes).
inline ComponentFloor component_floor(const templates::Size& slide) {
  return {slide.width / 3, slide.height / 4};
}

// The layout's content area as the runner places a component in it: cut 6 pt inside the slide's
// edges (a template's body area may run on to or past them), then below its title (a title that reaches into
// the area moves its top to `title_gap` below the title, never past the area's middle); none
// when the index gives the layout no content area.
std::optional<templates::Frame> area_below_title(const templates::Layout& layout,
                                                 const templates::Size& slide);

// The layout with a title and the most room for the graphic. Each layout of every master is
// judged by its clear room: where the component goes on it (a "Title Only" layout's content
// area, by name in any letter case or by type "titleOnly"; a title and content layout's content
// placeholder, one title and one content or body placeholder besides date, footer and slide
// number) cut at the slide's edge and below the title, then the largest part of that keeping
// `picture_gap` clear of the layout's and its master's shapes (a backdrop over most of the
// slide, or a drawn shape under most of the box, not counting; the whole box where that part is under `picture_room` of it, as the
// runner then draws the component over the shapes). Of the layouts where the component fits at its `floor`: the title-only
// layout of the most clear room (the first of equals) unless the title and content layout of
// the most has `roomier_by` its room; else that title and content layout (the earlier on a
// tie); where it fits on none, the first blank layout (none but those three) with a title
// added; else the roomiest title-only or title and content layout as above; else the layout
// with a title placeholder and the fewest placeholders; else the first layout there is. Fails
// with "the template has no layouts".
std::expected<ComponentLayout, std::string> choose_component_layout(
    const templates::TemplateIndex& index, const ComponentFloor& floor = {});

// The most layouts the build tries a component on before the one it goes on where it fits on
// none: each try draws it once more.
inline constexpr std::size_t most_layout_tries = 4;

// The layouts the build tries the component on, in order, the runner drawing it on each until
// it fits at its floors (no run under 9 pt, no text taller than its box or with a word wider
// than its line, none off the slide or over the title); the last is where it goes when it fits
// on none. First `choose_component_layout`'s choice (a blank layout only when it fits on no
// other at `floor`); then the other title-only and title and content layouts of every master,
// the roomiest first, each only when it is wider or taller than every layout before it (a
// component that did not fit in a room fits in none no larger either way), `most_layout_tries`
// in all; last the roomiest of those and the blank layouts (a blank layout's room: the master's
// body area below the master's title), a blank layout on equal room, with a title added. A
// single entry when the choice is the roomiest there is, or the template has only one layout
// to try. Fails as `choose_component_layout` does.
std::expected<std::vector<ComponentLayout>, std::string> component_layout_tries(
    const templates::TemplateIndex& index, const ComponentFloor& floor);

// The runner's "layouts" for the tries: one {"layout": part name, "title": whether a title is
// added first} a try, in order.
json::Value layout_tries_json(const std::vector<ComponentLayout>& tries);

// The try the runner's result names as the one the slide was built on ("layout", its part
// name); the first when the result names none.
const ComponentLayout* built_on(const std::vector<ComponentLayout>& tries,
                                const json::Value& result);

// The line the build runs first on a blank layout's slide: the master's title placed on it.
inline constexpr std::string_view add_title_code =
    "from design.boxes import add_title; add_title()\n";

// The code the runner takes for the chosen layout: the call code, after `add_title_code` when
// the slide needs a title.
std::string component_build_code(const ComponentLayout& layout, std::string code);

// The look from the runner's printed text: "reading the template's look: {}" when it isn't JSON,
// "the template's {}: {}" for a shadow or look that doesn't decode.
StylesOutcome decode_template_look(std::string_view printed);

// The "notes" texts of a run's result object.
std::vector<std::string> run_notes(const json::Value& result);

struct LibraryBuild {
  OneShotSender<InsertOutcome> outcome;
  DeckCopy deck;
  std::shared_ptr<const templates::TemplateIndex> index;
  std::string code;
  templates::Styles saved;
  HWND window = nullptr;
};
// Builds the slide, deletes a deck copy as soon as the run has read it, sends, posts WM_APP+1.
void library_worker(LibraryBuild build);

struct StylesRead {
  OneShotSender<StylesOutcome> outcome;
  DeckCopy deck;
  std::int32_t read_index = 0;  // the current slide, 0 when it couldn't be read
  HWND window = nullptr;
};
// Reads the template's look, sends, posts WM_APP+2; the deck copy goes with the worker.
void styles_worker(StylesRead read);

}  // namespace corvella::windows
