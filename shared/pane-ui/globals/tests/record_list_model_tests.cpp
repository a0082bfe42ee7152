#include <gtest/gtest.h>
#include <QSignalSpy>

#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"

namespace pane_ui {
namespace {

TemplateFinding finding(int number, QString title, bool fixed = false) {
  return TemplateFinding{
      .title = std::move(title), .number = number, .fixable = true, .fixed = fixed};
}

int role_of(const QAbstractItemModel& model, const QByteArray& name) {
  return model.roleNames().key(name, -1);
}

TEST(RecordListModel, has_a_role_per_field) {
  RecordListModel<TemplateFinding> model({finding(3, "Off-template font")});
  QHash<int, QByteArray> names = model.roleNames();
  EXPECT_EQ(names.size(), 6);
  EXPECT_EQ(model.data(model.index(0), role_of(model, "title")).toString(), "Off-template font");
  EXPECT_EQ(model.data(model.index(0), role_of(model, "number")).toInt(), 3);
  EXPECT_EQ(model.data(model.index(0), role_of(model, "fixable")).toBool(), true);
  EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
  EXPECT_EQ(model.get(0).value<TemplateFinding>(), finding(3, "Off-template font"));
  EXPECT_FALSE(model.get(1).isValid());
  EXPECT_EQ(model.row(0), finding(3, "Off-template font"));
  EXPECT_EQ(model.row(1), std::nullopt);
}

TEST(RecordListModel, set_row_notifies_only_a_different_record) {
  RecordListModel<TemplateFinding> model({finding(1, "a"), finding(2, "b")});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  EXPECT_TRUE(model.set_row(1, finding(2, "b")));
  EXPECT_EQ(changed.count(), 0);

  EXPECT_TRUE(model.set_row(1, finding(2, "b", true)));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{role_of(model, "fixed")});

  EXPECT_FALSE(model.set_row(2, finding(3, "c")));
  EXPECT_FALSE(model.set_row(-1, finding(3, "c")));
  EXPECT_EQ(model.rowCount(), 2);
}

TEST(RecordListModel, assign_updates_in_place_or_resets_once) {
  RecordListModel<TemplateFinding> model({finding(1, "a"), finding(2, "b"), finding(3, "c")});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy counted(&model, &RecordListModelBase::count_changed);

  model.assign({finding(1, "a"), finding(2, "B"), finding(3, "c")});
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(counted.count(), 0);

  model.assign({finding(1, "a")});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(counted.count(), 1);
  EXPECT_EQ(model.count(), 1);
  EXPECT_EQ(model.rows(), std::vector<TemplateFinding>{finding(1, "a")});
}

TEST(RecordListModel, reset_announces_a_new_list_even_of_the_same_length) {
  RecordListModel<TemplateFinding> model({finding(1, "a"), finding(2, "b")});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  std::vector<int> counts_seen;
  QObject::connect(&model, &QAbstractItemModel::modelReset,
                   [&] { counts_seen.push_back(model.rowCount()); });

  model.reset({finding(1, "a"), finding(5, "e")});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  model.reset({finding(7, "g")});
  // A watcher of the count sees the new length at once, never an empty list between.
  EXPECT_EQ(counts_seen, (std::vector<int>{2, 1}));
  EXPECT_EQ(model.rows(), std::vector<TemplateFinding>{finding(7, "g")});
}

}  // namespace
}  // namespace pane_ui
