// The menu entry record, its model and the edit boxes' text positions.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>

#include "pane_ui/menu_entry.hpp"

namespace {

using pane_ui::MenuEntry;
using pane_ui::MenuEntryModel;

TEST(MenuEntryRecord, from_map_sets_named_fields_and_ignores_others) {
  const MenuEntry entry = MenuEntry::from_map({{"label", "Bold"},
                                               {"enabled", true},
                                               {"color", "#802F7ED8"},
                                               {"palette", QVariantList{"#FF0000", "#00FF00"}},
                                               {"palette_count", 2},
                                               {"no_such_field", 5}});
  EXPECT_EQ(entry.label, u"Bold");
  EXPECT_TRUE(entry.enabled);
  EXPECT_EQ(entry.color, QColor(0x2F, 0x7E, 0xD8, 0x80));
  EXPECT_EQ(entry.palette[0], QColor(Qt::red));
  EXPECT_EQ(entry.palette[1], QColor(Qt::green));
  EXPECT_FALSE(entry.palette[2].isValid());
  EXPECT_EQ(entry.palette_count, 2);
  EXPECT_EQ(MenuEntry::from_map({}), MenuEntry{}) << "no fields: the empty record";
}

TEST(MenuEntryRecord, palette_keeps_five_colours) {
  MenuEntry entry;
  entry.set_palette_list({"#000001", "#000002", "#000003", "#000004", "#000005", "#000006"});
  const QVariantList colors = entry.palette_list();
  ASSERT_EQ(colors.size(), 5);
  EXPECT_EQ(colors[4].value<QColor>(), QColor("#000005"));
}

TEST(MenuEntryRecord, records_differ_in_any_field) {
  MenuEntry a = MenuEntry::from_map({{"label", "A"}, {"enabled", true}});
  MenuEntry b = a;
  EXPECT_EQ(a, b);
  b.icon = QStringLiteral("gallery/check");
  EXPECT_NE(a, b) << "icons compare by id";
  b = a;
  b.palette[4] = QColor(Qt::blue);
  EXPECT_NE(a, b);
}

TEST(MenuEntryModelTest, replacing_a_row_notifies_only_a_different_record) {
  MenuEntryModel model;
  model.add({{"label", "A"}, {"enabled", true}});
  model.add({{"label", "B"}});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(model.replace(1, {{"label", "B"}}));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(model.replace(1, {{"label", "B"}, {"current", true}}));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[0][2].value<QList<int>>().size(), 1) << "only the field that differs";
  EXPECT_FALSE(model.replace(2, {{"label", "C"}}));
  model.clear();
  EXPECT_EQ(model.count(), 0);
}

TEST(TextPositionsTest, byte_offsets_move_forward_to_character_boundaries) {
  pane_ui::TextPositions positions;
  const QString text = QStringLiteral(u"a\u00E9b\U0001F600c");  // bytes: 1, 2, 1, 4, 1
  struct Case {
    int bytes;
    int position;
  };
  const Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2},  {4, 3},
                        {5, 5},  {7, 5}, {8, 5}, {9, 6}, {10, 6}, {9999, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(positions.forward_position(text, c.bytes), c.position) << c.bytes;
}

}  // namespace
