// The part shapes beside a chart over the fake host: added once, left alone while nothing
// changes, updated, taken over or deleted as the chart's annotations change.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/annotation_layout.h"
#include "chart/measure.h"
#include "chart/testing/fake_host.h"

namespace chart::annotation_parts_tests {
namespace {

using testing::FakeHost;
using testing::FakeShape;
using testing::HostSlot;
using testing::part_tag_name;

// The chart's shape and its parts carry the same group id, so the tests can put stray shapes into
// that group and see whether a build touches them.
constexpr ChartId chart_id = 7;
constexpr std::int32_t group_id = 70;

// Holds the slide, the data and the style of one test. A test changes these fields and calls
// build() again. build() leaves its edits in host.drawn without changing the shapes, so apply()
// has to run in between if the next build is to find the parts of the last one.
struct Chart {
  FakeHost host;
  ChartData data;
  Style style;
  // Added shapes are numbered upwards from 100, apart from the chart's 7 and from the ids 900 and
  // 901 that a test gives to its own shapes.
  ChartId next_id = 100;

  Chart() {
    data.kind = ChartKind::stacked;
    data.categories = {"2021", "2022", "2023", "2024"};
    data.series = {{"A", {10.0, 12.0, 14.0, 18.0}}, {"B", {5.0, 6.0, 7.0, 8.0}}};
    style.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::Cagr{0, 3, 0}}};
    host.add_chart(chart_id, data).group = group_id;
  }

  HostResult<void> build() { return build_annotation_parts(host, chart_id, data, style); }

  // The last edits carried out on the fake slide, as the presentation would.
  void apply() {
    // A fatal assertion leaves this function but not the test that called it, and compiles only
    // because the return type is void.
    ASSERT_FALSE(host.drawn.empty());
    // Carries out the newest batch whatever its age. A second call without a new batch would add
    // the same parts again, so call it once after a build that drew something.
    for (const PartEdit& edit : host.drawn.back().second) {
      if (auto* add = std::get_if<PartEdit::Add>(&edit.edit)) {
        FakeShape shape;
        shape.id = next_id++;
        shape.group = group_id;
        shape.tags[std::string(part_tag_name)] = add->tag_text;
        draw(shape, add->shape);
        host.shapes.push_back(std::move(shape));
      } else if (auto* update = std::get_if<PartEdit::Update>(&edit.edit)) {
        FakeShape* shape = host.find(update->shape_id);
        ASSERT_NE(shape, nullptr);
        // An update without tag text means that the tag stays as it is.
        if (update->tag_text) shape->tags[std::string(part_tag_name)] = *update->tag_text;
        draw(*shape, update->shape);
      } else {
        const auto id = std::get<PartEdit::Delete>(edit.edit).shape_id;
        std::erase_if(host.shapes, [&](const FakeShape& s) { return s.id == id; });
      }
    }
  }

  // Stores a part's geometry in the form the fake shape keeps it, text with its box or a list of
  // points. The next build compares against this, so a wrong conversion here would show up as an
  // update of an unchanged chart.
  static void draw(FakeShape& shape, const AnnotationShape& part) {
    if (auto* text = std::get_if<ShapeBody::Text>(&part.body.body)) {
      const TextBox box = text_body_box(*text, std::nullopt, false);
      // GroupText takes left, top, width and height, while the box has edges, hence the two
      // differences.
      shape.text =
          GroupText{text->text, box.left, box.top, box.right - box.left, box.bottom - box.top};
    } else {
      // Text was dealt with above, but std::visit needs a lambda that compiles for every
      // alternative and returns the same type for each, so Text still has a branch.
      shape.points = std::visit(
          []<class T>(const T& b) -> PointList {
            if constexpr (std::is_same_v<T, ShapeBody::Text>)
              return {};
            else
              return b.points;
          },
          part.body.body);
    }
  }

  std::vector<PartEdit> last() const { return host.drawn.back().second; }
  // Finds a part by the name in its tag, as shape ids are given out only in apply(). Shapes with
  // no tag or an unreadable one are passed over, and the result is null if no tag matches. Look
  // the part up again after apply(), which adds and erases shapes.
  FakeShape* part(std::string_view id) {
    for (auto& s : host.shapes) {
      auto tag = s.tags.find(std::string(part_tag_name));
      if (tag == s.tags.end()) continue;
      auto parsed = parse_part_tag(tag->second);
      if (parsed && parsed->part == id) return &s;
    }
    return nullptr;
  }
};

template <class T>
std::size_t count(const std::vector<PartEdit>& edits) {
  return static_cast<std::size_t>(std::count_if(edits.begin(), edits.end(), [](const PartEdit& e) {
    return std::holds_alternative<T>(e.edit);
  }));
}

TEST(AnnotationParts, a_rebuild_of_an_unchanged_chart_writes_nothing) {
  Chart chart;
  ASSERT_TRUE(chart.build());
  ASSERT_EQ(chart.host.drawn.size(), 1U);
  const auto first = chart.last();
  // The group has no parts yet, so every edit must be an add.
  EXPECT_EQ(count<PartEdit::Add>(first), first.size());
  // Totals, the growth rate's line and label, and the two series names, each tagged.
  ASSERT_GE(first.size(), 4U + 2 + 2);
  // The name in the tag must equal the shape's id, because part() and the later builds know a
  // drawn shape by its tag.
  for (const PartEdit& e : first) {
    auto tag = parse_part_tag(std::get<PartEdit::Add>(e.edit).tag_text);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->part, std::get<PartEdit::Add>(e.edit).shape.id);
  }
  chart.apply();

  ASSERT_TRUE(chart.build());
  EXPECT_EQ(chart.host.drawn.size(), 1U) << "no second call to draw";

  // A total moved by 0.2 points is left alone; one moved by 0.3 is put back.
  chart.part("total0")->text->left += 0.2;
  ASSERT_TRUE(chart.build());
  EXPECT_EQ(chart.host.drawn.size(), 1U);
  // The shift adds to the 0.2 already there, giving 0.3, since the build in between wrote nothing
  // back.
  chart.part("total0")->text->left += 0.1;
  ASSERT_TRUE(chart.build());
  ASSERT_EQ(chart.host.drawn.size(), 2U);
  const auto moved = chart.last();
  ASSERT_EQ(moved.size(), 1U);
  const auto& update = std::get<PartEdit::Update>(moved[0].edit);
  EXPECT_EQ(update.shape_id, chart.part("total0")->id);
  // Only the position differs, so neither the tag nor the format is written again.
  EXPECT_FALSE(update.tag_text);
  EXPECT_FALSE(update.format_changed);
}

TEST(AnnotationParts, removed_annotations_are_deleted_and_unreadable_tags_kept) {
  Chart chart;
  ASSERT_TRUE(chart.build());
  chart.apply();
  FakeShape own;
  own.id = 900;
  own.group = group_id;
  own.tags[std::string(part_tag_name)] = "{not json";
  chart.host.shapes.push_back(own);
  FakeShape plain;
  plain.id = 901;
  plain.group = group_id;
  // Both shapes share the chart's group, so belonging to the group is not enough to make a shape a
  // part.
  chart.host.shapes.push_back(plain);

  chart.style.annotations.pop_back();  // the growth rate goes
  ASSERT_TRUE(chart.build());
  const auto edits = chart.last();
  // Its line and label go; the totals and names, with less headroom now, are only moved.
  EXPECT_EQ(count<PartEdit::Delete>(edits), 2U);
  EXPECT_EQ(count<PartEdit::Add>(edits), 0U);
  // The edits are read by position: the deletes come first, the line before the label. part() can
  // still find both shapes because apply() has not run yet.
  EXPECT_EQ(std::get<PartEdit::Delete>(edits[0].edit).shape_id, chart.part("line")->id);
  EXPECT_EQ(std::get<PartEdit::Delete>(edits[1].edit).shape_id, chart.part("label")->id);

  // A clustered chart without annotations draws nothing beside it: every part goes, the
  // untagged shape and the one with an unreadable tag stay.
  chart.apply();
  chart.data.kind = ChartKind::clustered;
  chart.style.annotations.clear();
  ASSERT_TRUE(chart.build());
  chart.apply();
  // Erasing keeps the order, so the chart's own shape from the constructor is in front, followed
  // by the two added by hand.
  ASSERT_EQ(chart.host.shapes.size(), 3U);
  EXPECT_EQ(chart.host.shapes[1].id, 900);
  EXPECT_EQ(chart.host.shapes[2].id, 901);
}

TEST(AnnotationParts, a_changed_format_updates_the_tag_and_a_new_annotation_takes_over_parts) {
  Chart chart;
  ASSERT_TRUE(chart.build());
  chart.apply();
  // Read before anything changes, to show later that the number outlives a change of annotation.
  const std::uint32_t cagr_number =
      parse_part_tag(chart.part("label")->tags[std::string(part_tag_name)])->number;

  Format red;
  red.font = Font{};
  red.font->color = Paint{5, 2};
  // The format is set for the growth rate's kind alone, so the totals and series names get no
  // edit.
  chart.style.formats = {{Element{Element::Annotation{AnnotationKind::cagr}}, red}};
  ASSERT_TRUE(chart.build());
  auto edits = chart.last();
  ASSERT_EQ(edits.size(), 2U);  // the growth rate's line and label
  for (const PartEdit& e : edits) {
    const auto& update = std::get<PartEdit::Update>(e.edit);
    EXPECT_TRUE(update.format_changed);
    // The tag records the format as well, so a new colour needs new tag text even though the
    // annotation is the same.
    ASSERT_TRUE(update.tag_text);
    EXPECT_EQ(parse_part_tag(*update.tag_text)->format.font->color, red.font->color);
  }
  chart.apply();
  // Takes the red away again on the slide too, so that the next step starts from unformatted
  // parts.
  chart.style.formats.clear();
  ASSERT_TRUE(chart.build());
  chart.apply();

  // A difference in place of the growth rate takes over its label shape, keeping the number;
  // its bracket has other points than the growth rate's arrow, so that line is replaced.
  const ChartId label_id = chart.part("label")->id;
  // Index 1 is the growth rate's place in the list; the totals at index 0 stay.
  chart.style.annotations[1] = Annotation{Annotation::Difference{0, 3, DifferenceMode::percent, 0}};
  ASSERT_TRUE(chart.build());
  edits = chart.last();
  // Without this flag the loop would pass even if no edit touched the label.
  bool taken_over = false;
  for (const PartEdit& e : edits) {
    auto* update = std::get_if<PartEdit::Update>(&e.edit);
    if (!update || update->shape_id != label_id) continue;
    ASSERT_TRUE(update->tag_text);
    const auto tag = parse_part_tag(*update->tag_text);
    EXPECT_EQ(tag->number, cagr_number);
    EXPECT_EQ(tag->part, "label");
    EXPECT_TRUE(std::holds_alternative<Annotation::Difference>(tag->annotation.kind));
    taken_over = true;
  }
  EXPECT_TRUE(taken_over);
  // A shape added for the replaced line gets the old number too, so line and label still belong
  // together.
  for (const PartEdit& e : edits) {
    if (auto* add = std::get_if<PartEdit::Add>(&e.edit)) {
      EXPECT_EQ(parse_part_tag(add->tag_text)->number, cagr_number);
    }
  }
}

TEST(AnnotationParts, numbers_and_host_failures) {
  Chart chart;
  chart.style.annotations = {Annotation{Annotation::Totals{}}};
  chart.style.legend = LegendPlace::hidden;
  // Three leftover parts with the numbers 0, 1 and 4, of level annotations that the style does not
  // have.
  for (std::uint32_t n : {0U, 1U, 4U}) {
    FakeShape old;
    old.id = static_cast<ChartId>(200 + n);
    old.group = group_id;
    old.tags[std::string(part_tag_name)] =
        *write_part_tag(PartTag{Annotation{Annotation::Level{n, 0}}, n, "weird", Format{}});
    chart.host.shapes.push_back(old);
  }
  ASSERT_TRUE(chart.build());
  const auto edits = chart.last();
  EXPECT_EQ(count<PartEdit::Delete>(edits), 3U);
  for (const PartEdit& e : edits) {
    if (auto* add = std::get_if<PartEdit::Add>(&e.edit)) {
      // The new number is one above the highest found, 4 + 1 = 5. The unused 2 and 3 are not
      // filled, and the old numbers count although their shapes are deleted in the same batch.
      EXPECT_EQ(parse_part_tag(add->tag_text)->number, 5U);
    }
  }

  // If the group's texts cannot be read, the build reports success and draws nothing. Failures of
  // the two slots below are passed on with the host's own message.
  Chart failing;
  failing.host.fail(HostSlot::group_item_texts);
  EXPECT_TRUE(failing.build());
  EXPECT_TRUE(failing.host.drawn.empty());
  Chart no_box;
  no_box.host.fail(HostSlot::host_shape_by_id, "gone");
  EXPECT_EQ(no_box.build().error(), "gone");
  Chart refused;
  refused.host.fail(HostSlot::update_part_shapes, "locked");
  EXPECT_EQ(refused.build().error(), "locked");
}

TEST(AnnotationParts, a_part_whose_tag_cannot_be_written_is_not_drawn) {
  FakeHost host;
  // An infinite value is what makes the tag impossible to write.
  const double inf = std::numeric_limits<double>::infinity();
  AnnotationShape line;
  line.id = "line";
  line.body.body = ShapeBody::Line{{{0, 0}, {10, 0}}, 0.75F, 0.5F, false, false, true};
  line.annotation = Annotation{Annotation::Value{inf, 0}};
  // A copy with the same id and body, so the annotation alone decides that one is drawn and the
  // other is not.
  AnnotationShape total = line;
  total.annotation = Annotation{Annotation::Totals{}};
  const auto edits = part_edits(host, chart_id, {}, {line, total});
  ASSERT_EQ(edits.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<Annotation::Totals>(
      std::get<PartEdit::Add>(edits[0].edit).shape.annotation.kind));
  // One message for the part left out, none for the one drawn.
  ASSERT_EQ(host.log.size(), 1U);
  EXPECT_NE(host.log[0].find("has no tag"), std::string::npos);

  // An existing part taken over by an annotation whose tag cannot be written keeps its old tag.
  GroupItem old;
  old.tag_text = *write_part_tag(PartTag{Annotation{Annotation::Average{0}}, 3, "line", Format{}});
  // The same points as the new line's body. With other points the shape would be replaced instead
  // of updated.
  old.content = PointList{{0, 0}, {10, 0}};
  old.shape_id = 42;
  const auto kept = part_edits(host, chart_id, {old}, {line});
  ASSERT_EQ(kept.size(), 1U);
  const auto& update = std::get<PartEdit::Update>(kept[0].edit);
  EXPECT_EQ(update.shape_id, 42);
  EXPECT_FALSE(update.tag_text);
}

}  // namespace
}  // namespace chart::annotation_parts_tests
