/*
 * Loads decks written as JSON text into a fresh host and checks the object model that results,
 * from presentation down to table cells. A load gives either a presentation or an error whose
 * message names the place of the fault, so each test asserts which of the two it got before
 * reading it. Where a deck loads from inline text, its written description is checked as well, by
 * searching for fragments. The last test goes through the file loader instead of inline text.
 */
#include <gtest/gtest.h>

#include "hostsim/deck.h"

namespace hostsim {
namespace {

// Shapes are numbered from 2 in reading order, so the title is 2, the rectangle 3 and the oval 4.
// The selection relies on this: it names one shape by its name and the other by id 3. The group
// has no box of its own.
constexpr const char* deck_text = R"({
  "name": "Quarterly.pptx",
  "full_name": "C:\\Users\\me\\Documents\\Quarterly.pptx",
  "slide_width": 720, "slide_height": 405,
  "tags": {"corvella_deck": "abc"},
  "slides": [
    {"shapes": [
      {"kind": "textbox", "name": "Title", "box": [36, 20, 648, 60], "text": "Results"},
      {"kind": "rectangle", "box": [36, 100, 200, 120], "fill": "#FF0000", "line": "none",
       "tags": {"CORVELLA.PART": "frame"}},
      {"kind": "group", "name": "Pair", "shapes": [
        {"kind": "oval", "box": [300, 100, 50, 50], "fill": {"theme": 5, "brightness": 0.5}},
        {"kind": "chevron", "box": [400, 100, 80, 40], "adjustments": [0.3]}
      ]}
    ]},
    {"tags": {"note": "second"}, "shapes": [{"kind": "chart", "box": [0, 0, 100, 100]}]}
  ],
  "current_slide": 1,
  "selection": {"shapes": ["Title", 3]},
  "saved": false
})";

TEST(Deck, builds_presentations_slides_shapes_and_selection) {
  Host host;
  auto deck = load_deck(host, deck_text);
  ASSERT_TRUE(deck) << deck.error().message;
  Presentation& p = **deck;
  EXPECT_EQ(p.name, "Quarterly.pptx");
  EXPECT_EQ(p.full_name, "C:\\Users\\me\\Documents\\Quarterly.pptx");
  EXPECT_EQ(p.slide_width, 720);
  EXPECT_FALSE(p.saved);
  // Tag names match whatever their case: this one is lower case in the deck and read in capitals,
  // and the rectangle's tag below is tested the other way round.
  EXPECT_EQ(p.tags.get("CORVELLA_DECK"), "abc");
  ASSERT_EQ(p.slides.size(), 2u);
  const Slide& s = *p.slides[0];
  ASSERT_EQ(s.shapes.size(), 3u);
  EXPECT_EQ(s.shapes[0]->type, mso::TextBox);
  EXPECT_EQ(s.shapes[0]->text_frame.text, "Results");
  EXPECT_EQ(s.shapes[1]->fill.fore.rgb, rgb(255, 0, 0));
  EXPECT_FALSE(s.shapes[1]->line.visible);
  EXPECT_EQ(s.shapes[1]->tags.get("corvella.part"), "frame");
  const Shape& group = *s.shapes[2];
  EXPECT_EQ(group.type, mso::Group);
  EXPECT_EQ(group.name, "Pair");
  // The group's frame comes from its members: they reach from 300 to 400 + 80 = 480, hence a width
  // of 180.
  EXPECT_EQ(group.left, 300);
  EXPECT_EQ(group.width, 180);
  ASSERT_EQ(group.group_items.size(), 2u);
  EXPECT_EQ(group.group_items[0]->fill.fore.object_theme_color, 5);
  EXPECT_EQ(group.group_items[1]->adjustments, std::vector<float>{0.3f});
  EXPECT_EQ(p.slides[1]->shapes[0]->has_chart, true);
  EXPECT_EQ(p.slides[1]->tags.get("NOTE"), "second");
  EXPECT_EQ(host.selection_type(), pp::SelectionShapes);
  ASSERT_EQ(host.selected_shapes().size(), 2u);
  EXPECT_EQ(host.selected_shapes()[1]->id, 3);

  std::string text = describe_deck(p);
  EXPECT_NE(text.find("textbox #2 \"Title\" [36, 20, 648, 60] text \"Results\""),
            std::string::npos);
  // The deeper indent shows that group members are listed beneath their group.
  EXPECT_NE(text.find("    - oval #4"), std::string::npos);
}

TEST(Deck, reads_paragraphs_placeholders_and_tables) {
  Host host;
  // A paragraph may be a bare string or an object that adds a level and a bullet; the deck mixes
  // both.
  auto deck = load_deck(host, R"({"slides": [{"shapes": [
    {"kind": "textbox", "placeholder": "body", "paragraphs": [
      "Intro", {"text": "Point", "level": 2, "bullet": "bulleted"}]},
    {"kind": "table", "box": [0, 0, 200, 40], "cells": [["a", "b"], ["c", "d"]]}
  ]}]})");
  ASSERT_TRUE(deck) << deck.error().message;
  const Shape& body = *(*deck)->slides[0]->shapes[0];
  // Being a placeholder overrides the kind, so a `textbox` with a placeholder role does not report
  // the text box type.
  EXPECT_EQ(body.type, mso::Placeholder);
  EXPECT_EQ(body.placeholder_type, pp::PlaceholderBody);
  // One carriage return separates the paragraphs and none follows the last.
  EXPECT_EQ(body.text_frame.text, "Intro\rPoint");
  ASSERT_EQ(body.text_frame.paragraphs.size(), 2u);
  EXPECT_EQ(body.text_frame.paragraphs[1].indent_level, 2);
  EXPECT_TRUE(body.text_frame.paragraphs[1].bullet.visible);
  const Shape& table = *(*deck)->slides[0]->shapes[1];
  ASSERT_TRUE(table.table);
  // Cells are addressed by row, then column, both from 1, so (2, 1) is the first cell of the
  // second row. Columns share the table's width equally: 200 / 2 = 100.
  EXPECT_EQ(table.cell(2, 1)->text_frame.text, "c");
  EXPECT_EQ(table.cell(1, 2)->width, 100);
  EXPECT_NE(describe_deck(**deck).find("table 2x2"), std::string::npos);

  Host other;
  auto ragged = load_deck(other, R"({"slides": [{"shapes": [
    {"kind": "table", "cells": [["a", "b"], ["c"]]}]}]})");
  ASSERT_FALSE(ragged);
  // Places in messages count from 0, unlike cell addresses, so `cells[1]` is the second row, the
  // one that is a cell short.
  EXPECT_EQ(ragged.error().message,
            "deck: slides[0].shapes[0].cells[1]: every row needs as many cells as the first");
}

TEST(Deck, refuses_malformed_descriptions_with_their_place) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each case holds one fault, and the message must give the path to it. The first is broken JSON,
  // where only the prefix is fixed because the rest is not pinned down here. The last two are well
  // formed but refer to something that does not exist: shape 9 on an empty slide, and slide 1 of
  // none.
  const Case cases[] = {
      {"{", "deck: "},
      {R"({"slides": 3})", "deck: slides: expected a list"},
      {R"({"colour": 1})", "deck: unknown field `colour`"},
      {R"({"slides": [{"shapes": [{"kind": "blob"}]}]})",
       "deck: slides[0].shapes[0].kind: unknown shape kind `blob`"},
      {R"({"slides": [{"shapes": [{"box": [1, 2, 3]}]}]})",
       "deck: slides[0].shapes[0].box: expected [left, top, width, height]"},
      {R"({"slides": [{"shapes": [{"fill": "red"}]}]})",
       "deck: slides[0].shapes[0].fill: expected a colour \"#RRGGBB\""},
      {R"({"slides": [{"shapes": [{"fill": {"theme": 20}}]}]})",
       "deck: slides[0].shapes[0].fill.theme: expected a theme colour index 1 to 16"},
      {R"({"slides": [{"shapes": [{"kind": "group", "shapes": []}]}]})",
       "deck: slides[0].shapes[0].shapes: a group needs its shapes"},
      {R"({"slides": [{}], "selection": {"shapes": [9]}})",
       "deck: selection.shapes[0]: no such shape on the current slide: 9"},
      {R"({"slides": [], "current_slide": 1})", "deck: current_slide: expected a slide number"},
  };
  for (const auto& c : cases) {
    Host host;
    auto deck = load_deck(host, c.text);
    ASSERT_FALSE(deck) << c.text;
    // `rfind` with position 0 can match only at the start, so this tests for a prefix and lets the
    // message go on after it.
    EXPECT_EQ(deck.error().message.rfind(c.message, 0), 0u) << deck.error().message;
  }
}

TEST(Deck, reads_the_sample_file) {
  Host host;
  // The macro must expand to the path of a readable deck with at least one slide.
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck) << deck.error().message;
  EXPECT_FALSE((*deck)->slides.empty());
  // A file that cannot be opened comes back as an error value, like a malformed deck, and not as
  // an exception.
  auto missing = load_deck_file(host, "/nonexistent/deck.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace hostsim
