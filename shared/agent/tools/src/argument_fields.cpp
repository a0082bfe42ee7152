// The field tables of the argument records, with the texts the schemas show agents.
#include "agent/tools/argument_fields.h"

#include "agent/tools/arrange_commands.h"

namespace corvella::agent {
namespace {

// Shared by the `slide` fields of SlideArgs, AddShape and InsertIcon. The python record has its
// own wording, because there a missing `slide` means a new slide or a read, not a change to the
// current one.
constexpr std::string_view slide_text =
    "The slide: its number (\"3\") or its id from get_slide (\"s268\"). Default: the current "
    "slide.";
// `layout` in python_fields repeats this wording after "For a new slide:", so a change to one
// belongs in the other too.
constexpr std::string_view layout_text =
    "A layout's name from the template brief, as \"Master / Layout\" when several masters have a "
    "layout of that name.";
// Serves fill, outline and text_color. The `color` text in insert_icon_fields sends agents to
// edit_shapes instead of repeating it, so that field leans on this wording as well.
constexpr std::string_view color_description =
    "A theme color by name, with its tint or shade as in the slide snapshot (\"Accent 2\", "
    "\"Accent 1, lighter 40%\", \"Dark 1\"), or \"none\". Exact #RRGGBB colors are off-template; "
    "use them only when the user asks.";

// The names the schema offers for `command`, taken from the command table itself.
constexpr std::array<std::string_view, ARRANGE_COMMANDS.size()> command_names = [] {
  // Length and order come from ARRANGE_COMMANDS, so a row added there reaches the schema without a
  // change here. arrange_command looks names up in the same table, so each name offered here finds
  // a row.
  std::array<std::string_view, ARRANGE_COMMANDS.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = ARRANGE_COMMANDS[i].command;
  return names;
}();

// The icon styles insert_icon offers; the icon tool reads the text itself, leniently.
constexpr std::array<std::string_view, 5> icon_style_choices = {"regular", "light", "bold", "fill",
                                                                "duotone"};

const Field<SlideArgs> slide_args_fields[] = {
    {"slide", &SlideArgs::slide, Need::defaulted, slide_text},
};

const Field<GetLayout> get_layout_fields[] = {
    {"layout", &GetLayout::layout, Need::required, layout_text},
};

// A second-level list line starts with one tab, a third-level line with two; set_text in the
// python tool uses the same convention.
const Field<Look> look_fields[] = {
    {"text", &Look::text, Need::optional,
     "Replaces the text. One paragraph per line; start a line with one tab per list level past "
     "the first."},
    {"fill", &Look::fill, Need::optional, color_description},
    {"outline", &Look::outline, Need::optional, color_description},
    {"text_color", &Look::text_color, Need::optional, color_description},
    {"font_size", &Look::font_size, Need::optional,
     "Points. Leave it out to keep the template's size."},
    {"bold", &Look::bold},
    {"bullets", &Look::bullets},
};

// Position and size aren't marked required, since what a call leaves out stays as it is. The
// agent's name `delete` can't be the member's name too, being a C++ keyword. The empty braces in
// that entry stand in for the choices, so that the schema default can follow.
const Field<EditShapes> edit_shapes_fields[] = {
    {"shapes", &EditShapes::shapes, Need::required,
     "Refs from get_slide of the shapes to change (\"s268:7\"), on one slide or several."},
    {"left", &EditShapes::left},
    {"top", &EditShapes::top},
    {"width", &EditShapes::width},
    {"height", &EditShapes::height},
    {"look", &EditShapes::look},
    {"delete",
     &EditShapes::delete_shapes,
     Need::defaulted,
     "Deletes the shapes.",
     {},
     SchemaDefault::false_value},
};

// Unlike in edit_shapes, position and size are required: a new shape has no earlier values to
// keep.
const Field<AddShape> add_shape_fields[] = {
    {"kind", &AddShape::kind, Need::required},
    {"name", &AddShape::name},
    {"slide", &AddShape::slide, Need::defaulted, slide_text},
    {"left", &AddShape::left, Need::required},
    {"top", &AddShape::top, Need::required},
    {"width", &AddShape::width, Need::required},
    {"height", &AddShape::height, Need::required},
    {"look", &AddShape::look},
};

// Just `command` and `shapes` are required, because the other fields matter to some commands and
// not to others. arrange_command leaves out a value the command doesn't take, without an error.
// Fields without a text here, such as `radius` and `angle`, are explained to the agent in
// arrange_description.
const Field<Arrange> arrange_fields[] = {
    {"command", &Arrange::command, Need::required, {}, command_names},
    {"shapes", &Arrange::shapes, Need::required,
     "Refs from get_slide, in order, all on one slide; the last is the reference."},
    {"gap", &Arrange::gap, Need::optional, "Points between shapes."},
    {"rows", &Arrange::rows},
    {"columns", &Arrange::columns},
    {"row_gap", &Arrange::row_gap},
    {"column_gap", &Arrange::column_gap},
    {"equal", &Arrange::equal, Need::optional, "Matrix: equal cells. Process chain: equal widths."},
    {"radius", &Arrange::radius},
    {"angle", &Arrange::angle},
};

// `layout` and `slide` are both optional because which of them is given selects what the call
// does: a new slide, a change, or a read when neither is there.
const Field<Python> python_fields[] = {
    {"code", &Python::code, Need::required,
     "Python. To change a slide, it works on `slide`; to read, it prints what it wants back."},
    {"layout", &Python::layout, Need::optional,
     "For a new slide: a layout's name from the template brief, as \"Master / Layout\" when "
     "several masters have a layout of that name."},
    {"after", &Python::after, Need::optional,
     "For a new slide: insert it after this slide, by number (\"0\" = at the start) or id "
     "(\"s268\"). Default: after the current slide."},
    {"slide", &Python::slide, Need::optional,
     "For an existing slide: its number (\"3\") or its id from get_slide (\"s268\")."},
};

// The default of 10 and the limit of 20 are words for the agent; the table holds no range, so
// editing them here doesn't change how many icons a search returns.
const Field<SearchIcons> search_icons_fields[] = {
    {"query", &SearchIcons::query, Need::required,
     "A few words for what the icon shows or stands for: \"rocket\", \"team\", \"growth\"."},
    {"top", &SearchIcons::top, Need::optional,
     "How many icons, best first. Default 10, at most 20."},
};

// In the array form `style` and `slide` may be left off the end; `size` and `color` must be there
// (null for not given).
const Field<InsertIcon> insert_icon_fields[] = {
    {"icons",
     &InsertIcon::icons,
     Need::required,
     "Icon names from search_icons.",
     {},
     SchemaDefault::none,
     true},
    {"lefts",
     &InsertIcon::lefts,
     Need::required,
     "Each icon's left edge, in points, in the order of `icons`.",
     {},
     SchemaDefault::none,
     true},
    {"tops",
     &InsertIcon::tops,
     Need::required,
     "Each icon's top edge, in points, in the order of `icons`.",
     {},
     SchemaDefault::none,
     true},
    {"size", &InsertIcon::size, Need::optional,
     "Each icon's width and height, in points. Default 48."},
    {"style", &InsertIcon::style, Need::defaulted, "Default regular.", icon_style_choices,
     SchemaDefault::null_value},
    {"color", &InsertIcon::color, Need::optional,
     "Default Accent 1. As in edit_shapes, except \"none\"."},
    {"slide", &InsertIcon::slide, Need::defaulted, slide_text},
};

}  // namespace

// The function takes no parameters, so the record type is deduced from the return type of each
// specialization. The table is a local static: it is built on the first call, once even with
// several threads, and the reference stays good until the program exits.
template <>
const RecordTable<NoArguments>& record_table() {
  static const RecordTable<NoArguments> table{"NoArguments", {}};
  return table;
}

template <>
const RecordTable<SlideArgs>& record_table() {
  static const RecordTable<SlideArgs> table{"SlideArgs", slide_args_fields, true};
  return table;
}

template <>
const RecordTable<GetLayout>& record_table() {
  static const RecordTable<GetLayout> table{"GetLayout", get_layout_fields, true};
  return table;
}

template <>
const RecordTable<Look>& record_table() {
  static const RecordTable<Look> table{"Look", look_fields};
  return table;
}

template <>
const RecordTable<EditShapes>& record_table() {
  static const RecordTable<EditShapes> table{"EditShapes", edit_shapes_fields};
  return table;
}

template <>
const RecordTable<AddShape>& record_table() {
  static const RecordTable<AddShape> table{"AddShape", add_shape_fields};
  return table;
}

template <>
const RecordTable<Arrange>& record_table() {
  static const RecordTable<Arrange> table{"Arrange", arrange_fields, true};
  return table;
}

template <>
const RecordTable<Python>& record_table() {
  static const RecordTable<Python> table{"Python", python_fields, true};
  return table;
}

template <>
const RecordTable<SearchIcons>& record_table() {
  static const RecordTable<SearchIcons> table{"SearchIcons", search_icons_fields, true};
  return table;
}

// `icons`, `lefts` and `tops` are parallel lists: the second icon goes to the second left and the
// second top. The fields can't say that the lengths must agree. The schema default of `style` is
// null, and its text tells the agent that this means regular.
template <>
const RecordTable<InsertIcon>& record_table() {
  static const RecordTable<InsertIcon> table{"InsertIcon", insert_icon_fields, true};
  return table;
}

}  // namespace corvella::agent
