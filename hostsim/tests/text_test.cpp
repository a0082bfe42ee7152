// Text frames and ranges: paragraphs, runs, characters, edits, bullets, indent levels and the
// colours of text.
#include "fixture.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

class Text : public DeckTest {
 protected:
  ComPtr<IDispatch> range(Shape& s, std::u16string_view frame = u"TextFrame2") {
    return walk(shape(s).get(), {frame, u"TextRange"});
  }
  static std::string text_of(IDispatch* range) {
    return oleauto::to_utf8(get(range, u"Text").result->bstrVal);
  }
  static LONG i4(IDispatch* object, std::u16string_view name) {
    return get(object, name).result->lVal;
  }
};

TEST_F(Text, paragraphs_runs_and_characters_are_spans_of_the_text) {
  set_paragraphs(box1->text_frame, {{"Alpha", 1}, {"Beta", 2}, {"", 1}});
  auto whole = range(*box1);
  EXPECT_EQ(i4(whole.get(), u"Length"), 11);
  auto paragraphs = get(whole.get(), u"Paragraphs").object();
  EXPECT_EQ(i4(paragraphs.get(), u"Count"), 3);
  auto second = get(paragraphs.get(), u"Item", {Variant::i4(2)}).object();
  EXPECT_EQ(text_of(second.get()), "Beta\r");
  EXPECT_EQ(i4(second.get(), u"Start"), 7);
  auto by_index = get(whole.get(), u"Paragraphs", {Variant::i4(2), Variant::i4(1)}).object();
  EXPECT_EQ(i4(by_index.get(), u"IndentLevel"), 2);
  EXPECT_EQ(i4(walk(by_index.get(), {u"ParagraphFormat"}).get(), u"IndentLevel"), 2);
  EXPECT_EQ(get(whole.get(), u"Paragraphs", {Variant::i4(4), Variant::i4(1)}).code(),
            E_INVALID_REQUEST);
  auto chars = get(whole.get(), u"Characters", {Variant::i4(3), Variant::i4(4)}).object();
  EXPECT_EQ(text_of(chars.get()), "pha\r");
  EXPECT_EQ(get(whole.get(), u"Characters", {Variant::i4(0), Variant::i4(1)}).code(),
            E_INVALID_REQUEST);

  Font bold;
  bold.bold = true;
  bold.name = "Georgia";
  set_runs(box2->text_frame, {{"plain ", Font{}}, {"bold", bold}, {" tail", Font{}}});
  auto runs = get(range(*box2).get(), u"Runs").object();
  EXPECT_EQ(i4(runs.get(), u"Count"), 3);
  auto run2 = get(range(*box2).get(), u"Runs", {Variant::i4(2), Variant::i4(1)}).object();
  EXPECT_EQ(text_of(run2.get()), "bold");
  EXPECT_EQ(i4(walk(run2.get(), {u"Font"}).get(), u"Bold"), mso::True);
  auto legacy = walk(shape(*box2).get(), {u"TextFrame", u"TextRange"});
  auto first_run = get(legacy.get(), u"Runs", {Variant::i4(1), Variant::i4(1)}).object();
  EXPECT_EQ(oleauto::to_utf8(get(walk(first_run.get(), {u"Font"}).get(), u"Name").result->bstrVal),
            "Calibri");
  EXPECT_TRUE(host.journal().calls_of("Runs").back()->class_name == "TextRange");
}

TEST_F(Text, edits_keep_paragraph_formats_and_fonts) {
  set_paragraphs(box1->text_frame, {{"One", 2, mso::BulletUnnumbered}, {"Two", 1}});
  auto whole = range(*box1);
  // The whole range grows with what is appended, so appends come out in order.
  ASSERT_EQ(call(whole.get(), u"InsertAfter", {Variant::text("\rA")}).hr, S_OK);
  ASSERT_EQ(call(whole.get(), u"InsertAfter", {Variant::text("\rB")}).hr, S_OK);
  EXPECT_EQ(box1->text_frame.text, "One\rTwo\rA\rB");
  ASSERT_EQ(box1->text_frame.paragraphs.size(), 4u);
  EXPECT_EQ(box1->text_frame.paragraphs[2], box1->text_frame.paragraphs[1]);

  // Deleting "\rTwo\rA" merges into "One", which keeps its own format.
  auto middle = get(whole.get(), u"Characters", {Variant::i4(4), Variant::i4(6)}).object();
  ASSERT_EQ(call(middle.get(), u"Delete").hr, S_OK);
  EXPECT_EQ(box1->text_frame.text, "One\rB");
  EXPECT_EQ(box1->text_frame.paragraphs[0].indent_level, 2);
  EXPECT_EQ(box1->text_frame.paragraphs[1].indent_level, 1);

  // Deleting whole paragraphs from their start leaves the following paragraph's format.
  auto head = get(whole.get(), u"Characters", {Variant::i4(1), Variant::i4(4)}).object();
  ASSERT_EQ(call(head.get(), u"Delete").hr, S_OK);
  EXPECT_EQ(box1->text_frame.text, "B");
  EXPECT_EQ(box1->text_frame.paragraphs.size(), 1u);
  EXPECT_EQ(box1->text_frame.paragraphs[0].indent_level, 1);

  // Written text takes the font where it goes.
  Font big;
  big.size = 40;
  set_runs(box2->text_frame, {{"ab", big}, {"cd", Font{}}});
  auto chars = get(range(*box2).get(), u"Characters", {Variant::i4(2), Variant::i4(2)}).object();
  ASSERT_EQ(put(chars.get(), u"Text", Variant::text("XYZ")).hr, S_OK);
  EXPECT_EQ(box2->text_frame.text, "aXYZd");
  EXPECT_EQ(text_of(chars.get()), "XYZ");
  ASSERT_EQ(box2->text_frame.runs.size(), 2u);
  EXPECT_EQ(box2->text_frame.runs[0].length, 4u);
  EXPECT_EQ(box2->text_frame.runs[0].font.size, 40);

  // One undo entry per change, and undo brings the text back.
  std::string before = box2->text_frame.text;
  ASSERT_EQ(call(app.get(), u"StartNewUndoEntry").hr, S_OK);
  ASSERT_EQ(call(range(*box2).get(), u"Delete").hr, S_OK);
  EXPECT_EQ(box2->text_frame.text, "");
  ASSERT_TRUE(host.undo_last_entry());
  EXPECT_EQ(box2->text_frame.text, before);
}

TEST_F(Text, indent_levels_and_bullets_follow_the_object_model) {
  set_paragraphs(box1->text_frame, {{"a", 1}, {"b", 1}, {"c", 1}});
  auto format = walk(range(*box1).get(), {u"ParagraphFormat"});
  EXPECT_EQ(put(format.get(), u"IndentLevel", Variant::i4(10)).code(), E_INVALID_REQUEST);
  EXPECT_EQ(put(format.get(), u"IndentLevel", Variant::i4(0)).code(), E_INVALID_REQUEST);
  ASSERT_EQ(put(format.get(), u"IndentLevel", Variant::i4(3)).hr, S_OK);
  for (const auto& p : box1->text_frame.paragraphs)
    EXPECT_EQ(p.indent_level, 3);
  ASSERT_EQ(put(format.get(), u"FirstLineIndent", Variant::r4(-18)).hr, S_OK);
  ASSERT_EQ(put(format.get(), u"LeftIndent", Variant::r4(18)).hr, S_OK);
  EXPECT_EQ(box1->text_frame.paragraphs[2].first_line_indent, -18);
  EXPECT_EQ(box1->text_frame.paragraphs[2].left_indent, 18);

  auto bullet = walk(format.get(), {u"Bullet"});
  EXPECT_EQ(i4(bullet.get(), u"Visible"), mso::False);
  EXPECT_EQ(i4(bullet.get(), u"Type"), mso::BulletNone);
  ASSERT_EQ(put(bullet.get(), u"Visible", Variant::i4(-1)).hr, S_OK);
  EXPECT_EQ(i4(bullet.get(), u"Type"), mso::BulletUnnumbered);
  ASSERT_EQ(put(bullet.get(), u"Type", Variant::i4(mso::BulletNumbered)).hr, S_OK);
  auto third = get(range(*box1).get(), u"Paragraphs", {Variant::i4(3), Variant::i4(1)}).object();
  EXPECT_EQ(i4(walk(third.get(), {u"ParagraphFormat", u"Bullet"}).get(), u"Number"), 3);
  ASSERT_EQ(put(bullet.get(), u"Visible", Variant::i4(0)).hr, S_OK);
  EXPECT_EQ(i4(bullet.get(), u"Type"), mso::BulletNone);
  // Shown again, the bullet keeps its kind.
  ASSERT_EQ(put(bullet.get(), u"Visible", Variant::i4(-1)).hr, S_OK);
  EXPECT_EQ(i4(bullet.get(), u"Type"), mso::BulletNumbered);
  ASSERT_EQ(put(bullet.get(), u"Style", Variant::i4(mso::BulletAlphaLCPeriod)).hr, S_OK);
  ASSERT_EQ(put(bullet.get(), u"Character", Variant::i4(0x25A0)).hr, S_OK);
  EXPECT_EQ(box1->text_frame.paragraphs[1].bullet.style, mso::BulletAlphaLCPeriod);
  EXPECT_EQ(box1->text_frame.paragraphs[1].bullet.character, 0x25A0);
}

TEST_F(Text, text_colours_switch_their_type_with_what_is_written) {
  set_runs(box1->text_frame, {{"ab", Font{}}, {"cd", Font{}}});
  auto colour = walk(range(*box1).get(), {u"Font", u"Fill", u"ForeColor"});
  EXPECT_EQ(i4(colour.get(), u"Type"), mso::ColorTypeScheme);
  ASSERT_EQ(put(colour.get(), u"RGB", Variant::i4(rgb(255, 128, 0))).hr, S_OK);
  EXPECT_EQ(i4(colour.get(), u"Type"), mso::ColorTypeRGB);
  EXPECT_EQ(i4(colour.get(), u"ObjectThemeColor"), mso::NotThemeColor);
  EXPECT_EQ(i4(colour.get(), u"RGB"), 33023);
  ASSERT_EQ(put(colour.get(), u"ObjectThemeColor", Variant::i4(5)).hr, S_OK);
  EXPECT_EQ(i4(colour.get(), u"Type"), mso::ColorTypeScheme);
  EXPECT_EQ(get(colour.get(), u"Brightness").result->fltVal, 0);
  ASSERT_EQ(put(colour.get(), u"TintAndShade", Variant::r4(-0.5f)).hr, S_OK);
  EXPECT_EQ(i4(colour.get(), u"RGB"), rgb(0x22, 0x39, 0x62));
  EXPECT_EQ(put(colour.get(), u"ObjectThemeColor", Variant::i4(0)).code(), E_INVALID_REQUEST);
  // Only the span written changes: the second run keeps its colour.
  auto first_char =
      get(range(*box1).get(), u"Characters", {Variant::i4(1), Variant::i4(1)}).object();
  auto one = walk(first_char.get(), {u"Font", u"Color"});
  ASSERT_EQ(put(one.get(), u"RGB", Variant::i4(255)).hr, S_OK);
  ASSERT_EQ(box1->text_frame.runs.size(), 2u);
  EXPECT_EQ(box1->text_frame.runs[0].font.color.rgb, 255);
  EXPECT_EQ(box1->text_frame.runs[1].font.color.object_theme_color, 5);
  auto fill = walk(range(*box1).get(), {u"Font", u"Fill"});
  ASSERT_EQ(put(fill.get(), u"Visible", Variant::i4(0)).hr, S_OK);
  EXPECT_FALSE(box1->text_frame.runs[1].font.fill_visible);
}

TEST_F(Text, the_selection_answers_the_cursor_span) {
  box1->text_frame.text = "Alpha  Beta";
  host.select_text(*box1, 7, 0);
  auto cursor = walk(app.get(), {u"ActiveWindow", u"Selection", u"TextRange2"});
  ASSERT_TRUE(cursor);
  EXPECT_EQ(i4(cursor.get(), u"Start"), 7);
  EXPECT_EQ(i4(cursor.get(), u"Length"), 0);
  EXPECT_EQ(host.journal().invokes().back()->path,
            "Slide(256).Shape(2).TextFrame2.TextRange.Characters(7,0)");
  host.select_text(*box1);
  auto all = walk(app.get(), {u"ActiveWindow", u"Selection", u"TextRange2"});
  EXPECT_EQ(i4(all.get(), u"Length"), 11);
}

}  // namespace
}  // namespace hostsim::testing
