// Writers of the stored chart model: compact JSON, keys in declaration order, defaults left
// out as each record's rules say.
//
// A number that is not finite has no JSON form, so the smallest thing around it that can be
// absent is left out: an optional number (a line weight, a font size, the axis spacing), a
// number pair, a cut, margins, a rule, a moved label, an annotation. Whether a record is written
// at all is decided on what would be left of it, so that a record whose only choice was such a
// number is left out as well: the text reads back to a record that writes the same text again.
// Leaving an annotation out moves the ones after it up the list, so typed texts that point at
// annotations by position follow them.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <string>
#include <variant>

#include "chart/model.h"
#include "chart/model_json.h"
#include "names.h"

namespace chart {

namespace {

// The overloads share one name, so any optional can be tested as `x && finite(*x)`. A float
// converts to double without loss, so line weights, font sizes and label offsets come through here
// as well. In the record overloads one bad member rejects the whole record: a cut from 10 to
// infinity is dropped with its valid start.
bool finite(double value) {
  return std::isfinite(value);
}
bool finite(const NumberPair& pair) {
  return finite(pair[0]) && finite(pair[1]);
}
bool finite(const Squeeze& cut) {
  return finite(cut.from) && finite(cut.to) && finite(cut.room);
}
bool finite(const Break& cut) {
  return finite(cut.from) && finite(cut.to) && finite(cut.share);
}
bool finite(const Margins& m) {
  return finite(m.left) && finite(m.top) && finite(m.right) && finite(m.bottom);
}

// The members of one JSON object: the braces, the commas and the keys. Our keys are constants
// that need no escaping, so they are appended as they stand.
class ObjectOut {
 public:
  // Writes the opening brace at once, but nothing closes the object on destruction: end() must be
  // called exactly once, after the last member. A nested object must be ended before the parent's
  // next key(), because both append to the same string.
  explicit ObjectOut(std::string& out) : out_(out) { out_ += '{'; }

  // Returns the output string so that the caller appends the value right behind the colon. Exactly
  // one value has to follow before the next key() or end(). The first call gives `"v":`, and later
  // ones start with a comma, as in `,"kind":`.
  std::string& key(std::string_view name) {
    // One append per key: `,"name":`.
    char text[24];
    // Comma, two quotes and colon take 4 bytes, which leaves room for names of up to 20
    // characters. The check is gone in builds that define NDEBUG, so a longer key needs a larger
    // buffer.
    assert(name.size() + 4 <= sizeof text);
    std::size_t size = 0;
    if (!first_) text[size++] = ',';
    first_ = false;
    text[size++] = '"';
    name.copy(text + size, name.size());
    size += name.size();
    text[size++] = '"';
    text[size++] = ':';
    out_.append(text, size);
    return out_;
  }

  void end() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

// A JSON array of `items`, each written by write_item(out, item).
template <class Items, class WriteItem>
void write_list(std::string& out, const Items& items, WriteItem write_item) {
  // An empty list still gives `[]`, so callers that want the key left out test for emptiness
  // before they call key(). write_item must append exactly one JSON value, since the commas are
  // placed around it here.
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write_item(out, item);
  }
  out += ']';
}

void write_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}
// Has the (out, item) form that write_list calls, so write_indexes can pass it on as it stands.
void write_u64(std::string& out, std::uint64_t value) {
  json::write_u64(out, value);
}
void write_f64(std::string& out, double value) {
  json::write_f64(out, value);
}

// The enum type picks the name list at compile time, so an enum without an entry in names.h does
// not compile here.
template <class E>
void write_name(std::string& out, E value) {
  json::write_string(out, detail::name_of(value));
}

void write_indexes(std::string& out, const std::vector<std::uint64_t>& indexes) {
  write_list(out, indexes, write_u64);
}

// Members drop out one by one: a line with a paint and an infinite weight keeps its paint, and a
// line with nothing left is written as `{}`.
void write_line(std::string& out, const Line& line) {
  ObjectOut object(out);
  if (line.paint) write_paint(object.key("paint"), *line.paint);
  if (line.weight && finite(*line.weight)) json::write_f32(object.key("weight"), *line.weight);
  if (line.dash) write_name(object.key("dash"), *line.dash);
  object.end();
}

// Bold and italic are optional booleans, so a chosen false is written as false and stays distinct
// from no choice, which leaves the key out.
void write_font(std::string& out, const Font& font) {
  ObjectOut object(out);
  if (font.family) json::write_string(object.key("family"), *font.family);
  if (font.size && finite(*font.size)) json::write_f32(object.key("size"), *font.size);
  if (font.bold) write_bool(object.key("bold"), *font.bold);
  if (font.italic) write_bool(object.key("italic"), *font.italic);
  if (font.color) write_paint(object.key("color"), *font.color);
  object.end();
}

// Does not check the value itself; write_format calls it only after testing that rule.value is
// finite.
void write_rule(std::string& out, const Rule& rule) {
  ObjectOut object(out);
  write_bool(object.key("over"), rule.over);
  write_f64(object.key("value"), rule.value);
  write_paint(object.key("paint"), rule.paint);
  object.end();
}

// The negatives style is written even when nothing else is set, so the object is never empty. Plus
// appears only as true; its absence stands for false.
void write_signs(std::string& out, const Signs& signs) {
  ObjectOut object(out);
  if (signs.plus) write_bool(object.key("plus"), true);
  write_name(object.key("negatives"), signs.negatives);
  if (!signs.prefix.empty()) json::write_string(object.key("prefix"), signs.prefix);
  if (!signs.suffix.empty()) json::write_string(object.key("suffix"), signs.suffix);
  object.end();
}

// The fields of each annotation kind after its "type", with the kinds' omissions.
struct AnnotationFieldWriter {
  // Borrowed from write_annotation, which has already written "type" and calls end() after the
  // visit. The operators therefore only add members and must not close the object.
  ObjectOut& object;

  void index(std::string_view key, std::uint64_t value) { write_u64(object.key(key), value); }
  // Series 0 is the default and is left out, under whichever key is passed: a connector from
  // series 0 to series 2 writes "to_series":2 and no "from_series".
  void series(std::string_view key, std::uint64_t value) {
    if (value != 0) index(key, value);
  }
  // The default is absolute, which is not the first enumerator, so percent does get written.
  void mode(DifferenceMode value) {
    if (value != DifferenceMode::absolute) write_name(object.key("mode"), value);
  }

  void operator()(const Annotation::Cagr& a) {
    index("from", a.from);
    index("to", a.to);
    series("series", a.series);
  }
  void operator()(const Annotation::Difference& a) {
    index("from", a.from);
    index("to", a.to);
    mode(a.mode);
    series("series", a.series);
  }
  void operator()(const Annotation::Level& a) {
    index("at", a.at);
    series("series", a.series);
  }
  void operator()(const Annotation::Value& a) {
    write_f64(object.key("value"), a.value);
    series("series", a.series);
  }
  void operator()(const Annotation::Average& a) { series("series", a.series); }
  void operator()(const Annotation::LevelDifference& a) {
    index("from", a.from);
    index("to", a.to);
    series("from_series", a.from_series);
    series("to_series", a.to_series);
    mode(a.mode);
  }
  void operator()(const Annotation::SeriesConnector& a) { series("series", a.series); }
  // Both corners are written whatever their value, unlike the two series, which are left out at 0.
  void operator()(const Annotation::Connector& a) {
    index("from", a.from);
    series("from_series", a.from_series);
    write_name(object.key("from_corner"), a.from_corner);
    index("to", a.to);
    series("to_series", a.to_series);
    write_name(object.key("to_corner"), a.to_corner);
  }
  void operator()(const Annotation::SeriesCagr& a) {
    index("from", a.from);
    index("to", a.to);
  }
  void operator()(const Annotation::Gap& a) { index("after", a.after); }
  void operator()(const Annotation::Partition& a) {
    write_number_pair(object.key("from"), a.from);
    write_number_pair(object.key("to"), a.to);
    if (a.shade != Shade::none) write_name(object.key("shade"), a.shade);
  }
  void operator()(const Annotation::SizeLegend& a) { write_f64(object.key("value"), a.value); }
  // Totals, Hundred, Break and Names have no fields.
  template <class Unit>
  void operator()(const Unit&) {}
};

// Adds the members that follow "e" in an element's object; write_element opens and ends that
// object. Series 0 is written here, unlike in annotations, where it is left out.
struct ElementFieldWriter {
  ObjectOut& object;

  void operator()(const Element::Series& e) { write_u64(object.key("series"), e.series); }
  void operator()(const Element::Point& e) {
    write_u64(object.key("series"), e.series);
    write_u64(object.key("category"), e.category);
  }
  void operator()(const Element::Labels& e) { write_u64(object.key("series"), e.series); }
  void operator()(const Element::Axis& e) { write_name(object.key("axis"), e.axis); }
  void operator()(const Element::Annotation& e) { write_name(object.key("kind"), e.kind); }
  // Overload resolution prefers the exact non-template overloads, so this catches the kinds that
  // have none and writes nothing for them. A new kind with fields also lands here without a
  // compile error and loses its fields until it gets an overload; the same holds for the template
  // in AnnotationFieldWriter.
  template <class Unit>
  void operator()(const Unit&) {}
};

// Gives either `{"label":{"series":1,"category":4}}` or `{"annotation":2}`. Any kind other than a
// label is taken to be an annotation, and std::get throws if it is not.
void write_text_at(std::string& out, const TextAt& at) {
  ObjectOut object(out);
  if (const auto* label = std::get_if<TextAt::Label>(&at.kind)) {
    ObjectOut target(object.key("label"));
    write_u64(target.key("series"), label->series);
    write_u64(target.key("category"), label->category);
    target.end();
  } else {
    write_u64(object.key("annotation"), std::get<TextAt::Annotation>(at.kind).index);
  }
  object.end();
}

// Typed texts, with annotation targets renumbered past the annotations left out (`dropped`,
// ascending); a text typed over a left-out annotation goes with it. Nothing is written when
// no text is left.
void write_typed_texts(ObjectOut& style, const std::vector<TypedText>& typed,
                       const std::vector<std::uint64_t>& dropped) {
  // Filled only when an annotation was left out; otherwise the list points at the caller's vector
  // and nothing is copied.
  std::vector<TypedText> kept;
  const std::vector<TypedText>* list = &typed;
  if (!dropped.empty()) {
    for (const auto& entry : typed) {
      const auto* target = std::get_if<TextAt::Annotation>(&entry.at.kind);
      // Labels are addressed by series and category, so leaving annotations out does not shift
      // them.
      if (target == nullptr) {
        kept.push_back(entry);
        continue;
      }
      // The distance from the start is the number of dropped annotations before the target. With
      // dropped {1, 3}, target 4 finds the end, distance 2, and becomes 2; target 2 finds the 3,
      // distance 1, and becomes 1; target 3 is itself dropped, so its text is skipped.
      auto before = std::lower_bound(dropped.begin(), dropped.end(), target->index);
      if (before != dropped.end() && *before == target->index) continue;
      kept.push_back(entry);
      kept.back().at.kind =
          TextAt::Annotation{target->index - static_cast<std::uint64_t>(before - dropped.begin())};
    }
    list = &kept;
  }
  // Tested after the filtering and before key(), because a key once appended must be followed by a
  // value.
  if (list->empty()) return;
  write_list(style.key("typed"), *list, write_typed_text);
}

// Whether anything of a record is left to write once its non-finite numbers are left out; the
// records are written only then, as their defaults read back when they are absent.
bool layout_written(const Layout& layout) {
  // The tests here and in the next three functions have to match the conditions in write_layout,
  // write_format, write_axes and write_scatter. A field added to a writer but not to its test
  // would be lost whenever it is the record's only choice.
  return (layout.plot && finite(*layout.plot)) || layout.keep_plot_width;
}

bool format_written(const Format& f) {
  // The optionals are tested for presence, not for value, so a format whose only choice is turned
  // = false still counts as something to write.
  return f.fill || f.line || f.font || f.label_box || f.fill_style ||
         (f.rule && finite(f.rule->value)) || f.turned || f.content || f.signs;
}

bool axes_written(const Axes& a) {
  // write_axes puts out the ticks every time, but they count as a choice here only when they
  // differ from outside. Otherwise every chart would carry an axes record.
  return a.right || a.ticks != TickMarks::outside || !a.title.empty() || !a.second.empty() ||
         (a.second_scale && finite(*a.second_scale)) || (a.cut && finite(*a.cut)) ||
         (a.spacing && finite(*a.spacing)) || a.order != CategorySort::sheet || !a.rows.empty() ||
         a.upright || !a.gaps.empty() || a.date != DateAxis{};
}

bool scatter_written(const Scatter& s) {
  // Built once and kept, so that labels are compared with what a fresh Scatter holds instead of
  // with a second copy of that default spelled out here.
  static const Scatter defaults;
  return !s.markers.empty() || s.labels != defaults.labels || s.diameter || s.scale != 0 ||
         !s.trends.empty() || (s.x_axis && finite(*s.x_axis));
}

// A pair without keys, so the order carries the meaning: category 2 of series 0 is `[2,0]`,
// category first.
void write_total(std::string& out, const TotalPair& total) {
  out += '[';
  write_u64(out, total.category);
  out += ',';
  write_u64(out, total.series);
  out += ']';
}

void write_text(std::string& out, const std::string& text) {
  json::write_string(out, text);
}

// A missing paint is written as null so that the colors behind it keep their positions in the
// list.
void write_optional_paint(std::string& out, const std::optional<Paint>& paint) {
  if (paint) {
    write_paint(out, *paint);
  } else {
    out += "null";
  }
}

// Each entry is a two-element array of element and format. An array of pairs keeps the entries in
// order and lets the key be an object, which a JSON object key cannot be.
void write_format_entry(std::string& out, const std::pair<Element, Format>& entry) {
  out += '[';
  write_element(out, entry.first);
  out += ',';
  write_format(out, entry.second);
  out += ']';
}

}  // namespace

// Value, SizeLegend and Partition are the kinds for which AnnotationFieldWriter writes
// floating-point numbers; the others hold only indexes and names. A new kind with such a number
// needs a branch here too, or its annotation would be kept with a number that has no JSON form.
bool is_finite(const Annotation& annotation) {
  if (const auto* value = std::get_if<Annotation::Value>(&annotation.kind)) {
    return finite(value->value);
  }
  if (const auto* legend = std::get_if<Annotation::SizeLegend>(&annotation.kind)) {
    return finite(legend->value);
  }
  if (const auto* partition = std::get_if<Annotation::Partition>(&annotation.kind)) {
    return finite(partition->from) && finite(partition->to);
  }
  return true;
}

// The offset is a float pair and the value a double; one bad number among the three is enough to
// leave the moved label out.
bool is_finite(const MovedLabel& moved) {
  return finite(moved.offset[0]) && finite(moved.offset[1]) && finite(moved.value);
}

// ---- whole texts ----

std::string write_tag(const Tag& tag) {
  std::string text;
  // A chart without choices writes about 130 bytes; most charts carry a few choices more.
  text.reserve(512);
  // Holds a reference to text, so the string must stay in place until end() has run, and only then
  // is it returned.
  ObjectOut object(text);
  write_u64(object.key("v"), tag.v);
  write_name(object.key("kind"), tag.kind);
  json::write_string(object.key("data"), tag.data);
  write_style(object.key("style"), tag.style);
  if (!tag.totals.empty()) write_list(object.key("totals"), tag.totals, write_total);
  // The three numbers are tested together before the key is written, so the cut appears whole or
  // not at all.
  if (tag.cut && finite(*tag.cut)) {
    ObjectOut cut(object.key("cut"));
    write_f64(cut.key("from"), tag.cut->from);
    write_f64(cut.key("to"), tag.cut->to);
    write_f64(cut.key("room"), tag.cut->room);
    cut.end();
  }
  if (!tag.names.empty()) write_list(object.key("names"), tag.names, write_text);
  if (tag.scale && finite(*tag.scale)) write_number_pair(object.key("scale"), *tag.scale);
  object.end();
  return text;
}

json::Result<std::string> write_part_tag(const PartTag& part) {
  // A part tag is about exactly one annotation, so there is nothing smaller to leave out and the
  // call fails instead. The test comes before any output, so no partial text is built.
  if (!is_finite(part.annotation)) {
    return std::unexpected(json::Error{"part annotation holds a number that is not finite"});
  }
  std::string text;
  ObjectOut object(text);
  write_annotation(object.key("a"), part.annotation);
  write_u64(object.key("n"), part.number);
  json::write_string(object.key("p"), part.part);
  if (format_written(part.format)) write_format(object.key("f"), part.format);
  object.end();
  return text;
}

// ---- records ----

void write_style(std::string& out, const Style& style) {
  ObjectOut object(out);
  if (!style.colors.empty()) write_list(object.key("colors"), style.colors, write_optional_paint);
  // Labels, decimals, magnitude and separator are written even at their defaults, so a style is
  // never an empty object.
  write_bool(object.key("labels"), style.labels);
  write_u64(object.key("decimals"), style.decimals);
  if (style.decimals_chosen) write_bool(object.key("decimals_chosen"), true);
  write_name(object.key("magnitude"), style.magnitude);
  if (style.gap) json::write_i64(object.key("gap"), *style.gap);
  if (style.legend) write_name(object.key("legend"), *style.legend);

  // Positions in the original list, ascending because the loop counts up. write_typed_texts relies
  // on that order for its binary search.
  std::vector<std::uint64_t> dropped;
  for (std::size_t i = 0; i < style.annotations.size(); ++i) {
    if (!is_finite(style.annotations[i])) dropped.push_back(i);
  }
  // With nothing dropped, the list is written straight from the style without a copy. With 3
  // annotations and one dropped, the 2 that remain are copied and written; with all dropped,
  // neither branch runs and the key is absent.
  if (dropped.empty() && !style.annotations.empty()) {
    write_list(object.key("annotations"), style.annotations, write_annotation);
  } else if (style.annotations.size() > dropped.size()) {
    std::vector<Annotation> kept;
    for (const auto& annotation : style.annotations) {
      if (is_finite(annotation)) kept.push_back(annotation);
    }
    write_list(object.key("annotations"), kept, write_annotation);
  }

  if (style.axis && finite(*style.axis)) write_number_pair(object.key("axis"), *style.axis);
  // all_of is true for an empty list, so that case comes into the first branch and needs its own
  // test there. The copy is made only when some label has to go.
  if (std::all_of(style.moved.begin(), style.moved.end(),
                  [](const MovedLabel& m) { return is_finite(m); })) {
    if (!style.moved.empty()) write_list(object.key("moved"), style.moved, write_moved_label);
  } else {
    std::vector<MovedLabel> kept;
    std::copy_if(style.moved.begin(), style.moved.end(), std::back_inserter(kept),
                 [](const MovedLabel& m) { return is_finite(m); });
    if (!kept.empty()) write_list(object.key("moved"), kept, write_moved_label);
  }
  write_bool(object.key("separator"), style.separator);
  if (style.value_axis) write_bool(object.key("value_axis"), true);
  if (axes_written(style.axes)) write_axes(object.key("axes"), style.axes);
  if (!style.formats.empty()) write_list(object.key("formats"), style.formats, write_format_entry);
  if (layout_written(style.layout)) write_layout(object.key("layout"), style.layout);
  if (style.pie != Pie{}) write_pie(object.key("pie"), style.pie);
  if (scatter_written(style.scatter)) write_scatter(object.key("scatter"), style.scatter);
  if (style.other) write_u64(object.key("other"), *style.other);
  // Needs the same dropped list that filtered the annotations above; any other list would leave
  // typed texts pointing at the wrong annotations.
  write_typed_texts(object, style.typed, dropped);
  object.end();
}

void write_paint(std::string& out, const Paint& paint) {
  ObjectOut object(out);
  json::write_i64(object.key("theme"), paint.theme);
  write_u64(object.key("row"), paint.row);
  object.end();
}

void write_format(std::string& out, const Format& format) {
  ObjectOut object(out);
  if (format.fill) write_paint(object.key("fill"), *format.fill);
  if (format.line) write_line(object.key("line"), *format.line);
  if (format.font) write_font(object.key("font"), *format.font);
  if (format.label_box) write_paint(object.key("label_box"), *format.label_box);
  if (format.fill_style) write_name(object.key("fill_style"), *format.fill_style);
  // The same test as in format_written: a rule with a value that is not finite is left out, and
  // the remaining members are still written.
  if (format.rule && finite(format.rule->value)) write_rule(object.key("rule"), *format.rule);
  if (format.turned) write_bool(object.key("turned"), *format.turned);
  if (format.content) write_name(object.key("content"), *format.content);
  if (format.signs) write_signs(object.key("signs"), *format.signs);
  object.end();
}

void write_annotation(std::string& out, const Annotation& annotation) {
  ObjectOut object(out);
  // The variant's index selects the name, so annotation_names must follow the order of the
  // alternatives in Annotation's kind. The type comes first, and the visit then adds the members
  // of that kind.
  json::write_string(object.key("type"), detail::annotation_names[annotation.kind.index()]);
  std::visit(AnnotationFieldWriter{object}, annotation.kind);
  object.end();
}

void write_element(std::string& out, const Element& element) {
  ObjectOut object(out);
  // Works as in write_annotation: the position of the alternative selects the entry of
  // element_names, so the two orders have to change together.
  json::write_string(object.key("e"), detail::element_names[element.kind.index()]);
  std::visit(ElementFieldWriter{object}, element.kind);
  object.end();
}

void write_axes(std::string& out, const Axes& axes) {
  ObjectOut object(out);
  if (axes.right) write_bool(object.key("right"), true);
  // Written even when it is outside, since the record is present for some other choice by then.
  write_name(object.key("ticks"), axes.ticks);
  if (!axes.title.empty()) json::write_string(object.key("title"), axes.title);
  if (!axes.second.empty()) write_indexes(object.key("second"), axes.second);
  if (axes.second_scale && finite(*axes.second_scale)) {
    write_number_pair(object.key("second_scale"), *axes.second_scale);
  }
  if (axes.cut && finite(*axes.cut)) {
    ObjectOut cut(object.key("cut"));
    write_f64(cut.key("from"), axes.cut->from);
    write_f64(cut.key("to"), axes.cut->to);
    write_f64(cut.key("share"), axes.cut->share);
    cut.end();
  }
  if (axes.spacing && finite(*axes.spacing)) write_f64(object.key("spacing"), *axes.spacing);
  if (axes.order != CategorySort::sheet) write_name(object.key("order"), axes.order);
  if (!axes.rows.empty()) write_indexes(object.key("rows"), axes.rows);
  if (axes.upright) write_bool(object.key("upright"), true);
  if (!axes.gaps.empty()) write_indexes(object.key("gaps"), axes.gaps);
  // Compared as a whole with a default DateAxis, so the nested object appears only when at least
  // one of its choices is set.
  if (axes.date != DateAxis{}) {
    ObjectOut date(object.key("date"));
    if (axes.date.off) write_bool(date.key("off"), true);
    if (axes.date.format) write_name(date.key("format"), *axes.date.format);
    if (axes.date.every) {
      // The returned reference is the output string itself, used here to build the array by hand.
      // A count of 3 with the unit months gives `"every":[3,"months"]`.
      std::string& every = date.key("every");
      every += '[';
      write_u64(every, axes.date.every->count);
      every += ',';
      write_name(every, axes.date.every->unit);
      every += ']';
    }
    date.end();
  }
  object.end();
}

void write_pie(std::string& out, const Pie& pie) {
  ObjectOut object(out);
  // Zero angle and zero hole are defaults and are left out. write_style skips the whole record
  // when it equals a default Pie.
  if (pie.angle != 0) write_u64(object.key("angle"), pie.angle);
  if (pie.hole != 0) write_u64(object.key("hole"), pie.hole);
  if (!pie.out.empty()) write_indexes(object.key("out"), pie.out);
  if (!pie.title.empty()) json::write_string(object.key("title"), pie.title);
  object.end();
}

void write_layout(std::string& out, const Layout& layout) {
  ObjectOut object(out);
  // The plot margins and keep_plot_width are independent: if one margin is not finite, the plot is
  // left out and the flag is still written.
  if (layout.plot && finite(*layout.plot)) {
    ObjectOut plot(object.key("plot"));
    write_f64(plot.key("left"), layout.plot->left);
    write_f64(plot.key("top"), layout.plot->top);
    write_f64(plot.key("right"), layout.plot->right);
    write_f64(plot.key("bottom"), layout.plot->bottom);
    plot.end();
  }
  if (layout.keep_plot_width) write_bool(object.key("keep_plot_width"), true);
  object.end();
}

void write_scatter(std::string& out, const Scatter& scatter) {
  ObjectOut object(out);
  if (!scatter.markers.empty()) {
    write_list(object.key("markers"), scatter.markers,
               [](std::string& out, Marker marker) { write_name(out, marker); });
  }
  // Written without a test for the default, so a scatter record that is present for another reason
  // states its labels too. An empty slot becomes null to hold the place of the columns after it.
  write_list(object.key("labels"), scatter.labels,
             [](std::string& out, const std::optional<LabelColumn>& column) {
               if (column) {
                 write_name(out, *column);
               } else {
                 out += "null";
               }
             });
  if (scatter.diameter) write_bool(object.key("diameter"), true);
  if (scatter.scale != 0) write_u64(object.key("scale"), scatter.scale);
  if (!scatter.trends.empty()) {
    // A trend without a group is the string "all"; one for group 2 is `{"group":2}`. Group 0 is a
    // real choice, because presence is tested and not the number.
    write_list(object.key("trends"), scatter.trends, [](std::string& out, const Trend& trend) {
      if (!trend.group) {
        out += R"("all")";
        return;
      }
      out += R"({"group":)";
      write_u64(out, *trend.group);
      out += '}';
    });
  }
  if (scatter.x_axis && finite(*scatter.x_axis)) {
    write_number_pair(object.key("x_axis"), *scatter.x_axis);
  }
  object.end();
}

void write_typed_text(std::string& out, const TypedText& typed) {
  ObjectOut object(out);
  write_text_at(object.key("at"), typed.at);
  json::write_string(object.key("text"), typed.text);
  json::write_string(object.key("over"), typed.over);
  object.end();
}

// Expects finite numbers; write_style filters the list with is_finite first. The offset goes out
// as two floats and the value as a double, each by the writer for its width.
void write_moved_label(std::string& out, const MovedLabel& moved) {
  ObjectOut object(out);
  write_u64(object.key("series"), moved.series);
  write_u64(object.key("category"), moved.category);
  std::string& offset = object.key("offset");
  offset += '[';
  json::write_f32(offset, moved.offset[0]);
  offset += ',';
  json::write_f32(offset, moved.offset[1]);
  offset += ']';
  write_f64(object.key("value"), moved.value);
  if (moved.on) write_bool(object.key("on"), true);
  object.end();
}

// Writes both numbers unchecked, so callers test the pair with finite(), or the annotation with
// is_finite(), beforehand.
void write_number_pair(std::string& out, const NumberPair& pair) {
  out += '[';
  write_f64(out, pair[0]);
  out += ',';
  write_f64(out, pair[1]);
  out += ']';
}

}  // namespace chart
