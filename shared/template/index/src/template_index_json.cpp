/*
 * Turns a template index into JSON text and back, with one writer and one reader for each record
 * type. Both directions follow the nesting of the data: the index calls its masters, a master its
 * theme and layouts, and so on down to frames and guides. Readers hand a list of field names and a
 * callback to `read_fields`, which accepts either form of a record and calls back with the number
 * of the field to read. That number is the position in the name list, so the name list, the mask
 * of optional fields, the switch and the writer's key order must change together. The first error
 * travels back up through every caller unchanged.
 */
#include <array>
#include <bitset>
#include <span>

#include "template/template_index.h"

namespace corvella::templates {

namespace {

// Indexed by the enumerator's value, in writing and in reading alike, so both lists must keep the
// order of their enums. Swapping two words would change the meaning of texts already written.
constexpr std::array<std::string_view, 2> orientation_words{"horizontal", "vertical"};
constexpr std::array<std::string_view, 4> fact_origin_words{"file", "computed", "suggested",
                                                            "user"};

// ---- writing ----

void write_optional_f32(json::Writer& out, const std::optional<float>& value) {
  // Callers have already written the key, so something must follow it even when the value is
  // absent; the null also keeps the field's place.
  if (value)
    out.f32(*value);
  else
    out.null();
}

void write_optional_string(json::Writer& out, const std::optional<std::string>& value) {
  if (value)
    out.string(*value);
  else
    out.null();
}

// `write_record` is chosen by overload for the record type, so a new type needs its own overload
// before it can be used here or in `write_list`.
template <class Record>
void write_optional(json::Writer& out, const std::optional<Record>& value) {
  if (value)
    write_record(out, *value);
  else
    out.null();
}

// An empty list is written as [] and never left out, since the readers treat lists as required
// fields.
template <class Record>
void write_list(json::Writer& out, const std::vector<Record>& items) {
  out.begin_array();
  for (const Record& item : items)
    write_record(out, item);
  out.end_array();
}

// ---- reading ----

using Read = json::Result<void>;

// Carries an error out of a result of another type, such as a failed string read, into the `Read`
// that the field callbacks return.
Read failed(const json::Error& error) {
  return std::unexpected(error);
}

// A record as an object or as the array of its fields. The array must hold every field, optional
// ones included (as null); in the object form a missing optional field stays absent, and the first
// missing required one, in declaration order, is refused. Optional fields sit between required
// ones (a placeholder's `frame`), so which are required is a mask rather than a leading count.
template <std::size_t N, class ReadField>
Read read_fields(json::Reader& in, std::string_view name,
                 const std::array<std::string_view, N>& fields, unsigned long long optional_mask,
                 ReadField&& read_field) {
  // Bit 0, the rightmost digit, stands for field 0. A placeholder's 0b01000 therefore marks field
  // 3, `frame`.
  const std::bitset<N> optional(optional_mask);
  // Peeking leaves the token in place, so the form can be chosen before the record reader consumes
  // its opening.
  auto token = in.peek();
  if (!token) return failed(token.error());
  json::RecordShape shape{.name = name, .fields = fields, .required = N};
  // In the array form position alone names the field and all N are required, so neither the mask
  // nor `seen` plays a part.
  if (*token == json::Token::array) return json::read_record(in, shape, read_field);
  // Zero turns off the count of leading required fields for the object form; the loop below does
  // that check with the mask instead.
  shape.required = 0;
  std::bitset<N> seen;
  auto read_seen = [&](std::size_t field) {
    seen[field] = true;
    return read_field(field);
  };
  if (auto r = json::read_record(in, shape, read_seen); !r) return r;
  // Runs once the whole object is read, because keys may come in any order. A placeholder that
  // gives only "name" is refused for "kind", field 0, although "index" and "inherited" are missing
  // too.
  for (std::size_t field = 0; field < N; ++field) {
    if (!seen[field] && !optional[field]) return failed(in.missing_field(fields[field]));
  }
  return {};
}

// Moves a read value into its field, or passes on the error and leaves the field as it was.
template <class T>
Read assign(json::Result<T> value, T& out) {
  if (!value) return failed(value.error());
  out = std::move(*value);
  return {};
}

// This and the next two give the reader's calls the shape (reader, out), so that `read_optional`
// can take them by name as its callback.
Read read_f32(json::Reader& in, float& out) {
  return assign(in.read_f32(), out);
}
Read read_string(json::Reader& in, std::string& out) {
  return assign(in.read_string(), out);
}
Read read_bool(json::Reader& in, bool& out) {
  return assign(in.read_bool(), out);
}

// An optional field: null (or a missing key) is absent.
template <class T, class ReadValue>
Read read_optional(json::Reader& in, std::optional<T>& out, ReadValue&& read_value) {
  // The null has to be consumed as well as noticed, or the reader would still stand on it when the
  // next field is due.
  if (in.at_null()) {
    out.reset();
    return in.read_null();
  }
  // The value is read into a local first, so a failure part way through never leaves `out` holding
  // a half-read value.
  T value{};
  if (auto r = read_value(in, value); !r) return r;
  out = std::move(value);
  return {};
}

// The lambda is needed because `read_record` is a set of overloads, which cannot be passed by
// name; its parameter type picks the right one.
template <class Record>
Read read_optional_record(json::Reader& in, std::optional<Record>& out) {
  return read_optional(
      in, out, [](json::Reader& reader, Record& value) { return read_record(reader, value); });
}

// Replaces what `out` held. The callback must consume exactly one element for each call, since
// `next_element` is asked again straight afterwards. On an error the items read so far stay in
// `out`; `decode_record` then drops the whole record.
template <class T, class ReadItem>
Read read_list(json::Reader& in, std::vector<T>& out, ReadItem&& read_item) {
  if (auto r = in.begin_array(); !r) return r;
  out.clear();
  for (;;) {
    auto more = in.next_element();
    if (!more) return failed(more.error());
    if (!*more) return {};
    T item{};
    if (auto r = read_item(in, item); !r) return r;
    out.push_back(std::move(item));
  }
}

template <class Record>
Read read_record_list(json::Reader& in, std::vector<Record>& out) {
  return read_list(in, out,
                   [](json::Reader& reader, Record& item) { return read_record(reader, item); });
}

// The position of the word becomes the enumerator: "suggested" stands at 2 in `fact_origin_words`
// and gives `FactOrigin::Suggested`. The cast is right as long as `words` has the enum's order and
// the enum counts from zero without gaps.
template <class Enum, std::size_t N>
Read read_word(json::Reader& in, std::string_view enum_name,
               const std::array<std::string_view, N>& words, Enum& out) {
  auto variant = json::read_variant(in, enum_name, words);
  if (!variant) return failed(variant.error());
  out = static_cast<Enum>(variant->index);
  return {};
}

// A map of strings; a key given twice keeps its later value.
Read read_string_map(json::Reader& in, std::map<std::string, std::string>& out) {
  // Unlike a record, this object has no fixed fields: its keys are data, so `read_fields` with its
  // name list does not apply.
  if (auto r = in.begin_object(); !r) return r;
  out.clear();
  for (;;) {
    auto key = in.next_key();
    if (!key) return failed(key.error());
    if (!*key) return {};
    auto value = in.read_string();
    if (!value) return failed(value.error());
    // The first star opens the result, the second the optional key inside it, which was empty at
    // the end of the object. Assigning through the index is what lets a later value replace an
    // earlier one.
    out[std::move(**key)] = std::move(*value);
  }
}

// Two nested lists, the outer one of theme colours and the inner one of shades. It has the
// callback shape that `read_fact` expects and is passed there by name.
Read read_palette(json::Reader& in, Palette& out) {
  return read_list(in, out, [](json::Reader& reader, std::vector<std::string>& shades) {
    return read_list(reader, shades,
                     [](json::Reader& r, std::string& shade) { return read_string(r, shade); });
  });
}

// The callback writes the value because a fact may hold a record or a nested list. It must write
// exactly one JSON value, since the key "value" is already out and "origin" follows.
template <class T, class WriteValue>
void write_fact(json::Writer& out, const Fact<T>& fact, WriteValue&& write_value) {
  out.begin_object().key("value");
  write_value(fact.value);
  out.key("origin").string(fact_origin_word(fact.origin));
  out.key("note").string(fact.note).end_object();
}

// Shared by both fact types; the positions are the case numbers in `read_fact`.
constexpr std::array<std::string_view, 3> fact_fields{"value", "origin", "note"};

template <class T, class ReadValue>
Read read_fact(json::Reader& in, Fact<T>& fact, ReadValue&& read_value) {
  // The mask 0 makes all three fields required, so even an empty note must be present as "".
  return read_fields(in, "Fact", fact_fields, 0, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_value(in, fact.value);
      case 1:
        return read_word(in, "FactOrigin", fact_origin_words, fact.origin);
      default:
        return read_string(in, fact.note);
    }
  });
}

}  // namespace

// The value is used as an index without a range check, so it must be one of the declared
// enumerators.
std::string_view orientation_word(Orientation orientation) {
  return orientation_words[static_cast<std::size_t>(orientation)];
}

std::string_view fact_origin_word(FactOrigin origin) {
  return fact_origin_words[static_cast<std::size_t>(origin)];
}

// ---- Frame, Guide, Size, NamedColor ----

void write_record(json::Writer& out, const Frame& frame) {
  out.begin_object().key("left").f32(frame.left).key("top").f32(frame.top);
  out.key("width").f32(frame.width).key("height").f32(frame.height).end_object();
}

Read read_record(json::Reader& in, Frame& frame) {
  static constexpr std::array<std::string_view, 4> fields{"left", "top", "width", "height"};
  // Stands in the same order as `fields`, so the field number picks the member directly: field 2
  // is "width" and reads into `frame.width`.
  float* values[] = {&frame.left, &frame.top, &frame.width, &frame.height};
  return read_fields(in, "Frame", fields, {},
                     [&](std::size_t field) { return read_f32(in, *values[field]); });
}

void write_record(json::Writer& out, const Guide& guide) {
  out.begin_object().key("orientation").string(orientation_word(guide.orientation));
  out.key("position").f32(guide.position).end_object();
}

Read read_record(json::Reader& in, Guide& guide) {
  static constexpr std::array<std::string_view, 2> fields{"orientation", "position"};
  return read_fields(in, "Guide", fields, 0, [&](std::size_t field) -> Read {
    // The orientation travels as its word, not as a number, so the text does not depend on the
    // enum's values.
    if (field == 0) return read_word(in, "Orientation", orientation_words, guide.orientation);
    return read_f32(in, guide.position);
  });
}

void write_record(json::Writer& out, const Size& size) {
  out.begin_object().key("width").f32(size.width).key("height").f32(size.height).end_object();
}

Read read_record(json::Reader& in, Size& size) {
  static constexpr std::array<std::string_view, 2> fields{"width", "height"};
  return read_fields(in, "Size", fields, 0, [&](std::size_t field) {
    // The conditional yields a reference to one of the two members, and the number is read
    // straight into it.
    return read_f32(in, field == 0 ? size.width : size.height);
  });
}

void write_record(json::Writer& out, const NamedColor& color) {
  out.begin_object().key("name").string(color.name).key("rgb").string(color.rgb).end_object();
}

Read read_record(json::Reader& in, NamedColor& color) {
  static constexpr std::array<std::string_view, 2> fields{"name", "rgb"};
  return read_fields(in, "NamedColor", fields, 0, [&](std::size_t field) {
    return read_string(in, field == 0 ? color.name : color.rgb);
  });
}

// ---- Fact ----

void write_record(json::Writer& out, const Fact<Frame>& fact) {
  // The inner call takes a plain `Frame`, so it reaches the frame's own writer and does not come
  // back to this overload.
  write_fact(out, fact, [&](const Frame& frame) { write_record(out, frame); });
}

Read read_record(json::Reader& in, Fact<Frame>& fact) {
  return read_fact(in, fact,
                   [](json::Reader& reader, Frame& frame) { return read_record(reader, frame); });
}

void write_record(json::Writer& out, const Fact<Palette>& fact) {
  write_fact(out, fact, [&](const Palette& palette) {
    // Written by hand because `write_list` calls `write_record`, which has no overload for strings
    // or lists of strings. Two colours with one shade each come out as [["#000000"],["#FFFFFF"]].
    out.begin_array();
    for (const std::vector<std::string>& shades : palette) {
      out.begin_array();
      for (const std::string& shade : shades)
        out.string(shade);
      out.end_array();
    }
    out.end_array();
  });
}

Read read_record(json::Reader& in, Fact<Palette>& fact) {
  return read_fact(in, fact, read_palette);
}

// ---- Placeholder, Decoration, Layout ----

void write_record(json::Writer& out, const Placeholder& placeholder) {
  out.begin_object().key("kind").string(placeholder.kind);
  out.key("index").u64(placeholder.index).key("name").string(placeholder.name).key("frame");
  // The chain above stops after the key "frame" so that this call can supply its value; a further
  // key in between would leave "frame" without one.
  write_optional(out, placeholder.frame);
  out.key("inherited").boolean(placeholder.inherited).end_object();
}

Read read_record(json::Reader& in, Placeholder& placeholder) {
  static constexpr std::array<std::string_view, 5> fields{"kind", "index", "name", "frame",
                                                          "inherited"};
  // A missing key never reaches the callback, so a record that is reused would otherwise keep its
  // former frame.
  placeholder.frame.reset();
  return read_fields(in, "Placeholder", fields, 0b01000, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, placeholder.kind);
      case 1:
        // Read as 32 bits to match the member, although the writer passes it through the 64-bit
        // call.
        return assign(in.read_u32(), placeholder.index);
      case 2:
        return read_string(in, placeholder.name);
      case 3:
        return read_optional_record(in, placeholder.frame);
      default:
        return read_bool(in, placeholder.inherited);
    }
  });
}

void write_record(json::Writer& out, const Decoration& decoration) {
  out.begin_object().key("kind").string(decoration.kind);
  out.key("name").string(decoration.name).key("frame");
  write_optional(out, decoration.frame);
  out.end_object();
}

Read read_record(json::Reader& in, Decoration& decoration) {
  static constexpr std::array<std::string_view, 3> fields{"kind", "name", "frame"};
  decoration.frame.reset();
  // Bit 2 marks `frame`, which comes last here and not fourth as in a placeholder.
  return read_fields(in, "Decoration", fields, 0b100, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, decoration.kind);
      case 1:
        return read_string(in, decoration.name);
      default:
        return read_optional_record(in, decoration.frame);
    }
  });
}

// Keys go out in the order of the reader's `fields`. An array form is read by that order alone, so
// moving a member means moving it in both places.
void write_record(json::Writer& out, const Layout& layout) {
  out.begin_object().key("part").string(layout.part).key("name").string(layout.name);
  out.key("kind");
  write_optional_string(out, layout.kind);
  out.key("shows_master_shapes").boolean(layout.shows_master_shapes);
  out.key("placeholders");
  write_list(out, layout.placeholders);
  out.key("decorations");
  write_list(out, layout.decorations);
  out.key("guides");
  write_list(out, layout.guides);
  out.key("content_area");
  write_optional(out, layout.content_area);
  out.end_object();
}

Read read_record(json::Reader& in, Layout& layout) {
  static constexpr std::array<std::string_view, 8> fields{
      "part",         "name",        "kind",   "shows_master_shapes",
      "placeholders", "decorations", "guides", "content_area"};
  // Both optional fields are cleared first, as either may be missing from an object; the lists
  // need no such step because they are required and `read_list` clears them.
  layout.kind.reset();
  layout.content_area.reset();
  // Bits 2 and 7 are set, for `kind` and `content_area`. Inserting a field before either of them
  // shifts its bit as well as the case numbers.
  return read_fields(in, "Layout", fields, 0b10000100, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, layout.part);
      case 1:
        return read_string(in, layout.name);
      case 2:
        return read_optional(in, layout.kind, read_string);
      case 3:
        return read_bool(in, layout.shows_master_shapes);
      case 4:
        return read_record_list(in, layout.placeholders);
      case 5:
        return read_record_list(in, layout.decorations);
      case 6:
        return read_record_list(in, layout.guides);
      default:
        // Goes through the reader for `Fact<Frame>`, so a content area that is present must bring
        // its origin and note along with the box.
        return read_optional_record(in, layout.content_area);
    }
  });
}

// ---- TextLevel, TextStyles ----

void write_record(json::Writer& out, const TextLevel& level) {
  out.begin_object().key("size");
  write_optional_f32(out, level.size);
  out.key("bold");
  // Tests whether the level says anything about bold, not whether it is bold: an explicit false is
  // written as false, and only silence becomes null.
  if (level.bold)
    out.boolean(*level.bold);
  else
    out.null();
  out.key("font");
  write_optional_string(out, level.font);
  out.key("color");
  write_optional_string(out, level.color);
  out.key("rgb");
  write_optional_string(out, level.rgb);
  out.end_object();
}

Read read_record(json::Reader& in, TextLevel& level) {
  static constexpr std::array<std::string_view, 5> fields{"size", "bold", "font", "color", "rgb"};
  // With all five fields optional, an empty object {} is a valid level that says nothing, so every
  // earlier value has to go first. In the array form the same level is [null,null,null,null,null].
  level = TextLevel{};
  return read_fields(in, "TextLevel", fields, 0b11111, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_optional(in, level.size, read_f32);
      case 1:
        return read_optional(in, level.bold, read_bool);
      case 2:
        return read_optional(in, level.font, read_string);
      case 3:
        return read_optional(in, level.color, read_string);
      default:
        return read_optional(in, level.rgb, read_string);
    }
  });
}

void write_record(json::Writer& out, const TextStyles& styles) {
  out.begin_object().key("title");
  write_optional(out, styles.title);
  out.key("body");
  write_list(out, styles.body);
  out.end_object();
}

Read read_record(json::Reader& in, TextStyles& styles) {
  static constexpr std::array<std::string_view, 2> fields{"title", "body"};
  styles.title.reset();
  // Only bit 0, `title`, is optional. A style without list levels still needs "body":[].
  return read_fields(in, "TextStyles", fields, 0b01, [&](std::size_t field) -> Read {
    if (field == 0) return read_optional_record(in, styles.title);
    return read_record_list(in, styles.body);
  });
}

// ---- Theme, Master, TemplateIndex ----

void write_record(json::Writer& out, const Theme& theme) {
  out.begin_object().key("name").string(theme.name);
  out.key("color_scheme").string(theme.color_scheme).key("colors");
  write_list(out, theme.colors);
  out.key("custom_colors");
  write_list(out, theme.custom_colors);
  out.key("heading_font").string(theme.heading_font);
  out.key("body_font").string(theme.body_font).key("palette");
  // The palette is a fact, so its shades appear one level deeper, under "value" beside their
  // origin and note.
  write_record(out, theme.palette);
  out.end_object();
}

Read read_record(json::Reader& in, Theme& theme) {
  static constexpr std::array<std::string_view, 7> fields{
      "name", "color_scheme", "colors", "custom_colors", "heading_font", "body_font", "palette"};
  // No field is optional here: a theme without custom colours must still give an empty list for
  // them.
  return read_fields(in, "Theme", fields, 0, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, theme.name);
      case 1:
        return read_string(in, theme.color_scheme);
      case 2:
        return read_record_list(in, theme.colors);
      case 3:
        return read_record_list(in, theme.custom_colors);
      case 4:
        return read_string(in, theme.heading_font);
      case 5:
        return read_string(in, theme.body_font);
      default:
        return read_record(in, theme.palette);
    }
  });
}

void write_record(json::Writer& out, const Master& master) {
  out.begin_object().key("name").string(master.name).key("theme");
  write_record(out, master.theme);
  // std::map keeps its keys in ascending byte order, the order the form asks for.
  out.key("color_map").begin_object();
  // The keys are the map's own and not field names, which is why the reader takes them with
  // `read_string_map`.
  for (const auto& [key, slot] : master.color_map)
    out.key(key).string(slot);
  out.end_object().key("text_styles");
  write_record(out, master.text_styles);
  out.key("placeholders");
  write_list(out, master.placeholders);
  out.key("decorations");
  write_list(out, master.decorations);
  out.key("guides");
  write_list(out, master.guides);
  out.key("layouts");
  write_list(out, master.layouts);
  out.end_object();
}

Read read_record(json::Reader& in, Master& master) {
  static constexpr std::array<std::string_view, 8> fields{
      "name",         "theme",       "color_map", "text_styles",
      "placeholders", "decorations", "guides",    "layouts"};
  // Each nested reader consumes its whole value before returning, so a master's layouts, with
  // their own placeholders and frames, are complete when the next key is read.
  return read_fields(in, "Master", fields, 0, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, master.name);
      case 1:
        return read_record(in, master.theme);
      case 2:
        return read_string_map(in, master.color_map);
      case 3:
        return read_record(in, master.text_styles);
      case 4:
        return read_record_list(in, master.placeholders);
      case 5:
        return read_record_list(in, master.decorations);
      case 6:
        return read_record_list(in, master.guides);
      default:
        return read_record_list(in, master.layouts);
    }
  });
}

void write_record(json::Writer& out, const TemplateIndex& index) {
  out.begin_object().key("file").string(index.file).key("slide_size");
  write_record(out, index.slide_size);
  out.key("guides");
  write_list(out, index.guides);
  out.key("masters");
  write_list(out, index.masters);
  // The last key also closes the outermost object, which completes the text.
  out.key("sample_slides").u64(index.sample_slides).end_object();
}

Read read_record(json::Reader& in, TemplateIndex& index) {
  static constexpr std::array<std::string_view, 5> fields{"file", "slide_size", "guides", "masters",
                                                          "sample_slides"};
  return read_fields(in, "TemplateIndex", fields, 0, [&](std::size_t field) -> Read {
    switch (field) {
      case 0:
        return read_string(in, index.file);
      case 1:
        return read_record(in, index.slide_size);
      case 2:
        return read_record_list(in, index.guides);
      case 3:
        return read_record_list(in, index.masters);
      default:
        // Uses the full 64-bit read, matching the writer's `u64`, so large counts are not narrowed
        // on the way.
        return assign(in.read_u64(), index.sample_slides);
    }
  });
}

// The writer works on `text` by reference, so `text` must be declared first and outlive it.
std::string encode_template_index(const TemplateIndex& index) {
  std::string text;
  json::Writer out(text);
  write_record(out, index);
  return text;
}

// `decode_record` returns the index once both the record and the closing `finish` call have
// succeeded, so a partly filled index never reaches the caller.
json::Result<TemplateIndex> decode_template_index(std::string_view text) {
  return decode_record<TemplateIndex>(text);
}

}  // namespace corvella::templates
