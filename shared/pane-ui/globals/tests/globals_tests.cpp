/*
 * Checks the shared globals from outside, through their setters, their meta properties and the
 * callbacks a program installs. Most tests build a SharedGlobals block, call initialise() and then
 * follow one chain of effects: a write to its notification, a published adapter to the accent, a
 * rebuilt chat model to the chat that gets deleted. A snapshot of all properties by name serves to
 * compare blocks with a table of initial values and with each other. The pure conversions, such as
 * threshold texts, chip padding and caret positions, are run through tables of edge cases instead.
 */
#include <gtest/gtest.h>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pane_ui/globals.hpp"

namespace pane_ui {
namespace {

// fromRgb ignores the top byte and makes the colour opaque, so 0x0078D4 equals a QColor built from
// its three channels.
QColor rgb(unsigned value) {
  return QColor::fromRgb(value);
}

// Every property of every global, by "Global.property".
std::map<std::string, QVariant> snapshot(const SharedGlobals& block) {
  std::map<std::string, QVariant> values;
  for (const Global* global : block.all()) {
    const QMetaObject* meta = global->metaObject();
    // Starts after QObject's own properties, so objectName is left out.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      // className() includes the namespace; cutting the nine characters of "pane_ui::" leaves the
      // names used as keys, such as "PaneTheme.color_scheme".
      values[std::string(meta->className()).substr(9) + "." + meta->property(i).name()] =
          meta->property(i).read(global);
    }
  }
  return values;
}

// A default-constructed QColor is invalid, whereas the globals start their colours as valid
// transparent black, so colours need a case of their own.
QVariant type_default(const QMetaProperty& property) {
  if (property.metaType() == QMetaType::fromType<QColor>()) return QColor(0, 0, 0, 0);
  return QVariant(property.metaType());
}

// The table holds only what initialise() sets away from a type's default. Bound properties are
// read like the others, so their bindings are checked along with the plain values.
TEST(SharedGlobals, globals_start_at_their_initial_values) {
  const std::map<std::string, QVariant> initial = {
      {"ToolDialogState.matrix_cell_alignment", 4},
      {"ToolDialogState.chain_point_angle", 90},
      {"ToolDialogState.chain_height", 40.0f},
      {"ToolDialogState.slice_columns", 2},
      {"ToolDialogState.matrix_count", 2},
      {"ToolDialogState.margin_all", 7.2f},
      {"ToolDialogState.margin_bottom", 3.6f},
      {"ToolDialogState.margin_left", 7.2f},
      {"ToolDialogState.margin_right", 7.2f},
      {"ToolDialogState.margin_top", 3.6f},
      {"ToolDialogState.circle_radius", 100},
      {"ToolDialogState.circle_turn_mode", 1},
      {"ToolDialogState.slice_rows", 2},
      {"TemplateCheck.scope", 1},
      {"ColorTools.fill_choice", QVariant::fromValue(ColorChoice{.kind = 1, .theme = 5})},
      {"ColorTools.line_choice", QVariant::fromValue(ColorChoice{.kind = 1, .theme = 1})},
      {"ColorTools.text_choice", QVariant::fromValue(ColorChoice{.kind = 1, .theme = 1})},
      {"ColorTools.grey_names", QStringList{"Black", "Grey 75%", "Grey 65%", "Grey 50%", "Grey 35%",
                                            "Grey 25%", "Grey 15%", "Grey 5%", "White"}},
      {"ColorTools.grey_colors",
       QVariant::fromValue(QList<QColor>{rgb(0x000000), rgb(0x404040), rgb(0x595959), rgb(0x7F7F7F),
                                         rgb(0xA6A6A6), rgb(0xBFBFBF), rgb(0xD9D9D9), rgb(0xF2F2F2),
                                         rgb(0xFFFFFF)})},
      {"ColorTools.traffic_names", QStringList{"Red", "Amber", "Green"}},
      {"ColorTools.traffic_colors",
       QVariant::fromValue(QList<QColor>{rgb(0xC00000), rgb(0xFFC000), rgb(0x00B050)})},
      {"ComposerState.menu_highlight", -1},
      {"ChatList.selected_row", -1},
      {"ChatList.menu_row", -1},
      {"ChatList.second_row", -1},
      {"ChatList.renaming_row", -1},
      {"ChatHistoryMetrics.group_header_height", 30.0f},
      {"ChatHistoryMetrics.row_height", 46.0f},
      {"ModelPickerState.threshold_editable", true},
      {"ModelPickerState.selected_model_row", -1},
      {"PaneTheme.color_scheme", 2},
      {"PaneTheme.text_brush", QColor(0, 0, 0, 0xE6)},
      {"PaneTheme.accent_brush", rgb(0x0078D4)},
      {"PaneTheme.background_brush", rgb(0xFFFFFF)},
      {"PaneTheme.selection_brush", rgb(0x0078D4)},
      {"PaneTheme.selected_text_brush", rgb(0xFFFFFF)},
  };

  SharedGlobals block;
  block.initialise();
  std::map<std::string, QVariant> values = snapshot(block);
  for (const auto& [name, value] : initial) {
    // Looking up a missing key with [] would insert an empty value, so a misspelt or renamed
    // property is reported here by name first.
    ASSERT_TRUE(values.contains(name)) << name;
    EXPECT_EQ(values[name], value) << name;
  }
  // Everything else keeps its type's default.
  for (const Global* global : block.all()) {
    const QMetaObject* meta = global->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      std::string name = std::string(meta->className()).substr(9) + "." + meta->property(i).name();
      if (initial.contains(name)) continue;
      EXPECT_EQ(meta->property(i).read(global), type_default(meta->property(i))) << name;
    }
  }
  // One term for each of the twelve globals, 140 in all. A new property that keeps its type's
  // default passes both loops above, so only this sum notices it and has to be raised with it.
  EXPECT_EQ(values.size(), 8u + 30u + 5u + 16u + 7u + 5u + 15u + 2u + 32u + 9u + 6u + 5u);
}

// The constructor alone gives type defaults: selected_row is 0 here and becomes -1 only through
// initialise(), and the accent is transparent, not the default blue.
TEST(SharedGlobals, a_block_before_initialising_shows_type_defaults) {
  SharedGlobals block;
  EXPECT_EQ(block.pane_theme()->color_scheme(), 0);
  EXPECT_EQ(block.pane_theme()->accent_brush(), QColor(0, 0, 0, 0));
  EXPECT_EQ(block.tool_dialog_state()->matrix_cell_alignment(), 0);
  EXPECT_TRUE(block.color_tools()->grey_names().isEmpty());
  EXPECT_EQ(block.chat_list()->selected_row(), 0);
  for (Global* global : block.all())
    EXPECT_EQ(global->block(), nullptr);

  block.initialise();
  for (Global* global : block.all())
    EXPECT_EQ(global->block(), &block);
}

TEST(SharedGlobals, bound_values_follow_their_sources_until_written) {
  SharedGlobals block;
  block.initialise();
  PaneTheme& theme = *block.pane_theme();
  ColorTools& tools = *block.color_tools();
  QSignalSpy text_changes(&theme, &PaneTheme::text_brush_changed);

  theme.set_color_scheme(1);
  EXPECT_EQ(theme.text_brush(), rgb(0xFFFFFF));
  EXPECT_EQ(theme.background_brush(), rgb(0x000000));
  // One change of scheme notifies once, though two brushes are bound to it.
  EXPECT_EQ(text_changes.count(), 1);

  // A direct write removes the binding of this one brush. The return to scheme 2 below therefore
  // leaves the text at 0x123456, while the background, still bound, goes back to white.
  theme.set_text_brush(rgb(0x123456));
  EXPECT_FALSE(theme.bindable_text_brush().hasBinding());
  theme.set_color_scheme(2);
  EXPECT_EQ(theme.text_brush(), rgb(0x123456));
  EXPECT_EQ(theme.background_brush(), rgb(0xFFFFFF));

  // Writing the value a binding already gives drops the binding and notifies nothing.
  QSignalSpy name_changes(&tools, &ColorTools::grey_names_changed);
  EXPECT_TRUE(tools.bindable_grey_names().hasBinding());
  tools.set_grey_names(tools.grey_names());
  EXPECT_FALSE(tools.bindable_grey_names().hasBinding());
  EXPECT_EQ(name_changes.count(), 0);
  EXPECT_TRUE(tools.bindable_traffic_colors().hasBinding());
}

// Stands in for the platform. Changing `accent` notifies nobody, so each test has to call
// platform_accent_changed() or publish the adapter before it reads the brush.
class FakeAdapter : public WindowAdapter {
 public:
  std::optional<QColor> accent;
  std::optional<QColor> accent_color() const override { return accent; }
};

// The root is a plain QObject that carries the adapter itself, so the lookup through a window is
// not involved. The adapter is declared first and so outlives the block that points to it.
TEST(SharedGlobals, accent_takes_the_platform_hue_at_the_default_lightness) {
  FakeAdapter adapter;
  QObject root;
  publish_window_adapter(&root, &adapter);
  SharedGlobals block;
  block.initialise();
  PaneTheme& theme = *block.pane_theme();
  QSignalSpy accent_changes(&theme, &PaneTheme::accent_brush_changed);

  // No root yet, so no adapter: the default accent.
  EXPECT_EQ(theme.accent_brush(), rgb(0x0078D4));
  block.set_root(&root);
  EXPECT_EQ(block.window_adapter(), &adapter);
  EXPECT_EQ(theme.accent_brush(), rgb(0x0078D4));  // the platform reports none

  adapter.accent = QColor(0x20, 0xC0, 0x20, 0);
  block.platform_accent_changed();
  EXPECT_EQ(theme.accent_brush(), rgb(0x0078D4));  // fully transparent counts as none

  adapter.accent = rgb(0x0078D4);
  block.platform_accent_changed();
  // The default colour sent through the conversion and back may differ by rounding, hence the
  // tolerance of one step in each channel.
  QColor same = theme.accent_brush();
  EXPECT_LE(std::abs(same.red() - 0x00), 1);
  EXPECT_LE(std::abs(same.green() - 0x78), 1);
  EXPECT_LE(std::abs(same.blue() - 0xD4), 1);

  adapter.accent = rgb(0x20C020);
  block.platform_accent_changed();
  QColor green = theme.accent_brush();
  // The exact bytes are not fixed here, only what the rule implies: green stays the strongest
  // channel, the result is opaque, and it is darker than the source.
  EXPECT_GT(green.green(), green.red());
  EXPECT_GT(green.green(), green.blue());
  EXPECT_EQ(green.alpha(), 255);
  EXPECT_LT(green.green(), 0xC0);  // darkened to the default's lightness
  EXPECT_GE(accent_changes.count(), 1);

  // A grey keeps no hue: the default's lightness in grey.
  QColor grey = pane_accent(rgb(0x808080));
  EXPECT_LE(std::abs(grey.red() - grey.green()), 1);
  EXPECT_LE(std::abs(grey.green() - grey.blue()), 1);
  EXPECT_EQ(pane_accent(std::nullopt), rgb(0x0078D4));
}

// Takes the other route to the adapter: it is published on the window, while the block knows only
// the root item. Publishing has to find that root among the content item's children and wake its
// block, which then finds the adapter through the item's window.
TEST(SharedGlobals, accent_follows_an_adapter_published_after_the_root) {
  FakeAdapter adapter;
  adapter.accent = rgb(0x20C020);
  QQuickWindow window;
  QQuickItem root;
  root.setParentItem(window.contentItem());
  SharedGlobals block;
  block.initialise();
  block.set_root(&root);
  // This read matters: it evaluates the binding while no adapter exists, so the later change shows
  // that a failed search is repeated.
  EXPECT_EQ(block.pane_theme()->accent_brush(), rgb(0x0078D4));

  publish_window_adapter(&window, &adapter);
  EXPECT_EQ(block.window_adapter(), &adapter);
  EXPECT_EQ(block.pane_theme()->accent_brush(), pane_accent(rgb(0x20C020)));
  // Without this, the check above would also hold if both sides had fallen back to the default.
  EXPECT_NE(block.pane_theme()->accent_brush(), rgb(0x0078D4));
}

// Guards against state shared between blocks. The first block is changed in several globals, and
// the second must still match a third that nobody touched.
TEST(SharedGlobals, a_chart_windows_block_keeps_its_initial_values) {
  SharedGlobals pane;
  SharedGlobals chart;
  SharedGlobals fresh;
  pane.initialise();
  chart.initialise();
  fresh.initialise();

  // What the task pane's creator and program do to its own block.
  QStandardItemModel recent;
  pane.color_tools()->set_theme_color_names({"Dark 1", "Light 1", "Dark 2", "Light 2", "Accent 1",
                                             "Accent 2", "Accent 3", "Accent 4", "Accent 5",
                                             "Accent 6"});
  pane.color_tools()->set_recent_colors(&recent);
  // Callbacks are not meta properties, so the snapshots cannot show them; the has_handler() checks
  // below cover them.
  pane.color_tools()->color_hex.set_handler([](QColor c) { return c.name().toUpper(); });
  pane.sign_in_state()->sign_in.set_handler([] {});
  pane.pane_theme()->set_color_scheme(1);
  pane.chat_list()->set_search_text("budget");

  EXPECT_EQ(snapshot(chart), snapshot(fresh));
  EXPECT_TRUE(chart.color_tools()->theme_color_names().isEmpty());
  EXPECT_EQ(chart.color_tools()->recent_colors(), nullptr);
  EXPECT_FALSE(chart.color_tools()->color_hex.has_handler());
  EXPECT_FALSE(chart.sign_in_state()->sign_in.has_handler());
  EXPECT_EQ(chart.color_tools()->color_hex(rgb(0x1A2B3C)), "");
}

TEST(Callback, a_new_handler_replaces_the_old_one) {
  SharedGlobals block;
  block.initialise();
  ChatList& chats = *block.chat_list();
  std::string calls;
  chats.open_chat.set_handler([&](QString id) { calls += "first:" + id.toStdString() + ";"; });
  chats.open_chat("a");
  chats.open_chat.set_handler([&](QString id) { calls += "second:" + id.toStdString() + ";"; });
  chats.open_chat("b");
  EXPECT_EQ(calls, "first:a;second:b;");

  // A handler that replaces itself while it runs finishes its run.
  Callback<int(int)> twice;
  // The running handler must stay alive after it has been replaced: the first call still returns 5
  // * 2 = 10, the next uses the new handler and returns 15, and with none set the result is 0.
  twice.set_handler([&twice](int v) {
    twice.set_handler([](int w) { return w * 3; });
    return v * 2;
  });
  EXPECT_EQ(twice(5), 10);
  EXPECT_EQ(twice(5), 15);
  twice.clear_handler();
  EXPECT_EQ(twice(5), 0);
}

// A callback with a result gives that type's default value, here an empty string; one without a
// result does nothing.
TEST(Callback, raising_without_a_handler_yields_the_default) {
  SharedGlobals block;
  block.initialise();
  EXPECT_EQ(block.color_tools()->color_hex(rgb(0x1A2B3C)), QString());
  block.template_check()->fix_all();  // nothing happens
  block.color_tools()->color_hex.set_handler([](QColor) { return QString("#1A2B3C"); });
  EXPECT_EQ(block.color_tools()->color_hex(rgb(0x1A2B3C)), "#1A2B3C");
}

TEST(ColorTools, pick_stores_the_choice_by_target_then_raises_apply_color) {
  SharedGlobals block;
  block.initialise();
  ColorTools& tools = *block.color_tools();
  std::vector<std::pair<int, ColorChoice>> applied;
  tools.apply_color.set_handler(
      [&](int target, ColorChoice c) { applied.emplace_back(target, c); });

  ColorChoice red = tools.choice(2, rgb(0xC00000), 0, 0);
  ColorChoice none = tools.choice(0, rgb(0x000000), 0, 0);
  ColorChoice accent = tools.choice(1, rgb(0x000000), 2, 7);
  tools.pick(0, red);
  tools.pick(1, none);
  // Targets 7 and -2 are neither fill nor line, so both land in the text choice, yet the handler
  // must receive the original number.
  tools.pick(7, accent);
  EXPECT_EQ(tools.fill_choice(), red);
  EXPECT_EQ(tools.line_choice(), none);
  EXPECT_EQ(tools.text_choice(), accent);
  tools.pick(-2, red);
  EXPECT_EQ(tools.text_choice(), red);
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied[2].first, 7);
  EXPECT_EQ(applied[2].second, accent);
  EXPECT_EQ(applied[3].first, -2);
}

// Every case passes half_red as the choice's own colour, so a palette or unknown kind that let it
// through would show. The kind 2 case also proves that its alpha survives.
TEST(SharedGlobals, a_choice_resolves_to_its_palette_cell_its_own_colour_or_transparent) {
  SharedGlobals block;
  block.initialise();
  ColorTools& tools = *block.color_tools();
  QList<QColor> palette;
  // The red channel holds the cell's index, which makes all 60 colours distinct: cell 26 is
  // 0x1A0020. A wrong index therefore cannot pass by accident.
  for (unsigned i = 0; i < 60; ++i)
    palette.push_back(rgb(0x010000 * i + 0x20));
  tools.set_theme_colors(palette);
  const QColor transparent(0, 0, 0, 0);
  const QColor half_red(0xC0, 0, 0, 0x80);
  struct Case {
    int kind, shade, theme;
    QColor expected;
  };
  // The corners of the palette are 0 * 10 + 1 - 1 = 0 and 5 * 10 + 10 - 1 = 59. The first index
  // past it, 60, comes from shade 6 and theme 1.
  for (const Case& c :
       {Case{1, 0, 1, palette[0]}, Case{1, 5, 10, palette[59]}, Case{1, 2, 7, palette[26]},
        // Index -1 and 60: outside the palette.
        Case{1, 0, 0, transparent}, Case{1, 6, 1, transparent},
        // Far outside, where a 32-bit index would overflow.
        Case{1, std::numeric_limits<int>::max(), 10, transparent},
        Case{1, std::numeric_limits<int>::min(), 1, transparent},
        Case{1, 0, std::numeric_limits<int>::min(), transparent}, Case{2, 0, 0, half_red},
        Case{0, 0, 1, transparent}, Case{3, 0, 1, transparent}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.shade << " " << c.theme);
    EXPECT_EQ(tools.resolve_color(tools.choice(c.kind, half_red, c.shade, c.theme)), c.expected);
  }
  // With an empty palette even index 0 is out of range.
  tools.set_theme_colors({});
  EXPECT_EQ(tools.resolve_color(tools.choice(1, half_red, 0, 1)), transparent);
}

TEST(SharedGlobals, an_equal_write_notifies_nothing) {
  SharedGlobals block;
  block.initialise();
  QStandardItemModel model;
  struct Write {
    QObject* global;
    const char* property;
    QVariant value;
  };
  // Each value must differ from the initial one, otherwise the first write would be silent as well
  // and the count would be 0 instead of 1. They cover plain numbers, text, colours, a record, a
  // list and a model pointer.
  const std::vector<Write> writes = {
      {block.tool_dialog_state(), "open_dialog", 3},
      {block.tool_dialog_state(), "margin_top", 5.4f},
      {block.hint_state(), "text", QString("Fit the circle")},
      {block.color_tools(), "strip_color", rgb(0x00FF7F)},
      {block.color_tools(), "fill_choice", QVariant::fromValue(ColorChoice{.kind = 2})},
      {block.color_tools(), "theme_color_names", QStringList{"Dark 1"}},
      {block.chat_list(), "rows", QVariant::fromValue<QAbstractItemModel*>(&model)},
      {block.pane_theme(), "color_scheme", 1},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.property);
    const QMetaObject* meta = w.global->metaObject();
    QMetaProperty property = meta->property(meta->indexOfProperty(w.property));
    // The signal comes from the property itself, so one loop serves globals of different classes.
    QSignalSpy changes(w.global, property.notifySignal());
    ASSERT_TRUE(property.write(w.global, w.value));
    ASSERT_TRUE(property.write(w.global, w.value));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(property.read(w.global), w.value);
  }
  // The initial value written again is silent too.
  QSignalSpy scope_changes(block.template_check(), &TemplateCheck::scope_changed);
  block.template_check()->set_scope(1);
  EXPECT_EQ(scope_changes.count(), 0);
}

// The global does not own the model and must not keep a dangling pointer: destroying the model has
// to clear the property without any call to the setter.
TEST(SharedGlobals, a_model_destroyed_while_installed_reads_as_none) {
  SharedGlobals block;
  block.initialise();
  auto model = std::make_unique<QStandardItemModel>();
  block.template_check()->set_findings(model.get());
  model.reset();
  EXPECT_EQ(block.template_check()->findings(), nullptr);
}

// A unit is used only when one decimal shows the count exactly. 1250 is no multiple of 100 and
// stays in digits; 1,050,000 is no multiple of 100,000 but is one of 100, so it reads 1050K rather
// than 1.05M. No threshold gives an empty text, unlike a threshold of 0.
TEST(ModelPicker, threshold_texts) {
  const std::vector<std::pair<std::optional<std::int64_t>, QString>> cases = {
      {1'000'000, "1M"}, {1'500'000, "1.5M"}, {12'300'000, "12.3M"},
      {200'000, "200K"}, {1200, "1.2K"},      {1000, "1K"},
      {1250, "1250"},    {999, "999"},        {1'050'000, "1050K"},
      {0, "0"},          {std::nullopt, ""},
  };
  for (const auto& [threshold, text] : cases) {
    EXPECT_EQ(threshold_text(threshold), text) << (threshold ? *threshold : -1);
  }
}

// A row that starts a group also takes the header's height: the first ends at 30 + 46 = 76, the
// second at 76 + 46 = 122, and the third, which opens group B, at 122 + 76 = 198.
TEST(ChatList, saved_chats_are_placed_with_the_history_metrics) {
  SharedGlobals block;
  block.initialise();
  ChatHistoryMetrics& metrics = *block.chat_history_metrics();
  std::vector<SavedChat> rows = {{.group = "A"}, {.group = "A"}, {.group = "B"}, {.group = "B"}};
  place_saved_chats(rows, metrics.group_header_height(), metrics.row_height());
  EXPECT_EQ(rows[0].list_y, 0.0f);
  EXPECT_EQ(rows[1].list_y, 76.0f);
  EXPECT_EQ(rows[2].list_y, 122.0f);
  EXPECT_EQ(rows[3].list_y, 198.0f);
  EXPECT_TRUE(rows[0].starts_group);
  EXPECT_FALSE(rows[1].starts_group);
  EXPECT_TRUE(rows[2].starts_group);
  EXPECT_FALSE(rows[3].starts_group);
}

// The confirmation deletes the chat its row named when it was opened, never whatever the rebuilt
// list holds at that index, and never an empty id.
TEST(SharedGlobals, a_confirmed_deletion_takes_the_chat_kept_when_the_row_was_chosen) {
  SharedGlobals block;
  block.initialise();
  ChatList& list = *block.chat_list();
  QStandardItemModel rows;
  rows.setItemRoleNames({{Qt::UserRole + 1, "id"}, {Qt::UserRole + 2, "title"}});
  // Clears the model and appends row by row, so the list sees a reset and then separate
  // insertions. Each item has its data before it is appended, and the model owns it from then on.
  const auto fill = [&rows](std::initializer_list<const char*> ids) {
    rows.clear();
    for (const char* id : ids) {
      auto* row = new QStandardItem;
      row->setData(QString::fromLatin1(id), Qt::UserRole + 1);
      row->setData(QStringLiteral("Chat ") + id, Qt::UserRole + 2);
      rows.appendRow(row);
    }
  };
  std::vector<QString> deleted;
  list.delete_chat.set_handler([&](const QString& id) { deleted.push_back(id); });
  list.set_rows(&rows);

  fill({"a", "b"});
  list.set_second_row(1);
  EXPECT_EQ(list.second_id(), QStringLiteral("b"));
  EXPECT_EQ(list.second_title(), QStringLiteral("Chat b"));
  // The new chat pushes the others down: row 1 now holds "a", and "b" has moved to row 2. Deleting
  // by index would take the wrong chat.
  fill({"new", "a", "b"});
  list.confirm_delete();
  EXPECT_EQ(deleted, std::vector<QString>{QStringLiteral("b")});
  EXPECT_EQ(list.second_row(), -1);
  // Resetting the row to -1 also empties what was kept, so a second confirmation has nothing to
  // delete.
  EXPECT_TRUE(list.second_id().isEmpty());

  // Gone meanwhile, or no row at all: only closed.
  list.set_second_row(0);
  // Row 0 was "new" when it was chosen. Row 0 exists again after the refill but holds "x", which
  // must not be deleted in its place.
  fill({"x"});
  list.confirm_delete();
  // A row beyond the list has no id to keep, so confirming only resets the row.
  list.set_second_row(5);
  EXPECT_TRUE(list.second_title().isEmpty());
  list.confirm_delete();
  EXPECT_EQ(list.second_row(), -1);
  EXPECT_EQ(deleted.size(), 1u);

  // Moved to another row while open: that row's chat.
  list.set_second_row(0);
  fill({"y", "x"});
  // Setting a different index while the confirmation is open takes the id afresh from the list as
  // it is now.
  list.set_second_row(1);
  list.confirm_delete();
  EXPECT_EQ(deleted.back(), QStringLiteral("x"));
}

// The no-break space measured against nothing (no window yet, a font without the glyph) once
// made a chip of two billion characters: such a width gives no padding, any other at most 256.
TEST(ComposerStateTest, a_chip_padding_is_0_without_a_measurable_space_and_at_most_256) {
  // No block and no initialise() are needed, since the method works from its arguments alone.
  ComposerState state;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double label, gap, pair;
    int padding;
  };
  // Gap 96 and pair 16 make a space of 80 / 20 = 4. A label of 15 then needs 41 / 4 = 10.25,
  // rounded up to 11, and one of -100 comes out below zero and gives 0. A gap of 16.000001 leaves
  // a tiny but positive space, so the count is huge and is cut to 256.
  const Case cases[] = {
      {"a label of 14 at spaces of 4", 14, 96, 16, 10},
      {"a part space rounds up", 15, 96, 16, 11},
      {"a space of width 0", 40, 16, 16, 0},
      {"a gap narrower than the pair", 40, 10, 16, 0},
      {"a gap of no number", 40, nan, 16, 0},
      {"an infinite gap", 40, inf, 16, 0},
      {"a label of no number", nan, 96, 16, 0},
      {"a label far wider than the box", 1e6, 96, 16, 256},
      {"an infinitely wide label", inf, 96, 16, 256},
      {"a space of almost nothing", 40, 16.000001, 16, 256},
      {"a negative label", -100, 96, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state.chip_padding(c.label, c.gap, c.pair), c.padding);
  }
}

// The characters end at bytes 1, 3, 5, 9 and 10, and at positions 1, 2, 3, 5 and 6. Byte 6 lies
// inside the emoji and therefore goes to position 5, past both of its units.
TEST(ComposerStateTest, byte_offsets_and_character_positions_convert_both_ways) {
  ComposerState state;
  // "a", "é" (2 bytes), U+00A0 (2), "😀" (4, two UTF-16 units), "b".
  const QString text = QStringLiteral("a\u00E9\u00A0\U0001F600b");
  struct Case {
    int bytes;
    int position;
  };
  // A byte offset inside a character goes to that character's end; outside the text to its end.
  for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{5, 3},
                        Case{6, 5}, Case{8, 5}, Case{9, 5}, Case{10, 6}, Case{99, 6}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(state.text_position(text, c.bytes), c.position);
  }
  // Positions outside the text are clamped: 60 counts all 10 bytes, -1 counts none.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{5, 3}, Case{9, 5}, Case{10, 6},
                        Case{10, 60}, Case{0, -1}}) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(state.byte_offset(text, c.position), c.bytes);
  }
}

}  // namespace
}  // namespace pane_ui
