// The checks and conversions of a shape edit: font size, frame, text with levels and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "agent/tools/shape_edits.h"

namespace corvella::agent {
namespace {

using windows::LookText;
using windows::ShapeColor;

// A member left out of the braces stays unset, which is how a case says that this side of the
// frame isn't edited.
struct Frame {
  std::optional<float> left, top, width, height;
};

// Gives "accepted" or the error text, so one expected column can hold both outcomes.
std::string refusal(Frame frame, const Look& look = {}) {
  auto edit = validate_shape_edits(frame.left, frame.top, frame.width, frame.height, look);
  return edit ? std::string("accepted") : edit.error();
}

// Both ends of the font range, 1 and 400, are allowed, and the font size is checked before the
// frame: width -1 together with font size 0 reports the font. A width of 0 and a negative left are
// fine; only a negative width or height is refused.
TEST(ShapeEdits, the_font_size_and_the_frame_are_checked_in_order) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // NaN fails every comparison, so a check that only asks for "below 1 or above 400" would let it
  // through.
  const float nan = std::nanf("");
  constexpr std::string_view font = "font_size must be between 1 and 400 points";
  constexpr std::string_view negative = "width and height can't be negative";
  constexpr std::string_view finite =
      "left, top, width and height must be finite numbers of points";
  // The case with 1e39 goes past the largest float, about 3.4e38, so it reaches the check as
  // infinity.
  const struct {
    const char* name;
    Frame frame;
    std::optional<float> font_size;
    std::string_view expected;
  } cases[] = {
      {"font size 1", {}, 1.0f, "accepted"},
      {"font size 400", {}, 400.0f, "accepted"},
      {"font size 0.5", {}, 0.5f, font},
      {"font size 401", {}, 401.0f, font},
      {"font size NaN", {}, nan, font},
      {"font size infinite", {}, inf, font},
      {"width 0, left -20", {.left = -20, .width = 0}, {}, "accepted"},
      {"height -0.1", {.height = -0.1f}, {}, negative},
      {"font size before the frame", {.width = -1}, 0.0f, font},
      {"left 1e39 as a float", {.left = static_cast<float>(1e39)}, {}, finite},
      {"top minus infinity", {.top = -inf}, {}, finite},
      {"width NaN", {.width = nan}, {}, finite},
      {"height NaN", {.height = nan}, {}, finite},
  };
  for (const auto& c : cases) {
    Look look;
    look.font_size = c.font_size;
    EXPECT_EQ(refusal(c.frame, look), c.expected) << c.name;
  }
}

// The level is one more than the number of leading tabs and stops at 9: three tabs give 4, eight
// give 9 and ten still give 9. The tabs themselves are removed from the text.
TEST(ShapeEdits, the_text_becomes_paragraphs_with_levels_from_leading_tabs) {
  // A line break at the very end adds no paragraph, while an empty line in the middle stays as an
  // empty paragraph at level 1. Windows line ends read like plain ones, and an empty text gives no
  // paragraphs at all.
  const struct {
    std::string text;
    LookText expected;
  } cases[] = {
      {"Plan\n\tHire\n\t\t\tTrain", {{"Plan", "Hire", "Train"}, {1, 2, 4}}},
      {std::string(10, '\t') + "Deep", {{"Deep"}, {9}}},
      {std::string(8, '\t') + "Eight", {{"Eight"}, {9}}},
      {"One\nTwo\n", {{"One", "Two"}, {1, 1}}},
      {"One\r\nTwo\r\n", {{"One", "Two"}, {1, 1}}},
      {"a\n\nb", {{"a", "", "b"}, {1, 1, 1}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto edit = validate_shape_edits({}, {}, {}, {}, Look{.text = c.text});
    // Stops here on a refusal, since the next line looks into the edit.
    ASSERT_TRUE(edit) << edit.error();
    EXPECT_EQ(edit->text, c.expected) << c.text;
  }
}

// Theme colours become an index and a brightness: "Accent 1, lighter 40%" is index 5 with 0.4, and
// a name without a step has brightness 0. An exact colour needs one # and six hex digits in either
// case; "##1F4E79", "#1F4E7" and "1F4E79" are all refused.
TEST(ShapeEdits, colours_read_as_none_theme_or_rgb_and_others_are_refused_as_given) {
  const struct {
    std::string text;
    // No value here means that the text must be refused.
    std::optional<ShapeColor> expected;
  } cases[] = {
      {"  NONE ", windows::NoColor{}},
      {"Accent 1, lighter 40%", windows::ThemeBrightness{5, 0.4f}},
      {"Accent 2", windows::ThemeBrightness{6, 0}},
      {"#1f4e79", core::Rgb{0x1F, 0x4E, 0x79}},
      {" #1F4E79 ", core::Rgb{0x1F, 0x4E, 0x79}},
      {"##1F4E79", std::nullopt},
      {"#1F4E7", std::nullopt},
      {"1F4E79", std::nullopt},
      {" purple ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto colour = parse_edit_color(c.text);
    if (c.expected) {
      ASSERT_TRUE(colour) << c.text << ": " << colour.error();
      EXPECT_EQ(*colour, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(colour) << c.text;
      // Outer spaces are ignored when a colour is read, but the message quotes the text as it was
      // given, so " purple " keeps its spaces.
      EXPECT_EQ(colour.error(), "unknown color \"" + c.text +
                                    "\": use a theme color such as \"Accent 2\" or \"Accent 1, "
                                    "lighter 40%\", \"none\", or #RRGGBB");
    }
  }
}

// One bad member refuses the whole edit, so the caller gets an error and no half of the edit to
// apply.
TEST(ShapeEdits, a_bad_colour_fails_even_after_a_good_text_and_frame) {
  EXPECT_EQ(refusal({.left = 1}, Look{.text = "Hi", .fill = "none", .outline = "beige"}),
            "unknown color \"beige\": use a theme color such as \"Accent 2\" or \"Accent 1, "
            "lighter 40%\", \"none\", or #RRGGBB");
}

TEST(ShapeEdits, members_are_copied_and_an_empty_edit_changes_nothing) {
  // The frame arguments go left, top, width, height; top and height are left unset here.
  auto edit = validate_shape_edits(
      10, {}, 200, {},
      Look{.text_color = "Dark 1", .font_size = 18, .bold = false, .bullets = Bullets::numbered});
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_EQ(edit->left, 10.0f);
  EXPECT_EQ(edit->width, 200.0f);
  EXPECT_FALSE(edit->top);
  // "Dark 1" is theme index 1, with brightness 0 because no step was named.
  EXPECT_EQ(edit->text_color, ShapeColor(windows::ThemeBrightness{1, 0}));
  EXPECT_EQ(edit->font_size, 18.0f);
  EXPECT_EQ(edit->bold, false);
  EXPECT_EQ(edit->bullets, windows::Bullets::numbered);
  // An unset member and a member set to false differ: the first leaves the shape's bold alone, the
  // second turns it off.
  EXPECT_FALSE(look_changes_nothing(*edit)) << "bold false is a change";

  auto empty = validate_shape_edits({}, {}, {}, {}, Look{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(look_changes_nothing(*empty));
}

}  // namespace
}  // namespace corvella::agent
