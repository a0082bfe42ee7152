// Writing a chart command as text. Every record becomes a small tree of named, bracketed and
// plain values first, so that the one-line and the multi-line form are one walk each.
#include "chart/command_text.h"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "command_names.h"
#include "json/debug_quote.h"

namespace chart {
namespace command_writer {
namespace {

namespace names = command_names;

// Turns chart commands, annotations, elements, formats, hit targets and floats into strings for
// logs. The public functions at the end call a builder for their type; builders call each other
// for nested records and put the tree together through plain, tuple, named and list. The finished
// tree goes to render, which runs one of two recursive writers over it. Nothing is shared between
// calls: nodes are passed by value and each writer appends to one string that render owns. The
// shape chosen by a builder decides the punctuation, so builders hold no brackets or commas
// themselves.
struct Node {
  // In one-line form plain gives "name", tuple gives "name(a, b)", named gives "name { key: a }"
  // and list gives "[a, b]".
  enum class Shape : std::uint8_t { plain, tuple, named, list };
  Shape shape = Shape::plain;
  std::string name;  // the plain text, or the record's name before its brackets
  // Children in the order they are written. The key stays empty for tuple and list items. It is a
  // view and owns nothing, so it has to point at text that outlives the tree; the builders below
  // pass string literals.
  std::vector<std::pair<std::string_view, Node>> fields;
};

Node plain(std::string text) {
  return Node{Node::Shape::plain, std::move(text), {}};
}

// A name with no items becomes plain text, so it is written "Name" and not "Name()". An empty name
// is allowed and gives bare brackets, which is how number pairs are written.
Node tuple(std::string_view name, std::vector<Node> items) {
  if (items.empty() && !name.empty()) return plain(std::string(name));
  Node node{Node::Shape::tuple, std::string(name), {}};
  // The vector is this function's own, so each item can be moved out with its whole subtree
  // instead of being copied.
  for (Node& item : items)
    node.fields.emplace_back(std::string_view{}, std::move(item));
  return node;
}

// With no fields this falls back to plain text. The writers depend on that: a named node that
// reaches them has at least one field, so neither has to deal with empty braces.
Node named(std::string_view name, std::vector<std::pair<std::string_view, Node>> fields) {
  if (fields.empty()) return plain(std::string(name));
  return Node{Node::Shape::named, std::string(name), std::move(fields)};
}

// An empty list keeps its shape, unlike an empty named record, because "[]" tells the reader that
// the list was there and held nothing.
Node list(std::vector<Node> items) {
  Node node{Node::Shape::list, {}, {}};
  for (Node& item : items)
    node.fields.emplace_back(std::string_view{}, std::move(item));
  return node;
}

// ---- values ----

Node text_of(bool value) {
  return plain(value ? "true" : "false");
}

template <class Integer>
requires std::is_integral_v<Integer> Node integer(Integer value) {
  // The unary plus promotes small types to int, so a char-sized value is written as a number: 'A'
  // would come out as 65, not as a letter.
  return plain(fmt::format("{}", +value));
}

// Writes the shortest digits that read back to the same value in the argument's own type. Float
// and double therefore have to stay separate instantiations; widening a float first would bring
// out digits that it never held.
template <class Float>
Node floating(Float value) {
  // NaN and the infinities leave before the digit code. Their text has neither a point nor an "e",
  // so the step that adds ".0" below would turn "inf" into "inf.0". A NaN is written the same way
  // whatever its sign.
  if (std::isnan(value)) return plain("NaN");
  if (std::isinf(value)) return plain(value < 0 ? "-inf" : "inf");
  // Ample room: the longest shortest-form double, such as -2.2250738585072014e-308, takes 24
  // characters. That is why the error code of to_chars is not looked at.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end pointer it returns sets the length.
  std::string text(buffer, written.ptr);
  // Keeps whole floats apart from integers in the log. 3.0 arrives as "3" and becomes "3.0", and
  // -0.0 becomes "-0.0"; "2.5" and "1e+20" already show what they are and stay unchanged.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return plain(std::move(text));
}

// For free text held in the data, which goes through the quoting helper. Names and numbers use
// plain instead and are written as they stand.
Node text_value(std::string_view text) {
  return plain(json::debug_quoted(text));
}

// Writes "None" for an unset value and "Some(x)" for a set one, where make builds the node for x.
// A set false is thus "Some(false)" and can't be mistaken for unset. make is not called when there
// is no value.
template <class T, class Make>
Node optional(const std::optional<T>& value, Make make) {
  if (!value) return plain("None");
  return tuple("Some", {make(*value)});
}

// Keeps the order and any duplicates of the vector; an empty vector gives "[]". make may be a
// builder function or a lambda, as long as it takes one element and returns a Node.
template <class T, class Make>
Node items(const std::vector<T>& values, Make make) {
  std::vector<Node> out;
  for (const T& value : values)
    out.push_back(make(value));
  return list(std::move(out));
}

// The table size N is deduced, so one template serves all the name tables. Since it needs the
// table as well as the value, callers of optional and items wrap it in a lambda that takes the
// value alone.
template <std::size_t N, class Enum>
Node enumerated(const std::array<std::string_view, N>& table, Enum value) {
  return plain(std::string(names::name_of(table, value)));
}

// The empty name leaves only the brackets: the pair 0 and 2.5 is written "(0.0, 2.5)".
Node pair_of(const NumberPair& pair) {
  return tuple("", {floating(pair[0]), floating(pair[1])});
}

// ---- records ----

Node paint_node(const Paint& paint) {
  // As in the other record builders, the order of this list is the order in the text. Theme 4 and
  // row 0 give "Paint { theme: 4, row: 0 }".
  return named("Paint", {{"theme", integer(paint.theme)}, {"row", integer(paint.row)}});
}

// optional takes any callable, so a template such as floating has to be named with its type here;
// the bare name would leave nothing to deduce from.
Node line_node(const Line& line) {
  return named(
      "Line", {{"paint", optional(line.paint, paint_node)},
               {"weight", optional(line.weight, floating<float>)},
               {"dash", optional(line.dash, [](Dash d) { return enumerated(names::dashes, d); })}});
}

// Unset fields are still listed, as "None", so a font that changes only the size shows all five
// keys.
Node font_node(const Font& font) {
  return named("Font", {{"family", optional(font.family, text_value)},
                        {"size", optional(font.size, floating<float>)},
                        {"bold", optional(font.bold, text_of)},
                        {"italic", optional(font.italic, text_of)},
                        {"color", optional(font.color, paint_node)}});
}

Node rule_node(const Rule& rule) {
  return named("Rule", {{"over", text_of(rule.over)},
                        {"value", floating(rule.value)},
                        {"paint", paint_node(rule.paint)}});
}

Node signs_node(const Signs& signs) {
  return named("Signs", {{"plus", text_of(signs.plus)},
                         {"negatives", enumerated(names::negatives, signs.negatives)},
                         {"prefix", text_value(signs.prefix)},
                         {"suffix", text_value(signs.suffix)}});
}

// Set optional records nest inside "Some": a fill is written "fill: Some(Paint { ... })". For
// turned there are three outcomes, "None", "Some(false)" and "Some(true)", and the log keeps them
// apart.
Node format_node(const Format& format) {
  return named(
      "Format",
      {{"fill", optional(format.fill, paint_node)},
       {"line", optional(format.line, line_node)},
       {"font", optional(format.font, font_node)},
       {"label_box", optional(format.label_box, paint_node)},
       {"fill_style",
        optional(format.fill_style, [](FillStyle s) { return enumerated(names::fill_styles, s); })},
       {"rule", optional(format.rule, rule_node)},
       {"turned", optional(format.turned, text_of)},
       {"content", optional(format.content,
                            [](LabelContent c) { return enumerated(names::label_contents, c); })},
       {"signs", optional(format.signs, signs_node)}});
}

Node axis_node(AxisKind axis) {
  return enumerated(names::axis_kinds, axis);
}

Node element_node(const Element& element) {
  // The name is looked up by the position of the held alternative, so names::elements has to list
  // its names in the same order as the variant. Reordering just one of the two still compiles and
  // gives wrong names.
  const std::string_view name = names::elements[element.kind.index()];
  return std::visit(
      [&](const auto& e) -> Node {
        using T = std::decay_t<decltype(e)>;
        // if constexpr drops the branches that don't match, which lets each branch read members
        // that exist only in its own type.
        if constexpr (std::is_same_v<T, Element::Series> || std::is_same_v<T, Element::Labels>) {
          return named(name, {{"series", integer(e.series)}});
        } else if constexpr (std::is_same_v<T, Element::Point>) {
          return named(name, {{"series", integer(e.series)}, {"category", integer(e.category)}});
        } else if constexpr (std::is_same_v<T, Element::Axis>) {
          return named(name, {{"axis", axis_node(e.axis)}});
        } else if constexpr (std::is_same_v<T, Element::Annotation>) {
          return tuple(name, {enumerated(names::annotation_kinds, e.kind)});
        } else {
          // Alternatives without a branch above are written as a bare name. One added later with
          // data of its own compiles without a branch too, but its data would not appear in the
          // text.
          return plain(std::string(name));
        }
      },
      element.kind);
}

Node mode_node(DifferenceMode mode) {
  return enumerated(names::difference_modes, mode);
}
Node corner_node(Corner corner) {
  return enumerated(names::corners, corner);
}

Node annotation_node(const Annotation& annotation) {
  // Same rule as for elements: the table follows the order of the alternatives in Annotation's
  // variant.
  const std::string_view name = names::annotations[annotation.kind.index()];
  return std::visit(
      [&](const auto& a) -> Node {
        using A = Annotation;
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Cagr>) {
          return named(
              name,
              {{"from", integer(a.from)}, {"to", integer(a.to)}, {"series", integer(a.series)}});
        } else if constexpr (std::is_same_v<T, A::Difference>) {
          return named(name, {{"from", integer(a.from)},
                              {"to", integer(a.to)},
                              {"mode", mode_node(a.mode)},
                              {"series", integer(a.series)}});
        } else if constexpr (std::is_same_v<T, A::Level>) {
          return named(name, {{"at", integer(a.at)}, {"series", integer(a.series)}});
        } else if constexpr (std::is_same_v<T, A::Value>) {
          // Holds a number on the value scale as a float, so a value of 5 reads "5.0", while the
          // series next to it is an integer and reads "5".
          return named(name, {{"value", floating(a.value)}, {"series", integer(a.series)}});
        } else if constexpr (std::is_same_v<T, A::Average> ||
                             std::is_same_v<T, A::SeriesConnector>) {
          return named(name, {{"series", integer(a.series)}});
        } else if constexpr (std::is_same_v<T, A::LevelDifference>) {
          return named(name, {{"from", integer(a.from)},
                              {"to", integer(a.to)},
                              {"from_series", integer(a.from_series)},
                              {"to_series", integer(a.to_series)},
                              {"mode", mode_node(a.mode)}});
        } else if constexpr (std::is_same_v<T, A::Connector>) {
          return named(name, {{"from", integer(a.from)},
                              {"from_series", integer(a.from_series)},
                              {"from_corner", corner_node(a.from_corner)},
                              {"to", integer(a.to)},
                              {"to_series", integer(a.to_series)},
                              {"to_corner", corner_node(a.to_corner)}});
        } else if constexpr (std::is_same_v<T, A::SeriesCagr>) {
          return named(name, {{"from", integer(a.from)}, {"to", integer(a.to)}});
        } else if constexpr (std::is_same_v<T, A::Gap>) {
          return named(name, {{"after", integer(a.after)}});
        } else if constexpr (std::is_same_v<T, A::Partition>) {
          // The ends are number pairs here, not the integer positions that from and to hold in the
          // branches above, so each is written in its own brackets.
          return named(name, {{"from", pair_of(a.from)},
                              {"to", pair_of(a.to)},
                              {"shade", enumerated(names::shades, a.shade)}});
        } else if constexpr (std::is_same_v<T, A::SizeLegend>) {
          return named(name, {{"value", floating(a.value)}});
        } else {
          return plain(std::string(name));
        }
      },
      annotation.kind);
}

Node break_node(const Break& cut) {
  return named(
      "Break",
      {{"from", floating(cut.from)}, {"to", floating(cut.to)}, {"share", floating(cut.share)}});
}

Node date_axis_node(const DateAxis& date) {
  return named(
      "DateAxis",
      {{"format",
        optional(date.format, [](DateFormat f) { return enumerated(names::date_formats, f); })},
       {"every",
        optional(
            date.every,
            [](const DateStep& step) {
              // A nameless tuple inside "Some" gives doubled brackets: a step with count 3 starts
              // "Some((3, " and then names the unit.
              return tuple("", {integer(step.count), enumerated(names::date_units, step.unit)});
            })},
       {"off", text_of(date.off)}});
}

Node margins_node(const Margins& margins) {
  return named("Margins", {{"left", floating(margins.left)},
                           {"right", floating(margins.right)},
                           {"top", floating(margins.top)},
                           {"bottom", floating(margins.bottom)}});
}

Node layout_node(const Layout& layout) {
  return named("Layout", {{"plot", optional(layout.plot, margins_node)},
                          {"keep_plot_width", text_of(layout.keep_plot_width)}});
}

Node pie_node(const Pie& pie) {
  return named("Pie", {{"angle", integer(pie.angle)},
                       {"hole", integer(pie.hole)},
                       {"out", items(pie.out, integer<std::uint64_t>)},
                       {"title", text_value(pie.title)}});
}

Node scatter_node(const Scatter& scatter) {
  // Used for the two fixed label slots. Both are always written, so the list has two entries even
  // when neither is set: "[None, None]". The position in the list tells which slot a value belongs
  // to.
  const auto column = [](const std::optional<LabelColumn>& c) {
    return optional(c, [](LabelColumn l) { return enumerated(names::label_columns, l); });
  };
  return named(
      "Scatter",
      {{"markers", items(scatter.markers, [](Marker m) { return enumerated(names::markers, m); })},
       {"labels", list({column(scatter.labels[0]), column(scatter.labels[1])})},
       {"diameter", text_of(scatter.diameter)},
       {"scale", integer(scatter.scale)},
       {"trends",
        items(scatter.trends,
              [](const Trend& t) {
                return named("Trend", {{"group", optional(t.group, integer<std::uint64_t>)}});
              })},
       {"x_axis", optional(scatter.x_axis, pair_of)}});
}

Node text_at_node(const TextAt& at) {
  // Tests for one alternative and takes the other for granted. std::get below throws
  // std::bad_variant_access if the variant holds anything but a Label at that point, so a third
  // alternative needs its own test before it.
  if (const auto* annotation = std::get_if<TextAt::Annotation>(&at.kind)) {
    return tuple("Annotation", {integer(annotation->index)});
  }
  const auto& label = std::get<TextAt::Label>(at.kind);
  return named("Label", {{"series", integer(label.series)}, {"category", integer(label.category)}});
}

// Gives names to the positions of the frame array: 0 is left, 1 top, 2 width and 3 height. The
// last two are sizes, not the right and bottom edges.
Node rect_node(const FrameBox& frame) {
  return named("Rect", {{"left", floating(frame[0])},
                        {"top", floating(frame[1])},
                        {"width", floating(frame[2])},
                        {"height", floating(frame[3])}});
}

// Picks a layout for each command by its type. Commands with one or two obvious values use tuple
// and are read by position; those whose values could be confused use named. The name comes from
// names::commands by variant index, so that table has to keep the order of the alternatives.
Node command_node(const ChartCommand& command) {
  const std::string_view name = names::commands[command.command.index()];
  using C = ChartCommand;
  return std::visit(
      [&](const auto& c) -> Node {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Kind>) {
          return tuple(name, {enumerated(names::kinds, c.kind)});
        } else if constexpr (std::is_same_v<T, C::Color>) {
          return tuple(name, {integer(c.index), paint_node(c.paint)});
        } else if constexpr (std::is_same_v<T, C::Labels> || std::is_same_v<T, C::Separator> ||
                             std::is_same_v<T, C::ValueAxis> || std::is_same_v<T, C::AxisRight> ||
                             std::is_same_v<T, C::Upright>) {
          return tuple(name, {text_of(c.on)});
        } else if constexpr (std::is_same_v<T, C::Decimals>) {
          return tuple(name, {integer(c.decimals)});
        } else if constexpr (std::is_same_v<T, C::Magnitude>) {
          return tuple(name, {enumerated(names::magnitudes, c.magnitude)});
        } else if constexpr (std::is_same_v<T, C::Gap>) {
          return tuple(name, {integer(c.gap)});
        } else if constexpr (std::is_same_v<T, C::Legend>) {
          return tuple(name, {enumerated(names::legend_places, c.place)});
        } else if constexpr (std::is_same_v<T, C::CategoryOrder>) {
          return tuple(name, {enumerated(names::category_sorts, c.order)});
        } else if constexpr (std::is_same_v<T, C::Annotate>) {
          return tuple(name, {annotation_node(c.annotation)});
        } else if constexpr (std::is_same_v<T, C::RemoveAnnotation>) {
          return tuple(name, {integer(c.index)});
        } else if constexpr (std::is_same_v<T, C::Replace>) {
          return tuple(name, {integer(c.index), annotation_node(c.annotation)});
        } else if constexpr (std::is_same_v<T, C::Scale> || std::is_same_v<T, C::SecondScale>) {
          // An absent range is written "None" inside the command's brackets, and a set one as a
          // pair, for example "Some((0.0, 10.0))".
          return tuple(name, {optional(c.range, pair_of)});
        } else if constexpr (std::is_same_v<T, C::MoveLabel>) {
          return named(
              name,
              {{"series", integer(c.series)},
               {"category", integer(c.category)},
               {"offset", optional(c.offset,
                                   [](const std::array<float, 2>& offset) {
                                     return tuple("", {floating(offset[0]), floating(offset[1])});
                                   })},
               {"on", text_of(c.on)}});
        } else if constexpr (std::is_same_v<T, C::Ticks>) {
          return tuple(name, {enumerated(names::tick_marks, c.ticks)});
        } else if constexpr (std::is_same_v<T, C::AxisTitle> || std::is_same_v<T, C::CentreTitle>) {
          return tuple(name, {text_value(c.title)});
        } else if constexpr (std::is_same_v<T, C::SecondAxis>) {
          return named(name, {{"series", integer(c.series)}, {"on", text_of(c.on)}});
        } else if constexpr (std::is_same_v<T, C::Break>) {
          // The inner record has a name of its own, so a set cut reads "Some(Break { from: ... })"
          // within the command's brackets.
          return tuple(name, {optional(c.cut, break_node)});
        } else if constexpr (std::is_same_v<T, C::TickSpacing>) {
          return tuple(name, {optional(c.spacing, floating<double>)});
        } else if constexpr (std::is_same_v<T, C::CategoryBreak>) {
          return named(name, {{"after", integer(c.after)}, {"on", text_of(c.on)}});
        } else if constexpr (std::is_same_v<T, C::DateAxis>) {
          return tuple(name, {date_axis_node(c.date)});
        } else if constexpr (std::is_same_v<T, C::Order>) {
          return tuple(name, {integer(c.series), text_of(c.later)});
        } else if constexpr (std::is_same_v<T, C::Format>) {
          return tuple(name, {element_node(c.element), format_node(c.format)});
        } else if constexpr (std::is_same_v<T, C::ClearFormat>) {
          return tuple(name, {element_node(c.element)});
        } else if constexpr (std::is_same_v<T, C::Unset>) {
          return tuple(name, {element_node(c.element), enumerated(names::format_fields, c.field)});
        } else if constexpr (std::is_same_v<T, C::Colors>) {
          // Unset entries stay in the list as "None", so an entry's place in the text is still its
          // index in the vector.
          return tuple(name, {items(c.colors, [](const std::optional<Paint>& paint) {
                         return optional(paint, paint_node);
                       })});
        } else if constexpr (std::is_same_v<T, C::Each>) {
          // Calls command_node again for each contained command, so a batch inside a batch is
          // written to its full depth. The recursion goes as deep as the commands are nested.
          return tuple(name, {items(c.commands, command_node)});
        } else if constexpr (std::is_same_v<T, C::Resize>) {
          return named(name, {{"frame", rect_node(c.frame)}, {"layout", layout_node(c.layout)}});
        } else if constexpr (std::is_same_v<T, C::Layout>) {
          return tuple(name, {layout_node(c.layout)});
        } else if constexpr (std::is_same_v<T, C::Pie>) {
          return tuple(name, {pie_node(c.pie)});
        } else if constexpr (std::is_same_v<T, C::Scatter>) {
          return tuple(name, {scatter_node(c.scatter)});
        } else if constexpr (std::is_same_v<T, C::Hole>) {
          return tuple(name, {integer(c.percent)});
        } else if constexpr (std::is_same_v<T, C::ChartSigns>) {
          return tuple(name, {signs_node(c.signs)});
        } else if constexpr (std::is_same_v<T, C::TypeText>) {
          // Built by hand because the number of fields varies. In the other named records an unset
          // value keeps its key and reads "None"; here an empty over leaves the key out
          // altogether.
          std::vector<std::pair<std::string_view, Node>> fields{{"at", text_at_node(c.at)},
                                                                {"text", text_value(c.text)}};
          // The text typed over only shows where the caller named it.
          if (!c.over.empty()) fields.emplace_back("over", text_value(c.over));
          return named(name, std::move(fields));
        } else if constexpr (std::is_same_v<T, C::Other>) {
          return tuple(name, {optional(c.from, integer<std::uint64_t>)});
        } else if constexpr (std::is_same_v<T, C::MoveToOther>) {
          return tuple(name, {items(c.series, integer<std::uint64_t>)});
        } else {
          return plain(std::string(name));  // Adopt, Swap
        }
      },
      command.command);
}

// The names are literals in the branches, not table entries, so the order of the alternatives in
// HitTarget does not matter here.
Node hit_target_node(const HitTarget& target) {
  using H = HitTarget;
  return std::visit(
      [](const auto& t) -> Node {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, H::Series>) {
          return tuple("Series", {integer(t.series)});
        } else if constexpr (std::is_same_v<T, H::Point>) {
          return tuple("Point", {integer(t.series), integer(t.category)});
        } else if constexpr (std::is_same_v<T, H::Category>) {
          return tuple("Category", {integer(t.category)});
        } else if constexpr (std::is_same_v<T, H::Label>) {
          return tuple("Label", {integer(t.series), integer(t.category)});
        } else if constexpr (std::is_same_v<T, H::Axis>) {
          return tuple("Axis", {axis_node(t.axis)});
        } else if constexpr (std::is_same_v<T, H::Annotation>) {
          return tuple("Annotation", {integer(t.index)});
        } else if constexpr (std::is_same_v<T, H::Gap>) {
          return tuple("Gap", {integer(t.after)});
        } else if constexpr (std::is_same_v<T, H::Chart>) {
          return plain("Chart");
        } else if constexpr (std::is_same_v<T, H::Plot>) {
          return plain("Plot");
        } else if constexpr (std::is_same_v<T, H::Legend>) {
          return plain("Legend");
        } else {
          // Catches whatever is left after the branches above. An alternative added to the variant
          // has to get its own branch first, or it would be logged as "Break".
          return plain("Break");
        }
      },
      target.target);
}

// ---- the two forms ----

void write_one_line(const Node& node, std::string& out) {
  switch (node.shape) {
    case Node::Shape::plain:
      out += node.name;
      return;
    case Node::Shape::tuple:
    // Tuples and lists differ only in their brackets. A list has an empty name, so adding the name
    // writes nothing for it.
    case Node::Shape::list: {
      const bool tuple_shape = node.shape == Node::Shape::tuple;
      out += node.name;
      out += tuple_shape ? '(' : '[';
      for (std::size_t i = 0; i < node.fields.size(); ++i) {
        // The separator goes before every item but the first, so this form has no trailing comma.
        if (i > 0) out += ", ";
        write_one_line(node.fields[i].second, out);
      }
      out += tuple_shape ? ')' : ']';
      return;
    }
    case Node::Shape::named:
      out += node.name;
      out += " { ";
      for (std::size_t i = 0; i < node.fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += node.fields[i].first;
        out += ": ";
        write_one_line(node.fields[i].second, out);
      }
      out += " }";
      return;
  }
}

// depth is the level of the line on which the node starts. The caller has already written that
// line's indent and adds the comma and line break afterwards, so a node starts and ends in
// mid-line. The pair (0.0, 2.5) at depth 0 gives four lines: "(", then "0.0," and "2.5," indented
// by four spaces, then ")".
void write_multi_line(const Node& node, std::size_t depth, std::string& out) {
  if (node.shape == Node::Shape::plain) {
    out += node.name;
    return;
  }
  if (node.fields.empty()) {  // only a list can be empty here
    out += "[]";
    return;
  }
  // The brace carries its own leading space, so a record reads "Paint {", while a tuple's bracket
  // sits right against the name.
  const char* open = node.shape == Node::Shape::tuple  ? "("
                     : node.shape == Node::Shape::list ? "["
                                                       : " {";
  const char close = node.shape == Node::Shape::tuple  ? ')'
                     : node.shape == Node::Shape::list ? ']'
                                                       : '}';
  out += node.name;
  out += open;
  out += '\n';
  for (const auto& [field, value] : node.fields) {
    out.append((depth + 1) * 4, ' ');
    // An empty key marks a tuple or list item, which is written without "key: ".
    if (!field.empty()) {
      out += field;
      out += ": ";
    }
    write_multi_line(value, depth + 1, out);
    // The last item gets a comma as well, unlike in the one-line form.
    out += ",\n";
  }
  // Back to the node's own depth, so the closing bracket lines up with the start of the line that
  // opened it.
  out.append(depth * 4, ' ');
  out += close;
}

// Every form other than multi_line is written on one line.
std::string render(const Node& node, TextForm form) {
  std::string out;
  if (form == TextForm::multi_line) {
    write_multi_line(node, 0, out);
  } else {
    write_one_line(node, out);
  }
  return out;
}

}  // namespace
}  // namespace command_writer

// The only one of these public functions that lets the caller choose the form; the other record
// functions are fixed to one line.
std::string command_log_text(const ChartCommand& command, TextForm form) {
  return command_writer::render(command_writer::command_node(command), form);
}

std::string annotation_log_text(const Annotation& annotation) {
  return command_writer::render(command_writer::annotation_node(annotation), TextForm::one_line);
}

std::string element_log_text(const Element& element) {
  return command_writer::render(command_writer::element_node(element), TextForm::one_line);
}

std::string format_log_text(const Format& format) {
  return command_writer::render(command_writer::format_node(format), TextForm::one_line);
}

std::string hit_target_log_text(const HitTarget& target) {
  return command_writer::render(command_writer::hit_target_node(target), TextForm::one_line);
}

// floating returns a plain node, whose name is already the complete text, so there is nothing to
// render.
std::string float_log_text(double value) {
  return command_writer::floating(value).name;
}

// A separate overload so that a float is not widened to double on the way: 0.1f is written "0.1",
// where the double of the same value would give "0.10000000149011612".
std::string float_log_text(float value) {
  return command_writer::floating(value).name;
}

// Builds the whole text before calling the host, so the cost of a large batch is paid on each
// call, whatever the host does with the message.
void log_chart_command(ChartHost& host, ChartId chart_id, const ChartCommand& command) {
  host.host_log(fmt::format("command on chart {}: {}", chart_id, command_log_text(command)));
}

}  // namespace chart
