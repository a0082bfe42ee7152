// The window as assistive technology reaches it through the toolkit's accessibility interfaces:
// the chats search field and the composer's input take a value and a selection, and a walk of the
// window's own elements meets only texts, images and text inputs.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QQuickWindow>

#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

class Accessibility : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
  QAccessibleInterface* accessible(QQuickItem* item) {
    return QAccessible::queryAccessibleInterface(item);
  }
  // The roles met walking down from `from`, each with the first element's name or text.
  void walk(QAccessibleInterface* from, std::map<int, std::string>& roles, int depth = 0) {
    ASSERT_LT(depth, 64);
    for (int i = 0; i < from->childCount(); ++i) {
      QAccessibleInterface* child = from->child(i);
      if (child == nullptr) continue;
      QString name = child->text(QAccessible::Name);
      if (QObject* object = child->object(); object && name.isEmpty()) name = object->objectName();
      roles.emplace(int(child->role()), name.toStdString());
      walk(child, roles, depth + 1);
    }
  }
  std::map<int, std::string> walk_window() {
    std::map<int, std::string> roles;
    QAccessibleInterface* window =
        QAccessible::queryAccessibleInterface(&this->window().quick_window());
    EXPECT_NE(window, nullptr);
    if (window) walk(window, roles);
    return roles;
  }
};

TEST_F(Accessibility, the_search_field_takes_a_value_and_a_selection) {
  pane_ui::ChatList& list = *globals().chat_list();
  int changes = 0;
  QObject::connect(&list, &pane_ui::ChatList::search_text_changed, [&] { ++changes; });
  list.set_history_open(true);
  advance(250);
  QQuickItem* field = part("search_field");
  ASSERT_NE(field, nullptr);
  QAccessibleInterface* input = accessible(field);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->role(), QAccessible::EditableText);

  input->setText(QAccessible::Value, QStringLiteral("quarterly review"));
  frame();
  EXPECT_EQ(list.search_text(), QStringLiteral("quarterly review"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("quarterly review"));

  QAccessibleTextInterface* text = input->textInterface();
  ASSERT_NE(text, nullptr);
  text->setSelection(0, 2, 9);
  EXPECT_EQ(read(field, "selectionStart").toInt(), 2);
  EXPECT_EQ(read(field, "selectionEnd").toInt(), 9);
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(2, 9));

  // The program's own change of the search text reaches the field, and is not told back.
  list.set_search_text(QStringLiteral("budget"));
  frame();
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("budget"));
  EXPECT_EQ(changes, 2);
}

TEST_F(Accessibility, the_composer_input_takes_a_value_and_a_selection) {
  QQuickItem* composer = pane().composer_input();
  ASSERT_NE(composer, nullptr);
  QAccessibleInterface* input = accessible(composer);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->role(), QAccessible::EditableText);
  input->setText(QAccessible::Value, QStringLiteral("Tidy this slide"));
  frame();
  EXPECT_EQ(read(composer, "text").toString(), QStringLiteral("Tidy this slide"));
  ASSERT_NE(input->textInterface(), nullptr);
  input->textInterface()->setSelection(0, 5, 9);
  EXPECT_EQ(read(composer, "selectedText").toString(), QStringLiteral("this"));
}

// Buttons, segments and links are told by their labels' texts and their icons' images.
TEST_F(Accessibility, the_windows_own_elements_are_texts_images_and_text_inputs) {
  auto expect_only_the_three_roles = [&](const char* state) {
    for (const auto& [role, name] : walk_window()) {
      EXPECT_TRUE(role == QAccessible::StaticText || role == QAccessible::Graphic ||
                  role == QAccessible::EditableText)
          << state << ": role 0x" << std::hex << role << " (" << name << ")";
    }
  };
  expect_only_the_three_roles("chat page");
  click(part("tab_format"));
  expect_only_the_three_roles("format page");
  click(part("tab_check"));
  expect_only_the_three_roles("check page");
  globals().chat_list()->set_history_open(true);
  advance(250);
  expect_only_the_three_roles("chats");

  std::map<int, std::string> roles = walk_window();
  EXPECT_TRUE(roles.contains(QAccessible::StaticText));
  EXPECT_TRUE(roles.contains(QAccessible::Graphic));
  EXPECT_TRUE(roles.contains(QAccessible::EditableText));
}

}  // namespace
}  // namespace window_test
