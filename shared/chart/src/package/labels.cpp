// Data labels of the chart part: the series' `c:dLbls` and the points' `c:dLbl`.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/family.h"
#include "chart/numbers.h"
#include "package/part_labels.h"

namespace chart::package_detail {

// The enum's own number is the byte that label_position_xml is given; the fallback is the series'
// position.
std::uint8_t position_byte(std::optional<LabelPosition> position, std::uint8_t fallback) {
  if (!position) return fallback;
  return static_cast<std::uint8_t>(*position);
}

namespace {

// The kinds for which write_point_label turns the vertical offset round whatever the sign of the
// value.
bool bars_horizontal(ChartKind kind) {
  return kind == ChartKind::bar_clustered || kind == ChartKind::bar_stacked ||
         kind == ChartKind::bar_stacked100;
}

// Ends a shape whose c:spPr and fill the caller has already written. The outline must follow the
// fill, as the schema orders them, so the fill goes in between.
const std::string& fill_line_close() {
  static const std::string text = "<a:ln><a:noFill/></a:ln></c:spPr>";
  return text;
}

}  // namespace

// Writes one point's label. The pieces are joined in the order the schema fixes: index, layout,
// text, number format, shape, text properties, position, show flags, extension. context.plot must
// be set, and label_pieces fills in labels_format and number_format before it calls this.
std::string write_point_label(const LabelContext& context, std::uint64_t index,
                              const PointLabel& label) {
  const std::string idx = "<c:dLbl><c:idx val=\"" + std::to_string(index) + "\"/>";
  // A hidden label needs an entry that deletes it; if it were left out, the point would show the
  // series' label.
  if (label.hidden) return idx + R"(<c:delete val="1"/></c:dLbl>)";
  std::string layout;
  const float x = label.offset[0];
  float y = label.offset[1];
  if (x != 0 || y != 0) {  // a not-a-number offset differs from 0 too
    if (!context.scatter) {
      std::optional<double> value;
      if (context.values != nullptr) value = value_at(*context.values, index);
      // Horizontal bars and negative values turn y round, so an offset of 0.05 is written as
      // -0.05. The two conditions are joined by "or": a negative horizontal bar is turned once,
      // not back again. Scatter labels keep y as it is.
      if (bars_horizontal(context.kind) || (value && *value < 0)) y = -y;
    }
    const std::string xt = xml::float_text(x);
    const std::string yt = xml::float_text(y);
    // A non-finite offset has no number text: the label keeps its automatic place.
    if (!xt.empty() && !yt.empty()) {
      layout = "<c:layout><c:manualLayout><c:x val=\"" + xt + "\"/><c:y val=\"" + yt +
               "\"/></c:manualLayout></c:layout>";
    }
  }
  std::string fill = "<a:noFill/>";
  if (label.boxed) {
    // A box without a fill of its own takes the series' colour, which the callers put into
    // default_fill.
    const ShadedColour colour = label.box_fill.value_or(context.default_fill);
    fill = xml::write_scheme_color(colour.colour, colour.brightness);
  }
  const ChartPlot& plot = *context.plot;
  const std::optional<Font> labels_font =
      context.labels_format ? context.labels_format->font : std::nullopt;
  const Font font = xml::effective_font(plot.formats, labels_font);
  // The text colour is chosen in this order: the point's own, then the font's, then the series'
  // default.
  ShadedColour text_colour{context.default_text, 0};
  if (label.text_color) {
    text_colour = ShadedColour{*label.text_color, 0};
  } else if (font.color) {
    text_colour = xml::paint_color(*font.color, plot.theme);
  }
  std::string props = xml::write_text_properties(plot.font_size, text_colour, font);
  if (context.labels_format && context.labels_format->turned.value_or(false)) {
    props = xml::turn_text_properties(props);
  }
  std::string text;
  std::string txpr;
  std::string extension;
  // The text comes from one of three places: words typed over this point, a cell range when the
  // context has a range extension, or the chart's own show flags when neither applies.
  const auto typed = std::find_if(
      plot.typed_labels.begin(), plot.typed_labels.end(),
      [&](const TypedLabel& t) { return t.series == context.series && t.category == index; });
  if (typed != plot.typed_labels.end()) {
    text = xml::rich_text_with_run(props, typed->text);
    // Empty outside the cell-range modes, so a typed label in an ordinary chart carries no
    // extension.
    extension = context.range_extension;
  } else if (!context.range_extension.empty()) {
    text = xml::rich_text_with_cell_range(props, context.series * 1000 + index);
    extension = std::string(cell_range_extension);
  } else {
    // Only this branch fills txpr; the other two put the same properties inside the rich text.
    txpr = props;
  }
  const std::uint8_t position = position_byte(label.position, context.default_position);
  return idx + layout + text + context.number_format + "<c:spPr>" + fill + fill_line_close() +
         txpr + xml::label_position_xml(context.kind, position) + std::string(context.show_flags) +
         extension + "</c:dLbl>";
}

namespace {

struct SeriesLabelPieces {
  std::string points;
  std::string numfmt;
  std::string fill;
  std::string txpr;
  std::string pos;
};

SeriesLabelPieces label_pieces(const ChartPlot& plot, const SeriesLook& look, LabelContext& context,
                               std::uint64_t series) {
  SeriesLabelPieces out;
  context.labels_format = format_for_element(plot.formats, Element{Element::Labels{series}});
  // With sourceLinked at 0 the label uses this format code and not the one of the source cells; an
  // empty format is written as General.
  out.numfmt = "<c:numFmt formatCode=\"" +
               xml::escape(look.number_format.empty() ? "General" : look.number_format) +
               "\" sourceLinked=\"0\"/>";
  context.number_format = out.numfmt;
  out.fill = "<a:noFill/>";
  if (context.labels_format && context.labels_format->label_box) {
    const ShadedColour box = xml::paint_color(*context.labels_format->label_box, plot.theme);
    out.fill = xml::write_scheme_color(box.colour, box.brightness);
  }
  const std::optional<Font> font =
      context.labels_format ? context.labels_format->font : std::nullopt;
  out.txpr = xml::write_element_text_properties(plot, look.label_text_colour, font);
  if (context.labels_format && context.labels_format->turned.value_or(false)) {
    out.txpr = xml::turn_text_properties(out.txpr);
  }
  out.pos = xml::label_position_xml(context.kind, static_cast<std::uint8_t>(look.label_place));
  // A point gets its own label where its label differs from the series' or its text was typed
  // over (the typed text is written as that point's rich text), in point order.
  std::vector<std::uint64_t> points;
  for (std::size_t k = 0; k < look.labels.size(); ++k)
    if (!look.labels[k].blank()) points.push_back(k);
  // Typed labels beyond the last value are dropped. Where the context has no values, as for
  // scatter, there is no length to test against and those of the series are all taken.
  for (const TypedLabel& typed : plot.typed_labels)
    if (typed.series == context.series &&
        (context.values == nullptr || typed.category < context.values->size()))
      points.push_back(typed.category);
  std::sort(points.begin(), points.end());
  // A point can be listed twice, and unique removes only neighbours, hence the sort before it. Own
  // labels at 1 and 4 with typed ones at 4 and 2 give 1, 2, 4.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const PointLabel none;
  // A typed point past the end of look.labels is written with a default PointLabel, so that only
  // its text sets it apart.
  for (const std::uint64_t k : points)
    out.points += write_point_label(context, k, k < look.labels.size() ? look.labels[k] : none);
  return out;
}

}  // namespace

// Returns an empty string when the series gets no label element. With texts_mode the label texts
// come from a cell range: the ordinary show flags are off and the range extension takes their
// place.
std::string series_labels(const ChartData& data, const ChartPlot& plot, std::size_t index,
                          bool texts_mode) {
  if (index >= plot.series_looks.size() || !plot.labels_shown) return {};
  const SeriesLook& look = plot.series_looks[index];
  if (look.hidden || look.folded) return {};
  LabelContext context;
  context.kind = plot.kind;
  // If the data has no such series, the values stay null: no offset is turned for its sign and
  // typed labels are not limited by length.
  if (index < data.series.size()) context.values = &data.series[index].values;
  context.default_fill = ShadedColour{look.colour, look.brightness};
  context.default_text = look.label_text_colour;
  context.default_position = static_cast<std::uint8_t>(look.label_place);
  context.plot = &plot;
  context.series = index;
  const Format labels_format =
      format_for_element(plot.formats, Element{Element::Labels{index}}).value_or(Format{});
  const LabelContent content =
      labels_format.content.value_or(xml::default_label_content(plot.kind));
  const std::string_view flags = texts_mode ? xml::no_show_flags : xml::show_flags(content);
  context.show_flags = flags;
  if (texts_mode) context.range_extension = std::string(xml::label_range_ext);
  const SeriesLabelPieces pieces = label_pieces(plot, look, context, index);
  std::string tail;
  // The range mode is tested first, so its extension is kept for a pie too. Without leader lines
  // it is written alone; with them, the call's last argument is true.
  if (texts_mode) {
    tail = look.leader_lines ? xml::write_label_leader_lines(plot.formats, plot.theme, true)
                             : std::string(xml::label_range_ext);
  } else if (plot.pie) {
    tail = plot.pie->outside_labels ? xml::leader_lines_on : xml::leader_lines_off;
  } else if (look.leader_lines) {
    tail = xml::write_label_leader_lines(plot.formats, plot.theme, false);
  }
  return "<c:dLbls>" + pieces.points + pieces.numfmt + "<c:spPr>" + pieces.fill +
         fill_line_close() + pieces.txpr + pieces.pos + std::string(flags) + tail + "</c:dLbls>";
}

// `index` finds the typed labels, `look_index` the colours, position and label format. The values
// are left null and `scatter` is set, so point offsets are written without a turn.
std::string scatter_series_labels(const ChartPlot& plot, std::size_t index, std::size_t look_index,
                                  bool shown) {
  if (look_index >= plot.series_looks.size() || !plot.labels_shown) return {};
  const SeriesLook& look = plot.series_looks[look_index];
  if (look.hidden) return {};
  LabelContext context;
  context.kind = plot.kind;
  context.default_fill = ShadedColour{look.colour, look.brightness};
  context.default_text = look.label_text_colour;
  context.default_position = static_cast<std::uint8_t>(look.label_place);
  context.plot = &plot;
  context.series = index;
  context.scatter = true;
  context.show_flags = xml::no_show_flags;
  context.range_extension = std::string(xml::label_range_ext);
  const SeriesLabelPieces pieces = label_pieces(plot, look, context, look_index);
  // The plain leader-line element goes first and the c15 extension follows. `shown` decides only
  // the extension's flag; the line's format is written either way.
  const std::string tail =
      std::string(xml::leader_lines_off) +
      R"(<c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}" xmlns:c15=")" +
      std::string(xml::c15_namespace) + R"("><c15:showDataLabelsRange val="1"/>)" +
      "<c15:showLeaderLines val=\"" + (shown ? "1" : "0") + "\"/><c15:leaderLines><c:spPr>" +
      xml::leader_line(plot.formats, plot.theme) + "</c:spPr></c15:leaderLines></c:ext></c:extLst>";
  return "<c:dLbls>" + pieces.points + pieces.numfmt + "<c:spPr>" + pieces.fill +
         fill_line_close() + pieces.txpr + pieces.pos + std::string(xml::no_show_flags) + tail +
         "</c:dLbls>";
}

}  // namespace chart::package_detail
