// Text frames, text ranges and their paragraph, bullet and font formats, as TextFrame2 /
// TextRange2 / ParagraphFormat2 / BulletFormat2 / Font2 and the older TextFrame / TextRange /
// Font names (one member table serves both spellings; the journal shows which one was used).
//
// A range is a span of its shape's text (text_model.h). Ranges from `TextFrame2.TextRange` cover
// the whole text however it grows, so repeated `InsertAfter` calls append in order; ranges from
// `Paragraphs`, `Runs`, `Characters`, `Item` and the selection are fixed spans, clamped to the
// text when used. Reads answer the first paragraph or run of the span; writes apply to all of it.
#include <algorithm>

#include <fmt/format.h>

#include "members.h"
#include "oleauto/bstr.h"

namespace hostsim::detail {

namespace {

// Works on a copy, so a read doesn't alter the shape, yet paragraph and run indexes fit the text.
TextFrame normalised(const TextFrame& frame) {
  TextFrame copy = frame;
  normalise_text(copy);
  return copy;
}

// Tells the spelling by the address of the call's class, so it relies on classes() handing out the
// same objects each time.
bool is_legacy(const Call& c) {
  const Classes& all = classes();
  return &c.cls == &all.legacy_text_frame || &c.cls == &all.legacy_text_range ||
         &c.cls == &all.legacy_font;
}

// Ranges made from a range stay in the spelling they were reached by.
const ClassDef& range_class(const Call& c) {
  return is_legacy(c) ? classes().legacy_text_range : classes().text_range;
}

// Resolved again on each use, because the text may have changed since the range was made.
Span current_span(Call& c) {
  return resolve_span(c.target.text, utf16_text(first(c).text_frame));
}

HRESULT answer_text_range(Call& c, TextSpan span, std::string suffix) {
  Target t = c.target;
  t.text = span;
  return c.answer_object(range_class(c), std::move(t), c.path + suffix);
}

TextSpan fixed(Span span, TextUnit unit = TextUnit::range) {
  return TextSpan{false, span.start, span.length, unit};
}

// The pieces (paragraphs or runs) of the range, clipped to it for runs.
std::vector<Span> pieces_of(Call& c, TextUnit unit) {
  // Indexes below refer to this normalised copy, not to the frame stored in the shape.
  TextFrame frame = normalised(first(c).text_frame);
  std::u16string text = utf16_text(frame);
  Span range = resolve_span(c.target.text, text);
  // An insertion point stands in a paragraph but holds no run of characters.
  if (unit == TextUnit::runs && range.length == 0) return {};
  std::vector<Span> all = unit == TextUnit::paragraphs ? paragraph_spans(text) : run_spans(frame);
  // Overlap misses an empty last paragraph. For the whole of "ab\r" the pieces are {0, 3} and {3,
  // 0}, and only index 0 overlaps; the test below then adds index 1. A fixed span doesn't get this
  // addition.
  std::vector<std::size_t> inside = pieces_in(all, range);
  // The empty paragraph after a final carriage return belongs to the whole text.
  if (c.target.text.whole && !inside.empty() && all.back().length == 0 &&
      inside.back() + 2 == all.size()) {
    inside.push_back(all.size() - 1);
  }
  std::vector<Span> out;
  for (std::size_t i : inside) {
    Span piece = all[i];
    // A run is cut down to the range: run {0, 10} in range {3, 4} counts as {3, 4}. Paragraphs are
    // left at full size, even if the range covers only part of them.
    if (unit == TextUnit::runs && range.length > 0) {
      std::size_t start = std::max(piece.start, range.start);
      std::size_t end = std::min(piece.end(), range.end());
      piece = {start, end - start};
    }
    out.push_back(piece);
  }
  return out;
}

// `Paragraphs`, `Runs` or `Characters` with their optional Start and Length: the whole unit
// collection without arguments, else the pieces Start .. Start + Length - 1 (Length 1 when
// missing).
HRESULT answer_pieces(Call& c, TextUnit unit, std::string_view name) {
  Span range = current_span(c);
  // Without Start the answer is the same span with another unit, and Count and Item then work in
  // that unit.
  if (!c.has(0)) {
    TextSpan span = c.target.text;
    span.unit = unit;
    // A fixed span widens to the full paragraphs it touches: {1, 1} in "ab\rc" becomes {0, 3}.
    // pieces isn't empty here, since a text has at least one paragraph.
    if (!span.whole && unit == TextUnit::paragraphs) {
      std::vector<Span> pieces = pieces_of(c, unit);
      span.start = pieces.front().start;
      span.length = pieces.back().end() - pieces.front().start;
    }
    return answer_text_range(c, span, fmt::format(".{}", name));
  }
  LONG start = c.i4(0);
  LONG length = c.has(1) ? c.i4(1) : 1;
  // Start counts from 1. A length of 0 is allowed and gives an insertion point.
  if (start < 1 || length < 0) return c.invalid("The index is out of range.");
  std::string suffix = fmt::format(".{}({},{})", name, start, length);
  if (unit == TextUnit::characters) {
    // Characters clamps where the other units fail. In a range holding "hello", Characters(4,10)
    // gives the last two characters, and Characters(9,1) gives an empty span at the end.
    std::size_t from =
        range.start + std::min<std::size_t>(static_cast<std::size_t>(start - 1), range.length);
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), range.end() - from);
    return answer_text_range(c, fixed({from, count}), suffix);
  }
  std::vector<Span> pieces = pieces_of(c, unit);
  // Paragraphs and runs must exist: a Start beyond the last piece is an error, whereas a Length
  // that runs too far is cut.
  if (static_cast<std::size_t>(start) > pieces.size()) {
    return c.invalid("The index is out of range.");
  }
  // The one-based number of the last piece wanted. With 3 pieces, Start 2 and Length 5, it is
  // min(3, 6) = 3. Counting a length of 0 as 1 keeps it from falling below Start.
  std::size_t last =
      std::min(pieces.size(), static_cast<std::size_t>(start - 1 + std::max<LONG>(length, 1)));
  Span first_piece = pieces[static_cast<std::size_t>(start - 1)];
  // The span runs from the start of the first piece to the end of the last; a length of 0 leaves
  // only the place where the first piece starts.
  Span span{first_piece.start, length == 0 ? 0 : pieces[last - 1].end() - first_piece.start};
  return answer_text_range(c, fixed(span), suffix);
}

// The unit decides what Count means: a plain range is a single item, otherwise the characters,
// paragraphs or runs in it are counted.
std::size_t count_of(Call& c) {
  switch (c.target.text.unit) {
    case TextUnit::range:
      return 1;
    case TextUnit::characters:
      return current_span(c).length;
    case TextUnit::paragraphs:
    case TextUnit::runs:
      return pieces_of(c, c.target.text.unit).size();
  }
  return 1;
}

HRESULT item(Call& c) {
  LONG index = c.i4(0);
  // Checked against the same count that Count reports, which is what allows the pieces to be
  // indexed below without another test.
  if (index < 1 || static_cast<std::size_t>(index) > count_of(c)) {
    return c.invalid("The index is out of range.");
  }
  std::string suffix = fmt::format(".Item({})", index);
  switch (c.target.text.unit) {
    case TextUnit::range: {
      // A plain range has itself as its one item, so a whole range stays whole.
      TextSpan span = c.target.text;
      return answer_text_range(c, span, suffix);
    }
    case TextUnit::characters:
      return answer_text_range(
          c, fixed({current_span(c).start + static_cast<std::size_t>(index - 1), 1}), suffix);
    case TextUnit::paragraphs:
    case TextUnit::runs:
      return answer_text_range(
          c, fixed(pieces_of(c, c.target.text.unit)[static_cast<std::size_t>(index - 1)]), suffix);
  }
  return E_UNEXPECTED;
}

// Replaces the span of every shape's text; a fixed span then covers what was written.
void replace_text(Call& c, Span (*where)(Span), std::u16string_view insert) {
  // The span is resolved for each shape anew, because the texts may differ in length. The edit is
  // made on a copy and stored with a single set_field, so the shape doesn't hold a half-edited
  // frame.
  for (auto& s : c.target.shapes) {
    TextFrame next = normalised(s->text_frame);
    // where turns the resolved span into the one to overwrite: the span itself, or an empty one at
    // its start or end for insertions.
    Span span = where(resolve_span(c.target.text, utf16_text(next)));
    splice(next, span, insert);
    set_field(c, s, s->text_frame, next);
  }
}

HRESULT put_text(Call& c) {
  std::u16string text = oleauto::to_utf16(c.value_text());
  replace_text(
      c, [](Span span) { return span; }, text);
  // Counts UTF-16 units like the span itself. Writing "abc" over {2, 5} leaves {2, 3}, so a second
  // write replaces just what the first one wrote. A whole range needs no change.
  if (!c.target.text.whole) c.target.text.length = text.size();
  return S_OK;
}

// `InsertAfter` / `InsertBefore`: answers the range of the inserted text.
HRESULT insert(Call& c, bool after) {
  // Without an argument the empty text is inserted, which still answers a range.
  std::u16string text = oleauto::to_utf16(c.has(0) ? c.text(0) : std::string());
  // Must be read before the edit: afterwards the end of a whole range would already include the
  // new text.
  Span range = current_span(c);
  std::size_t at = after ? range.end() : range.start;
  replace_text(
      c,
      after ? +[](Span s) { return Span{s.end(), 0}; } : +[](Span s) { return Span{s.start, 0}; },
      text);
  // Moves a fixed range along with its characters: {2, 3} becomes {4, 3} after "xy" is put before
  // it. A whole range takes in the new text instead.
  if (!after && !c.target.text.whole) c.target.text.start += text.size();
  return answer_text_range(c, fixed({at, text.size()}),
                           fmt::format(".{}", after ? "InsertAfter" : "InsertBefore"));
}

// The paragraphs of the span, for reading (the first) and for changing (all of them).
ParagraphFormat paragraph_at(Call& c) {
  TextFrame frame = normalised(first(c).text_frame);
  std::u16string text = utf16_text(frame);
  Span span = resolve_span(c.target.text, text);
  // front is valid, because a text has at least one paragraph and an empty span at its end falls
  // to the last one.
  return frame.paragraphs[pieces_in(paragraph_spans(text), span).front()];
}

void change_paragraphs(Call& c, const std::function<void(ParagraphFormat&)>& change) {
  for (auto& s : c.target.shapes) {
    TextFrame next = normalised(s->text_frame);
    std::u16string text = utf16_text(next);
    Span span = resolve_span(c.target.text, text);
    // The change touches formats and not the text, so the indexes hold for the whole loop.
    for (std::size_t i : pieces_in(paragraph_spans(text), span))
      change(next.paragraphs[i]);
    set_field(c, s, s->text_frame, next);
  }
}

HRESULT put_indent_level(Call& c) {
  LONG level = c.value_i4();
  // Tested before the first change, so a refused level leaves the shapes as they were.
  if (level < 1 || level > 9) return c.invalid("The value is out of range.");
  change_paragraphs(c, [level](ParagraphFormat& p) { p.indent_level = level; });
  return S_OK;
}

// A member pointer lets one handler serve several fields. It is captured by value, because the
// handler outlives this call.
Handler paragraph_r4(float ParagraphFormat::*field) {
  return [field](Call& c) { return c.answer_r4(paragraph_at(c).*field); };
}
Handler put_paragraph_r4(float ParagraphFormat::*field) {
  return [field](Call& c) {
    // The value is converted once, then written to the paragraphs of each shape.
    float v = c.value_r4();
    change_paragraphs(c, [&](ParagraphFormat& p) { p.*field = v; });
    return S_OK;
  };
}

Handler bullet_i4(std::int32_t Bullet::*field) {
  return [field](Call& c) { return c.answer_i4(paragraph_at(c).bullet.*field); };
}
Handler put_bullet_i4(std::int32_t Bullet::*field) {
  // The counterpart of bullet_i4. It stores the number as given, with no range test, and leaves
  // visible and type alone.
  return [field](Call& c) {
    LONG v = c.value_i4();
    change_paragraphs(c, [&](ParagraphFormat& p) { p.bullet.*field = v; });
    return S_OK;
  };
}

// Visibility and type are separate fields, and a bullet shows only when both agree. A hidden
// bullet can thus keep its type.
bool shows_bullet(const ParagraphFormat& p) {
  return p.bullet.visible && p.bullet.type != mso::BulletNone;
}

// The number a numbered paragraph shows: its start value plus the numbered paragraphs of its
// level right before it.
LONG bullet_number(Call& c) {
  TextFrame frame = normalised(first(c).text_frame);
  std::u16string text = utf16_text(frame);
  std::size_t index = pieces_in(paragraph_spans(text), resolve_span(c.target.text, text)).front();
  const ParagraphFormat& p = frame.paragraphs[index];
  // 0 stands for a paragraph that shows no number.
  if (!shows_bullet(p) || p.bullet.type != mso::BulletNumbered) return 0;
  LONG number = p.bullet.start_value;
  // Walks back from the paragraph. Deeper levels are skipped, while a shallower one, or one of the
  // same level without a number, ends the count. With numbered levels 1, 2, 2, 1 and a start value
  // of 1, the last paragraph skips two, counts the first and shows 2.
  for (std::size_t i = index; i-- > 0;) {
    const ParagraphFormat& before = frame.paragraphs[i];
    if (before.indent_level > p.indent_level) continue;
    if (before.indent_level < p.indent_level || !shows_bullet(before) ||
        before.bullet.type != mso::BulletNumbered) {
      break;
    }
    ++number;
  }
  return number;
}

// Same target with a part added, which records that the colour or fill belongs to the font.
HRESULT answer_font_part(Call& c, const ClassDef& cls, int part, std::string_view name) {
  Target t = c.target;
  t.part = part;
  return c.answer_object(cls, std::move(t), c.path + "." + std::string(name));
}

std::vector<Member> text_frame_members() {
  // Reads take the first shape while writes go to each one, as with the other members here.
  auto margin = [](float TextFrame::*field) {
    return [field](Call& c) { return c.answer_r4(first(c).text_frame.*field); };
  };
  auto put_margin = [](float TextFrame::*field) {
    return [field](Call& c) {
      for (auto& s : c.target.shapes)
        set_field(c, s, s->text_frame.*field, c.value_r4());
      return S_OK;
    };
  };
  return {
      prop("MarginLeft", margin(&TextFrame::margin_left), VT_R4,
           put_margin(&TextFrame::margin_left)),
      prop("MarginRight", margin(&TextFrame::margin_right), VT_R4,
           put_margin(&TextFrame::margin_right)),
      prop("MarginTop", margin(&TextFrame::margin_top), VT_R4, put_margin(&TextFrame::margin_top)),
      prop("MarginBottom", margin(&TextFrame::margin_bottom), VT_R4,
           put_margin(&TextFrame::margin_bottom)),
      prop(
          "AutoSize", [](Call& c) { return c.answer_i4(first(c).text_frame.auto_size); }, VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->text_frame.auto_size, c.value_i4());
            return S_OK;
          }),
      prop(
          "WordWrap", [](Call& c) { return c.answer_i4(first(c).text_frame.word_wrap); }, VT_I4,
          [](Call& c) {
            // Reduces the input to two values, so 1 is stored as mso::True and reads back as that.
            LONG v = c.value_i4() != 0 ? mso::True : mso::False;
            for (auto& s : c.target.shapes)
              set_field(c, s, s->text_frame.word_wrap, v);
            return S_OK;
          }),
      prop("HasText", [](Call& c) { return c.answer_i4(tri(!first(c).text_frame.text.empty())); }),
      prop("TextRange",
           [](Call& c) {
             Target t = c.target;
             // A default span means the whole text, and it replaces whatever span the target had.
             t.text = TextSpan{};
             // Tests the frame class itself, because at this point the call comes from a text
             // frame and not from a range.
             bool legacy = &c.cls == &classes().legacy_text_frame;
             return c.answer_object(legacy ? classes().legacy_text_range : classes().text_range,
                                    std::move(t), c.path + ".TextRange");
           }),
  };
}

std::vector<Member> text_range_members() {
  return {
      prop(
          "Text",
          [](Call& c) {
            // Needs no normalised copy, since only the text is read and not its formats.
            std::u16string text = utf16_text(first(c).text_frame);
            Span span = resolve_span(c.target.text, text);
            return c.answer_text(
                oleauto::to_utf8(std::u16string_view(text).substr(span.start, span.length)));
          },
          VT_BSTR, put_text),
      prop("Length",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(current_span(c).length)); }),
      prop("Start",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(current_span(c).start + 1)); }),
      prop("Count", [](Call& c) { return c.answer_i4(static_cast<LONG>(count_of(c))); }),
      indexed("Item", {arg("Index", VT_I4)}, item),
      indexed("Paragraphs", {optional("Start", VT_I4), optional("Length", VT_I4)},
              [](Call& c) { return answer_pieces(c, TextUnit::paragraphs, "Paragraphs"); }),
      indexed("Runs", {optional("Start", VT_I4), optional("Length", VT_I4)},
              [](Call& c) { return answer_pieces(c, TextUnit::runs, "Runs"); }),
      indexed("Characters", {optional("Start", VT_I4), optional("Length", VT_I4)},
              [](Call& c) { return answer_pieces(c, TextUnit::characters, "Characters"); }),
      prop("ParagraphFormat",
           [](Call& c) {
             // One paragraph format class serves both spellings; the font below has one for each.
             return c.answer_object(classes().paragraph_format, c.target,
                                    c.path + ".ParagraphFormat");
           }),
      prop("Font",
           [](Call& c) {
             return c.answer_object(is_legacy(c) ? classes().legacy_font : classes().font, c.target,
                                    c.path + ".Font");
           }),
      prop(
          "IndentLevel", [](Call& c) { return c.answer_i4(paragraph_at(c).indent_level); }, VT_I4,
          put_indent_level),
      method("InsertAfter", {optional("NewText", VT_BSTR)},
             [](Call& c) { return insert(c, true); }),
      method("InsertBefore", {optional("NewText", VT_BSTR)},
             [](Call& c) { return insert(c, false); }),
      method("Delete", {},
             [](Call& c) {
               // Deleting is replacing with nothing, so splice also decides here which paragraph
               // formats remain.
               replace_text(
                   c, [](Span span) { return span; }, u"");
               // A fixed range shrinks to an insertion point where the text was, so a later write
               // inserts there.
               if (!c.target.text.whole) c.target.text.length = 0;
               return S_OK;
             }),
  };
}

}  // namespace

// Clamps the start first, so the subtraction below it can't wrap around. In a text of 6 units, {4,
// 10} becomes {4, 2} and {9, 1} becomes {6, 0}. Start and length are ignored for a whole span.
Span resolve_span(const TextSpan& span, std::u16string_view text) {
  if (span.whole) return {0, text.size()};
  std::size_t start = std::min(span.start, text.size());
  return {start, std::min(span.length, text.size() - start)};
}

Font font_at(Call& c) {
  TextFrame frame = normalised(first(c).text_frame);
  Span span = resolve_span(c.target.text, utf16_text(frame));
  // Looks up an empty span at the start, which finds the run of the first character, or the last
  // run at the end of the text. After normalising there is at least one run.
  return frame.runs[pieces_in(run_spans(frame), {span.start, 0}).front()].font;
}

// The way by which the font setters here reach the runs. Cutting at the ends of the span keeps the
// change off neighbouring characters. A fixed, empty range in a text yields no runs, so nothing
// changes there. The callback also gets the shape.
void change_fonts(Call& c, const std::function<void(Font&, const Shape&)>& change) {
  for (auto& s : c.target.shapes) {
    TextFrame next = normalised(s->text_frame);
    Span span = resolve_span(c.target.text, utf16_text(next));
    // An empty text keeps the font its first characters will take.
    std::vector<std::size_t> runs = next.text.empty() && c.target.text.whole
                                        ? std::vector<std::size_t>{0}
                                        : split_runs(next, span);
    for (std::size_t i : runs)
      change(next.runs[i].font, *s);
    // Joins neighbours that now have the same font, so the cuts made above don't stay behind as
    // extra runs.
    merge_runs(next);
    set_field(c, s, s->text_frame, next);
  }
}

HRESULT answer_text_frame(Call& c, bool legacy) {
  // All shapes are checked before an object is made, so one shape without a frame fails the whole
  // call.
  for (auto& s : c.target.shapes) {
    if (!s->has_text_frame) return c.invalid("This type of shape has no text frame.");
  }
  Target t = c.target;
  // Starts from the whole text, whatever span the calling object carried.
  t.text = TextSpan{};
  return c.answer_object(legacy ? classes().legacy_text_frame : classes().text_frame, std::move(t),
                         c.path + (legacy ? ".TextFrame" : ".TextFrame2"));
}

// Builds the target from the window's selection instead of the call's target, and writes a path
// that would lead to the same range from the shape.
HRESULT answer_selected_text(Call& c, const std::shared_ptr<Shape>& shape, const Window& window) {
  Target t;
  t.shapes = {shape};
  t.text = window.text;
  std::string path = shape_path(*shape) + ".TextFrame2.TextRange";
  if (!window.text.whole) {
    // Spans count from 0 and Characters from 1: a selection of {4, 3} is written as
    // .Characters(5,3).
    path += fmt::format(".Characters({},{})", window.text.start + 1, window.text.length);
  }
  return c.answer_object(classes().text_range, std::move(t), std::move(path));
}

// Both spellings are built from the same member list; only the name differs, along with the class
// object that is_legacy compares.
ClassDef text_frame_class(bool legacy) {
  ClassDef cls;
  cls.name = legacy ? "TextFrame" : "TextFrame2";
  cls.members = text_frame_members();
  // The anchor members are defined elsewhere and moved in at the end of the list.
  for (Member& m : vertical_anchor_members())
    cls.members.push_back(std::move(m));
  return cls;
}

ClassDef text_range_class(bool legacy) {
  ClassDef cls;
  cls.name = legacy ? "TextRange" : "TextRange2";
  cls.members = text_range_members();
  return cls;
}

ClassDef paragraph_format_class() {
  ClassDef cls;
  cls.name = "ParagraphFormat2";
  cls.members = {
      prop(
          "IndentLevel", [](Call& c) { return c.answer_i4(paragraph_at(c).indent_level); }, VT_I4,
          put_indent_level),
      prop("FirstLineIndent", paragraph_r4(&ParagraphFormat::first_line_indent), VT_R4,
           put_paragraph_r4(&ParagraphFormat::first_line_indent)),
      prop("LeftIndent", paragraph_r4(&ParagraphFormat::left_indent), VT_R4,
           put_paragraph_r4(&ParagraphFormat::left_indent)),
      prop(
          "Alignment", [](Call& c) { return c.answer_i4(paragraph_at(c).alignment); }, VT_I4,
          [](Call& c) {
            LONG v = c.value_i4();
            // Stored as given for the paragraphs the range touches, with no range test.
            change_paragraphs(c, [v](ParagraphFormat& p) { p.alignment = v; });
            return S_OK;
          }),
      prop("Bullet",
           [](Call& c) {
             return c.answer_object(classes().bullet_format, c.target, c.path + ".Bullet");
           }),
  };
  return cls;
}

ClassDef bullet_format_class() {
  ClassDef cls;
  cls.name = "BulletFormat2";
  cls.members = {
      prop(
          "Visible", [](Call& c) { return c.answer_i4(tri(shows_bullet(paragraph_at(c)))); }, VT_I4,
          [](Call& c) {
            bool visible = c.value_i4() != 0;
            change_paragraphs(c, [visible](ParagraphFormat& p) {
              // Hiding leaves the type alone, so showing the bullet again brings back the same
              // kind.
              p.bullet.visible = visible;
              // A visible bullet of type none would still read as not visible, so it becomes a
              // plain one.
              if (visible && p.bullet.type == mso::BulletNone)
                p.bullet.type = mso::BulletUnnumbered;
            });
            return S_OK;
          }),
      prop(
          "Type",
          [](Call& c) {
            ParagraphFormat p = paragraph_at(c);
            // A hidden bullet reads as none even though its type is still stored.
            return c.answer_i4(shows_bullet(p) ? p.bullet.type : mso::BulletNone);
          },
          VT_I4,
          [](Call& c) {
            LONG type = c.value_i4();
            // Relies on the accepted types being consecutive values from none to numbered.
            if (type < mso::BulletNone || type > mso::BulletNumbered) {
              return c.invalid("The value is out of range.");
            }
            change_paragraphs(c, [type](ParagraphFormat& p) {
              p.bullet.type = type;
              // Keeps the two fields in step: choosing a type shows the bullet, and choosing none
              // hides it.
              p.bullet.visible = type != mso::BulletNone;
            });
            return S_OK;
          }),
      prop("Style", bullet_i4(&Bullet::style), VT_I4, put_bullet_i4(&Bullet::style)),
      prop("Character", bullet_i4(&Bullet::character), VT_I4, put_bullet_i4(&Bullet::character)),
      prop("StartValue", bullet_i4(&Bullet::start_value), VT_I4,
           put_bullet_i4(&Bullet::start_value)),
      prop("Number", [](Call& c) { return c.answer_i4(bullet_number(c)); }),
  };
  return cls;
}

// Getters answer the font at the start of the range, while setters go through change_fonts and
// reach its runs in each shape. A range with mixed fonts therefore reads as its first one.
ClassDef font_class(bool legacy) {
  ClassDef cls;
  cls.name = legacy ? "Font" : "Font2";
  cls.members = {
      prop(
          "Name", [](Call& c) { return c.answer_text(font_at(c).name); }, VT_BSTR,
          [](Call& c) {
            std::string name = c.value_text();
            change_fonts(c, [&](Font& f, const Shape&) { f.name = name; });
            return S_OK;
          }),
      prop(
          "Size", [](Call& c) { return c.answer_r4(font_at(c).size); }, VT_R4,
          [](Call& c) {
            float size = c.value_r4();
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too. The limits 1 and 4000 are themselves accepted.
            if (!(size >= 1 && size <= 4000)) return c.invalid("The value is out of range.");
            change_fonts(c, [size](Font& f, const Shape&) { f.size = size; });
            return S_OK;
          }),
      prop(
          "Bold", [](Call& c) { return c.answer_i4(tri(font_at(c).bold)); }, VT_I4,
          [](Call& c) {
            bool bold = c.value_i4() != 0;
            change_fonts(c, [bold](Font& f, const Shape&) { f.bold = bold; });
            return S_OK;
          }),
      prop(
          "Italic", [](Call& c) { return c.answer_i4(tri(font_at(c).italic)); }, VT_I4,
          [](Call& c) {
            bool italic = c.value_i4() != 0;
            change_fonts(c, [italic](Font& f, const Shape&) { f.italic = italic; });
            return S_OK;
          }),
      prop(
          "Color",
          [](Call& c) { return answer_font_part(c, classes().color_format, color_font, "Color"); }),
      prop("Fill", [](Call& c) { return answer_font_part(c, classes().fill, fill_font, "Fill"); }),
  };
  return cls;
}

}  // namespace hostsim::detail
