// insert_icon's checks over the program's own icon index, and the entries they give the runner.
#include "agent/tools/icon_insertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace corvella::agent;

// One icon at 10, 20 with the given size, style and colour.
InsertIcon one_icon(std::string name, std::optional<double> size = std::nullopt,
                    std::optional<std::string> style = std::nullopt,
                    std::optional<std::string> color = std::nullopt) {
  // One name, one left and one top satisfy the count check, so a call built here gets as far as
  // the checks on size, style, colour and name.
  return InsertIcon{.icons = {std::move(name)},
                    .lefts = {10},
                    .tops = {20},
                    .size = size,
                    .style = std::move(style),
                    .color = std::move(color)};
}

// Messages quote the value as the call gave it, spaces and capitals included, although the checks
// themselves trim and ignore case. "rockets" is offered near names, while "rockt" has none and is
// sent to search_icons.
TEST(CheckIconCall, refuses_in_order_with_the_first_failures_text) {
  // `text` serves twice, as the expected error and as the label that tells a failing case apart.
  struct Refusal {
    InsertIcon call;
    std::string text;
  };
  // Ordered comparisons with NaN are false, so a check written as size <= 0 would let it through.
  // The case below holds it to the same refusal as zero.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Refusal> cases = {
      {InsertIcon{}, "give at least one icon"},
      {InsertIcon{.icons = {"rocket"}, .lefts = {1, 2}, .tops = {1}},
       "give one left and one top per icon: 1 icons, 2 lefts, 1 tops"},
      {InsertIcon{.icons = {"rocket", "plant"}, .lefts = {1, 2}, .tops = {}},
       "give one left and one top per icon: 2 icons, 2 lefts, 0 tops"},
      // The counts come before a bad size, style or name.
      {InsertIcon{.icons = {"nope"}, .lefts = {}, .tops = {1}, .size = 0, .style = "thin"},
       "give one left and one top per icon: 1 icons, 0 lefts, 1 tops"},
      {one_icon("rocket", 0), "`size` is the icon's side in points, more than 0"},
      {one_icon("rocket", -5), "`size` is the icon's side in points, more than 0"},
      {one_icon("rocket", nan), "`size` is the icon's side in points, more than 0"},
      {one_icon("rocket", {}, "thin"),
       "unknown style \"thin\": use regular, light, bold, fill or duotone"},
      {one_icon("rocket", {}, " Thin "),
       "unknown style \" Thin \": use regular, light, bold, fill or duotone"},
      {one_icon("rocket", {}, {}, "None"), "an icon needs a color, not \"none\""},
      {one_icon("rocket", {}, {}, " NONE "), "an icon needs a color, not \"none\""},
      {one_icon("rocket", {}, {}, "Accent 9"),
       "unknown color \"Accent 9\": use a theme color such as \"Accent 2\" or \"Accent 1, "
       "lighter 40%\", \"none\", or #RRGGBB"},
      {one_icon("rockets"), "there is no icon \"rockets\"; near it: rocket, rocket-launch"},
      {one_icon("rockt"), "there is no icon \"rockt\"; find one with search_icons"},
      // The name as the call gave it, and only the first unknown one.
      {InsertIcon{.icons = {"plant", " Rockets ", "zzz"}, .lefts = {1, 2, 3}, .tops = {1, 2, 3}},
       "there is no icon \" Rockets \"; near it: rocket, rocket-launch"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    auto placed = check_icon_call(c.call);
    // ASSERT leaves the whole test at the first call that is wrongly accepted, since there is then
    // no error to read.
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), c.text);
  }
}

// An absent size gives 48, an absent style regular and an absent colour "Accent 1". A colour that
// is empty or only spaces counts as absent, and one that is given loses its outer spaces.
TEST(CheckIconCall, fills_in_the_defaults_and_reads_names_styles_and_colours_leniently) {
  // The fields after `call` are what the check should settle on, with the defaults filled in.
  struct Accepted {
    InsertIcon call;
    std::string name;
    double size;
    IconStyle style;
    std::string color;
  };
  const std::vector<Accepted> cases = {
      {one_icon("rocket"), "rocket", 48, IconStyle::regular, "Accent 1"},
      {one_icon("ROCKET"), "rocket", 48, IconStyle::regular, "Accent 1"},
      {one_icon("\t rocket-launch \n", 0.5), "rocket-launch", 0.5, IconStyle::regular, "Accent 1"},
      {one_icon("plant", {}, " Bold "), "plant", 48, IconStyle::bold, "Accent 1"},
      {one_icon("plant", {}, "DUOTONE"), "plant", 48, IconStyle::duotone, "Accent 1"},
      {one_icon("plant", {}, "light", "   "), "plant", 48, IconStyle::light, "Accent 1"},
      {one_icon("plant", {}, "fill", ""), "plant", 48, IconStyle::fill, "Accent 1"},
      {one_icon("plant", 30, {}, " Accent 2, lighter 40% "), "plant", 30, IconStyle::regular,
       "Accent 2, lighter 40%"},
      {one_icon("plant", {}, {}, "#1A2B3C"), "plant", 48, IconStyle::regular, "#1A2B3C"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.call.icons.front());
    auto placed = check_icon_call(c.call);
    // The result holds either placements or an error, so success must be established before
    // `placed` is dereferenced below.
    ASSERT_TRUE(placed) << placed.error();
    ASSERT_EQ(placed->size(), 1U);
    const IconPlacement& icon = placed->front();
    // The placement points at an icon of the index, so the name has the index's spelling: "ROCKET"
    // comes back as "rocket".
    EXPECT_EQ(icon.icon->name, c.name);
    EXPECT_EQ(icon.size, c.size);
    EXPECT_EQ(icon.style, c.style);
    EXPECT_EQ(icon.color, c.color);
    EXPECT_EQ(icon.left, 10);
    EXPECT_EQ(icon.top, 20);
  }
}

TEST(PlaceIcons, three_icons_make_three_entries_in_order_with_the_index_spelling) {
  // The style is left out, so the entries should carry the regular drawing. 70.5 and 21.25 are
  // exact in binary, which makes the plain equality checks below sound.
  auto placed = check_icon_call(InsertIcon{.icons = {"Plant", "ROCKET", "acorn"},
                                           .lefts = {10, 70.5, 130},
                                           .tops = {20, 20, 21.25},
                                           .size = 36,
                                           .color = "Accent 2"});
  ASSERT_TRUE(placed) << placed.error();
  const json::Value entries = place_icons(*placed);
  ASSERT_EQ(entries.size(), 3U);
  // Keys in the order the runner's entries are written in.
  std::vector<std::string> keys;
  // The keys go into a vector, not a set, so the comparison fails when the order changes even if
  // the names are right.
  for (const auto& [key, value] : entries[1].items())
    keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "paths", "grid", "left", "top", "size", "color"}));
  // The name was given as "ROCKET", so this also shows that the path comes from the icon that was
  // looked up.
  EXPECT_EQ(entries[1]["paths"][0], find_icon_by_name("rocket")->regular);
  EXPECT_EQ(entries[1]["grid"], 2560U);
  EXPECT_EQ(entries[1]["left"], 70.5);
  EXPECT_EQ(entries[1]["size"], 36.0);
  EXPECT_EQ(entries[1]["color"], "Accent 2");
  const char* names[] = {"plant", "rocket", "acorn"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]["name"], names[i]);
    // The type is checked apart from the value, since a comparison of numbers need not tell an
    // unsigned one from a signed or floating one.
    EXPECT_TRUE(entries[i]["grid"].is_number_unsigned());
    EXPECT_EQ(entries[i]["paths"].size(), 1U);
  }
  EXPECT_EQ(entries[2]["top"], 21.25);
}

TEST(PlaceIcons, a_duotone_icon_carries_its_back_layer_then_its_outline) {
  // The lookup gives nullptr for an unknown name, so this test needs "acorn" to stay in the index.
  const Icon& acorn = *find_icon_by_name("acorn");
  for (IconStyle style : {IconStyle::regular, IconStyle::light, IconStyle::bold, IconStyle::fill,
                          IconStyle::duotone}) {
    // The values go by position: colour, icon, the two coordinates, size, style. Reordering the
    // members of IconPlacement would affect this line and the similar one below.
    const IconPlacement placement{"Accent 1", &acorn, 0, 0, 48, style};
    // The span only points at `placement` and treats that one object as a list of one, so no
    // vector is needed.
    const json::Value entries = place_icons(std::span(&placement, 1));
    const json::Value& paths = entries[0]["paths"];
    if (style != IconStyle::duotone) {
      EXPECT_EQ(paths.size(), 1U);
      continue;
    }
    ASSERT_EQ(paths.size(), 2U);
    // The order matters because the layers are told apart only by position: the back first, then
    // the front.
    EXPECT_EQ(paths[0], acorn.duotone.back);
    EXPECT_EQ(paths[1], acorn.duotone.front);
  }
  // An icon whose back layer is empty still gets both paths, so the runner draws a group of two.
  for (const Icon& icon : icon_index().icons) {
    // The first icon with an empty back layer is enough, and the loop stops after it. Leaving out
    // the empty path would give one path instead of two.
    if (!icon.duotone.back.empty()) continue;
    const IconPlacement placement{"Accent 1", &icon, 0, 0, 48, IconStyle::duotone};
    EXPECT_EQ(place_icons(std::span(&placement, 1))[0]["paths"].size(), 2U) << icon.name;
    break;
  }
}

TEST(FindIconByName, is_exact_after_trimming_and_lowering_ascii) {
  EXPECT_EQ(find_icon_by_name(" Rocket ")->name, "rocket");
  // These are pointers, so the two spellings must reach the very same index entry, not just equal
  // ones.
  EXPECT_EQ(find_icon_by_name("rocket"), find_icon_by_name("ROCKET"));
  EXPECT_EQ(find_icon_by_name("rockets"), nullptr);
  // Only outer spaces are trimmed; one inside the name makes it a different name.
  EXPECT_EQ(find_icon_by_name("rock et"), nullptr);
  EXPECT_EQ(find_icon_by_name(""), nullptr);
}

}  // namespace
