/*
 * Checks the JSON form of a template index in both directions: the exact text that is written, the
 * looser forms that reading accepts, and the texts it refuses. Two builders supply indexes with
 * awkward values for the round trip, while `minimal_index` supplies a text in which a case swaps
 * the layout. `decode_template_index` reads a whole index and `decode_record` a single type, which
 * lets a case aim at one rule without the text around it. Failures are matched by a part of their
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "template/template_index.h"

namespace corvella::templates {
namespace {

// Pairs a filled and an empty case of the optional values: the title has a frame and the slide
// number has none, the picture has one and the group has none. A codec that mixes up null and a
// zero frame would fail the round trip.
Layout title_only_layout() {
  return Layout{
      .part = "ppt/slideLayouts/slideLayout6.xml",
      .name = "Title Only",
      .kind = "titleOnly",
      .shows_master_shapes = false,
      .placeholders = {{.kind = "title",
                        .index = 0,
                        .name = "Title 1",
                        .frame = Frame{36, 20.5f, 888, 60},
                        .inherited = true},
                       {.kind = "sldNum", .index = 12, .name = "", .frame = std::nullopt}},
      .decorations = {{.kind = "picture", .name = "Logo", .frame = Frame{900, 10, 40, 40}},
                      {.kind = "group", .name = "Band", .frame = std::nullopt}},
      .guides = {{Orientation::Vertical, 480}},
      .content_area = Fact<Frame>{Frame{36, 100, 888, 400}, FactOrigin::Computed,
                                  "The space the layout's content placeholders cover."},
  };
}

// `text` becomes the master's name, so a caller can send any string through the codec. The other
// values are picked for their edges: quotes in the theme name, a slash in a custom color's name,
// an empty color and palette rows of unequal length.
TemplateIndex sample_index(std::string text) {
  Theme theme{.name = "Office \"Theme\"",
              .color_scheme = "Office",
              .colors = {{"dk1", "#000000"}, {"lt1", "#FFFFFF"}, {"accent1", ""}},
              .custom_colors = {{"Brand/Blue", "#1F4E79"}},
              .heading_font = "Aptos Display",
              .body_font = "Aptos",
              .palette = {{{"#000000", "#7F7F7F"}, {"#FFFFFF"}},
                          FactOrigin::Computed,
                          "Each theme color with the variants PowerPoint's color picker offers for "
                          "it: lighter 80%."}};
  // The body placeholder's frame mixes a tiny, a huge and a negative float, which come back equal
  // only if the text carries enough digits. The second layout leaves its other fields at their
  // defaults.
  Master master{.name = std::move(text),
                .theme = std::move(theme),
                .color_map = {{"tx1", "dk1"}, {"bg1", "lt1"}, {"accent1", "accent1"}},
                .text_styles = {.title = TextLevel{.size = 44, .bold = true, .font = "Aptos"},
                                .body = {TextLevel{}, TextLevel{.color = "tx1", .rgb = "#000000"}}},
                .placeholders = {{.kind = "body",
                                  .index = 1,
                                  .name = "Text",
                                  .frame = Frame{0.25f, 1e-7f, 3.4e38f, -12.5f}}},
                .decorations = {},
                .guides = {{Orientation::Horizontal, 36.125f}},
                .layouts = {title_only_layout(), Layout{.part = "p", .name = "Blank"}}};
  // The largest 64-bit count has no exact double, so it survives only if it is written and read as
  // an integer.
  return TemplateIndex{.file = "deck.pptx",
                       .slide_size = {960, 540},
                       .guides = {},
                       .masters = {std::move(master)},
                       .sample_slides = std::numeric_limits<std::uint64_t>::max()};
}

TEST(TemplateIndexJson, an_index_written_and_read_back_is_the_index_written_for_any_text) {
  // The length of 9 is given because the text holds a NUL; without it the string would end after
  // "nul".
  const std::string texts[] = {"", "quote \" backslash \\ slash /", "tab\tline\nfeed\r\b\f",
                               std::string("nul\0and\x01\x1f", 9), "Grüße — 標題 🎨"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const TemplateIndex index = sample_index(text);
    const std::string encoded = encode_template_index(index);
    auto decoded = decode_template_index(encoded);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, index);
    // Encoding the decoded index again has to give the same bytes, so the text depends on the
    // value alone and not on how the index was made.
    EXPECT_EQ(encode_template_index(*decoded), encoded);
  }
}

TEST(TemplateIndexJson, the_text_is_compact_in_field_order_with_nulls_and_sorted_colour_maps) {
  TemplateIndex index{.file = "a.pptx", .slide_size = {960, 540}};
  // The color map is given with tx1 first, yet the text below has bg1 first: keys come out sorted,
  // not in the order they were listed.
  index.masters.push_back(Master{.name = "M", .color_map = {{"tx1", "dk1"}, {"bg1", "lt1"}}});
  index.masters[0].layouts.push_back(Layout{.part = "l", .name = "Blank"});
  index.masters[0].placeholders.push_back(Placeholder{.kind = "obj", .name = "x\x01/"});
  const std::string text = encode_template_index(index);
  // The first 64 characters end inside the next key. Whole numbers keep a fraction, so 960 is
  // written as 960.0.
  EXPECT_EQ(text.substr(0, 64),
            R"({"file":"a.pptx","slide_size":{"width":960.0,"height":540.0},"gu)");
  EXPECT_NE(text.find(R"("guides":[],"masters":[{"name":"M","theme":{"name":"","color_scheme":"",)"
                      R"("colors":[],"custom_colors":[],)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("color_map":{"bg1":"lt1","tx1":"dk1"},"text_styles":{"title":null,)"
                      R"("body":[]},"placeholders":[{"kind":"obj","index":0,"name":"x\u0001/",)"
                      R"("frame":null,"inherited":false}],"decorations":[],"guides":[],)"
                      R"("layouts":[{"part":"l","name":"Blank","kind":null,)"
                      R"("shows_master_shapes":true,"placeholders":[],"decorations":[],)"
                      R"("guides":[],"content_area":null}]}],"sample_slides":0})"),
            std::string::npos)
      << text;
  // This can cover the whole text because none of the names in this index contains a space or a
  // line feed.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);

  // An empty map is written as an empty object, not as null or left out.
  TemplateIndex empty_map{.masters = {Master{}}};
  EXPECT_NE(encode_template_index(empty_map).find(R"("color_map":{})"), std::string::npos);
  EXPECT_EQ(encode_template_index(TemplateIndex{.guides = {{Orientation::Horizontal, 36.25f}}}),
            R"({"file":"","slide_size":{"width":0.0,"height":0.0},)"
            R"("guides":[{"orientation":"horizontal","position":36.25}],"masters":[],)"
            R"("sample_slides":0})");
}

// The smallest index text with one master and one layout, for readings that change one spot.
std::string minimal_index(std::string_view layout = R"({"part":"l","name":"Blank","kind":null,)"
                                                    R"("shows_master_shapes":true,)"
                                                    R"("placeholders":[],"decorations":[],)"
                                                    R"("guides":[],"content_area":null})") {
  // `slide_size` is an array here and `text_styles` has no `title`, so each use also relies on
  // those two readings. The given layout is pasted in as it stands, which lets a case pass broken
  // text.
  return std::string(R"({"file":"a","slide_size":[960,540],"guides":[],"masters":[)"
                     R"({"name":"M","theme":{"name":"","color_scheme":"","colors":[],)"
                     R"("custom_colors":[],"heading_font":"","body_font":"",)"
                     R"("palette":{"value":[],"origin":"computed","note":""}},"color_map":{},)"
                     R"("text_styles":{"body":[]},"placeholders":[],"decorations":[],)"
                     R"("guides":[],"layouts":[)") +
         std::string(layout) + "]}],\"sample_slides\":1}";
}

TEST(TemplateIndexJson, reading_takes_any_member_order_unknown_members_white_space_and_arrays) {
  // A guide is read from an array by position or from an object by name, and an orientation from a
  // plain string or from an object with one null member. 1e2 gives 100 and 5.4E2 gives 540. The
  // unknown `extra` and `note` are passed over, nested values included.
  auto index = decode_template_index(
      " \t\r\n{ \"sample_slides\" : 12 , \"extra\" : {\"deep\":[1,{\"x\":null}]},"
      "\"masters\":[], \"guides\":[[\"horizontal\",4.5],{\"position\":1e2,"
      "\"orientation\":{\"vertical\":null},\"note\":\"?\"}], \"slide_size\":[960,5.4E2],"
      "\"file\":\"b.pptx\" }\n");
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(*index, (TemplateIndex{
                        .file = "b.pptx",
                        .slide_size = {960, 540},
                        .guides = {{Orientation::Horizontal, 4.5f}, {Orientation::Vertical, 100}},
                        .sample_slides = 12}));

  // `kind` is left out of the layout and `frame` out of the second placeholder; both read as
  // absent. 4294967295 is the largest index that fits 32 bits, and the refusals below cover the
  // number after it.
  auto layout = decode_template_index(minimal_index(
      R"({"name":"Blank","part":"l","shows_master_shapes":false,"placeholders":[)"
      R"(["title",4294967295,"T",[1,2,3,4],true],{"kind":"obj","index":0,"name":"","inherited":)"
      R"(false,"colour":"red"}],"decorations":[],"guides":[],"content_area":{"value":[1,2,3,4],)"
      R"("origin":{"computed":null},"note":"n"}})"));
  ASSERT_TRUE(layout) << layout.error().text();
  const Layout& read = layout->masters[0].layouts[0];
  EXPECT_EQ(read.kind, std::nullopt);
  EXPECT_EQ(read.placeholders[0],
            (Placeholder{"title", 4294967295u, "T", Frame{1, 2, 3, 4}, true}));
  EXPECT_EQ(read.placeholders[1].frame, std::nullopt);
  EXPECT_EQ(read.content_area, (Fact<Frame>{Frame{1, 2, 3, 4}, FactOrigin::Computed, "n"}));
  EXPECT_EQ(layout->masters[0].text_styles.title, std::nullopt);

  // No field of a text level is required, so an empty object gives the default one.
  auto level = decode_record<TextLevel>("{}");
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, TextLevel{});
  // The master is an array, so its eight values stand in field order. The color map names tx1
  // twice and the later dk2 wins; a record's own field named twice is refused instead, as the
  // `width` case below shows.
  auto later_wins = decode_record<Master>(
      R"(["M",)" +
      std::string(R"({"name":"","color_scheme":)"
                  R"("","colors":[],"custom_colors":[],"heading_font":"","body_font":"","palette":)"
                  R"({"value":[["#000000"]],"origin":"user","note":""}},{"tx1":"dk1","tx1":"dk2"},)"
                  R"({"title":{},"body":[{"size":18}]},[],[],[],[]])"));
  ASSERT_TRUE(later_wins) << later_wins.error().text();
  EXPECT_EQ(later_wins->color_map.at("tx1"), "dk2");
  EXPECT_EQ(later_wins->theme.palette.origin, FactOrigin::User);
  EXPECT_EQ(later_wins->text_styles.body[0].size, 18.0f);
}

TEST(TemplateIndexJson, refusals_reject_the_whole_text_and_name_what_was_wrong) {
  struct Case {
    std::string name;
    json::Result<void> result;
    // A part of the expected message, not the whole; an empty one matches any message, so that
    // case checks the refusal alone.
    std::string message;
  };
  // Drops the decoded value and keeps the error, so results of different types fit one table.
  auto as = [](auto result) -> json::Result<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  auto with_layout = [&](std::string_view layout) {
    return as(decode_template_index(minimal_index(layout)));
  };
  // Ends inside the open `placeholders` list; each case adds its placeholder and then closes the
  // list and the layout.
  const std::string layout_head = R"({"part":"l","name":"B","shows_master_shapes":true,)"
                                  R"("decorations":[],"guides":[],"placeholders":[)";
  // The table is built before the loop runs, so each text is decoded here and the loop only looks
  // at the outcomes. Cases that use `with_layout` put the fault deep in the index and show that it
  // refuses the whole text, while those with `decode_record` test one type by itself.
  const Case cases[] = {
      {"capital orientation", as(decode_record<Guide>(R"(["Horizontal",1])")),
       "unknown variant `Horizontal`, expected"},
      {"negative sample_slides",
       as(decode_template_index(R"({"file":"","slide_size":[1,1],"guides":[],"masters":[],)"
                                R"("sample_slides":-1})")),
       "invalid"},
      {"fractional sample_slides",
       as(decode_template_index(R"({"file":"","slide_size":[1,1],"guides":[],"masters":[],)"
                                R"("sample_slides":3.0})")),
       "invalid type"},
      {"width as a string", as(decode_record<Size>(R"({"width":"960","height":540})")),
       "invalid type: string \"960\""},
      {"no file",
       as(decode_template_index(R"({"slide_size":[1,1],"guides":[],"masters":[],)"
                                R"("sample_slides":0})")),
       "missing field `file`"},
      {"width twice", as(decode_record<Size>(R"({"width":1,"width":2,"height":3})")),
       "duplicate field `width`"},
      {"three-number size", as(decode_record<Size>("[1,2,3]")), "invalid length 3"},
      {"one-number size", as(decode_record<Size>("[1]")),
       "invalid length 1, expected struct Size with 2 elements"},
      {"size as a number", as(decode_record<Size>("960")), "expected struct Size"},
      {"null width", as(decode_record<Frame>(R"({"left":null,"top":0,"width":0,"height":0})")),
       "invalid type: null"},
      {"frame without width",
       with_layout(layout_head + R"({"kind":"t","index":0,"name":"","frame":)"
                                 R"({"left":0,"top":0,"height":0},"inherited":false}]})"),
       "missing field `width`"},
      {"placeholder of four items", with_layout(layout_head + R"(["t",0,"",null]]})"),
       "invalid length 4, expected struct Placeholder with 5 elements"},
      {"second name",
       as(decode_record<Placeholder>(
           R"({"kind":"t","index":0,"name":"","name":"","inherited":false})")),
       "duplicate field `name`"},
      {"index 1.0", as(decode_record<Placeholder>(R"(["t",1.0,"",null,false])")), "invalid"},
      {"index -1", as(decode_record<Placeholder>(R"(["t",-1,"",null,false])")), "invalid"},
      {"index 2^32", as(decode_record<Placeholder>(R"(["t",4294967296,"",null,false])")),
       "invalid"},
      {"capital origin",
       as(decode_record<Fact<Frame>>(R"({"value":[0,0,0,0],)"
                                     R"("origin":"Computed","note":""})")),
       "unknown variant `Computed`, expected"},
      {"null fact value",
       as(decode_record<Fact<Frame>>(R"({"value":null,"origin":"file","note":""})")),
       "expected struct Frame"},
      {"inherited missing", as(decode_record<Placeholder>(R"({"kind":"t","index":0,"name":""})")),
       "missing field `inherited`"},
      {"text level as a string", as(decode_record<TextLevel>(R"("bold")")),
       "expected struct TextLevel"},
      {"map with a number", as(decode_record<Master>(R"({"color_map":{"tx1":1}})")),
       "invalid type: integer `1`"},
      {"text after the index", as(decode_template_index(minimal_index() + " x")), "trailing"},
      {"byte-order mark", as(decode_template_index("\xEF\xBB\xBF" + minimal_index())), ""},
  };
  // The unchanged text has to be readable first; otherwise the cases that add something before or
  // after it would be refused for another reason.
  ASSERT_TRUE(decode_template_index(minimal_index()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test if a text was accepted, because the next check needs an error to read.
    ASSERT_FALSE(c.result);
    EXPECT_NE(c.result.error().message.find(c.message), std::string::npos)
        << c.result.error().text();
  }
}

// JSON has no form for NaN or infinity. The writer puts null, and since a frame's `left` is a
// required number, reading then refuses the text rather than making up a position. The test looks
// at the text and the refusal, as NaN would not compare equal to itself anyway.
TEST(TemplateIndexJson, a_number_that_is_not_finite_is_written_as_null_and_never_reads_back) {
  for (float odd : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    TemplateIndex index = sample_index("M");
    // This placeholder is the title, which has a frame; the one after it has none to change.
    index.masters[0].layouts[0].placeholders[0].frame->left = odd;
    const std::string text = encode_template_index(index);
    EXPECT_NE(text.find(R"("frame":{"left":null,)"), std::string::npos);
    EXPECT_FALSE(decode_template_index(text));
  }
}

}  // namespace
}  // namespace corvella::templates
