// Reading each record of the stored chart model: for every text, what is written back after
// reading it (accepted) or the reader's error with its position (refused).
#include <gtest/gtest.h>

#include "support.h"

namespace chart {
namespace {

using testing::Case;
using testing::outcome;

// Runs one table for a record type. The reader and writer are parameters because each record has
// its own pair of functions, and both are handed to outcome again for each row. The expected
// column holds either the rewritten text or the error message, so a single comparison covers
// accepted and refused input, and a row moves from one group to the other just by changing its
// expected text.
template <class Parse, class Write>
void expect_outcomes(std::span<const Case> cases, Parse parse, Write write) {
  // EXPECT_EQ rather than ASSERT_EQ, so one failing row does not hide the rows after it. The input
  // is streamed into the message because the two compared values alone, often a shared default
  // output, would not tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input, parse, write), c.expected) << c.input;
}

// A bare member without outer braces or a leading comma, so that it can be spliced into the middle
// of an expected tag. It lists the four style keys that are written even when they hold their
// defaults. If a default changes, or another key starts to be written unconditionally, this text
// changes together with the expectations in StyleRead and the head in FormatsRead.
constexpr std::string_view default_style =
    R"("style":{"labels":true,"decimals":0,"magnitude":"one","separator":true})";

// Three fields, v, kind and data, have no default; the other five may be left out. For cut and
// scale null means the same as absent, but null is refused for style, totals and names, which fall
// back to a default only when the key itself is missing. Unknown keys are skipped whole, so even a
// repeated key inside the skipped note value does no harm.
TEST(TagRead, accepts_both_forms_and_refuses_what_the_record_forbids) {
  // The output expected for several spellings of the same smallest tag: reordered keys,
  // surrounding spaces, the array form and explicit nulls all have to normalise to this one text.
  // The style member appears although no input has it, since it is written even when defaulted.
  // default_style is converted to std::string because operator+ does not join a string with a
  // string_view here.
  const std::string minimal =
      std::string(R"({"v":1,"kind":"pie","data":"d",)") + std::string(default_style) + "}";
  const std::string cases[][2] = {
      {R"({"v":1,"kind":"pie","data":"d"})", minimal},
      {R"( {"data":"d","kind":{"pie":null},"v":1} )", minimal},
      {R"([1,"pie","d"])", minimal},
      {R"({"v":1,"kind":"pie","data":"d","note":[1,{"a":2,"a":3}]})", minimal},
      {R"({"v":1,"kind":"pie","data":"d","cut":null,"scale":null})", minimal},
      {R"({"v":4294967295,"kind":"pie","data":"d"})",
       R"({"v":4294967295,"kind":"pie","data":"d",)" + std::string(default_style) + "}"},
      {R"({"v":1,"kind":"pie","data":"d","totals":[[0,1],[2,1]],"cut":[10,20,5],)"
       R"("names":["Jan","\u00e9\n"],"scale":[0,100]})",
       R"({"v":1,"kind":"pie","data":"d",)" + std::string(default_style) +
           R"(,"totals":[[0,1],[2,1]],"cut":{"from":10.0,"to":20.0,"room":5.0},)"
           R"("names":["Jan",")"
           "\xc3\xa9"
           R"(\n"],"scale":[0.0,100.0]})"},
      {R"({"v":1,"kind":"pie","data":"d","cut":{"room":5,"to":20,"from":10,"x":1}})",
       R"({"v":1,"kind":"pie","data":"d",)" + std::string(default_style) +
           R"(,"cut":{"from":10.0,"to":20.0,"room":5.0}})"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct Tag at line 1 column 3"},
      {"[1]", "invalid length 1, expected struct Tag with 8 elements at line 1 column 3"},
      {R"([1,"pie"])", "invalid length 2, expected struct Tag with 8 elements at line 1 column 9"},
      {R"([1,"pie","x",{},[],null,[],null,0])",
       "invalid length 9, expected fewer elements in array at line 1 column 34"},
      {R"({})", "missing field `v` at line 1 column 2"},
      {R"({"kind":"pie"})", "missing field `v` at line 1 column 14"},
      {R"({"v":1,"data":"d"})", "missing field `kind` at line 1 column 18"},
      {R"({"v":1,"kind":"pie"})", "missing field `data` at line 1 column 20"},
      {R"({"v":1,"v":1,"kind":"pie","data":"d"})", "duplicate field `v` at line 1 column 11"},
      {R"({"v":1,"kind":"Pie","data":"d"})",
       "unknown variant `Pie`, expected one of `clustered`, `stacked`, `stacked100`, "
       "`bar_clustered`, `bar_stacked`, `bar_stacked100`, `line`, `waterfall`, `area`, "
       "`area100`, `pie`, `doughnut`, `scatter`, `bubble` at line 1 column 19"},
      {R"({"v":1,"kind":{"pie":null,"line":null},"data":"d"})",
       "expected value at line 1 column 33"},
      {R"({"v":1.0,"kind":"pie","data":"d"})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
      {R"({"v":-1,"kind":"pie","data":"d"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v":4294967296,"kind":"pie","data":"d"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"v":1,"kind":"pie","data":null})",
       "invalid type: null, expected a string at line 1 column 31"},
      {R"({"v":1,"kind":"pie","data":"d","style":null})",
       "invalid type: null, expected struct Style at line 1 column 43"},
      {R"({"v":1,"kind":"pie","data":"d","totals":[[0]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 44"},
      {R"({"v":1,"kind":"pie","data":"d","totals":[[0,1,2]]})",
       "invalid length 3, expected a tuple of size 2 at line 1 column 48"},
      {R"({"v":1,"kind":"pie","data":"d","totals":[[0,1.5]]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 47"},
      {R"({"v":1,"kind":"pie","data":"d","totals":null})",
       "invalid type: null, expected a sequence at line 1 column 44"},
      {R"({"v":1,"kind":"pie","data":"d","cut":{"from":1,"to":2}})",
       "missing field `room` at line 1 column 54"},
      {R"({"v":1,"kind":"pie","data":"d","cut":{"from":1,"to":2,"room":null}})",
       "invalid type: null, expected f64 at line 1 column 65"},
      {R"({"v":1,"kind":"pie","data":"d","names":null})",
       "invalid type: null, expected a sequence at line 1 column 43"},
      {R"({"v":1,"kind":"pie","data":"d","scale":[0]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 42"},
      {R"({"v":1,"kind":"pie","data":"d"},)", "trailing characters at line 1 column 32"},
  };
  // This table has its own loop because its rows are pairs of strings rather than Case values, and
  // because tag_outcome needs only the text, with no reader or writer passed in. Binding by
  // reference avoids copying both strings of each row.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(testing::tag_outcome(input), expected) << input;
  }
}

// White space after the record is accepted, in contrast to the comma that TagRead refuses as
// trailing characters. The second half pins the nesting limit from both sides, so that an
// off-by-one change in the depth count fails one of the two checks.
TEST(TagRead, trailing_white_space_is_allowed_and_nesting_stops_at_128) {
  EXPECT_TRUE(parse_tag("{\"v\":1,\"kind\":\"line\",\"data\":\"\"} \n\t\r"));
  // Builds a valid line tag whose unknown key x holds the given number of nested arrays. The
  // record's own braces add one more level, so nested(2) ends in "x":[[]] and is three levels
  // deep. Using an unknown key shows that the depth limit also holds inside values that are
  // skipped and not stored.
  auto nested = [](int depth) {
    return R"({"v":1,"kind":"line","data":"","x":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parse_tag(nested(126)));  // 127 levels with the record's own object
  // One array more than the accepted text: 127 arrays and the outer object make 128 levels, the
  // first depth that is refused.
  auto deep = parse_tag(nested(127));
  // ASSERT and not EXPECT, because the next line reads the error, which is there only if the parse
  // failed. The test has to stop here if the text was accepted.
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// A default stands in for a missing key, not for a null value: {} gives labels true, but
// {"labels":null} is an error. The optional keys legend, gap, other and axis do take null as
// absent. On writing, false flags such as decimals_chosen, empty lists and empty nested records
// are dropped, whereas an optional value that was given stays even when it is zero, as "other":0
// shows.
TEST(StyleRead, keys_take_their_defaults_and_refuse_bad_values) {
  // The array form fills fields by position and leaves the rest at their defaults: [[],false] sets
  // the colours to an empty list and labels to false. There are 19 positions, so the row with 20
  // items is refused at its closing bracket. Number limits are tried at their edges: decimals
  // takes 255 but not 256, and gap refuses 2147483648, one past the largest i32. Inserting a field
  // in the middle would shift the meaning of stored arrays.
  const Case cases[] = {
      {"{}", R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})"},
      {"[]", R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})"},
      {"[[],false]", R"({"labels":false,"decimals":0,"magnitude":"one","separator":true})"},
      {R"({"decimals":255,"decimals_chosen":true,"value_axis":true})",
       R"({"labels":true,"decimals":255,"decimals_chosen":true,"magnitude":"one","separator":true,"value_axis":true})"},
      {R"({"decimals_chosen":false,"value_axis":false,"legend":null,"gap":null,"other":null,"axis":null})",
       R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})"},
      {R"({"magnitude":{"thousands":null},"legend":"hidden","gap":-20,"axis":[-5,5.5],"other":0})",
       R"({"labels":true,"decimals":0,"magnitude":"thousands","gap":-20,"legend":"hidden","axis":[-5.0,5.5],"separator":true,"other":0})"},
      {R"({"colors":[null,{"theme":5,"row":2}],"legend":{"top":null}})",
       R"({"colors":[null,{"theme":5,"row":2}],"labels":true,"decimals":0,"magnitude":"one","legend":"top","separator":true})"},
      {R"({"colors":[],"annotations":[],"moved":[],"formats":[],"typed":[],"axes":{},"layout":{},"pie":{},"scatter":{}})",
       R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})"},
      {R"({"xyz":{"deep":[[[{}]]]},"separator":false})",
       R"({"labels":true,"decimals":0,"magnitude":"one","separator":false})"},
      {R"({"labels":null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"labels":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"decimals":256})", "invalid value: integer `256`, expected u8 at line 1 column 15"},
      {R"({"decimals":2.0})",
       "invalid type: floating point `2.0`, expected u8 at line 1 column 15"},
      {R"({"magnitude":"Thousands"})",
       "unknown variant `Thousands`, expected one of `percent`, `one`, `thousands`, `millions`, "
       "`billions` at line 1 column 24"},
      {R"({"magnitude":null})", "invalid type: null, expected enum Magnitude at line 1 column 17"},
      {R"({"legend":"left"})",
       "unknown variant `left`, expected one of `top`, `beside`, `hidden` at line 1 column 16"},
      {R"({"gap":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"gap":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 10"},
      {R"({"colors":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"colors":[5]})", "invalid type: integer `5`, expected struct Paint at line 1 column 12"},
      {R"({"axis":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 11"},
      {R"({"other":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"formats":[{}]})", "invalid type: map, expected a tuple of size 2 at line 1 column 13"},
      {R"({"annotations":null})", "invalid type: null, expected a sequence at line 1 column 19"},
      {R"({"annotations":[{"type":"totals"},"totals"]})",
       "invalid type: string \"totals\", expected internally tagged enum Annotation at line 1 "
       "column 42"},
      {R"({"axes":null})", "invalid type: null, expected struct Axes at line 1 column 12"},
      {R"({"layout":null})", "invalid type: null, expected struct Layout at line 1 column 14"},
      {R"({"pie":null})", "invalid type: null, expected struct Pie at line 1 column 11"},
      {R"({"scatter":null})", "invalid type: null, expected struct Scatter at line 1 column 15"},
      {R"({"typed":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"moved":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"separator":false,"labels":true,"labels":true})",
       "duplicate field `labels` at line 1 column 42"},
      {R"([[],true,0,false,"one",null,null,[],null,[],true,false,{},[],{},{},{},null,[],1])",
       "invalid length 20, expected fewer elements in array at line 1 column 80"},
      {"null", "invalid type: null, expected struct Style at line 1 column 4"},
  };
  expect_outcomes(cases, parse_style, write_style);
}

// Both fields are required, and the only limits are those of their integer types: theme may be -3
// or 40, while row must lie in 0 to 255. A number written with a decimal point is refused even
// when it is whole, so 2.0 fails as a floating point value and is not rounded to 2.
TEST(PaintRead, needs_theme_and_row_in_range) {
  // The written form is an object with theme before row, whatever the order or form of the input,
  // so [5,0] and {"theme":5,"row":0} give the same text. The array form must have exactly two
  // items: with [5] the second field has no default to fall back on, and [5,0,1] has one too many.
  const Case cases[] = {
      {R"({"theme":5,"row":0})", R"({"theme":5,"row":0})"},
      {"[5,0]", R"({"theme":5,"row":0})"},
      {R"({"row":255,"theme":-3})", R"({"theme":-3,"row":255})"},
      {R"({"theme":40,"row":0,"alpha":1})", R"({"theme":40,"row":0})"},
      {R"({"row":0})", "missing field `theme` at line 1 column 9"},
      {R"({"theme":5})", "missing field `row` at line 1 column 11"},
      {R"({"theme":5,"row":256})", "invalid value: integer `256`, expected u8 at line 1 column 20"},
      {R"({"theme":5,"row":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 19"},
      {R"({"theme":1.5,"row":0})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 12"},
      {R"({"theme":2.0,"row":0})",
       "invalid type: floating point `2.0`, expected i32 at line 1 column 12"},
      {R"({"theme":5,"theme":5,"row":0})", "duplicate field `theme` at line 1 column 19"},
      {"[5]", "invalid length 1, expected struct Paint with 2 elements at line 1 column 3"},
      {"[5,0,1]", "invalid length 3, expected fewer elements in array at line 1 column 7"},
      {"null", "invalid type: null, expected struct Paint at line 1 column 4"},
  };
  expect_outcomes(cases, parse_paint, write_paint);
}

// Optional fields keep the difference between not given and given with a plain value:
// "turned":false, "bold":false and an empty family are written back, while null is dropped. The
// signs record works differently, with defaults: plus false and empty prefix or suffix vanish,
// negatives is written regardless, and null is refused for prefix and negatives. A nested record
// that is present but empty survives, so a font of nulls comes back as "font":{}.
TEST(FormatRead, every_field_is_optional_and_nested_records_keep_their_rules) {
  // weight is an f32. 3.4028235e38 lies slightly above the largest f32 but still rounds to it and
  // is accepted; 3.40282357e38 is past the halfway point to the next step, would round to infinity
  // and is refused. 0.1 has to come back as 0.1, which needs f32 formatting: widened to a double
  // first, it would print as 0.10000000149011612. A key that held null still counts as seen, so a
  // second fill is a duplicate.
  const Case cases[] = {
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"fill":null,"line":null,"signs":null,"turned":null})", "{}"},
      {R"({"fill":{"theme":5,"row":2,"alpha":1}})", R"({"fill":{"theme":5,"row":2}})"},
      {R"({"signs":{}})", R"({"signs":{"negatives":"minus"}})"},
      {R"({"signs":{"plus":false,"negatives":"minus","prefix":"","suffix":""}})",
       R"({"signs":{"negatives":"minus"}})"},
      {R"({"signs":{"suffix":" m","prefix":"$","negatives":"en_dash","plus":true}})",
       R"({"signs":{"plus":true,"negatives":"en_dash","prefix":"$","suffix":" m"}})"},
      {R"({"line":{"dash":{"dot":null}}})", R"({"line":{"dash":"dot"}})"},
      {R"({"line":{}})", R"({"line":{}})"},
      {R"({"line":{"weight":1}})", R"({"line":{"weight":1.0}})"},
      {R"({"line":{"weight":0.1,"paint":[1,2]}})",
       R"({"line":{"paint":{"theme":1,"row":2},"weight":0.1}})"},
      {R"({"line":{"weight":3.4028235e38}})", R"({"line":{"weight":3.4028235e38}})"},
      {R"({"font":{"family":null,"size":null,"bold":null}})", R"({"font":{}})"},
      {R"({"font":{"color":{"theme":1,"row":0},"italic":true,"bold":false,"size":10.5,"family":""}})",
       R"({"font":{"family":"","size":10.5,"bold":false,"italic":true,"color":{"theme":1,"row":0}}})"},
      {R"({"rule":{"over":false,"value":0,"paint":{"theme":5,"row":0}}})",
       R"({"rule":{"over":false,"value":0.0,"paint":{"theme":5,"row":0}}})"},
      {R"({"rule":[true,1.5,[6,1]]})",
       R"({"rule":{"over":true,"value":1.5,"paint":{"theme":6,"row":1}}})"},
      {R"({"turned":false,"content":{"series":null},"fill_style":"hatched","label_box":[2,3]})",
       R"({"label_box":{"theme":2,"row":3},"fill_style":"hatched","turned":false,"content":"series"})"},
      {R"({"future":{"a":[1,{"b":2}]},"turned":true})", R"({"turned":true})"},
      {R"([[5,0],{"dash":"dot","weight":0.75},{"bold":true},null,"solid",null,true,"share",{"negatives":"brackets"}])",
       R"({"fill":{"theme":5,"row":0},"line":{"weight":0.75,"dash":"dot"},"font":{"bold":true},"fill_style":"solid","turned":true,"content":"share","signs":{"negatives":"brackets"}})"},
      {R"({"fill":null,"fill":{"theme":5,"row":0}})", "duplicate field `fill` at line 1 column 20"},
      {R"({"fill":{"theme":5}})", "missing field `row` at line 1 column 19"},
      {R"({"signs":{"prefix":null}})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"signs":{"negatives":null}})",
       "invalid type: null, expected enum Negatives at line 1 column 26"},
      {R"({"fill_style":"Solid"})",
       "unknown variant `Solid`, expected one of `solid`, `outlined`, `hatched` at line 1 column "
       "21"},
      {R"({"content":"Value"})",
       "unknown variant `Value`, expected one of `value`, `share`, `value_and_share`, `series`, "
       "`category` at line 1 column 18"},
      {R"({"line":{"dash":{"dot":1}}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 24"},
      {R"({"line":{"dash":{}}})", "expected value at line 1 column 18"},
      {R"({"line":{"weight":1e39}})",
       "invalid value: floating point `1e39`, expected f32 at line 1 column 22"},
      {R"({"line":{"weight":-3.40282357e38}})",
       "invalid value: floating point `-3.40282357e38`, expected f32 at line 1 column 32"},
      {R"({"rule":{"over":false,"value":0}})", "missing field `paint` at line 1 column 32"},
      {R"({"rule":{"over":false,"value":0,"paint":null}})",
       "invalid type: null, expected struct Paint at line 1 column 44"},
      {R"({"rule":{"over":false,"value":null,"paint":[1,1]}})",
       "invalid type: null, expected f64 at line 1 column 34"},
      {R"({"rule":[true,1.5]})",
       "invalid length 2, expected struct Rule with 3 elements at line 1 column 18"},
      {R"({"turned":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"turned":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 16"},
      {R"({"font":{"family":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 19"},
      {"[null,null,null,null,null,null,null,null,null,null]",
       "invalid length 10, expected fewer elements in array at line 1 column 51"},
      {"null", "invalid type: null, expected struct Format at line 1 column 4"},
  };
  expect_outcomes(cases, parse_format, write_format);
}

// The type key decides which fields are expected but may come last, so the reader cannot interpret
// fields as they arrive. Positions still refer to the original text: for {"type":"level","at":-1}
// the error is at column 23, the end of -1, not at the end of the record. Keys that the chosen
// type does not have are skipped, so "from":3 on a break disappears.
TEST(AnnotationRead, type_may_stand_anywhere_and_fields_keep_their_rules) {
  // In the array form the type comes first and is not counted in the lengths: ["cagr",0] has
  // length 1. That number need not be the count of values given, as ["connector",1] reports 3.
  // Series 0 and the absolute mode of level_difference are left out on writing, but connector
  // corners are written even when they default to middle. 18446744073709551616 is 2 to the power
  // 64, too large for any u64, so it is reported as a floating point number and not as an integer
  // out of range.
  const Case cases[] = {
      {R"({"type":"average"})", R"({"type":"average"})"},
      {R"({"type":"series_connector"})", R"({"type":"series_connector"})"},
      {R"({"series":2,"to":3,"type":"cagr","from":0})",
       R"({"type":"cagr","from":0,"to":3,"series":2})"},
      {R"({"type":"cagr","from":0,"to":4,"series":0})", R"({"type":"cagr","from":0,"to":4})"},
      {R"({"type":"totals","a":1,"b":[1,2],"c":{"d":null}})", R"({"type":"totals"})"},
      {R"({"type":"break","from":3})", R"({"type":"break"})"},
      {R"({"type":"connector","from":0,"to":1})",
       R"({"type":"connector","from":0,"from_corner":"middle","to":1,"to_corner":"middle"})"},
      {R"({"type":"difference","from":1,"to":3,"series":2,"mode":"percent_back"})",
       R"({"type":"difference","from":1,"to":3,"mode":"percent_back","series":2})"},
      {R"({"type":"difference","from":1,"to":3,"mode":{"percent":null}})",
       R"({"type":"difference","from":1,"to":3,"mode":"percent"})"},
      {R"({"type":"level_difference","from":0,"to":2,"to_series":1,"mode":"absolute"})",
       R"({"type":"level_difference","from":0,"to":2,"to_series":1})"},
      {R"({"type":"partition","from":[1,2],"to":[3,4.5]})",
       R"({"type":"partition","from":[1.0,2.0],"to":[3.0,4.5]})"},
      {R"({"type":"partition","from":[0.5,0],"to":[2.5,100],"shade":"left"})",
       R"({"type":"partition","from":[0.5,0.0],"to":[2.5,100.0],"shade":"left"})"},
      {R"({"type":"value","value":5})", R"({"type":"value","value":5.0})"},
      {R"({"type":"size_legend","value":1e-7})", R"({"type":"size_legend","value":1e-7})"},
      {R"({"type":"gap","after":3})", R"({"type":"gap","after":3})"},
      {R"(["totals"])", R"({"type":"totals"})"},
      {R"(["level",4])", R"({"type":"level","at":4})"},
      {R"(["average",3])", R"({"type":"average","series":3})"},
      {R"(["value",-0.5,1])", R"({"type":"value","value":-0.5,"series":1})"},
      {R"(["level_difference",0,2,1,3,"percent"])",
       R"({"type":"level_difference","from":0,"to":2,"from_series":1,"to_series":3,"mode":"percent"})"},
      {R"(["partition",[0,0],[1,1],"right"])",
       R"({"type":"partition","from":[0.0,0.0],"to":[1.0,1.0],"shade":"right"})"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"from":0})", "missing field `type` at line 1 column 10"},
      {R"(["totals",1])",
       "invalid length 1, expected struct variant Annotation::Totals with 0 elements at line 1 "
       "column 12"},
      {R"(["cagr",0])",
       "invalid length 1, expected struct variant Annotation::Cagr with 3 elements at line 1 "
       "column 10"},
      {R"(["cagr",0,1,2,3])",
       "invalid length 4, expected struct variant Annotation::Cagr with 3 elements at line 1 "
       "column 16"},
      {R"(["connector",1])",
       "invalid length 3, expected struct variant Annotation::Connector with 6 elements at line 1 "
       "column 15"},
      {R"(["gap"])",
       "invalid length 0, expected struct variant Annotation::Gap with 1 element at line 1 column "
       "7"},
      {R"({"type":"cagr"})", "missing field `from` at line 1 column 15"},
      {R"({"type":"level"})", "missing field `at` at line 1 column 16"},
      {R"({"type":"gap"})", "missing field `after` at line 1 column 14"},
      {R"({"type":"difference","from":1,"to":3,"mode":"Percent"})",
       "unknown variant `Percent`, expected one of `percent`, `absolute`, `percent_back` at line 1 "
       "column 53"},
      {R"({"type":"difference","from":1,"to":3,"mode":{"percent":null,"absolute":null}})",
       "expected value at line 1 column 71"},
      {R"({"type":"difference","from":1,"to":3,"mode":1})",
       "invalid type: integer `1`, expected enum DifferenceMode at line 1 column 45"},
      {R"({"type":"partition","from":[1],"to":[3,4.5]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 30"},
      {R"({"type":"partition","from":[1,2,3],"to":[3,4.5]})",
       "invalid length 3, expected a tuple of size 2 at line 1 column 34"},
      {R"({"type":"level","at":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"type":"level","at":1.0})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 24"},
      {R"({"type":"level","at":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 24"},
      {R"({"type":"level","at":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 41"},
      {R"({"type":"size_legend","value":null})",
       "invalid type: null, expected f64 at line 1 column 34"},
      {R"({"type":"Cagr","from":0,"to":1})",
       "unknown variant `Cagr`, expected one of `totals`, `cagr`, `difference`, `level`, `value`, "
       "`average`, `level_difference`, `series_connector`, `connector`, `series_cagr`, `hundred`, "
       "`break`, `gap`, `partition`, `size_legend`, `names` at line 1 column 14"},
      {R"({"type":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":"cagr","type":"cagr","from":0,"to":1})",
       "duplicate field `type` at line 1 column 22"},
      {R"({"type":"cagr","from":0,"from":0,"to":1})", "duplicate field `from` at line 1 column 31"},
      {R"("totals")",
       "invalid type: string \"totals\", expected internally tagged enum Annotation at line 1 "
       "column 8"},
      {R"({"type":"totals")", "EOF while parsing an object at line 1 column 16"},
      // The members are collected before any is converted: a repeated tag, or a fault of syntax
      // further on, is reported before a bad value.
      {R"({"type":"cagr","from":-1,"type":"gap"})", "duplicate field `type` at line 1 column 32"},
      {R"({"type":"cagr","from":-1,"to":1,})", "trailing comma at line 1 column 33"},
      {R"({"from":-1,"to":1,"type":"cagr" "x":1})", "expected `,` or `}` at line 1 column 33"},
      {R"(["cagr",-1,1,])", "trailing comma at line 1 column 14"},
      {R"({"type":"cagr","from":-1,"to":0,"series":0})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
  };
  // The writer gives one normal form with type first and the remaining fields in a fixed order, so
  // the rows with shuffled keys also check the output order and not only that the text was
  // accepted.
  expect_outcomes(cases, parse_annotation, write_annotation);
}

// The key e selects the kind of element and may follow the other fields, as type does for
// annotations. Keys foreign to the chosen kind are ignored in an object, so a series on a chart
// element is dropped. An array has no such slack: ["gridlines",1] is refused because that kind has
// no fields, and ["labels"] because its one field is missing.
TEST(ElementRead, kind_key_may_follow_its_fields_and_arrays_take_exactly_the_fields) {
  // The axis value may be a plain name or an object with that name as its only key, holding null
  // or an empty object. An object with content, {"x":1}, is refused as an unknown field and a
  // number as not a unit variant. The wording of the messages is part of the expectation: two
  // choices read `category` or `value`, longer lists start with one of, and a single field is 1
  // element, not 1 elements.
  const Case cases[] = {
      {R"({"kind":"cagr","e":"annotation"})", R"({"e":"annotation","kind":"cagr"})"},
      {R"({"e":"chart","series":4})", R"({"e":"chart"})"},
      {R"(["labels",2])", R"({"e":"labels","series":2})"},
      {R"(["point",1,3])", R"({"e":"point","series":1,"category":3})"},
      {R"(["gridlines"])", R"({"e":"gridlines"})"},
      {R"({"e":"series","series":7})", R"({"e":"series","series":7})"},
      {R"({"e":"axis","axis":{"category":null}})", R"({"e":"axis","axis":"category"})"},
      {R"({"e":"axis","axis":{"value":{}}})", R"({"e":"axis","axis":"value"})"},
      {R"(["axis","value"])", R"({"e":"axis","axis":"value"})"},
      {R"({"e":"leader_lines","x":[1]})", R"({"e":"leader_lines"})"},
      {R"({"e":"series"})", "missing field `series` at line 1 column 14"},
      {R"({"e":"point","series":1})", "missing field `category` at line 1 column 24"},
      {R"({"series":1})", "missing field `e` at line 1 column 12"},
      {"[]", "missing field `e` at line 1 column 2"},
      {R"(["labels"])",
       "invalid length 0, expected tuple variant Element::Labels with 1 element at line 1 column "
       "10"},
      {R"(["labels",2,3])",
       "invalid length 2, expected tuple variant Element::Labels with 1 element at line 1 column "
       "14"},
      {R"(["gridlines",1])",
       "invalid length 1, expected tuple variant Element::Gridlines with 0 elements at line 1 "
       "column 15"},
      {R"({"e":"point","series":1,"category":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {R"({"e":"point","series":1.5,"category":0})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 25"},
      {R"({"e":"axis","axis":"Value"})",
       "unknown variant `Value`, expected `category` or `value` at line 1 column 26"},
      {R"({"e":"axis","axis":{"category":{"x":1}}})",
       "unknown field `x`, there are no fields at line 1 column 36"},
      {R"({"e":"axis","axis":{"category":1}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 32"},
      {R"({"e":"annotation","kind":"level"})",
       "unknown variant `level`, expected one of `totals`, `cagr`, `difference`, `line`, "
       "`hundred`, `connector`, `names` at line 1 column 32"},
      {R"({"e":"Chart"})",
       "unknown variant `Chart`, expected one of `chart`, `series`, `point`, `labels`, `axis`, "
       "`gridlines`, `connectors`, `trendline`, `leader_lines`, `annotation` at line 1 column 12"},
      {R"({"e":"chart","e":"chart"})", "duplicate field `e` at line 1 column 17"},
      {R"({"e":"series","series":1,"series":2})", "duplicate field `series` at line 1 column 34"},
      {R"("chart")", "invalid type: string \"chart\", expected struct Element at line 1 column 7"},
      {"null", "invalid type: null, expected struct Element at line 1 column 4"},
  };
  expect_outcomes(cases, parse_element, write_element);
}

// The pairs are a list and not a map. The third row has the same series element twice, with
// different formats, and both pairs must survive in their original places; merging or sorting them
// would lose information. Each pair needs both items, so an element without a format is an error
// even though the format itself may be empty.
TEST(FormatsRead, pairs_keep_their_order_and_need_two_items) {
  // Writes the list through a Style whose other fields are defaults, so the output covers how the
  // list appears inside its parent record. This is why [] is expected to produce no formats key at
  // all: an empty list is left out by write_style.
  auto write_formats = [](std::string& out, const Formats& formats) {
    Style style;
    style.formats = formats;
    write_style(out, style);
  };
  // The start of a default style with the closing brace left off, so that a row can append either
  // the brace alone or a formats member followed by it. It works only while formats is written
  // after separator and no other defaulted key is written between them.
  constexpr std::string_view head =
      R"({"labels":true,"decimals":0,"magnitude":"one","separator":true)";
  const std::string cases[][2] = {
      {"[]", std::string(head) + "}"},
      {R"([[{"e":"chart"},{}]])", std::string(head) + R"(,"formats":[[{"e":"chart"},{}]]})"},
      {R"([[{"e":"series","series":0},{"fill":[5,0]}],[["axis","value"],[]],[{"e":"series","series":0},{}]])",
       std::string(head) +
           R"(,"formats":[[{"e":"series","series":0},{"fill":{"theme":5,"row":0}}],)"
           R"([{"e":"axis","axis":"value"},{}],[{"e":"series","series":0},{}]]})"},
      {R"([[{"e":"chart"}]])", "invalid length 1, expected a tuple of size 2 at line 1 column 16"},
      {R"([[{"e":"chart"},{},{}]])",
       "invalid length 3, expected a tuple of size 2 at line 1 column 22"},
      {"[{}]", "invalid type: map, expected a tuple of size 2 at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
  };
  // The columns in the expected errors count within the bare list given to parse_formats, not
  // within the style that the writer wraps around it. For [[{"e":"chart"}]] the inner closing
  // bracket is character 16, which is where the short pair is reported.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(outcome(input, parse_formats, write_formats), expected) << input;
  }
}

// ticks is the one key written at its default, so even {} gives a non-empty text. The default
// order sheet, empty lists and a date record without settings are dropped. Nulls follow the field:
// second_scale, cut, spacing and the date's every accept them, while ticks, title and date do not.
TEST(AxesRead, defaults_nested_records_and_enumerations) {
  // Sets all twelve fields to something other than their defaults, in the order in which they are
  // written. It serves as an input that must come back unchanged and as the expected result of the
  // equivalent array, so a field that is lost, reordered or formatted differently breaks both
  // rows. Numbers carry a decimal point here because that is how floating point fields are
  // written, and without it the text would not reproduce itself.
  constexpr std::string_view full =
      R"({"right":true,"ticks":"inside","title":"Revenue","second":[1],"second_scale":[0.0,50.0],)"
      R"("cut":{"from":100.0,"to":900.0,"share":0.2},"spacing":25.0,"order":"largest","rows":[0,2],)"
      R"("upright":true,"gaps":[3],"date":{"off":true,"format":"month_year","every":[3,"months"]}})";
  // cut takes any three numbers, and [1,5,2] is accepted with a share of 2.0, so reading puts no
  // upper limit of 1 on the share. The step in every is a pair of a u32 and a unit name:
  // 4294967296 and -1 are out of range, and [2] lacks its unit. The array form has twelve
  // positions, and a thirteenth item is refused.
  const Case cases[] = {
      {"{}", R"({"ticks":"outside"})"},
      {"[]", R"({"ticks":"outside"})"},
      {R"({"upright":true})", R"({"ticks":"outside","upright":true})"},
      {R"({"ticks":{"cross":null}})", R"({"ticks":"cross"})"},
      {R"({"order":"sheet","gaps":[],"date":{}})", R"({"ticks":"outside"})"},
      {R"({"second_scale":null,"cut":null,"spacing":null})", R"({"ticks":"outside"})"},
      {R"({"cut":[1,5,2],"spacing":1})",
       R"({"ticks":"outside","cut":{"from":1.0,"to":5.0,"share":2.0},"spacing":1.0})"},
      {R"({"date":{"every":[2,"weeks"]}})", R"({"ticks":"outside","date":{"every":[2,"weeks"]}})"},
      {R"({"date":[true,"year",[1,{"years":null}]]})",
       R"({"ticks":"outside","date":{"off":true,"format":"year","every":[1,"years"]}})"},
      {R"({"date":{"format":{"numeric":null},"off":false,"every":null}})",
       R"({"ticks":"outside","date":{"format":"numeric"}})"},
      {R"({"x":{"y":null},"cut":{"from":1,"to":2,"share":0.5,"z":[1]},"date":{"q":[]}})",
       R"({"ticks":"outside","cut":{"from":1.0,"to":2.0,"share":0.5}})"},
      {full, full},
      {R"([true,"inside","Revenue",[1],[0,50],[100,900,0.2],25,"largest",[0,2],true,[3],[true,"month_year",[3,"months"]]])",
       full},
      {R"({"ticks":"Cross"})",
       "unknown variant `Cross`, expected one of `none`, `outside`, `inside`, `cross` at line 1 "
       "column 16"},
      {R"({"ticks":null})", "invalid type: null, expected enum TickMarks at line 1 column 13"},
      {R"({"cut":{"to":5,"from":1}})", "missing field `share` at line 1 column 24"},
      {R"({"cut":[1,5]})",
       "invalid length 2, expected struct Break with 3 elements at line 1 column 12"},
      {R"({"date":{"every":[2]}})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 20"},
      {R"({"date":{"every":[4294967296,"days"]}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"date":{"every":[-1,"days"]}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"date":null})", "invalid type: null, expected struct DateAxis at line 1 column 12"},
      {R"({"rows":[1.5]})", "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      {R"({"gaps":[-1]})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"title":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"right":true,"right":false})", "duplicate field `right` at line 1 column 22"},
      {R"([false,"outside","",[],null,null,null,"sheet",[],false,[],{},1])",
       "invalid length 13, expected fewer elements in array at line 1 column 63"},
      {"null", "invalid type: null, expected struct Axes at line 1 column 4"},
  };
  expect_outcomes(cases, parse_axes, write_axes);
}

// Both records have no required field of their own and write {} when nothing is set. Any meaning
// of a number beyond its type is left unchecked: an angle of 65535 is stored as it is, since only
// the u16 range applies, and hole is held to 0 to 255.
TEST(PieAndLayoutRead, ranges_margins_and_defaults) {
  // Unknown keys such as zz are skipped and the known ones are rewritten as angle, hole, out and
  // title, which is also the order of the array form. Null is refused for out, so an empty
  // selection has to be expressed by leaving the key out or by an empty list.
  const Case pie_cases[] = {
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"hole":50})", R"({"hole":50})"},
      {R"({"angle":65535})", R"({"angle":65535})"},
      {R"({"zz":1,"out":[0,2],"title":"Total","angle":90,"hole":60})",
       R"({"angle":90,"hole":60,"out":[0,2],"title":"Total"})"},
      {R"([90,60,[0,2],"Total"])", R"({"angle":90,"hole":60,"out":[0,2],"title":"Total"})"},
      {R"({"angle":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
      {R"({"angle":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
      {R"({"angle":12.5})",
       "invalid type: floating point `12.5`, expected u16 at line 1 column 13"},
      {R"({"hole":256})", "invalid value: integer `256`, expected u8 at line 1 column 11"},
      {R"({"out":null})", "invalid type: null, expected a sequence at line 1 column 11"},
      {R"({"title":"a","title":"b"})", "duplicate field `title` at line 1 column 21"},
      {R"([90,60,[0,2],"Total",1])",
       "invalid length 5, expected fewer elements in array at line 1 column 23"},
  };
  expect_outcomes(pie_cases, parse_pie, write_pie);

  // A plot, once given, needs all four margins; there is no default for a single side. When
  // several are missing, the error names the first in field order, not in text order:
  // {"bottom":1,"right":1} lacks left and top, and left is reported. A null plot means no plot
  // setting, but keep_plot_width is a plain flag and refuses null.
  const Case layout_cases[] = {
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"plot":null})", "{}"},
      {R"({"keep_plot_width":true})", R"({"keep_plot_width":true})"},
      {R"({"plot":[1,2,3,4]})", R"({"plot":{"left":1.0,"top":2.0,"right":3.0,"bottom":4.0}})"},
      {R"({"plot":{"left":36,"top":12.5,"right":18,"bottom":30,"x":1},"keep_plot_width":true,"y":2})",
       R"({"plot":{"left":36.0,"top":12.5,"right":18.0,"bottom":30.0},"keep_plot_width":true})"},
      {R"({"plot":{"left":1,"top":2,"right":3}})", "missing field `bottom` at line 1 column 36"},
      {R"({"plot":{"bottom":1,"right":1}})", "missing field `left` at line 1 column 30"},
      {R"({"plot":[1,2,3]})",
       "invalid length 3, expected struct Margins with 4 elements at line 1 column 15"},
      {R"({"keep_plot_width":null})", "invalid type: null, expected a boolean at line 1 column 23"},
      {"null", "invalid type: null, expected struct Layout at line 1 column 4"},
  };
  expect_outcomes(layout_cases, parse_layout, write_layout);
}

// labels is written in every accepted case, because its default is the pair "label" and null and
// not an empty value. An explicit [null,null] therefore differs from a missing key and must be
// kept as it is. The other fields are dropped at their defaults, including a scale of 0.
TEST(ScatterRead, labels_trends_and_markers) {
  // A trend is either all, which carries no data, or group, which needs a number. So "all" and
  // {"all":null} mean the same, the bare name "group" is refused, and so is {"all":1}. An object
  // with two names fails at the colon after the second one. The array form runs markers, labels,
  // diameter, scale, trends, x_axis, and a seventh item is too many.
  const Case cases[] = {
      {"{}", R"({"labels":["label",null]})"},
      {"[]", R"({"labels":["label",null]})"},
      {R"({"labels":[null,null]})", R"({"labels":[null,null]})"},
      {R"({"labels":["x",null],"scale":0})", R"({"labels":["x",null]})"},
      {R"({"x_axis":[0,10]})", R"({"labels":["label",null],"x_axis":[0.0,10.0]})"},
      {R"({"trends":[{"group":3},"all",{"all":null}]})",
       R"({"labels":["label",null],"trends":[{"group":3},"all","all"]})"},
      {R"({"markers":["circle","square"],"labels":["label","size"],"diameter":true,"trends":["all",{"group":2}]})",
       R"({"markers":["circle","square"],"labels":["label","size"],"diameter":true,"trends":["all",{"group":2}]})"},
      {R"([[{"dash":null},"x"],[{"x":null},"y"],true,5,["all"],[1,2]])",
       R"({"markers":["dash","x"],"labels":["x","y"],"diameter":true,"scale":5,"trends":["all"],"x_axis":[1.0,2.0]})"},
      {R"({"labels":["x"]})",
       "invalid length 1, expected an array of length 2 at line 1 column 15"},
      {R"({"labels":["x","y","size"]})",
       "invalid length 3, expected an array of length 2 at line 1 column 26"},
      {R"({"scale":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
      {R"({"scale":null})", "invalid type: null, expected u16 at line 1 column 13"},
      {R"({"trends":["group"]})",
       "invalid type: unit variant, expected newtype variant at line 1 column 18"},
      {R"({"trends":["none"]})",
       "unknown variant `none`, expected `group` or `all` at line 1 column 17"},
      {R"({"trends":[{"all":1}]})", "invalid type: integer `1`, expected unit at line 1 column 19"},
      {R"({"trends":[{"group":1,"all":null}]})", "expected value at line 1 column 28"},
      {R"({"markers":["Circle"]})",
       "unknown variant `Circle`, expected one of `circle`, `square`, `diamond`, `triangle`, `x`, "
       "`plus`, `dash` at line 1 column 20"},
      {R"({"markers":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"([[],["label",null],false,0,[],null,1])",
       "invalid length 7, expected fewer elements in array at line 1 column 37"},
  };
  expect_outcomes(cases, parse_scatter, write_scatter);
}

// Each entry needs its target, text and over, though both strings may be empty. The target has two
// shapes: a label with a series and a category, given as an object or as a two-item array, or an
// annotation with one number. A target with both shapes or with none is refused.
TEST(TypedTextRead, entries_and_targets) {
  // Joins the entries by hand because write_typed_text writes a single one. An empty list gives
  // [], which is the first expected row.
  auto write_list = [](std::string& out, const std::vector<TypedText>& list) {
    out += '[';
    for (const auto& typed : list) {
      // The first entry is recognised by its address, so no index is needed. This depends on typed
      // being a reference: a copy would have another address and a comma would be put before the
      // first entry too. front() is called only inside the loop, where the list cannot be empty.
      if (&typed != &list.front()) out += ',';
      write_typed_text(out, typed);
    }
    out += ']';
  };
  // Escapes are compared in their written form: a quote, a backslash and a newline in the input
  // must come back as the same escapes and not as raw characters. Unknown keys are skipped at both
  // levels, in the entry and inside the label target.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"over":"o","text":"t","at":{"label":{"series":0,"category":2}}}])",
       R"([{"at":{"label":{"series":0,"category":2}},"text":"t","over":"o"}])"},
      {R"([[{"label":[1,0]},"t","o"]])",
       R"([{"at":{"label":{"series":1,"category":0}},"text":"t","over":"o"}])"},
      {R"([{"at":{"label":{"series":1,"category":0,"zz":{"a":1}}},"text":"","over":"","x":1}])",
       R"([{"at":{"label":{"series":1,"category":0}},"text":"","over":""}])"},
      {R"([{"at":{"annotation":1},"text":"a\"b\\c\nd","over":"x"}])",
       R"([{"at":{"annotation":1},"text":"a\"b\\c\nd","over":"x"}])"},
      {R"([[{"label":[1,0]},"t"]])",
       "invalid length 2, expected struct TypedText with 3 elements at line 1 column 22"},
      {R"([{"at":{"label":{"series":1}},"text":"","over":""}])",
       "missing field `category` at line 1 column 28"},
      {R"([{"at":"label","text":"","over":""}])",
       "invalid type: unit variant, expected struct variant at line 1 column 14"},
      {R"([{"at":"other","text":"","over":""}])",
       "unknown variant `other`, expected `label` or `annotation` at line 1 column 14"},
      {R"([{"at":{"label":{"series":1,"category":0},"annotation":1},"text":"","over":""}])",
       "expected value at line 1 column 55"},
      {R"([{"at":{"annotation":-1},"text":"","over":""}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"([{"at":{"label":[1]},"text":"","over":""}])",
       "invalid length 1, expected struct TextAt::Label with 2 elements at line 1 column 19"},
      {R"([{"at":{"annotation":1},"text":"t"}])", "missing field `over` at line 1 column 35"},
      {R"([{"at":{"annotation":1},"text":"t","over":"o","text":"u"}])",
       "duplicate field `text` at line 1 column 53"},
      {R"([{"at":{"annotation":1},"text":1,"over":"o"}])",
       "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"([{"at":{},"text":"t","over":"o"}])", "expected value at line 1 column 9"},
      {"[1]", "invalid type: integer `1`, expected struct TypedText at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
  };
  expect_outcomes(cases, parse_typed_texts, write_list);
}

// series, category, offset and value are required; on is a flag that is false when missing and is
// written only when true. The array form can stop after four items, so [2,1,[0.5,0.25],10] is
// complete, yet the error for three items speaks of 5 elements because the flag is counted.
TEST(MovedLabelRead, entries_need_their_four_fields) {
  auto write_list = [](std::string& out, const std::vector<MovedLabel>& list) {
    out += '[';
    for (const auto& moved : list) {
      // Compares addresses to leave out the comma before the first entry, so moved must stay a
      // reference to the stored element and not become a copy.
      if (&moved != &list.front()) out += ',';
      write_moved_label(out, moved);
    }
    out += ']';
  };
  // The two numbers of offset are f32 and value is f64. That is why 1e39 in an offset is refused
  // as out of range and null there is said to expect f32, while a null value expects f64. Negative
  // offsets and values are allowed. An integer is written back with a decimal point, so 42 becomes
  // 42.0.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"series":0,"category":3,"offset":[0.05,-0.125],"value":42},{"on":true,"value":-3.5,"offset":[0,0.1],"category":0,"series":1}])",
       R"([{"series":0,"category":3,"offset":[0.05,-0.125],"value":42.0},{"series":1,"category":0,"offset":[0.0,0.1],"value":-3.5,"on":true}])"},
      {R"([{"series":0,"category":0,"offset":[0,0],"value":1,"on":false}])",
       R"([{"series":0,"category":0,"offset":[0.0,0.0],"value":1.0}])"},
      {R"([[2,1,[0.5,0.25],10]])",
       R"([{"series":2,"category":1,"offset":[0.5,0.25],"value":10.0}])"},
      {R"([{"series":0,"category":0,"offset":[1,2],"value":1,"note":null}])",
       R"([{"series":0,"category":0,"offset":[1.0,2.0],"value":1.0}])"},
      {R"([[2,1,[0.5,0.25],10,true,0]])",
       "invalid length 6, expected fewer elements in array at line 1 column 27"},
      {R"([[2,1,[0.5,0.25]]])",
       "invalid length 3, expected struct MovedLabel with 5 elements at line 1 column 17"},
      {R"([{"series":0,"category":0,"offset":[0.1],"value":1}])",
       "invalid length 1, expected an array of length 2 at line 1 column 40"},
      {R"([{"series":0,"category":0,"offset":[0.1,0.2,0.3],"value":1}])",
       "invalid length 3, expected an array of length 2 at line 1 column 48"},
      {R"([{"category":0,"offset":[1,2],"value":1}])",
       "missing field `series` at line 1 column 40"},
      {R"([{"series":0,"offset":[1,2]}])", "missing field `category` at line 1 column 28"},
      {R"([{"series":0,"category":0,"offset":[1,2],"value":null}])",
       "invalid type: null, expected f64 at line 1 column 53"},
      {R"([{"series":0,"category":0,"offset":[null,2],"value":1}])",
       "invalid type: null, expected f32 at line 1 column 40"},
      {R"([{"series":0,"category":0,"offset":[0.1,1e39],"value":1}])",
       "invalid value: floating point `1e39`, expected f32 at line 1 column 44"},
      {R"([{"series":-1,"category":0,"offset":[1,2],"value":1}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 13"},
      {R"([{"series":0,"category":0,"offset":[1,2],"value":1,"on":null}])",
       "invalid type: null, expected a boolean at line 1 column 60"},
      {R"([{"series":0,"category":0,"offset":[1,2],"value":1,"on":true,"on":true}])",
       "duplicate field `on` at line 1 column 66"},
      {"[5]", "invalid type: integer `5`, expected struct MovedLabel at line 1 column 2"},
  };
  expect_outcomes(cases, parse_moved_labels, write_list);
}

// Null is a valid answer here and means that there is no pair, which differs from a failed read. A
// pair must have exactly two numbers: [] , [1] and [1,2,3] are each reported with the length
// found, and null is not accepted as one of the two numbers.
TEST(NumberPairRead, null_or_exactly_two_numbers) {
  // The reader's result is an optional pair, so the writer has to cover the empty case itself:
  // write_number_pair takes an actual pair, and dereferencing an empty optional is undefined.
  // Writing null for it makes the accepted null row come back unchanged.
  auto write_pair = [](std::string& out, const std::optional<NumberPair>& pair) {
    if (pair) {
      write_number_pair(out, *pair);
    } else {
      out += "null";
    }
  };
  const Case cases[] = {
      {"[1,2]", "[1.0,2.0]"},
      {"null", "null"},
      {"[1e21,0.1]", "[1e21,0.1]"},
      {"[1]", "invalid length 1, expected a tuple of size 2 at line 1 column 3"},
      {"[1,2,3]", "invalid length 3, expected a tuple of size 2 at line 1 column 7"},
      {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
      {"[1,null]", "invalid type: null, expected f64 at line 1 column 7"},
      {R"("x")", "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 3"},
  };
  expect_outcomes(cases, parse_number_pair, write_pair);
}

// a, n and p are required and f is optional. f is left out on writing when its format holds
// nothing, so {"fill":null} leaves no trace, but a null in place of the record is refused. The
// array form may omit f as well: three items are enough, two are not, and a fifth is refused.
TEST(PartTagRead, needs_annotation_number_and_part) {
  // The extra keys ab and nn begin with the letters of real keys, so they show that names are
  // compared whole and not by their first letter. p is free text as far as reading goes, since x
  // is accepted for it. The constant frame_part_tag is itself not a readable part tag and has to
  // fail for want of a. A line break after the record is allowed, a comma is not.
  const Case cases[] = {
      {R"({"a":{"type":"cagr","from":0,"to":4},"n":0,"p":"line"})",
       R"({"a":{"type":"cagr","from":0,"to":4},"n":0,"p":"line"})"},
      {R"({"a":{"type":"gap","after":1},"n":0,"p":"gapa","f":{"fill":{"theme":5,"row":0}}})",
       R"({"a":{"type":"gap","after":1},"n":0,"p":"gapa","f":{"fill":{"theme":5,"row":0}}})"},
      {R"({"a":{"type":"gap","after":1},"n":0,"p":"gapa","f":{"fill":null}})",
       R"({"a":{"type":"gap","after":1},"n":0,"p":"gapa"})"},
      {R"({"p":"line","n":3,"a":{"type":"hundred"}})",
       R"({"a":{"type":"hundred"},"n":3,"p":"line"})"},
      {R"({"a":{"type":"hundred"},"n":3,"p":"x","q":1,"ab":[1],"nn":{}})",
       R"({"a":{"type":"hundred"},"n":3,"p":"x"})"},
      {R"({"a":{"type":"hundred"},"n":3,"p":"x","f":{"signs":{"prefix":"$"}}})",
       R"({"a":{"type":"hundred"},"n":3,"p":"x","f":{"signs":{"negatives":"minus","prefix":"$"}}})"},
      {R"([{"type":"gap","after":1},3,"gap"])",
       R"({"a":{"type":"gap","after":1},"n":3,"p":"gap"})"},
      {"{\"a\":{\"type\":\"hundred\"},\"n\":3,\"p\":\"x\"}\r\n",
       R"({"a":{"type":"hundred"},"n":3,"p":"x"})"},
      {frame_part_tag, "missing field `a` at line 1 column 13"},
      {R"({"a":{"type":"hundred"},"p":"x"})", "missing field `n` at line 1 column 32"},
      {R"({"a":{"type":"hundred"},"n":3})", "missing field `p` at line 1 column 30"},
      {R"({"a":{"type":"hundred"},"n":3,"n":3,"p":"x"})",
       "duplicate field `n` at line 1 column 34"},
      {R"({"a":{"type":"hundred"},"n":-1,"p":"x"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {R"({"a":{"type":"hundred"},"n":3,"p":"x","f":null})",
       "invalid type: null, expected struct Format at line 1 column 46"},
      {R"([{"type":"gap","after":1},3])",
       "invalid length 2, expected struct PartTag with 4 elements at line 1 column 28"},
      {R"([{"type":"gap","after":1},3,"gap",{},1])",
       "invalid length 5, expected fewer elements in array at line 1 column 39"},
      {R"({"a":{"type":"hundred"},"n":3,"p":"x"},)", "trailing characters at line 1 column 39"},
  };
  // part_outcome takes only the text, so the shared helper, which expects a reader and a writer,
  // is not used here. The loop keeps the same habits: it continues after a failing row and names
  // the input.
  for (const auto& c : cases)
    EXPECT_EQ(testing::part_outcome(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace chart
