// Grouping, z-order, align and distribute, and their undo.
#include "fixture.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

// Adds a third box to the two from the base fixture, so the slide holds ids 2, 3 and 4 from back
// to front, with left edges 10, 200 and 400. The expected values in the tests rest on these
// numbers.
class Arrange : public DeckTest {
 protected:
  Arrange() {
    ShapeSpec c;
    c.left = 400;
    c.top = 100;
    c.width = 60;
    c.height = 40;
    box3 = &host.add_shape(*slide1, c);
    host.go_to_slide(*pres, 1);
  }
  // Wraps the positions in an array of variants whose lower bound is 1, which is why `i` starts at
  // 1. A position counts from the back of the slide, so the same number can name another shape
  // once the order changes.
  ComPtr<IDispatch> range(std::initializer_list<LONG> positions) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(positions.size()));
    LONG i = 1;
    for (LONG p : positions) {
      Variant v = Variant::i4(p);
      SafeArrayPutElement(psa, &i, v.get());
      ++i;
    }
    auto shapes = get(host.dispatch_for(*slide1).get(), u"Shapes").object();
    return call(shapes.get(), u"Range", {Variant::array(psa, VT_VARIANT)}).object();
  }
  // Lists top-level shapes only, back first; a group is one entry and its members are not listed.
  std::vector<std::int32_t> order() const {
    std::vector<std::int32_t> ids;
    for (auto& s : slide1->shapes)
      ids.push_back(s->id);
    return ids;
  }
  Shape* box3 = nullptr;
};

TEST_F(Arrange, z_order_commands_move_a_range_keeping_its_order) {
  struct Case {
    LONG command;
    std::initializer_list<LONG> positions;
    std::vector<std::int32_t> after;
  };
  const Case cases[] = {
      {0, {1, 2}, {4, 2, 3}},  // to front
      {1, {3}, {4, 2, 3}},     // to back
      {2, {1}, {3, 2, 4}},     // forward
      {3, {3}, {2, 4, 3}},     // backward
  };
  // Undoing inside the loop brings every case back to 2, 3, 4. In the first case shapes 2 and 3
  // both go to the front, and 2 must stay below 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = order();
    ASSERT_EQ(call(range(c.positions).get(), u"ZOrder", {Variant::i4(c.command)}).hr, S_OK);
    EXPECT_EQ(order(), c.after);
    host.undo_last_entry();
    EXPECT_EQ(order(), before);
  }
  EXPECT_EQ(get(shape(*box3).get(), u"ZOrderPosition").result->lVal, 3);
}

TEST_F(Arrange, group_and_ungroup_keep_the_place_and_undo) {
  auto group = call(range({1, 3}).get(), u"Group").object();
  ASSERT_TRUE(group);
  ASSERT_EQ(slide1->shapes.size(), 2u);
  EXPECT_EQ(slide1->shapes[0]->id, box2->id);  // the group takes its topmost member's place
  // This copy keeps the group object alive after `Ungroup` takes it off the slide, so its
  // `deleted` flag can still be read.
  auto g = slide1->shapes[1];
  EXPECT_TRUE(g->is_group());
  EXPECT_EQ((std::array{g->left, g->top, g->width, g->height}),
            (std::array{10.f, 20.f, 450.f, 120.f}));
  EXPECT_EQ(box1->parent_group.lock(), g);
  // Positions count the group and its members too: box2 is 1, the group 2, box1 3 and box3 4.
  EXPECT_EQ(get(shape(*box3).get(), u"ZOrderPosition").result->lVal, 4);

  auto items = call(group.get(), u"Ungroup").object();
  ASSERT_TRUE(items);
  EXPECT_EQ(get(items.get(), u"Count").result->lVal, 2);
  EXPECT_EQ(order(), (std::vector<std::int32_t>{box2->id, box1->id, box3->id}));
  EXPECT_FALSE(box1->parent_group.lock());
  EXPECT_TRUE(g->deleted);

  host.undo_last_entry();  // both changes were one entry: back to three loose shapes
  EXPECT_EQ(order(), (std::vector<std::int32_t>{box1->id, box2->id, box3->id}));
  EXPECT_FALSE(box1->parent_group.lock());
  EXPECT_EQ(call(range({1}).get(), u"Group").hr, DISP_E_EXCEPTION);  // one shape: refused
}

TEST_F(Arrange, align_and_distribute) {
  struct Case {
    const char16_t* member;
    LONG command, relative;
    std::array<float, 3> lefts;
  };
  // The right edges are 110, 300 and 460, so aligning rights gives 460 - 100 = 360 for the two
  // wide boxes. Distributing shares 450 - 260 = 190 between two gaps of 95, which puts the middle
  // box at 10 + 100 + 95 = 205.
  const Case cases[] = {
      {u"Align", 0, 0, {10, 10, 10}},         // lefts of the range
      {u"Align", 2, 0, {360, 360, 400}},      // rights
      {u"Align", 0, -1, {0, 0, 0}},           // to the slide
      {u"Distribute", 0, 0, {10, 205, 400}},  // equal gaps, the outer two stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.command));
    ASSERT_EQ(
        call(range({1, 2, 3}).get(), c.member, {Variant::i4(c.command), Variant::i4(c.relative)})
            .hr,
        S_OK);
    EXPECT_EQ((std::array{box1->left, box2->left, box3->left}), c.lefts);
    host.undo_last_entry();
    EXPECT_EQ((std::array{box1->left, box2->left, box3->left}), (std::array{10.f, 200.f, 400.f}));
  }
}

}  // namespace
}  // namespace hostsim::testing
