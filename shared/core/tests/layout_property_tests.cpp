// The property behind every tool that computes boxes from a command string: whatever numbers an
// agent writes ("nan", "inf", "1e39", ...), over boxes the program could hold, no layout answers a
// box, rotation, adjustment or margin that is not finite.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fuzz/every_layout.h"

namespace corvella::core {
namespace {

TEST(Layouts, no_command_string_gives_a_value_that_is_not_finite) {
  constexpr std::string_view keys[] = {
      "gap",    "rgap", "cgap", "rows", "cols", "angle", "radius", "height", "by",   "halign",
      "valign", "l",    "r",    "t",    "b",    "equal", "ccw",    "rotate", "place"};
  constexpr std::string_view words[] = {
      "nan",     "-NaN",   "inf", "-inf", "Infinity", "1e39",    "-1e39", "3.4e38",
      "-3e38",   "1e30",   "-0",  "0",    "1e-45",    "0.4",     "2.5",   "1000",
      "-169057", "169056", "",    "x",    "readable", "outside", "1"};
  // The fixed seed repeats the same rounds on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20261217);
  // Both ends of an integer distribution are included, hence the - 1.
  std::uniform_int_distribution<std::size_t> key(0, std::size(keys) - 1);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> pairs(1, 8);
  std::uniform_int_distribution<int> count(1, 7);
  std::uniform_real_distribution<float> position(-max_position_points, max_position_points);
  std::uniform_real_distribution<float> size(0, max_position_points);
  // The range goes past what a float holds: above about 38.5 the power becomes infinite and is
  // written as "inf", while very small powers print as "0.000000".
  std::uniform_real_distribution<float> exponent(-40, 40);
  std::bernoulli_distribution small(0.5);

  for (int round = 0; round < 3000; ++round) {
    std::string text = "cvTool?";
    // Keys are drawn independently, so one can appear twice in a command or not suit the tool at
    // all.
    for (int i = pairs(random); i > 0; --i) {
      text += std::string(keys[key(random)]) + "=";
      text += small(random) ? std::string(words[word(random)])
                            : std::to_string(std::pow(10.0f, exponent(random)));
      text += "&";
    }
    std::vector<ShapeBox> boxes;
    for (int i = count(random); i > 0; --i) {
      // Dividing by 1000 mixes ordinary sizes with boxes near the limits. Braces evaluate their
      // values from left to right, which keeps the draws in a fixed order.
      boxes.push_back(
          small(random) ? ShapeBox{position(random) / 1000, position(random) / 1000,
                                   size(random) / 1000, size(random) / 1000}
                        : ShapeBox{position(random), position(random), size(random), size(random)});
    }
    const ToolCommand command = parse_command_query(text);
    // The first failing round ends the test and prints its command string.
    ASSERT_EQ(checks::first_non_finite_layout(command, boxes), "") << text;
  }
}

}  // namespace
}  // namespace corvella::core
