// Groups drawn by a component against what it drew: matching by name, retyped texts traced back
// into the inputs, groups that drifted too far, and the inputs cut to what an answer shows.
#include "agent/tools/drawn_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvella::agent {
namespace {

// The id is the name behind "s1:", so a child "D" is reported as "s1:D". `said` is the text
// recorded at drawing time and goes into the look tag; without it the child has no look tag, and
// no retype can be told from it.
ChildDescription child(std::string name, std::optional<std::string> text = {},
                       std::optional<std::string> said = {}) {
  std::optional<std::string> look;
  if (said) look = json::write(json::Value{{"said", *said}});
  return {"s1:" + name, name, std::move(text), std::move(look)};
}

// The description's text, or "none".
std::string described(const json::Value& tag, const std::vector<ChildDescription>& children) {
  auto drawn = describe_drawn_components(json::write(tag), children);
  return drawn ? json::write(drawn->description) : "none";
}

// The component is fixed as "process". Passing {} for the inputs gives null, not an empty object,
// which is why some expected texts below read "inputs":null.
json::Value tag_of(json::Value inputs, std::vector<std::string> shapes) {
  json::Value tag = json::Value::object();
  tag["component"] = "process";
  tag["inputs"] = std::move(inputs);
  tag["shapes"] = shapes;
  return tag;
}

TEST(DrawnComponents, children_match_recorded_names_and_the_rest_is_deleted_or_added_by_hand) {
  const json::Value tag = tag_of(json::Value::object(), {"A", "B", "C"});
  auto drawn =
      describe_drawn_components(json::write(tag), std::vector{child("A"), child("B"), child("D")});
  ASSERT_TRUE(drawn);
  // Added shapes are listed by id because they exist on the slide; deleted ones can only be listed
  // by their recorded name.
  EXPECT_EQ(json::write(drawn->description),
            R"({"name":"process","inputs":{},"added_by_hand":["s1:D"],"deleted":["C"]})");
  // The flags run parallel to the children passed in, so the last one belongs to D.
  EXPECT_EQ(drawn->drawn, (std::vector<bool>{true, true, false}));

  // A and B are recorded twice and present once, so one of each counts as deleted; the order of
  // the children does not matter.
  EXPECT_EQ(described(tag_of({}, {"A", "B", "A", "B", "C"}), {child("B"), child("A"), child("C")}),
            R"({"name":"process","inputs":null,"deleted":["A","B"]})")
      << "repeated names count as often as recorded, in first-recorded order";
}

// One shape left of four, or one drawn shape beside two added ones, is too little to describe. The
// other cases are tags that fail to parse, are no object, or lack a component name that is a text.
TEST(DrawnComponents, groups_that_drifted_too_far_or_tags_that_are_no_component_give_nothing) {
  struct Case {
    std::string tag;
    std::vector<ChildDescription> children;
  } cases[] = {
      {json::write(tag_of({}, {"A", "B", "C", "D"})), {child("A")}},
      {json::write(tag_of({}, {"A"})), {child("A"), child("X"), child("Y")}},
      {"not json", {child("A")}},
      {R"(["A"])", {child("A")}},
      {R"({"component":3,"shapes":["A"]})", {child("A")}},
      {R"({"inputs":{},"shapes":["A"]})", {child("A")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_FALSE(describe_drawn_components(c.tag, c.children));
  }
  auto without_shapes =
      describe_drawn_components(R"({"component":"kpis"})", std::vector{child("X")});
  ASSERT_TRUE(without_shapes) << "without recorded shapes every child counts as drawn";
  // Inputs missing from the tag are shown as an empty object.
  EXPECT_EQ(json::write(without_shapes->description), R"({"name":"kpis","inputs":{}})");
}

// The shape may say more than its input: "▲ 5%" was drawn from "5%". Retyped as "▲ +7%" it goes
// back as "+7%", but "▲ 7%" goes back with its mark. With the mark changed to "▼" the text is
// reported as untraced and the input stays "5%". A "\r\n" is stored as "\n".
TEST(DrawnComponents, retyped_texts_are_written_back_into_the_inputs) {
  struct Case {
    const char* said;
    const char* now;
    const char* expected;
  } cases[] = {
      {"Q1", "Q2",
       R"({"name":"process","inputs":{"title":"Q2","value":"5%"},)"
       R"("retyped":["\"Q1\" is now \"Q2\""]})"},
      {"\u25B2 5%", "\u25B2 7%",
       R"({"name":"process","inputs":{"title":"Q1","value":"▲ 7%"},"retyped":["\"▲ 5%\" is now \"▲ 7%\""]})"},
      {"\u25B2 5%", "\u25B2 +7%",
       R"({"name":"process","inputs":{"title":"Q1","value":"+7%"},"retyped":["\"▲ 5%\" is now \"▲ +7%\""]})"},
      {"\u25B2 5%", "\u25BC 3%",
       R"({"name":"process","inputs":{"title":"Q1","value":"5%"},"retyped_untraced":["▼ 3%"]})"},
      {"Q1", "Q1\r\nnext",
       R"({"name":"process","inputs":{"title":"Q1\nnext","value":"5%"},"retyped":["\"Q1\" is now \"Q1\\nnext\""]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    // B keeps its text, so one untraced retype of two texted shapes is still a description.
    const bool title = std::string_view(c.said) == "Q1";
    // The second child says whichever input the case does not retype, so both inputs have a shape.
    std::vector<ChildDescription> children = {
        child("A", c.now, c.said), title ? child("B", "5%", "5%") : child("B", "Q1", "Q1")};
    EXPECT_EQ(described(tag_of({{"title", "Q1"}, {"value", "5%"}}, {"A", "B"}), children),
              c.expected);
  }
}

TEST(DrawnComponents, equal_texts_are_traced_by_occurrence_only_when_the_leaves_pair_up) {
  const std::vector<ChildDescription> children = {child("A", "One", "Item"),
                                                  child("B", "Two", "Item"), child("C", "c", "c"),
                                                  child("D", "d", "d"), child("E", "e", "e")};
  const std::vector<std::string> shapes = {"A", "B", "C", "D", "E"};
  // Two shapes said "Item" and two inputs hold it, so the first shape pairs with the first input
  // and the second with the second.
  EXPECT_EQ(described(tag_of({{"items", {"Item", "Item"}}}, shapes), children),
            R"({"name":"process","inputs":{"items":["One","Two"]},"retyped":)"
            R"(["\"Item\" is now \"One\"","\"Item\" is now \"Two\""]})");
  // With three inputs for two shapes the pairing is ambiguous, so nothing is written back and both
  // new texts are listed as untraced.
  EXPECT_EQ(described(tag_of({{"items", {"Item", "Item", "Item"}}}, shapes), children),
            R"({"name":"process","inputs":{"items":["Item","Item","Item"]},)"
            R"("retyped_untraced":["One","Two"]})");
}

TEST(DrawnComponents, said_texts_that_are_not_texts_and_skipped_members_trace_nothing) {
  ChildDescription numbered = child("A", "7");
  // A `said` that is a number gives nothing to compare with, so the current "7" is not reported as
  // a retype.
  numbered.look_tag = R"({"said":5})";
  EXPECT_EQ(described(tag_of({{"n", "5"}}, {"A"}), {numbered}),
            R"({"name":"process","inputs":{"n":"5"}})");
  EXPECT_EQ(described(tag_of({{"style", "bold"}}, {"A"}), {child("A", "thin", "bold")}), "none")
      << "a `style` text is no leaf, so its retype is untraced";

  const json::Value inputs =
      json::parse(
          R"({"style":"x","kind":"y","a":{"b~/c":" z "},"n":[1,"  ",{"t":"u"}],"icon":"i"})")
          .value();
  // Leaves skip `style`, `kind` and `icon`, numbers and blank texts, but keep the spaces around "
  // z ". Paths are JSON Pointers: "~" is written "~0" and "/" is written "~1", so "b~/c" becomes
  // "b~0~1c". Array positions count skipped elements too, hence /n/2/t.
  EXPECT_EQ(input_text_leaves(inputs),
            (std::vector<TextLeaf>{{"/a/b~0~1c", " z "}, {"/n/2/t", "u"}}));
  json::Value working = inputs;
  const std::vector<TextLeaf> nowhere = {{"/a/missing", "u"}};
  // A leaf whose path does not exist in the inputs is refused.
  EXPECT_FALSE(set_input_text(working, nowhere, "u", "v", 0, 1));
  EXPECT_TRUE(set_input_text(working, input_text_leaves(inputs), " z ", "w", 0, 1));
  EXPECT_EQ(working["a"]["b~/c"], "w");
}

TEST(DrawnComponents, inputs_beyond_4000_bytes_are_cut_from_the_end_of_their_list_or_replaced) {
  // {"items":[ + 10 x (quote, 396 letters, quote) + 9 commas + ]} is 4001 bytes.
  json::Value items = json::Value::array();
  for (char letter = 'a'; letter < 'a' + 10; ++letter)
    items.push_back(std::string(396, letter));
  json::Value long_items = {{"items", items}};
  ASSERT_EQ(json::write(long_items).size(), 4001u);
  auto cut =
      describe_drawn_components(json::write(tag_of(long_items, {"A"})), std::vector{child("A")});
  ASSERT_TRUE(cut);
  const json::Value& shown = cut->description["inputs"];
  // Dropping one item is enough: nine take 3602 bytes, which leaves room for the note.
  EXPECT_EQ(shown["items"].size(), 9u);
  EXPECT_EQ(shown["items_shown"], "the first 9 of 10; redraw keeps them all");

  json::Value long_text = {{"text", std::string(3990, 'x')}};
  // There is no list to shorten here, so the inputs as a whole give way to a message.
  ASSERT_EQ(json::write(long_text).size(), 4001u);
  auto replaced =
      describe_drawn_components(json::write(tag_of(long_text, {"A"})), std::vector{child("A")});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->description["inputs"],
            "too long to show (4001 characters); redraw keeps them");

  // One letter fewer makes exactly 4000 bytes, the largest size still shown whole.
  json::Value fits = {{"text", std::string(3989, 'x')}};
  auto whole = describe_drawn_components(json::write(tag_of(fits, {"A"})), std::vector{child("A")});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->description["inputs"], fits);
}

TEST(DrawnComponents, quoted_texts_escape_controls_and_invisible_characters) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain é ▲", "\"plain é ▲\""},
      {std::string("a\"b\\c\n\r\t") + '\0', R"("a\"b\\c\n\r\t\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"no\u00a0break\u200bzero", R"("no\u{a0}break\u{200b}zero")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quoted_text(c.text), c.quoted);
  // Both "\r\n" and a lone "\r" become "\n", the vertical tab is dropped, and the final newline
  // stays.
  EXPECT_EQ(normalize_said_text("a\r\nb\rc\vd\n"), "a\nb\ncd\n");
}

}  // namespace
}  // namespace corvella::agent
