/*
 * Checks the text that target_text works out for one label or annotation from a chart's stored
 * settings and its numbers. The label test runs a table of content choices through two small
 * builders, one for the settings and one for the data, then tries a series out of range and a
 * negative value. The annotation test keeps one growth annotation and changes the position asked
 * for, then the chart kind. An empty optional means that the place has no text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chart/annotate.h"

namespace chart::target_text_tests {
namespace {

// Without a content the format list stays empty, so target_text has to choose by chart kind: the
// stacked100 row gets "25%" that way.
Tag tag_of(ChartKind kind, std::optional<LabelContent> content) {
  Tag tag;
  tag.kind = kind;
  if (content) {
    Format labels;
    labels.content = content;
    tag.style.formats.push_back({Element{Element::Labels{0}}, labels});
  }
  return tag;
}

ChartData two_series(ChartKind kind) {
  ChartData data;
  data.kind = kind;
  data.categories = {"North", "South", "East"};
  // The first two categories each add up to 100, so a share equals its value: 25.4 gives 25%, and
  // 12.5 lies exactly halfway and gives 13%.
  data.series = {{"Sales", {25.4, 12.5, std::nullopt}}, {"Costs", {74.6, 87.5, 3.0}}};
  return data;
}

TEST(TargetText, LabelTextsByContent) {
  struct Case {
    const char* name;
    ChartKind kind;
    std::optional<LabelContent> content;
    std::uint64_t category;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases{
      {"share rounds down", ChartKind::clustered, LabelContent::share, 0, "25%"},
      {"share half away from zero", ChartKind::clustered, LabelContent::share, 1, "13%"},
      {"value and share", ChartKind::clustered, LabelContent::value_and_share, 0, "25 (25%)"},
      {"series name", ChartKind::clustered, LabelContent::series, 0, "Sales"},
      {"category name", ChartKind::clustered, LabelContent::category, 1, "South"},
      {"100 % charts show shares", ChartKind::stacked100, std::nullopt, 0, "25%"},
      {"empty cell has no text", ChartKind::clustered, LabelContent::series, 2, std::nullopt},
      {"past the values", ChartKind::clustered, LabelContent::series, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(target_text(tag_of(c.kind, c.content), two_series(c.kind),
                          TextAt{TextAt::Label{0, c.category}}),
              c.want);
  }
  // Two series have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(target_text(Tag{}, two_series(ChartKind::clustered), TextAt{TextAt::Label{2, 0}}),
            std::nullopt);

  // No share to compute: the value and an empty pair of parentheses.
  ChartData negative = two_series(ChartKind::clustered);
  negative.series = {{"Loss", {-4.0}}};
  EXPECT_EQ(target_text(tag_of(ChartKind::clustered, LabelContent::value_and_share), negative,
                        TextAt{TextAt::Label{0, 0}}),
            "-4 ()");
}

TEST(TargetText, AnnotationTextOnlyWhereTheAnnotationIsDrawn) {
  ChartData data;
  data.kind = ChartKind::clustered;
  data.categories = {"2022", "2023", "2024"};
  data.series = {{"Sales", {100.0, 110.0, 121.0}}};
  Tag tag;
  tag.style.annotations = {Annotation{Annotation::Cagr{0, 2, 0}}};
  // Two steps from 100 to 121 give the square root of 1.21, which is 1.1, hence 10% a step.
  EXPECT_EQ(target_text(tag, data, TextAt{TextAt::Annotation{0}}), "+10.0%");
  EXPECT_EQ(target_text(tag, data, TextAt{TextAt::Annotation{1}}), std::nullopt);
  // Only the kind changes, so the missing text is due to the pie and not to the numbers or the
  // position.
  data.kind = ChartKind::pie;
  EXPECT_EQ(target_text(tag, data, TextAt{TextAt::Annotation{0}}), std::nullopt);
}

}  // namespace
}  // namespace chart::target_text_tests
