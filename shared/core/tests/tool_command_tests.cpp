/*
 * Pins down the command grammar, a name followed by '?' and '&'-separated key=value fields, and
 * the readers that turn a parsed command into typed options. `parse_command_query` stores
 * recognised keys in fields, where the last one counts, and leaves other keys in `pairs`, where
 * the readers take the first. The readers then apply defaults and ranges, so unreadable, NaN and
 * infinite input each has a settled result. Several tables differ only in which of these three
 * cases they exercise.
 */
#include "core/tool_command.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ToolCommand, numbers_are_plain_decimal_floats_or_the_three_words) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    std::optional<float> value;
  } cases[] = {
      {"12", 12.0f},
      {"-3.5", -3.5f},
      {".5", 0.5f},
      {"1e3", 1000.0f},
      {"+2", 2.0f},
      {"1.", 1.0f},
      {"2.5E-1", 0.25f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"1e39", inf},
      {"-1e400", -inf},
      {"1e-50", 0.0f},
      {"", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12pt", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"e3", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
      {"infinit", std::nullopt},
  };
  // Text that is no complete number gives none, but a number too large or small for a float is
  // still read: 1e39 becomes infinity and 1e-50 becomes 0.
  for (const Case& c : cases)
    EXPECT_EQ(parse_number(c.text), c.value) << c.text;
  // NaN is unequal to itself, so these two cases can't go through the table's equality check.
  EXPECT_TRUE(std::isnan(parse_number("NaN").value()));
  EXPECT_TRUE(std::isnan(parse_number("-nan").value()));
}

TEST(ToolCommand, parse_splits_name_fields_and_pairs_without_decoding) {
  struct Case {
    std::string_view text;
    std::string_view name;
    Pairs pairs;
  } cases[] = {
      {"cvSameWidth", "cvSameWidth", {}},
      {"cvCircle?", "cvCircle", {}},
      {"x?a&b=1&&c", "x", {{"b", "1"}}},
      {"x?k=a%20b+c", "x", {{"k", "a%20b+c"}}},
      {"x?k=a=b&=5&", "x", {{"k", "a=b"}, {"", "5"}}},
      {"x?q=1?2", "x", {{"q", "1?2"}}},
      {"x?rows=2&rows=5", "x", {{"rows", "2"}, {"rows", "5"}}},
      {"x?Gap=3", "x", {{"Gap", "3"}}},
  };
  // The first '?' ends the name and the first '=' ends a key, so later ones stay in the value.
  // Fields without '=' are dropped, an empty key is kept, and escapes and '+' stay as written.
  // Keys are case-sensitive: "Gap" lands in `pairs`, not in the gap field.
  for (const Case& c : cases) {
    ToolCommand command = parse_command_query(c.text);
    EXPECT_EQ(command.name, c.name) << c.text;
    EXPECT_EQ(command.pairs, c.pairs) << c.text;
  }
  // A named string, because the parsed name points into it and the text must outlive the command.
  const std::string text = "cvSwap?axis=h";
  EXPECT_EQ(parse_command_query(text).name.data(), text.data()) << "the name views the text";
}

TEST(ToolCommand, recognised_keys_set_their_fields_and_the_last_one_counts) {
  struct Case {
    std::string_view text;
    std::string target;
    std::optional<Rgb> rgb;
    // Fractions are cut towards zero and large values held to the type's limits. Unreadable text
    // gives 1 here, whereas NaN gives 0.
    std::int32_t theme;
    // Negative values become 0, as do NaN and unreadable text.
    std::uint64_t shade;
    float gap;
  } cases[] = {
      {"cvColor?target=line&theme=5&shade=2", "line", {}, 5, 2, 0},
      {"x?theme=abc", "", {}, 1, 0, 0},
      {"x?theme=2.9", "", {}, 2, 0, 0},
      {"x?theme=-2.9&shade=-1", "", {}, -2, 0, 0},
      {"x?theme=nan&shade=nan", "", {}, 0, 0, 0},
      {"x?theme=1e12&shade=1e30", "", {}, 2147483647, 18446744073709551615ull, 0},
      {"x?theme=-1e12&shade=7.9", "", {}, -2147483647 - 1, 7, 0},
      {"x?shade=abc", "", {}, 0, 0, 0},
      {"x?gap=2&gap=5", "", {}, 0, 0, 5},
      {"x?gap=abc", "", {}, 0, 0, 0},
      {"x?gap", "", {}, 0, 0, 0},
      {"x?rgb=%23FF8800", "", {}, 0, 0, 0},
      {"x?rgb=##ff8800", "", Rgb{255, 136, 0}, 0, 0, 0},
      {"x?rgb= #FF8800 ", "", Rgb{255, 136, 0}, 0, 0, 0},
      {"x?rgb=FF8800&rgb=nope", "", {}, 0, 0, 0},
      {"x?target=a&target=text", "text", {}, 0, 0, 0},
  };
  // The last field counts even when it is bad: "rgb=FF8800&rgb=nope" ends with no colour. "%23"
  // isn't decoded to '#', so that colour is refused too.
  for (const Case& c : cases) {
    ToolCommand command = parse_command_query(c.text);
    EXPECT_EQ(command.target, c.target) << c.text;
    EXPECT_EQ(command.rgb, c.rgb) << c.text;
    EXPECT_EQ(command.theme, c.theme) << c.text;
    EXPECT_EQ(command.shade, c.shade) << c.text;
    EXPECT_EQ(command.gap, c.gap) << c.text;
    // Recognised keys must not show up a second time as pairs.
    EXPECT_TRUE(command.pairs.empty()) << c.text;
  }
}

TEST(ToolCommand, readers_take_the_first_pair_and_fall_back_to_defaults) {
  struct Case {
    std::string_view text;
    GridOptions grid;
  } grids[] = {
      {"cvSlice?rows=3&cols=0&rgap=4&gap=2", {3, 2, 4, 2}},
      {"cvSlice?rows=2.5&cols=1.49", {3, 1, 0, 0}},
      {"cvSlice?rows=0.4&cols=nan", {2, 2, 0, 0}},
      {"x?rows=2&rows=5&cgap=-1", {2, 2, 0, -1}},
      {"x?rows=1e30", {std::numeric_limits<std::size_t>::max(), 2, 0, 0}},
  };
  // Counts are rounded, 2.5 to 3 and 1.49 to 1, and one that comes to 0 falls back to 2, as 0.4
  // does. The gap field fills in for a missing "rgap" or "cgap", so the first case has gaps 4 and
  // 2.
  for (const Case& c : grids)
    EXPECT_EQ(grid_options(parse_command_query(c.text)), c.grid) << c.text;

  // The result is a direction, 1 or -1; missing or unreadable text gives 1.
  EXPECT_EQ(step_by(parse_command_query("x")), 1);
  EXPECT_EQ(step_by(parse_command_query("x?by=-1&by=3")), -1);
  EXPECT_EQ(step_by(parse_command_query("x?by=one")), 1);
  EXPECT_EQ(query_value(parse_command_query("x?what=size&what=all"), "what"), "size");
  EXPECT_EQ(query_value(parse_command_query("x?gap=3"), "gap"), "") << "fields are not pairs";

  EXPECT_EQ(chain_options(parse_command_query("x")), (ChainOptions{90, std::nullopt, 0, false}));
  EXPECT_EQ(chain_options(parse_command_query("x?angle=30&height=12&gap=2&equal=1")),
            (ChainOptions{30, 12, 2, true}));
  // Only "1" switches `equal` on, and a height that is no number counts as not given.
  EXPECT_EQ(chain_options(parse_command_query("x?height=tall&equal=true")),
            (ChainOptions{90, std::nullopt, 0, false}));

  EXPECT_EQ(margin_options(parse_command_query("x?l=3&t=abc")),
            (MarginOptions{3, std::nullopt, std::nullopt, std::nullopt}));
  // NaN differs from unreadable text here: "b=nan" is a given margin of 0, while "t=abc" above
  // leaves the margin unset. Negative margins are raised to 0.
  EXPECT_EQ(margin_options(parse_command_query("x?r=-2&b=nan")),
            (MarginOptions{std::nullopt, 0, std::nullopt, 0}));
}

TEST(ToolCommand, readers_never_answer_numbers_that_are_not_finite) {
  // NaN is "not given" unless the grammar maps it; infinities and values beyond the float range
  // are held to the key's range; "by" keeps the sign, which is all that counts of it.
  constexpr float most = 169056;
  // The parsed name views a temporary string that ends with this call, so the assertions below
  // read values and options and leave `name` alone.
  auto command = [](std::string_view query) {
    return parse_command_query("x?" + std::string(query));
  };
  EXPECT_EQ(command("gap=nan").gap, 0);
  EXPECT_EQ(command("gap=inf").gap, most);
  EXPECT_EQ(command("gap=-1e39").gap, -most);
  // Finite as a float yet far over the bound, so a check for infinity alone would let it pass.
  EXPECT_EQ(command("gap=3e38").gap, most);
  EXPECT_EQ(command("gap=-12.5").gap, -12.5f);
  // A NaN row gap counts as missing and takes the general gap of 3; the infinite column gap is
  // held to the negative bound.
  EXPECT_EQ(grid_options(command("gap=3&rgap=nan&cgap=-inf")), (GridOptions{2, 2, 3, -most}));
  EXPECT_EQ(chain_options(command("angle=nan&height=nan")),
            (ChainOptions{90, std::nullopt, 0, false}));
  // Angles have their own range: minus infinity becomes -360, and in the circle case below plus
  // infinity becomes 360.
  EXPECT_EQ(chain_options(command("angle=-inf&height=1e39")), (ChainOptions{-360, most, 0, false}));
  EXPECT_EQ(circle_options(command("angle=nan&radius=inf")), (CircleOptions{.radius = most}));
  EXPECT_EQ(circle_options(command("angle=inf&radius=-inf")),
            (CircleOptions{.radius = 0, .start_angle = 360}));
  EXPECT_EQ(margin_options(command("l=inf&r=nan&t=-inf&b=1e39")),
            (MarginOptions{most, 0, 0, most}));
  EXPECT_EQ(step_by(command("by=nan")), 1);
  EXPECT_EQ(step_by(command("by=-inf")), -1);
  EXPECT_EQ(step_by(command("by=1e39")), 1);
  // NaN gives theme 0 although unreadable text gives 1, so the two must not be merged.
  EXPECT_EQ(command("theme=nan&shade=nan").theme, 0) << "the grammar's own NaN mapping stays";
}

TEST(ToolCommand, circle_options_read_radius_direction_rotation_and_place) {
  struct Case {
    std::string_view text;
    CircleOptions options;
  } cases[] = {
      {"cvCircle?", {}},
      {"x?radius=-20", {.radius = 0}},
      {"x?radius=", {.radius = 100}},
      {"x?radius=nan", {.radius = 0}},
      {"x?ccw=true", {}},
      {"x?ccw=1&angle=-90", {.start_angle = -90, .clockwise = false}},
      {"x?rotate=none&place=inside", {.rotate = CircleRotate::keep, .place = CirclePlace::inside}},
      {"x?rotate=readable&place=outside",
       {.rotate = CircleRotate::readable, .place = CirclePlace::outside}},
      {"x?rotate=Readable&place=OUTSIDE", {}},
  };
  // An empty radius keeps the default of 100, but NaN and negative ones become 0. Only "1" turns
  // `ccw` on, and the words for rotation and place are case-sensitive, with unknown ones leaving
  // the default.
  for (const Case& c : cases) {
    EXPECT_EQ(circle_options(parse_command_query(c.text)), c.options) << c.text;
    // `parse_query_map` must agree with the two-step route on full commands, and the checks below
    // also give it a bare query without a name.
    EXPECT_EQ(parse_query_map(c.text), c.options) << c.text;
  }
  // The circle dialog's settings as it hands them to the preview and the fit.
  EXPECT_EQ(parse_query_map("radius=180&angle=0&ccw=1"),
            (CircleOptions{.radius = 180, .clockwise = false}));
  EXPECT_EQ(parse_query_map(""), CircleOptions{});
}

TEST(ToolCommand, colour_target_and_choice) {
  EXPECT_EQ(color_target(parse_command_query("x?target=line")), ColorTarget::line);
  EXPECT_EQ(color_target(parse_command_query("x?target=text")), ColorTarget::text);
  // The words are case-sensitive, and an unknown or missing one means fill.
  EXPECT_EQ(color_target(parse_command_query("x?target=Line")), ColorTarget::fill);
  EXPECT_EQ(color_target(parse_command_query("x")), ColorTarget::fill);
  // A readable rgb wins over a theme slot; 10, 20 and 30 are hex, hence 16, 32 and 48.
  EXPECT_EQ(color_choice(parse_command_query("x?rgb=102030&theme=5")),
            ColorChoice(Rgb{16, 32, 48}));
  // A bad rgb leaves no colour, so the theme choice applies, and shade 9 is passed on unclamped.
  EXPECT_EQ(color_choice(parse_command_query("x?rgb=bad&theme=5&shade=9")),
            ColorChoice(ThemeChoice{5, 9}));
}

}  // namespace
}  // namespace corvella::core
