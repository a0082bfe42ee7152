/*
 * Builds the list of tools an agent is offered, each with a name, a description and a JSON schema
 * for its arguments. The slide tools pair a text from this file with the schema of an argument
 * record, chosen by type in slide_tool. The file tools follow, their texts and schemas looked up
 * by name in tables kept elsewhere. A name without an entry there throws std::logic_error, so
 * tool_definitions gives the whole list or none.
 */
#include "agent/tools/catalog.h"

#include <stdexcept>
#include <string>

#include "agent/tools/arguments.h"
#include "agent/tools/file_tools.h"
#include "agent/tools/schema.h"

namespace corvella::agent {
namespace {

// The slide tools' descriptions, line breaks and all, as the agent reads them.

constexpr std::string_view get_slide_description =
    R"(A slide (default: the current one): its number, id, master, layout, size, its layout's content
area, guides and decorations, and every shape on it with its id, ref (slide id:shape id, as the
edit tools take it), name, kind, role and layout_placeholder (for placeholders: the layout's
placeholder it comes from), left, top, width and height in points, text, font, colors, and whether
it is selected; a group lists its shapes under it, in the same form; with a picture of the slide
when the model takes images. get_layout answers in the same form.

A group a component drew has `component`: its name, the inputs it was drawn from (with what the
user retyped since put in), and what was retyped, added or deleted by hand. Its own shapes are
listed in short (ref, name, text), those the user added in full. Change it with redraw (python,
from design; the design skill says how).)";

// The order matters to the agent: arrange also treats the last ref as the reference, so refs
// passed on in selection order keep the user's own reference shape.
constexpr std::string_view get_selection_description =
    R"(The selected shapes on the current slide, with their refs, in selection order (the last one is the
reference the user aligns others to).)";

// "The same form as get_slide" makes this text depend on get_slide_description, which explains the
// members; a change to the form has to be told there.
constexpr std::string_view get_layout_description =
    R"(One of the template's layouts in detail, in the same form as get_slide: master, layout, size,
content area, guides, decorations, and its placeholders as shapes (name, role, left, top, width,
height). Layout names are in the template brief.)";

// One change for the whole list is what the record allows: EditShapes has a single left, top,
// width, height and look beside its list of refs. Two shapes that need different texts therefore
// take two calls.
constexpr std::string_view edit_shapes_description =
    R"(Changes shapes, by their refs from get_slide, on one slide or several: text, position, size,
colors, font size, bold, bullets, or deletes them. Every shape listed gets the same change, in one
undo step; for different changes, call it once per change. Only the properties given change.
Leave fonts and sizes to the template unless asked: placeholders already have the right ones.)";

// For a line, width and height are offsets from its start: left 10, top 20, width 100 and height 0
// give a level line from (10, 20) to (110, 20).
constexpr std::string_view add_shape_description =
    R"(Adds a text box, rectangle, rounded rectangle, oval or line to a slide (default: the current one)
and returns it with its ref. A line goes from (left, top) to (left + width, top + height). Prefer
the layout's placeholders for titles and body text.)";

// Carries what the Arrange fields leave unsaid: that the radius is in points, that the angle is
// the first shape's with 0 at the top, and that rows and columns are optional for a matrix. Drop a
// line here and the agent has no other text for those fields. A new row in ARRANGE_COMMANDS shows
// up in the schema by itself, but its explanation has to be added here.
constexpr std::string_view arrange_description =
    R"(Runs one of Corvella's layout tools on shapes of one slide, by their refs, in order; the last
one is the reference. It shows the user that slide, since the tools work on a selection.

- Align, same size and stretch follow the reference (with one shape: the slide).
- Distribute needs three shapes and keeps the outer two.
- Stack and dock put shapes edge to edge, `gap` points apart.
- Extend grows shapes up to the reference. Swap trades places.
- Duplicate copies the shapes beside themselves.
- Matrix lines shapes up in rows and columns (all optional).
- Slice cuts one shape into rows x columns pieces; multiply repeats it.
- Circle puts shapes around a circle (radius in points, angle of the first, 0 at the top).
- Process chain lines up chevrons or pentagons point to notch.
- Match corners gives every shape the reference's corner radius.
- Merge text joins the boxes' text into the reference.
- Snap colors moves off-theme colors to the nearest theme color.

The answer gives the refs of the shapes selected afterwards, the new copies' too; call get_slide
after duplicate, slice or multiply to see them.)";

// The delimiter `text` keeps a closing parenthesis followed by a quote, easily written in a code
// sample, from ending the literal. The functions and variables listed are promises about
// `corvella.py`, so the two have to change together. `n` in placeholder counts from 0, so n=1 is
// the second with that role, whereas slide numbers count from 1, hence `prs.slides[n - 1]`.
constexpr std::string_view python_description =
    R"text(Runs Python in a sandbox, in the workspace, with python-pptx on a copy of the deck.

- `layout`: makes a new slide on that layout, after slide `after` (default: the current one).
- `slide`: changes that slide (its number or id).
- Neither: a read; the deck doesn't change (`slide` is the current one).

A change brings back only that one slide: changes to other slides, layouts, masters or the theme
are lost. The answer is the slide as get_slide shows it, the template check and any notes. A
changed slide is a new slide in PowerPoint, with a new id; the old id and refs still find it.

Your code has these variables and functions already; modules you write must import them
(`from corvella import slide, set_text`). They are in `corvella.py`, if you need more info.

Variables:
- `prs`: a copy of the deck, as a python-pptx `Presentation`. Another slide is `prs.slides[n - 1]`.
- `slide`: the new slide you are working on (given `layout`), the one you are changing (given
  `slide`), or, when reading, the current one.

Functions:
```python
placeholder(role, n=0)       # the n-th with that role (title, subtitle, text, content, picture...), or None
placeholders()               # [(role, placeholder)]
shape(id)                    # by get_slide's id or ref (7 or "s268:7"), inside groups too, or None
set_text(shape, text)        # use instead of .text, which drops bold, colors and fonts;
                             #   a paragraph per line, a leading tab per list level
color(target, name)          # shape.fill, shape.line, run.font or a ColorFormat: "Accent 2",
                             #   "Accent 1, lighter 40%", a role ("primary", "muted"), "#RRGGBB" or "none"
remove(shape)
insert_table(ph, rows, cols) # fills a content placeholder; returns the frame (.table)
insert_chart(ph, chart_type, chart_data)  # the same (.chart)
to_markdown(path, pages=None) # a PDF, Word, Excel or PowerPoint file's text as Markdown: headings, lists, tables
render_page(path, page)      # saves a PDF's page as pages/<name>-<page>.png and returns the path: read it to see it
```

For graphics, `components/` and the design helpers in `design/` (`from design import add_box`)
draw in the template's look: read the design skill first.

Rules:
- Placeholders and tables take the template's look: don't set their colors, or a table's fills and
  borders.
- A picture placeholder's insert_picture returns the new picture and leaves the placeholder object
  empty: `pic = placeholder("picture").insert_picture("attachments/logo.png")`. Elsewhere, use
  `slide.shapes.add_picture(path, left, top, width=...)`. Positions and sizes are EMU: give
  points as `Pt(...)` (`from pptx.util import Pt`).
- pptx, docx, openpyxl, pypdfium2, PIL, lxml and Python's standard modules can be imported, and
  your modules in the workspace. The code runs in the workspace, so its paths are the file tools'
  (`attachments/report.pdf`); what it writes there stays (use `tempfile` for scratch). It has no
  network. Don't save the deck.
- Only what the code prints comes back, up to 20,000 characters, so print only what you need. If
  the code fails, the answer gives the line (in the code, or in your module) and the error, and
  nothing changes.)text";

// The "five styles" are the entries of icon_style_choices in the InsertIcon fields; a style added
// there makes this count and the list in insert_icon_description out of date.
constexpr std::string_view search_icons_description =
    R"(Finds icons for insert_icon, best match first, each with its name and tags. The icons are
Phosphor's, about 1,500 simple line icons of objects, people, places and ideas, drawn in five
styles (chosen in insert_icon). Names you know from Phosphor can be used without searching; search
when unsure of one or for an idea without an obvious icon.

Search with a word or two for what the icon would show ("rocket", "handshake", "chart") or the
idea it stands for ("growth", "strategy", "security"). If nothing fits, try a simpler or more
concrete word rather than a longer phrase. Pick by the name and tags.)";

// The defaults, size 48, style regular and color Accent 1, also stand in the texts of the
// InsertIcon fields, and the agent reads both, so they must agree.
constexpr std::string_view insert_icon_description =
    R"(Puts icons from search_icons on a slide (default: the current one), as shapes in a theme color that the user can resize and
recolor. Give one name, left and top per icon, in the same order; one call can place a row of
icons, so place them together rather than one call each.

- `size`: each icon's width and height in points (default 48). Icons are square.
- `style`: regular (lines, the default), light (thin lines, for large icons), bold (thicker lines), fill (solid) or duotone (lines over
  a light fill of the same color). Use one style for all the icons on a slide.
- `color`: a theme color, as in edit_shapes (default Accent 1). Pick one that stands out from the
  background behind the icon.

The answer shows the slide as get_slide does. Each icon is a shape named "Icon: <name>" (a duotone
one, a group), which edit_shapes and the python tool can move or resize like any other.)";

constexpr std::string_view check_slide_description =
    R"(Runs Corvella's template check on a slide (default: the current one): fonts and colors off the
template, titles moved off their layout position, shapes off the slide.)";

// R appears in no parameter and can't be deduced, so each call names its record. Nothing ties the
// tool's name to R: a wrong pairing still compiles and offers the agent another tool's arguments.
template <class R>
AgentToolSpec slide_tool(std::string_view name, std::string_view description) {
  return {name, description, argument_schema<R>()};
}

// A name missing from the file tools' tables is a defect of the build, not a run-time state.
[[noreturn]] void not_a_file_tool(std::string_view name) {
  throw std::logic_error(std::string(name) + " isn't a file tool");
}

// Linear search, first match wins. not_a_file_tool is marked noreturn, so the function may end
// without a return after it; the same holds for file_tool_schema.
std::string_view file_tool_description(std::string_view name) {
  for (const FileToolDescription& entry : file_tool_descriptions())
    if (entry.name == name) return entry.description;
  not_a_file_tool(name);
}

// Moves the schema out of `definitions` to spare a copy, which is why the vector comes by
// non-const reference. The entry keeps its name but not its schema, so each name may be asked for
// once per vector; a name listed twice in file_tool_names would get a moved-from schema the second
// time.
json::Value file_tool_schema(std::vector<FileToolDefinition>& definitions, std::string_view name) {
  for (FileToolDefinition& definition : definitions)
    if (definition.name == name) return std::move(definition.input_schema);
  not_a_file_tool(name);
}

}  // namespace

std::vector<AgentToolSpec> tool_definitions() {
  std::vector<AgentToolSpec> catalog;
  // Ten is the number of slide tools pushed below. It saves reallocation and nothing more: a wrong
  // count would still give a correct list.
  catalog.reserve(10 + std::size(file_tool_names));
  catalog.push_back(slide_tool<SlideArgs>("get_slide", get_slide_description));
  catalog.push_back(slide_tool<NoArguments>("get_selection", get_selection_description));
  catalog.push_back(slide_tool<GetLayout>("get_layout", get_layout_description));
  catalog.push_back(slide_tool<EditShapes>("edit_shapes", edit_shapes_description));
  catalog.push_back(slide_tool<AddShape>("add_shape", add_shape_description));
  catalog.push_back(slide_tool<Arrange>("arrange", arrange_description));
  catalog.push_back(slide_tool<Python>("python", python_description));
  catalog.push_back(slide_tool<SearchIcons>("search_icons", search_icons_description));
  catalog.push_back(slide_tool<InsertIcon>("insert_icon", insert_icon_description));
  // Shares SlideArgs with get_slide, so a field added to that record appears in both tools.
  catalog.push_back(slide_tool<SlideArgs>("check_slide", check_slide_description));

  // Fetched anew on each call and before the loop, since file_tool_schema empties the entries as
  // it goes. Fetching once for all names also avoids rebuilding the schemas per name.
  std::vector<FileToolDefinition> definitions = file_tool_definitions();
  // file_tool_names decides which file tools are offered and in what order; a definition whose
  // name isn't in it is left out without an error.
  for (std::string_view name : file_tool_names)
    catalog.push_back({name, file_tool_description(name), file_tool_schema(definitions, name)});
  return catalog;
}

}  // namespace corvella::agent
