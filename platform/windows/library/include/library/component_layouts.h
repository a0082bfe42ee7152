// Where a drawing of the slide library's components goes in the template: the layouts a
// component is tried on, in order, and the room each leaves it. The library's insert and the
// agent's own python drawing on a new slide both choose by this one rule.
//
//   auto tries = component_layout_tries(index, component_floor(index.slide_size));
//   sandbox::RunTarget target{"layout", tries->front().layout->part, layout_tries_json(*tries)};
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "template/template_index.h"

namespace corvella::windows {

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

// The layouts the agent's own drawing on a new slide is tried on: the layout it asked for first
// (no title added), then `component_layout_tries` at the library's floor of the slide's size
// (`component_floor`), without a second try of the asked layout as asked. The asked layout alone
// when the template gives no other try.
std::vector<ComponentLayout> asked_layout_tries(const templates::TemplateIndex& index,
                                                const templates::Layout& asked);

}  // namespace corvella::windows
