// The composer's menu in the chat view: its rows by kind and where the column stacks them, an
// entry's parts and looks (highlight, press, disabled), a record changed in place, and the two
// pop-ups with their catchers: what a click on the backdrop, on the card and on an entry reaches,
// the wheel under a pop-up, the compact menu's width and the picker's height in a low area.
// A picture of the open menu at scale 1.5 is compared with the committed one.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "chat_view_fixture.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"

namespace chat_view_test {
namespace {

using pane_ui::ComposerMenuItem;

ComposerMenuItem entry(QString label, QString icon = {}, bool enabled = true) {
  ComposerMenuItem item;
  item.kind = 0;
  item.label = std::move(label);
  item.icon = std::move(icon);
  item.enabled = enabled;
  return item;
}
ComposerMenuItem heading(QString label) {
  ComposerMenuItem item;
  item.kind = 1;
  item.label = std::move(label);
  return item;
}
ComposerMenuItem separator() {
  ComposerMenuItem item;
  item.kind = 2;
  return item;
}

class ComposerMenu : public ChatViewFixture {
 protected:
  // The chat view W wide and H high with the menu open over `items`.
  void open_menu(std::vector<ComposerMenuItem> items, bool compact = true, int width = 400,
                 int height = 600) {
    open(width, height);
    menu_rows.assign(std::move(items));
    auto* state = globals().composer_state();
    state->set_menu_rows(&menu_rows);
    state->set_menu_highlight(-1);
    state->set_menu_compact(compact);
    state->set_menu_open(true);
    state->close_menu.set_handler([this, state] {
      ++closed;
      state->set_menu_open(false);
    });
    state->activate_menu_row.set_handler([this](int index, int) {
      picked.push_back(index);
      return pane_ui::ComposerEdit{};
    });
    frame();
  }
  QQuickItem* popup() const { return instance("composer_menu"); }
  // The menu's rows in model order.
  std::vector<QQuickItem*> menu_row_items() const {
    std::vector<QQuickItem*> found;
    QQuickItem* column = part("menu_rows");
    if (column == nullptr) return found;
    for (QQuickItem* child : column->childItems())
      if (child->property("row_height").isValid()) found.push_back(child);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return found;
  }
  QQuickItem* entry_of(QQuickItem* row) const { return instance_of(row, "menu_entry"); }
  QString fill_of(QQuickItem* row) const {
    QQuickItem* background = part("menu_entry_background", entry_of(row));
    return read(background, "color").value<QColor>().name(QColor::HexArgb).toUpper();
  }

  pane_ui::RecordListModel<ComposerMenuItem> menu_rows;
  int closed = 0;
  std::vector<int> picked;
};

TEST_F(ComposerMenu, rows_take_their_height_by_kind_and_stack_from_4_without_gaps) {
  ComposerMenuItem unknown;
  unknown.kind = 4;
  open_menu({entry(QStringLiteral("Attach files")), separator(), heading(QString()),
             entry(QStringLiteral("Web search")), unknown});
  const std::vector<QQuickItem*> rows = menu_row_items();
  ASSERT_EQ(rows.size(), 5u);
  struct Expected {
    double y, height;
    const char* variant;  // the one variant that exists, or none
  };
  const Expected expected[] = {{4, 28, "menu_entry"},
                               {32, 9, "menu_separator"},
                               {41, 24, "menu_heading"},
                               {65, 28, "menu_entry"},
                               {93, 28, nullptr}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(number(rows[i], "row_y"), expected[i].y);
    EXPECT_EQ(rect(rows[i], popup()), QRectF(4, expected[i].y, 250 - 8, expected[i].height));
    for (const char* variant : {"menu_entry", "menu_separator", "menu_heading"})
      EXPECT_EQ(instance_of(rows[i], variant) != nullptr,
                expected[i].variant && std::string(variant) == expected[i].variant)
          << variant;
  }
  // The card: the rows and 4 px above and below, its bottom 4 px below the message area.
  const double area = number(view(), "area_height");
  EXPECT_EQ(rect(popup(), view()), QRectF(12, 32 + area - 125 + 4, 250, 125));
  // The separator's line: 1 px, 4 px down its row, 10 px in from both edges of the menu.
  QQuickItem* line = instance_of(rows[1], "menu_separator");
  EXPECT_EQ(rect(line, popup()), QRectF(10, 36, 230, 1));
}

TEST_F(ComposerMenu, an_entry_places_its_icon_label_check_mark_and_chevron_from_the_menu_width) {
  pane_ui::register_composer_icons();
  ComposerMenuItem web = entry(QStringLiteral("Web search"), QStringLiteral("fluent/globe"));
  web.checked = true;
  ComposerMenuItem skills = entry(QStringLiteral("Skills"), QStringLiteral("fluent/sparkle"));
  skills.has_submenu = true;
  skills.detail = QStringLiteral("Run a saved recipe");
  ComposerMenuItem plain = entry(QStringLiteral("Attach files"));
  plain.detail = QStringLiteral("From this computer");
  open_menu({web, skills, plain});
  const std::vector<QQuickItem*> rows = menu_row_items();
  ASSERT_EQ(rows.size(), 3u);

  QQuickItem* checked = entry_of(rows[0]);
  EXPECT_EQ(rect(part("menu_entry_icon", checked), rows[0]), QRectF(8, 6, 16, 16));
  EXPECT_EQ(read(part("menu_entry_icon", checked), "source").toString(),
            QStringLiteral("image://icon/fluent/globe?tint=424242"));
  QQuickItem* label = part("menu_entry_label", checked);
  EXPECT_EQ(rect(label, rows[0]).x(), 32);
  EXPECT_EQ(label->width(), std::ceil(text_width(QStringLiteral("Web search"), 12)));
  QQuickItem* check = part("menu_entry_check", checked);
  EXPECT_EQ(rect(check, rows[0]), QRectF(218, 6, 16, 16));
  EXPECT_EQ(read(check, "opacity").toDouble(), 1.0);
  EXPECT_EQ(instance_of(checked, "menu_entry_chevron"), nullptr);

  // A sub-list entry: the chevron at W - 30, the check mark there but invisible, and the detail
  // ends 4 px before the check mark's box.
  QQuickItem* submenu = entry_of(rows[1]);
  QQuickItem* chevron = instance_of(submenu, "menu_entry_chevron");
  ASSERT_NE(chevron, nullptr);
  EXPECT_EQ(rect(chevron, rows[1]), QRectF(220, 7, 14, 14));
  EXPECT_EQ(read(part("menu_entry_check", submenu), "opacity").toDouble(), 0.0);
  QQuickItem* detail = part("menu_entry_detail", submenu);
  EXPECT_EQ(rect(detail, rows[1]).right(), 250 - 8 - 28);
  // Without check mark or chevron the detail runs to 8 px inside the row's right edge.
  EXPECT_EQ(rect(part("menu_entry_detail", entry_of(rows[2])), rows[2]).right(), 250 - 8 - 8);

  // A label wider than the menu leaves the detail no room and ends in an ellipsis before the
  // chevron's room (28 inside the row's right end), inside the card; a short one keeps its width.
  ComposerMenuItem wide = skills;
  wide.label = QString(60, QLatin1Char('W'));
  menu_rows.set_row(1, wide);
  frame();
  EXPECT_EQ(number(part("menu_entry_detail", submenu), "width"), 0);
  QQuickItem* wide_label = part("menu_entry_label", submenu);
  EXPECT_EQ(rect(wide_label, rows[1]).right(), 250 - 8 - 28);
  EXPECT_TRUE(read(wide_label, "truncated").toBool());
  EXPECT_FALSE(read(label, "truncated").toBool());
}

TEST_F(ComposerMenu, the_highlight_and_clicks_reach_enabled_entries_only) {
  pane_ui::register_composer_icons();
  ComposerMenuItem off =
      entry(QStringLiteral("Microsoft 365"), QStringLiteral("fluent/cloud"), false);
  ComposerMenuItem back = entry(QStringLiteral("Back"));
  back.kind = 3;
  open_menu({entry(QStringLiteral("Attach files")), off, back});
  const std::vector<QQuickItem*> rows = menu_row_items();
  ASSERT_EQ(rows.size(), 3u);
  auto* state = globals().composer_state();
  const QString none = QStringLiteral("#00000000");

  // The keyboard's highlight moves the grey band without the pointer.
  EXPECT_EQ(fill_of(rows[0]), none);
  state->set_menu_highlight(0);
  frame();
  EXPECT_EQ(fill_of(rows[0]), QStringLiteral("#FFF0F0F0"));
  state->set_menu_highlight(1);
  frame();
  EXPECT_EQ(fill_of(rows[0]), none);
  // The disabled entry ignores it, greys its label and icon, and takes no click.
  EXPECT_EQ(fill_of(rows[1]), none);
  QQuickItem* disabled = entry_of(rows[1]);
  EXPECT_EQ(read(part("menu_entry_label", disabled), "color").value<QColor>().name(),
            QStringLiteral("#767676"));
  EXPECT_EQ(read(part("menu_entry_icon", disabled), "source").toString(),
            QStringLiteral("image://icon/fluent/cloud?tint=d1d1d1"));
  hover(centre(rows[1]));
  EXPECT_EQ(fill_of(rows[1]), none);
  click(centre(rows[1]));
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(closed, 0);

  // The back entry's label is a shade lighter; hovered it greys.
  QQuickItem* back_entry = entry_of(rows[2]);
  EXPECT_EQ(read(part("menu_entry_label", back_entry), "color").value<QColor>().name(),
            QStringLiteral("#616161"));
  hover(centre(rows[2]));
  EXPECT_EQ(fill_of(rows[2]), QStringLiteral("#FFF0F0F0"));

  // A click on an enabled entry names its row once.
  click(centre(rows[0]));
  EXPECT_EQ(picked, std::vector<int>{0});
  click(centre(rows[2]));
  EXPECT_EQ(picked, (std::vector<int>{0, 2}));
  EXPECT_EQ(closed, 0);
}

TEST_F(ComposerMenu, a_record_changed_in_place_swaps_the_rows_variant) {
  open_menu({entry(QStringLiteral("Attach files")), entry(QStringLiteral("Web search"))});
  std::vector<QQuickItem*> rows = menu_row_items();
  ASSERT_EQ(rows.size(), 2u);
  QQuickItem* row = rows[0];
  QQuickItem* old_entry = entry_of(row);
  ASSERT_NE(old_entry, nullptr);

  // An equal record changes nothing: the same entry stays.
  menu_rows.set_row(0, entry(QStringLiteral("Attach files")));
  frame();
  EXPECT_EQ(entry_of(row), old_entry);

  menu_rows.set_row(0, separator());
  frame();
  rows = menu_row_items();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], row);
  EXPECT_EQ(entry_of(row), nullptr);
  EXPECT_NE(instance_of(row, "menu_separator"), nullptr);
  EXPECT_EQ(row->height(), 9);
  EXPECT_EQ(number(rows[1], "row_y"), 13);
  // Where the entry was, a click now does nothing.
  click(rect(row).center());
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(closed, 0);
}

TEST_F(ComposerMenu, the_backdrop_closes_the_menu_once_and_the_card_swallows_its_clicks) {
  open_menu({entry(QStringLiteral("Attach files"))});
  // The empty chat's suggestions lie under the backdrop; a click on one would send it.
  int sent = 0;
  pane().send_message.set_handler([&](const QString&) {
    ++sent;
    return true;
  });
  QQuickItem* suggestion = part("empty_chip");
  ASSERT_NE(suggestion, nullptr);
  ASSERT_NE(instance("composer_menu_catcher"), nullptr);

  // The card's padding above the first row, and the space right of a row, do nothing.
  const QRectF card = rect(popup());
  click(card.topLeft() + QPointF(100, 2));
  click(card.topLeft() + QPointF(2, 18));
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(picked.empty());
  EXPECT_NE(popup(), nullptr);

  click(centre(suggestion));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(instance("composer_menu_catcher"), nullptr);
  // With the menu gone the same click reaches the suggestion.
  click(centre(suggestion));
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(closed, 1);
}

TEST_F(ComposerMenu, the_transcript_does_not_scroll_under_an_open_pop_up) {
  open_menu({entry(QStringLiteral("Attach files"))});
  for (int i = 0; i < 60; ++i)
    messages.append(user_row(QStringLiteral("Message %1").arg(i)));
  frame();
  write(view(), "follow_newest", false);
  const double at = number(view(), "scroll_y");
  wheel(120);
  EXPECT_EQ(number(view(), "scroll_y"), at);
  globals().composer_state()->set_menu_open(false);
  frame();
  wheel(120);
  EXPECT_NE(number(view(), "scroll_y"), at);
}

TEST_F(ComposerMenu, the_menu_width_follows_the_view_and_the_compact_flag) {
  struct Case {
    int view_width;
    bool compact;
    double width;
  };
  const Case cases[] = {
      {400, true, 250}, {274, true, 250}, {260, true, 236}, {400, false, 376}, {260, false, 236}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_width);
    SCOPED_TRACE(c.compact);
    open_menu({entry(QStringLiteral("Attach files"))}, c.compact, c.view_width);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(rect(popup(), view()).x(), 12);
    EXPECT_EQ(popup()->width(), c.width);
    EXPECT_EQ(menu_row_items().at(0)->width(), c.width - 8);
  }
}

class ModelPickerPlace : public ChatViewFixture {};

TEST_F(ModelPickerPlace, the_picker_stands_over_the_composer_and_its_backdrop_closes_it) {
  struct Case {
    int view_height;
    double height;  // of the picker
  };
  // The message area is the view less the header (32) and the composer's slot (86: the empty
  // box's 66 and 20 around it).
  const Case cases[] = {{800, 420}, {546, 420}, {545, 419}, {300, 174}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_height);
    open(400, c.view_height);
    auto* state = globals().model_picker_state();
    int closes = 0;
    state->close_picker.set_handler([&] {
      ++closes;
      state->set_picker_open(false);
    });
    state->set_picker_open(true);
    frame();
    QQuickItem* picker = instance("model_picker");
    ASSERT_NE(picker, nullptr);
    const double area = number(view(), "area_height");
    EXPECT_EQ(area, c.view_height - 118);
    EXPECT_EQ(rect(picker, view()), QRectF(12, 32 + area - c.height + 4, 376, c.height));
    QQuickItem* card = part("model_picker_frame", picker);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(rect(card, picker), QRectF(0, 0, 376, c.height));
    // A click on the picker stays there; one on the message area above it closes it once.
    click(centre(picker));
    EXPECT_EQ(closes, 0);
    click(QPointF(200, 32 + 4));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(instance("model_picker"), nullptr);
    EXPECT_EQ(instance("model_picker_catcher"), nullptr);
  }
}

// What `item` paints, in the window: its box (a text's laid-out lines where they run past it),
// cut by every clipping item above it. Empty when clipped away or hidden.
QRectF painted_rect(QQuickItem* item) {
  QRectF box(0, 0, item->width(), item->height());
  if (item->property("text").isValid() && item->property("contentWidth").isValid()) {
    box.setWidth(std::max(box.width(), item->property("contentWidth").toDouble()));
    box.setHeight(std::max(box.height(), item->property("contentHeight").toDouble()));
  }
  QRectF shown = item->mapRectToScene(box);
  for (QQuickItem* above = item->parentItem(); above != nullptr; above = above->parentItem()) {
    if (above->clip())
      shown &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
  }
  return shown;
}

// Every item under `under` that paints something outside `card` (the item's name or type).
std::vector<std::string> outside(QQuickItem* under, const QRectF& card) {
  std::vector<std::string> found;
  for (QQuickItem* child : under->childItems()) {
    // The card's own face and shadow.
    if (!child->isVisible() || child->opacity() <= 0 ||
        child->objectName() == QLatin1String("picker_surface"))
      continue;
    const QRectF shown = painted_rect(child);
    const bool paints = child->flags().testFlag(QQuickItem::ItemHasContents);
    if (paints && !shown.isEmpty() && !card.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown)) {
      found.push_back((child->objectName().isEmpty() ? std::string(child->metaObject()->className())
                                                     : child->objectName().toStdString()));
    }
    for (std::string& name : outside(child, card))
      found.push_back(std::move(name));
  }
  return found;
}

class DroppingSender final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand) override {}
};

// The picker full of what makes it tall and wide: six harnesses on the rail, the sign-in note
// with a long address, the models of the built-in agent.
pane_ui::PickerSnapshot crowded_picker() {
  using namespace pane_ui;
  PickerSnapshot snapshot;
  snapshot.tab_kinds = {harness::own_agent, harness::openrouter, harness::claude_code,
                        harness::codex,     harness::copilot,    harness::opencode};
  for (HarnessKind kind : snapshot.tab_kinds) {
    PickerHarness h;
    h.kind = kind;
    h.key_state = kind == harness::openrouter ? 0 : 2;
    snapshot.harnesses.push_back(h);
  }
  snapshot.harnesses[0].status_text =
      "Sign in at https://corvella.example.com/account/sign-in-with-a-long-address to use "
      "these models.";
  for (int i = 0; i < 12; ++i) {
    PickerModel model;
    model.kind = harness::own_agent;
    model.id = "model-" + std::to_string(i);
    model.name = "Model " + std::to_string(i);
    model.provider = "Maker";
    snapshot.models.push_back(model);
  }
  snapshot.signing_in = true;
  snapshot.service_status =
      "Sign in to use Corvella's models: https://corvella.example.com/account/sign-in-page";
  return snapshot;
}

// At the pane's smallest sizes the open picker keeps everything it draws inside its card (the
// rail and the column scroll where they must), and looks as committed.
TEST_F(ModelPickerPlace, the_crowded_picker_stays_inside_its_card_at_small_sizes) {
  struct Case {
    int width;
    int height;
    const char* picture;
  };
  const Case cases[] = {{400, 360, "picker-400x360"}, {175, 400, "picker-175x400"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    open(c.width, c.height);
    auto sender = std::make_shared<DroppingSender>();
    pane_ui::SharedModelPicker picker = pane_ui::bind_model_picker(globals(), nullptr, sender);
    const pane_ui::PickerSnapshot crowded = crowded_picker();
    pane_ui::apply_picker_snapshot(*picker, crowded);
    std::vector<pane_ui::AgentChoice> choices;
    for (pane_ui::HarnessKind kind : crowded.tab_kinds) {
      if (std::optional<pane_ui::AgentChoice> choice = pane_ui::agent_choice(kind))
        choices.push_back(*choice);
    }
    pane_ui::AgentChoices rail(std::move(choices));
    globals().model_picker_state()->set_agent_choices(&rail);
    globals().model_picker_state()->set_picker_open(true);
    // The built-in agent's tab: its status line with the long address.
    globals().model_picker_state()->select_agent(1);
    advance(100);
    QQuickItem* card = part("model_picker_frame", instance("model_picker"));
    ASSERT_NE(card, nullptr);
    const QRectF card_rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_EQ(outside(card, card_rect), std::vector<std::string>{});
    const QImage actual =
        QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
               int(surface.height), QImage::Format_ARGB32_Premultiplied)
            .convertToFormat(QImage::Format_ARGB32);
    pane_snapshot::expect_matches(
        actual, QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/") + QLatin1String(c.picture) + ".png",
        QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR), QLatin1String(c.picture));
    globals().model_picker_state()->set_picker_open(false);
    frame();
    globals().model_picker_state()->set_agent_choices(nullptr);
  }
}

// The menu alone on a white window, so that its picture does not follow the composer and the
// empty chat behind it.
class ComposerMenuSnapshot : public pane_test::SurfaceFixture {
 protected:
  pane_ui::RecordListModel<ComposerMenuItem> menu_rows;
};

TEST_F(ComposerMenuSnapshot, the_open_add_menu_matches_the_committed_picture_at_scale_1_5) {
  pane_ui::register_composer_icons();
  ComposerMenuItem attach = entry(QStringLiteral("Attach files"), QStringLiteral("attach"));
  attach.detail = QStringLiteral("From this computer");
  ComposerMenuItem web = entry(QStringLiteral("Web search"), QStringLiteral("fluent/globe"));
  web.checked = true;
  ComposerMenuItem skills = entry(QStringLiteral("Skills"), QStringLiteral("fluent/sparkle"));
  skills.has_submenu = true;
  ComposerMenuItem drive =
      entry(QStringLiteral("Microsoft 365"), QStringLiteral("fluent/cloud"), false);
  drive.detail = QStringLiteral("Signing in…");
  menu_rows.assign(
      {heading(QStringLiteral("Add to the message")), attach, separator(), web, skills, drive});
  surface.window = pane_ui::UiWindow::create_from_markup(QByteArrayLiteral(R"(
import QtQuick
import Corvella.Pane
Rectangle {
    color: "#FFFFFF"
    ComposerMenuPopup {
        objectName: "menu"
        view_width: 300
        area_height: 190
        compact: true
        rows: ComposerState.menu_rows
    }
}
)"));
  auto* state = surface.window->globals().composer_state();
  state->set_menu_rows(&menu_rows);
  state->set_menu_highlight(1);
  resize(300, 210, 1.5);
  advance(100);
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);
  // The card: a heading, four entries and a separator (24 + 4 x 28 + 9) and 8 px, its bottom at
  // 194.
  QQuickItem* menu = part("menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(rect(menu), QRectF(12, 194 - 153, 250, 153));
  // Probes: the highlighted entry's band and the card's face right of the rows.
  const auto probe = [&](QPointF at) {
    return QColor(actual.pixel(int(at.x() * 1.5), int(at.y() * 1.5))).name().toUpper();
  };
  EXPECT_EQ(probe(QPointF(12 + 150, 41 + 4 + 24 + 3)), QStringLiteral("#F0F0F0"));
  EXPECT_EQ(probe(QPointF(12 + 248, 41 + 60)), QStringLiteral("#FFFFFF"));
  pane_snapshot::expect_matches(
      actual, QStringLiteral(PANE_CHAT_SNAPSHOT_DIR "/composer-menu-1.5x.png"),
      QStringLiteral(PANE_CHAT_SNAPSHOT_OUT_DIR), QStringLiteral("composer-menu-1.5x"));
}

}  // namespace
}  // namespace chat_view_test
