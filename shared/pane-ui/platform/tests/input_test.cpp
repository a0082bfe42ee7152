// Key texts of virtual keys, the keys beneath them, the WM_CHAR filter and text offsets.
#include <gtest/gtest.h>

#include <array>

#include "desktop/desktop.h"
#include "desktop/input.h"
#include "pane_ui/input.h"
#include "pane_ui/text_offsets.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::key_text;

class KeyTextTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop::install(&desk); }
  void TearDown() override { desktop::install(nullptr); }
  void hold(std::initializer_list<UINT> keys) {
    std::array<BYTE, 256> state{};
    for (UINT key : keys)
      state[key] = 0x80;
    ASSERT_TRUE(SetKeyboardState(state.data()));
  }
  desktop::SimDesktop desk;
};

TEST_F(KeyTextTest, named_keys_have_their_texts_whatever_the_modifiers) {
  const std::pair<UINT, std::u16string> named[] = {
      {VK_BACK, u"\u0008"},   {VK_TAB, u"\u0009"},     {VK_RETURN, u"\u000A"},
      {VK_SHIFT, u"\u0010"},  {VK_CONTROL, u"\u0011"}, {VK_MENU, u"\u0012"},
      {VK_ESCAPE, u"\u001B"}, {VK_END, u"\uF72B"},     {VK_HOME, u"\uF729"},
      {VK_LEFT, u"\uF702"},   {VK_UP, u"\uF700"},      {VK_RIGHT, u"\uF703"},
      {VK_DOWN, u"\uF701"},   {VK_DELETE, u"\u007F"},  {VK_F2, u"\uF705"},
      {VK_PRIOR, u"\uF72C"},  {VK_NEXT, u"\uF72D"},
  };
  for (const auto& held : {std::initializer_list<UINT>{}, {VK_CONTROL, VK_MENU}}) {
    hold(held);
    for (const auto& [key, text] : named)
      EXPECT_EQ(key_text(key), text) << key;
  }
}

TEST_F(KeyTextTest, ctrl_gives_letters_and_the_slash_key_and_nothing_else) {
  hold({});
  EXPECT_EQ(key_text('B'), std::nullopt) << "without Ctrl letters come as WM_CHAR";
  EXPECT_EQ(key_text(VK_OEM_2), std::nullopt);

  hold({VK_CONTROL, VK_LCONTROL});
  EXPECT_EQ(key_text('B'), u"b");
  EXPECT_EQ(key_text('Z'), u"z");
  EXPECT_EQ(key_text(VK_OEM_2), u"/");
  EXPECT_EQ(key_text(VK_OEM_1), std::nullopt);
  EXPECT_EQ(key_text('7'), std::nullopt);
  EXPECT_EQ(key_text(VK_F1), std::nullopt);

  // With Shift the slash key types "?", so Ctrl+Shift+/ has no text.
  hold({VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT});
  EXPECT_EQ(key_text(VK_OEM_2), std::nullopt);

  // Ctrl with Alt: no text for the slash key.
  hold({VK_CONTROL, VK_LCONTROL, VK_MENU, VK_LMENU});
  EXPECT_EQ(key_text(VK_OEM_2), std::nullopt);

  // AltGr (left Ctrl and right Alt) with a letter types a character (Hungarian V is "@",
  // Polish Z is "\u017C"): no shortcut's letter, so Ctrl+V's paste and Ctrl+Z's undo stay away.
  hold({VK_CONTROL, VK_LCONTROL, VK_MENU, VK_RMENU});
  EXPECT_EQ(key_text('V'), std::nullopt);
  EXPECT_EQ(key_text('Z'), std::nullopt);
}

TEST(TypedChar, accepts_scalar_values_that_are_not_control_characters) {
  struct Case {
    WPARAM code;
    bool ctrl;
    bool alt;
    bool accepted;
  };
  // AltGr comes as Ctrl and Alt held: its characters ("@" on German Q, "\u0142" on Polish L,
  // "\u20AC") are text; with Ctrl alone a character is a shortcut's.
  const Case cases[] = {
      {'a', false, false, true},       {' ', false, false, true},
      {0xE9, false, false, true},      {0x1F600, false, false, true},
      {0x10FFFF, false, false, true},  {0x1F, false, false, false},
      {0x7F, false, false, false},     {0x85, false, false, false},
      {0x9F, false, false, false},     {0xA0, false, false, true},
      {0xD800, false, false, false},   {0xDFFF, false, false, false},
      {0x110000, false, false, false}, {'a', true, false, false},
      {'@', true, true, true},         {0x20AC, true, true, true},
      {0x142, true, true, true},       {0x1F600, true, true, true},
      {0x1A, true, true, false},       {'a', false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pane_ui::typed_char_accepted(c.code, {.ctrl = c.ctrl, .alt = c.alt}), c.accepted)
        << std::hex << c.code << " ctrl " << c.ctrl << " alt " << c.alt;
  }
}

TEST(QtKeys, lie_beneath_the_key_texts) {
  using pane_ui::QtKey;
  struct Case {
    const char16_t* text;
    QtKey key;
  };
  const Case cases[] = {
      {u"\u000A", {Qt::Key_Return, u"\r"_qs}},
      {u"\u0008", {Qt::Key_Backspace, u"\b"_qs}},
      {u"\u0009", {Qt::Key_Tab, u"\t"_qs}},
      {u"\u001B", {Qt::Key_Escape, u"\x1b"_qs}},
      {u"\u007F", {Qt::Key_Delete, u"\x7f"_qs}},
      {u"\u0010", {Qt::Key_Shift, {}, Qt::ShiftModifier}},
      {u"\u0011", {Qt::Key_Control, {}, Qt::ControlModifier}},
      {u"\u0012", {Qt::Key_Alt, {}, Qt::AltModifier}},
      {u"\uF700", {Qt::Key_Up, {}}},
      {u"\uF701", {Qt::Key_Down, {}}},
      {u"\uF702", {Qt::Key_Left, {}}},
      {u"\uF703", {Qt::Key_Right, {}}},
      {u"\uF705", {Qt::Key_F2, {}}},
      {u"\uF729", {Qt::Key_Home, {}}},
      {u"\uF72B", {Qt::Key_End, {}}},
      {u"b", {Qt::Key_B, u"b"_qs}},
      {u"/", {Qt::Key_Slash, u"/"_qs}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pane_ui::qt_key_for_text(QString::fromUtf16(c.text)), c.key)
        << QString::fromUtf16(c.text).toStdString();
  }
  EXPECT_EQ(pane_ui::qt_key_for_text(QString()), std::nullopt);
  EXPECT_EQ(pane_ui::qt_key_for_text(u"ab"_qs), std::nullopt);
}

TEST(TextOffsets, byte_offsets_become_utf16_positions_and_back) {
  // "a" 1 byte, "é" 2 bytes, "€" 3 bytes, "😀" 4 bytes and two UTF-16 units, "z".
  const std::string text = "a\u00E9\u20AC\U0001F600z";
  struct Case {
    std::size_t bytes;
    qsizetype position;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1},  {3, 2},  {5, 2},
                        {6, 3}, {9, 3}, {10, 5}, {11, 6}, {99, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(pane_ui::utf16_position(text, c.bytes), c.position) << c.bytes;
  }
  const QString utf16 = QString::fromStdString(text);
  const std::pair<qsizetype, std::size_t> back[] = {{0, 0},  {1, 1},  {2, 3},  {3, 6},  {4, 6},
                                                    {5, 10}, {6, 11}, {-1, 0}, {40, 11}};
  for (const auto& [position, bytes] : back) {
    EXPECT_EQ(pane_ui::utf8_offset(utf16, position), bytes) << position;
  }
  // A stray continuation byte counts as one unit of its own.
  EXPECT_EQ(pane_ui::utf16_position("\x80z", 1), 1);
}

}  // namespace
