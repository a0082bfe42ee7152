// The pane's layers in the simulated program's task pane at small sizes: the composer's menus
// with the row the keys highlight, the chats drawer's row menu as the pane shrinks under it, the
// least pane's picture, and the delete card's keys; the pointer and the keys through the pane's
// window procedure, the commands the pane queues run as the program runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <QQuickItem>
#include <QString>
#include <QVariant>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/history.h"
#include "agent/chat/tool_state.h"
#include "desktop/shell.h"
#include "pane/chat_commands.h"
#include "pane/pane_commands.h"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/window_surface.h"

#include "program_pane_fixture.h"

namespace corvella::windows {
namespace {

class PaneLayerTest : public ProgramPaneTest {
 protected:
  // Runs what the pane queued, as the program's pump does, and the frames after it.
  void run_queue() {
    handle_pane_command(state(), window());
    if (store_) (void)store_->settle(std::chrono::seconds(10));
    for (int i = 0; i < 3; ++i)
      desktop_.advance(16);
  }
  // A store of `count` saved chats ("Chat 1" the newest), the pane's chat session using it.
  void save_chats(int count) {
    store_ = *agent::open_chat_store_in_memory();
    for (int i = count; i >= 1; --i) {
      const std::string id = agent::new_chat_id();
      ids_.insert(ids_.begin(), id);
      ASSERT_TRUE(agent::upsert_chat(*store_, {.id = id, .title = "Chat " + std::to_string(i)},
                                     std::uint64_t(100 - i)));
      agent::ShownTurn turn;
      turn.message = "Question " + std::to_string(i);
      turn.answer.push_back({agent::Shown::Words{"Answer " + std::to_string(i)}});
      ASSERT_TRUE(agent::append_turn(*store_, id, turn));
    }
    auto session = agent::borrow_chat_state();
    session->state() = agent::ChatSession{};
    session->state().opened = true;
    session->state().store = store_;
  }
  // The chats drawer opened from its button, over every deck's chats.
  void open_drawer() {
    globals().chat_list()->set_deck_scope(1);
    click(part("history_button"));
    run_queue();
    for (int i = 0; i < 20; ++i)
      desktop_.advance(16);  // the drawer slides in
  }
  // The highlighted row of the open composer menu, or null.
  QQuickItem* highlighted_menu_row() {
    QQuickItem* column = part("menu_rows");
    if (column == nullptr) return nullptr;
    const int highlight = globals().composer_state()->menu_highlight();
    for (QQuickItem* child : column->childItems()) {
      if (child->property("row_height").isValid() && child->property("index").toInt() == highlight)
        return child;
    }
    return nullptr;
  }
  QString highlighted_label() {
    QQuickItem* row = highlighted_menu_row();
    QQuickItem* label = row ? part("menu_entry_label", row) : nullptr;
    return label ? label->property("text").toString() : QString();
  }

  agent::SharedChatStore store_;
  std::vector<std::string> ids_;
};

// The composer's "+" menu and the "/" pop-up of eight skills at small sizes: the card inside the
// pane, and every row the keys highlight in view (the rows scroll), so that Return runs the row
// that is seen: "Attach files" asks for files, a skill becomes the composer's chip.
TEST_F(PaneLayerTest, the_composer_menus_stay_in_the_pane_with_the_highlighted_row_in_view) {
  std::vector<pane_ui::SkillEntry> skills;
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "skill-" + std::to_string(i);
    skills.push_back({name, name, "Skill number " + std::to_string(i)});
  }
  state().composer->skills = skills;
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{175, 182}, Size{175, 220}, Size{300, 250}, Size{300, 350}}) {
    for (const bool slash : {false, true}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (slash ? " /" : " +"));
      resize(size.width, size.height);
      ASSERT_NE(root()->composer_input(), nullptr);
      root()->composer_input()->setProperty("text", QString());
      desktop_.advance(16);
      click(part("composer_input"));
      if (slash)
        type("/");
      else
        click(part("composer_add_button"));
      ASSERT_TRUE(globals().composer_state()->menu_open());
      QQuickItem* card = instance("composer_menu");
      ASSERT_NE(card, nullptr);
      EXPECT_TRUE(in_view(card)) << where(card);
      // Up to the last row, then down through every row to the one Return runs.
      press(VK_UP);
      QQuickItem* row = highlighted_menu_row();
      ASSERT_NE(row, nullptr);
      EXPECT_TRUE(in_view(row)) << "the last row " << where(row);
      const QString wanted = slash ? QStringLiteral("/skill-8") : QStringLiteral("Attach files");
      for (int i = 0; i < 20 && highlighted_label() != wanted; ++i) {
        press(VK_DOWN);
        row = highlighted_menu_row();
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(in_view(row)) << highlighted_label().toStdString() << " " << where(row);
      }
      ASSERT_EQ(highlighted_label(), wanted);
      desktop::shown_file_dialogs().clear();
      desktop::script_file_dialog({{}, static_cast<HRESULT>(0x800704C7), ""});  // cancelled
      press(VK_RETURN);
      if (slash) {
        ASSERT_EQ(state().composer->chips.size(), 1u);
        const auto* chip = std::get_if<pane_ui::SkillChip>(&state().composer->chips[0].what);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->name, "skill-8");
      } else {
        EXPECT_EQ(desktop::shown_file_dialogs().size(), 1u) << "Return ran Attach files";
      }
      if (globals().composer_state()->menu_open()) press(VK_ESCAPE);
    }
  }
}

// The drawer's row menu opened at 700 x 900 from a low row, then the pane shrunk under it: at
// each size the menu stands inside the pane, under its row, which is in view.
TEST_F(PaneLayerTest, the_drawers_row_menu_stays_under_its_row_as_the_pane_shrinks) {
  save_chats(30);
  resize(700, 900);
  open_drawer();
  QQuickItem* list = part("history_list");
  ASSERT_NE(list, nullptr);
  // The lowest row whose more button shows whole in the list.
  QQuickItem* low = nullptr;
  const QRectF list_box = rect(list);
  const std::function<void(QQuickItem*)> look = [&](QQuickItem* under) {
    for (QQuickItem* item : under->childItems()) {
      if (item->objectName() == QLatin1String("more_button") && item->isVisible() &&
          list_box.contains(rect(item)) && (!low || rect(item).top() > rect(low).top()))
        low = item;
      look(item);
    }
  };
  look(list);
  ASSERT_NE(low, nullptr);
  ASSERT_GT(rect(low).top(), 600) << "a low row";
  click(low);
  pane_ui::ChatList& chats = *globals().chat_list();
  const int row = chats.menu_row();
  ASSERT_GE(row, 0);
  QQuickItem* menu = part("row_menu");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(in_view(menu)) << where(menu);
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{300, 350}, Size{700, 350}, Size{175, 182}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    resize(size.width, size.height);
    ASSERT_EQ(chats.menu_row(), row);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(in_view(menu)) << where(menu);
    EXPECT_TRUE(in_view(part("menu_delete", menu))) << where(part("menu_delete", menu));
  }
}

// The least pane (175 x 182, 300 x 182) has no room for the message area: a chat shown there
// draws nothing of its answer over the tabs and the chat's header (the picture there is the one
// without the message area).
TEST_F(PaneLayerTest, the_least_pane_draws_nothing_of_the_transcript_over_the_tabs) {
  agent::ShownTurn turn;
  turn.message = "Tidy up the slide.";
  std::string answer;
  for (int i = 0; i < 40; ++i)
    answer += "The legend now sits under the plot and the title fits on one line.\n\n";
  turn.answer.push_back({agent::Shown::Words{answer}});
  for (const int width : {175, 300}) {
    SCOPED_TRACE(width);
    const double scale = pane_ui::window_scale(window());
    resize(int(std::ceil(width * scale)), int(std::ceil(182 * scale)));
    pane_ui::rebuild_chat_messages(pane_ui::pane_chat(state()), {turn}, {});
    pane_ui::request_pane_frame(state(), window());
    desktop_.advance(16);
    QQuickItem* area = part("message_area");
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->height(), 0);
    const int top_rows = int(std::floor(rect(area).top() * scale));
    ASSERT_GT(top_rows, 0);
    const auto top_pixels = [&] {
      pane_ui::render_surface(state().surface);
      const auto& pixels = state().surface.pixels;
      return std::vector<std::uint32_t>(
          pixels.begin(), pixels.begin() + std::ptrdiff_t(top_rows) * state().surface.width);
    };
    const std::vector<std::uint32_t> shown = top_pixels();
    const bool was_visible = area->isVisible();
    area->setVisible(false);
    const std::vector<std::uint32_t> without = top_pixels();
    area->setVisible(was_visible);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
      differ += shown[i] != without[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "pixels of the transcript over the tabs and the header";
  }
}

// With the delete card open every key but Escape and Return does nothing: typed characters do
// not reach the search field behind it, and Return deletes the chat the card names.
TEST_F(PaneLayerTest, the_delete_card_takes_no_other_key_and_return_deletes_its_chat) {
  save_chats(3);
  open_drawer();
  pane_ui::ChatList& chats = *globals().chat_list();
  ASSERT_NE(part("search_field"), nullptr);
  chats.set_menu_row(0);
  desktop_.advance(16);
  click(part("menu_delete"));
  ASSERT_EQ(chats.second_row(), 0);
  type("zz");
  run_queue();
  EXPECT_EQ(part("search_field")->property("text").toString(), QString());
  EXPECT_EQ(chats.search_text(), QString());
  EXPECT_EQ(chats.second_row(), 0) << "the card stays open";
  press(VK_RETURN);
  run_queue();
  std::vector<std::string> left;
  {
    auto session = agent::borrow_chat_state();
    auto read = agent::read_chat_history(session->state(), "", true);
    ASSERT_TRUE(read.has_value());
    for (const agent::HistoryRow& row : *read)
      left.push_back(row.title);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"Chat 2", "Chat 3"})) << "Chat 1 deleted";
  EXPECT_EQ(chats.second_row(), -1);
  // Back in the search field, the keys type again.
  type("q");
  EXPECT_EQ(chats.search_text(), QStringLiteral("q"));
}

}  // namespace
}  // namespace corvella::windows
