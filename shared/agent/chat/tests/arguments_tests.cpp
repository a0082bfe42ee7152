/*
 * Checks how read_arguments turns JSON into typed argument records, and how deserialize_bullets
 * reads one enum by itself. Most tests are tables of Case rows: check parses a row's text through
 * arguments, reads it as the record type and compares either the whole record or the exact
 * refusal. The wording of a refusal is therefore held fixed along with the values. Rows in array
 * form also fix the order of a record's fields, so moving a field breaks them while the object
 * rows still pass.
 */
#include "agent/chat/arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace {

using namespace corvella::agent;

// Arguments as the dispatcher parses them: a repeated key is kept for the reader to refuse.
json::Value arguments(std::string_view text) {
  // Without keep_all the second of two equal keys might never reach the reader, and the "duplicate
  // field" rows depend on its seeing both.
  auto value = json::parse(text, {json::Duplicates::keep_all, 128});
  EXPECT_TRUE(value) << text;
  // EXPECT_TRUE lets the function go on after a failed parse, so a default Value is returned
  // instead of dereferencing the error.
  return value ? *value : json::Value();
}

// One row of a table. The alternative held by `read` decides which outcome is expected; refusals
// are spelled std::string so that they select the second one by their exact type.
template <class R>
struct Case {
  std::string_view json;
  std::variant<R, std::string> read;  // the record, or the refusal
};

template <class R>
void check(const Case<R>& c) {
  // Puts the row's JSON into the failure message; the assertions below sit on the same lines for
  // every row and couldn't tell them apart.
  SCOPED_TRACE(c.json);
  auto read = read_arguments<R>(arguments(c.json));
  if (const R* record = std::get_if<R>(&c.read)) {
    // A failed ASSERT returns from check only, so the calling loop still runs the remaining rows.
    ASSERT_TRUE(read) << read.error();
    // The whole record is compared, so a field the JSON doesn't name must have kept its default.
    EXPECT_TRUE(*read == *record);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::get<std::string>(c.read));
  }
}

TEST(ReadArguments, slide_args_from_an_object_an_array_or_nothing) {
  // A string with "s" in front is an id and a plain number, quoted or not, is a slide number.
  // 4294967299 is 2^32 + 3: cut to 32 bits it would pass for slide 3, so the row holds that it is
  // refused with its full value. The unknown member "other" is skipped, while an extra array
  // element is an error.
  const Case<SlideArgs> cases[] = {
      {"{}", SlideArgs{}},
      {"null", SlideArgs{}},
      {"[]", SlideArgs{}},
      {R"({"slide":"s268"})", SlideArgs{SlideRef::id(268)}},
      {R"({"slide":3,"other":[1]})", SlideArgs{SlideRef::number(3)}},
      {R"(["4"])", SlideArgs{SlideRef::number(4)}},
      {R"({"slide":null})", SlideArgs{}},
      {R"({"slide":"3","slide":"4"})", std::string("duplicate field `slide`")},
      {R"(["3","4"])", std::string("invalid length 2, expected fewer elements in array")},
      {R"({"slide":4294967299})",
       std::string(
           R"(a slide is its number ("3") or its id from get_slide ("s268"), not 4294967299)")},
      {R"("s268")", std::string(R"(invalid type: string "s268", expected struct SlideArgs)")},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(ReadArguments, get_layout_and_search_icons_need_their_text) {
  // Null arguments read like an empty object, so the complaint is a missing field, whereas an
  // empty array is told by its length. A null given for the required layout itself is a wrong
  // type, not a missing field.
  const Case<GetLayout> layouts[] = {
      {"null", std::string("missing field `layout`")},
      {R"({"layout":"Master / Title"})", GetLayout{"Master / Title"}},
      {R"(["Title"])", GetLayout{"Title"}},
      {"[]", std::string("invalid length 0, expected struct GetLayout with 1 element")},
      {R"({"layout":null})", std::string("invalid type: null, expected a string")},
  };
  for (const auto& c : layouts)
    check(c);
  // `top` may be null or left out of an object, but the array form needs both elements, so
  // ["growth"] is refused. -1 is an integer outside the range and gives "invalid value"; 2.5 is
  // another kind of number and gives "invalid type".
  const Case<SearchIcons> searches[] = {
      {R"({"query":"rocket"})", SearchIcons{"rocket", std::nullopt}},
      {R"({"query":"rocket","top":null})", SearchIcons{"rocket", std::nullopt}},
      {R"({"top":5,"query":"growth"})", SearchIcons{"growth", 5}},
      {R"(["growth",5])", SearchIcons{"growth", 5}},
      {R"(["growth"])",
       std::string("invalid length 1, expected struct SearchIcons with 2 elements")},
      {R"({"query":"x","top":-1})", std::string("invalid value: integer `-1`, expected usize")},
      {R"({"query":"x","top":2.5})",
       std::string("invalid type: floating point `2.5`, expected usize")},
      {R"({"query":7})", std::string("invalid type: integer `7`, expected a string")},
  };
  for (const auto& c : searches)
    check(c);
}

// The look's members, such as fill and font_size, lie beside shapes and left in the JSON, with no
// object of their own, though the record nests them in `look`.
TEST(ReadArguments, edit_shapes_reads_its_look_from_the_same_object) {
  EditShapes moved;
  moved.shapes = {"s268:7", "s268:8"};
  moved.left = 12;
  moved.look.fill = "Accent 2";
  moved.look.bullets = Bullets::numbered;
  // 18.5 has an exact float form, so comparing the records with == is sound; a value like 18.1
  // would need the same rounding on both sides.
  moved.look.font_size = 18.5f;
  EditShapes deleted;
  deleted.shapes = {"s1:2"};
  deleted.delete_shapes = true;
  // Null leaves `top` unset but is refused for "delete", which is a plain boolean. Unlike the
  // other records here that have fields, this one has no array form. Bullet names are matched by
  // case, so "Bulleted" is unknown.
  const Case<EditShapes> cases[] = {
      {R"({"fill":"Accent 2","bullets":{"numbered":null},"shapes":["s268:7","s268:8"],"left":12,)"
       R"("font_size":18.5,"top":null})",
       moved},
      {R"({"shapes":["s1:2"],"delete":true})", deleted},
      // a misspelt member is skipped, so nothing is set
      {R"({"shapes":["s1:2"],"colour":"Accent 1"})", EditShapes{{"s1:2"}}},
      {R"({"shapes":["s1:2"],"delete":null})",
       std::string("invalid type: null, expected a boolean")},
      {R"({"left":1})", std::string("missing field `shapes`")},
      {R"({"shapes":"s1:2"})", std::string(R"(invalid type: string "s1:2", expected a sequence)")},
      {R"({"shapes":["s1:2",3]})", std::string("invalid type: integer `3`, expected a string")},
      {R"({"shapes":[],"left":"12"})", std::string(R"(invalid type: string "12", expected f32)")},
      {R"({"shapes":[],"fill":"a","fill":"b"})", std::string("duplicate field `fill`")},
      {R"({"shapes":[],"bullets":"Bulleted"})",
       std::string("unknown variant `Bulleted`, expected one of `none`, `bulleted`, `numbered`")},
      {R"(["s1:2"])", std::string("invalid type: sequence, expected struct EditShapes")},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(ReadArguments, add_shape_needs_its_kind_and_frame) {
  AddShape box;
  box.kind = NewKind::text_box;
  box.left = 10;
  box.top = 20;
  box.width = 300;
  box.height = 40.5f;
  // A real newline and tab here; the raw strings below hold the JSON escapes, so the rows also
  // check that the parser decodes them.
  box.look.text = "Hello\n\tworld";
  // Copied before slide and name are set, so `box` keeps both unset for the row that sends a null
  // slide.
  AddShape on_slide = box;
  on_slide.slide = SlideRef::id(268);
  on_slide.name = "Note";
  // The kind is given by name or as an object of that name and null; a payload other than null, an
  // empty object and the spelling "textbox" are each refused. The frame's members are required, so
  // a null `left` is an error where a null `slide` means none.
  const Case<AddShape> cases[] = {
      {R"({"kind":"text box","left":10,"top":20,"width":300,"height":40.5,"slide":null,)"
       R"("text":"Hello\n\tworld"})",
       box},
      {R"({"kind":{"text box":null},"left":10,"top":20,"width":300,"height":40.5,"slide":"s268",)"
       R"("name":"Note","text":"Hello\n\tworld"})",
       on_slide},
      {R"({"kind":"text box","top":20,"width":300,"height":40})",
       std::string("missing field `left`")},
      {R"({"kind":"circle","left":0,"top":0,"width":1,"height":1})",
       std::string("unknown variant `circle`, expected one of `text box`, `rectangle`, "
                   "`rounded rectangle`, `oval`, `line`")},
      {R"({"kind":"textbox","left":0,"top":0,"width":1,"height":1})",
       std::string("unknown variant `textbox`, expected one of `text box`, `rectangle`, "
                   "`rounded rectangle`, `oval`, `line`")},
      {R"({"kind":null,"left":0,"top":0,"width":1,"height":1})",
       std::string("invalid type: null, expected enum NewKind")},
      {R"({"kind":{"oval":1},"left":0,"top":0,"width":1,"height":1})",
       std::string("invalid type: integer `1`, expected unit variant")},
      {R"({"kind":{},"left":0,"top":0,"width":1,"height":1})",
       std::string("invalid value: map, expected map with a single key")},
      {R"({"kind":"oval","left":null,"top":0,"width":1,"height":1})",
       std::string("invalid type: null, expected f32")},
      {R"({"kind":"oval","left":0,"top":0,"width":1,"height":1,"slide":"third"})",
       std::string(
           R"(a slide is its number ("3") or its id from get_slide ("s268"), not "third")")},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(ReadArguments, add_shape_frames_beyond_32_bits_become_infinite_for_the_tools_to_refuse) {
  // The largest float is about 3.4e38, so 1e39 and -1e39 become infinities of their own sign, and
  // 1e-50 lies below the smallest float above zero and becomes 0. The read succeeds all the same,
  // which leaves the refusal to whoever uses the record.
  auto read = read_arguments<AddShape>(
      arguments(R"({"kind":"oval","left":1e39,"top":-1e39,"width":1e-50,"height":1})"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::isinf(read->left) && read->left > 0);
  EXPECT_TRUE(std::isinf(read->top) && read->top < 0);
  EXPECT_EQ(read->width, 0.0f);
}

TEST(ReadArguments, arrange_from_an_object_or_all_ten_values_in_order) {
  Arrange matrix;
  matrix.command = "matrix";
  matrix.shapes = {"s5:1", "s5:2"};
  matrix.rows = 2;
  // 2^32 - 1, the largest value a u32 holds; the row with rows 4294967296 is one past it and is
  // refused.
  matrix.columns = 4294967295u;
  matrix.equal = true;
  matrix.gap = 12.0;
  // The first two rows give the same record, which ties the array's places to the names: gap is
  // third, rows fourth, columns fifth and equal eighth, with null for what is unset. All ten
  // places must be there: two elements are too few and eleven too many.
  const Case<Arrange> cases[] = {
      {R"({"command":"matrix","shapes":["s5:1","s5:2"],"rows":2,"columns":4294967295,)"
       R"("equal":true,"gap":12,"angle":null})",
       matrix},
      {R"(["matrix",["s5:1","s5:2"],12,2,4294967295,null,null,true,null,null])", matrix},
      {R"(["matrix",["s5:1"]])",
       std::string("invalid length 2, expected struct Arrange with 10 elements")},
      {R"(["matrix",["s5:1"],null,null,null,null,null,null,null,null,null])",
       std::string("invalid length 11, expected fewer elements in array")},
      {R"({"command":"swap"})", std::string("missing field `shapes`")},
      {R"({"command":null,"shapes":[]})", std::string("invalid type: null, expected a string")},
      {R"({"command":"swap","shapes":null})",
       std::string("invalid type: null, expected a sequence")},
      {R"({"command":"matrix","shapes":[],"rows":-1})",
       std::string("invalid value: integer `-1`, expected u32")},
      {R"({"command":"matrix","shapes":[],"rows":4294967296})",
       std::string("invalid value: integer `4294967296`, expected u32")},
      {R"({"command":"matrix","shapes":[],"rows":2.5})",
       std::string("invalid type: floating point `2.5`, expected u32")},
      {R"({"command":"matrix","shapes":[],"equal":"yes"})",
       std::string(R"(invalid type: string "yes", expected a boolean)")},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(ReadArguments, python_and_insert_icon_read_their_slides_as_references) {
  Python new_slide;
  new_slide.code = "print(1)";
  new_slide.layout = "Title";
  // Slide number 0 is accepted by the reader, both as "0" and as 0.
  new_slide.after = SlideRef::number(0);
  InsertIcon icons;
  icons.icons = {"rocket", "plant"};
  icons.lefts = {10, 70.5};
  icons.tops = {20, 20};
  icons.style = "Duotone";
  icons.slide = SlideRef::number(3);
  // The code text contains a parenthesis followed by a quote, which would end a plain raw string
  // early, hence the j delimiter.
  const Case<Python> pythons[] = {
      {R"j({"code":"print(1)","layout":"Title","after":"0","slide":null})j", new_slide},
      {R"j(["print(1)","Title",0,null])j", new_slide},
      {R"j(["print(1)"])j",
       std::string("invalid length 1, expected struct Python with 4 elements")},
      {R"({"layout":"Title"})", std::string("missing field `code`")},
  };
  for (const auto& c : pythons)
    check(c);
  // A slide may come as text, even as "+3", but the positions may not: "10" in `lefts` is a wrong
  // type.
  const Case<InsertIcon> inserts[] = {
      {R"({"icons":["rocket","plant"],"lefts":[10,70.5],"tops":[20,20],"style":"Duotone",)"
       R"("slide":"+3"})",
       icons},
      {R"({"icons":["rocket"],"lefts":["10"],"tops":[20]})",
       std::string(R"(invalid type: string "10", expected f64)")},
      {R"({"icons":["rocket"],"lefts":[10]})", std::string("missing field `tops`")},
  };
  for (const auto& c : inserts)
    check(c);
}

TEST(ReadArguments, insert_icon_reads_bare_values_and_its_array_form) {
  InsertIcon one;
  one.icons = {"star"};
  one.lefts = {100};
  one.tops = {-2.5};
  // `full` starts as a copy of `one` and adds the four optional fields.
  InsertIcon full = one;
  full.size = 30;
  full.style = "bold";
  full.color = "Accent 2";
  full.slide = SlideRef::id(268);
  // A bare value stands for a list of one, and bare and listed values may be mixed in one call. In
  // array form the slide, which comes last, may be left off, so six elements pass. The length in a
  // refusal isn't always the count sent: four elements are told as length 5, just as five are.
  const Case<InsertIcon> cases[] = {
      {R"({"icons":"star","lefts":100,"tops":-2.5})", one},
      {R"({"icons":["star"],"lefts":[100],"tops":[-2.5],"size":null,"style":null})", one},
      {R"(["star",100,-2.5,null,null,null])", one},
      {R"(["star",[100],[-2.5],null,null,null,null])", one},
      {R"([["star"],100,-2.5,30,"bold","Accent 2","s268"])", full},
      {R"(["star",100,-2.5,null])",
       std::string("invalid length 5, expected struct InsertIcon with 7 elements")},
      {R"(["star",100,-2.5,null,"bold"])",
       std::string("invalid length 5, expected struct InsertIcon with 7 elements")},
      {R"(["star",100,-2.5])",
       std::string("invalid length 3, expected struct InsertIcon with 7 elements")},
      {R"(["star"])", std::string("invalid length 1, expected struct InsertIcon with 7 elements")},
      {"[]", std::string("invalid length 0, expected struct InsertIcon with 7 elements")},
      {R"(["star",100,-2.5,null,null,null,null,null])",
       std::string("invalid length 8, expected fewer elements in array")},
      {R"({"icons":"star","lefts":"100","tops":1})",
       std::string(R"(invalid type: string "100", expected f64)")},
      {R"({"icons":7,"lefts":1,"tops":1})",
       std::string("invalid type: integer `7`, expected a string")},
      {R"({"icons":"star","icons":"moon","lefts":1,"tops":1})",
       std::string("duplicate field `icons`")},
      {R"("star")", std::string(R"(invalid type: string "star", expected struct InsertIcon)")},
  };
  for (const auto& c : cases)
    check(c);
}

TEST(ReadArguments, no_arguments_takes_any_object_and_null) {
  EXPECT_TRUE(read_arguments<NoArguments>(arguments("null")));
  EXPECT_TRUE(read_arguments<NoArguments>(arguments(R"({"anything":1})")));
  // An array is refused even when empty, though SlideArgs accepts [].
  EXPECT_EQ(read_arguments<NoArguments>(arguments("[]")).error(),
            "invalid type: sequence, expected struct NoArguments");
}

TEST(DeserializeBullets, takes_a_name_or_an_object_of_one_name_and_null) {
  // A table type of its own, because check goes through read_arguments and this test calls
  // deserialize_bullets directly.
  struct BulletsCase {
    std::string_view json;
    std::variant<Bullets, std::string> read;
  };
  const BulletsCase cases[] = {
      {R"("bulleted")", Bullets::bulleted},
      {R"({"none":null})", Bullets::none},
      {R"("Bulleted")",
       std::string("unknown variant `Bulleted`, expected one of `none`, `bulleted`, `numbered`")},
      {R"({"numbered":null,"none":null})",
       std::string("invalid value: map, expected map with a single key")},
      {"2", std::string("invalid type: integer `2`, expected enum Bullets")},
  };
  for (const BulletsCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = deserialize_bullets(arguments(c.json));
    if (const Bullets* bullets = std::get_if<Bullets>(&c.read)) {
      // Comparing the result itself, not its content, means a refusal counts as unequal and
      // nothing has to be dereferenced.
      EXPECT_EQ(read, *bullets);
    } else {
      // Equal only when the read failed with exactly this text; a value that was read makes the
      // comparison fail.
      EXPECT_EQ(read, std::unexpected(std::get<std::string>(c.read)));
    }
  }
}

}  // namespace
