/*
 * Values are tested apart from the details of parsing: repeated members and their merging, the
 * wording of errors, building a tree, measuring its depth and releasing it. Where two routes
 * should lead to the same value, the tests run both and compare, as with merging against keep_last
 * and ValueWriter against Writer. The last test covers nlohmann's own literals.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/json.h"

namespace {

TEST(JsonKeepAll, keeps_every_member_in_order) {
  auto value = json::parse(R"({"a":1,"b":{"x":1,"x":2},"a":3})", {json::Duplicates::keep_all});
  ASSERT_TRUE(value);
  // The object is viewed as a vector because a lookup by key could not tell the two members named
  // a apart; positions 0 and 2 can.
  const std::vector<json::Value::object_t::value_type>& members =
      value->get_ref<const json::Value::object_t&>();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "a");
  EXPECT_EQ(members[2].first, "a");
  EXPECT_EQ(members[2].second, 3);
  EXPECT_EQ(json::write(*value), R"({"a":1,"b":{"x":1,"x":2},"a":3})");
}

TEST(JsonKeepAll, merging_gives_what_keep_last_reads) {
  const std::string_view texts[] = {
      R"({"a":1,"b":{"x":1,"x":2},"a":3})",
      R"([{"k":[{"y":1,"y":{"z":0,"z":1}}]},{"q":null,"q":true,"r":1}])",
      R"({"plain":1,"other":[1,2]})",
  };
  for (auto text : texts) {
    auto all = json::parse(text, {json::Duplicates::keep_all});
    auto last = json::parse(text, {json::Duplicates::keep_last});
    ASSERT_TRUE(all && last);
    // This must be worked out before the merge, which changes the value in place. The texts differ
    // exactly when some object repeats a key, and that is what the merge should report; the third
    // text has no repeats and expects false.
    bool repeated = json::write(*all) != json::write(*last);
    EXPECT_EQ(json::merge_duplicate_keys(*all), repeated) << text;
    EXPECT_EQ(json::write(*all), json::write(*last)) << text;
  }
  // Large objects take the indexed path.
  std::string big = "{";
  // Forty members share thirty names, so k0 to k9 come twice and their later values are 30 to 39.
  // That is why k3 ends as 33.
  for (int i = 0; i < 40; ++i)
    big += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  big += "\"end\":0}";
  auto all = json::parse(big, {json::Duplicates::keep_all});
  auto last = json::parse(big, {json::Duplicates::keep_last});
  ASSERT_TRUE(all && last);
  EXPECT_TRUE(json::merge_duplicate_keys(*all));
  EXPECT_EQ(*all, *last);
  EXPECT_EQ((*all)["k3"], 33);
}

TEST(JsonErrors, describe_values_as_the_reader_texts_do) {
  EXPECT_EQ(json::describe(json::Value()), "null");
  EXPECT_EQ(json::describe(json::Value(true)), "boolean `true`");
  EXPECT_EQ(json::describe(json::Value(7u)), "integer `7`");
  EXPECT_EQ(json::describe(json::Value(-7)), "integer `-7`");
  EXPECT_EQ(json::describe(json::Value(1.0)), "floating point `1.0`");
  EXPECT_EQ(json::describe(json::Value("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(json::describe(json::Value::array()), "sequence");
  EXPECT_EQ(json::describe(json::Value::object()), "map");

  constexpr std::string_view names[] = {"low", "high", "auto"};
  EXPECT_EQ(json::errors::unknown_variant("x", names).text(),
            "unknown variant `x`, expected one of `low`, `high`, `auto`");
  EXPECT_EQ(json::errors::invalid_value(json::Value(6u), "variant index 0 <= i < 6").text(),
            "invalid value: integer `6`, expected variant index 0 <= i < 6");
  EXPECT_EQ(json::errors::invalid_type(json::Value(), "a boolean").text(),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(json::errors::invalid_length(2, "struct Span with 2 elements").text(),
            "invalid length 2, expected struct Span with 2 elements");
}

TEST(JsonValueWriter, builds_the_tree_the_text_writer_writes) {
  std::string text;
  json::Writer writer(text);
  json::ValueWriter builder;
  // One generic step drives both writers, so they receive the same calls in the same order and any
  // difference lies in the writers themselves.
  auto both = [&](auto&& step) {
    step(writer);
    step(builder);
  };
  both([](auto& w) {
    w.begin_object().key("a").u64(1).key("b").begin_array().f32(0.1f).f64(2.0).i64(-3);
    w.null().boolean(true).string("s\n").f32(std::numeric_limits<float>::infinity()).end_array();
    w.key("c").value(json::Value::object()).key("d").begin_object().end_object().end_object();
  });
  // The tree is taken once the outermost object has been closed. An infinite float has no JSON
  // number and becomes null in both forms, and 0.1f must stay 0.1 rather than show its digits as a
  // double.
  json::Value tree = builder.take();
  EXPECT_EQ(json::write(tree), text);
  EXPECT_EQ(text, R"({"a":1,"b":[0.1,2.0,-3,null,true,"s\n",null],"c":{},"d":{}})");
}

TEST(JsonDepth, counts_the_arrays_and_objects_a_value_nests) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"1", 0}, {"[]", 1}, {"{}", 1}, {R"([1,{"a":[2]}])", 3}, {R"({"a":1,"b":[[[]]]})", 4}};
  for (const auto& [text, depth] : cases) {
    const json::Value value = *json::parse(text);
    EXPECT_TRUE(json::within_depth(value, depth)) << text;
    // The depth must be the exact limit, so one less has to fail. For depth 0 the subtraction
    // would wrap to the largest unsigned value, hence the guard.
    if (depth > 0) {
      EXPECT_FALSE(json::within_depth(value, depth - 1)) << text;
    }
  }
}

// Released trees end as null however they nest, and one nested far deeper than release walks
// itself is freed without exhausting the call stack.
TEST(JsonRelease, frees_any_tree_to_null) {
  auto value = json::parse(R"({"a":[1,{"b":"text","c":[[],{}]}],"d":{"e":null}})");
  ASSERT_TRUE(value);
  json::release(*value);
  EXPECT_TRUE(value->is_null());

  json::Value deep = json::Value::array();
  // This points at the innermost array, the one place where the tree grows, so the pointer stays
  // valid. Each pass adds an object and an array, giving 400001 levels with the outermost array.
  // Building it in a loop avoids recursion here as well.
  json::Value* at = &deep;
  for (int i = 0; i < 200000; ++i) {
    at->push_back(json::Value::object());
    at = &(*at)[0]["k"];
    *at = json::Value::array();
  }
  // Releasing before the end of the scope leaves the destructor a null with nothing nested under
  // it.
  json::release(deep);
  EXPECT_TRUE(deep.is_null());
}

// nlohmann's string literals stay usable where the library is linked (it holds their one
// definition): a value parses and a pointer reaches into it.
TEST(JsonLiterals, parse_a_value_and_a_pointer) {
  using namespace nlohmann::literals;
  const nlohmann::json value = R"({"a":[1,{"b":"text"}]})"_json;
  // The pointer steps through member a, then element 1, then member b.
  EXPECT_EQ(value.at("/a/1/b"_json_pointer), "text");
  EXPECT_EQ(value["a"].size(), 2u);
}

}  // namespace
