/*
 * Checks ToUnicode and MapVirtualKeyW from desktop/input.h against tables of US-layout keys. The
 * typing cases go through a helper that turns a set of held modifiers into a key-state array and
 * returns the produced text, so a row needs just a key, its modifiers and a string. The remaining
 * tests call the functions directly, with bad arguments and with each direction of scan-code
 * mapping. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/input.h"

namespace {

struct Held {
  bool shift = false, ctrl = false, alt = false, caps = false;
};

std::u16string typed(UINT vk, Held held) {
  BYTE state[256] = {};
  // The high bit of a state byte means the key is down. Shift and Alt set both the generic and the
  // left-hand entry, as a real press would.
  if (held.shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (held.ctrl) state[VK_RCONTROL] = 0x80;  // one side is enough
  if (held.alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
  // Caps Lock counts by its toggle, the low bit, not by being held down.
  if (held.caps) state[VK_CAPITAL] = 0x01;
  WCHAR buffer[4] = {};
  int count = ToUnicode(vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC), state, buffer, 4, 4);
  // A negative count would turn into a huge length in the cast, so it is clamped and reads as an
  // empty string.
  return std::u16string(buffer, static_cast<std::size_t>(std::max(count, 0)));
}

TEST(KeyboardTest, to_unicode_types_as_the_us_layout_does) {
  struct Case {
    UINT vk;
    Held held;
    std::u16string expected;
  };
  // Ctrl with a letter gives its place in the alphabet, so B gives 2, with or without Shift. An
  // empty string means that the key types nothing.
  std::vector<Case> cases = {
      {'A', {}, u"a"},
      {'A', {.shift = true}, u"A"},
      {'A', {.caps = true}, u"A"},
      {'A', {.shift = true, .caps = true}, u"a"},
      {'1', {.caps = true}, u"1"},  // Caps Lock is for letters only
      {'1', {.shift = true}, u"!"},
      {'6', {.shift = true}, u"^"},
      {VK_OEM_2, {}, u"/"},
      {VK_OEM_2, {.shift = true}, u"?"},
      {VK_OEM_7, {.shift = true}, u"\""},
      {VK_OEM_3, {.shift = true}, u"~"},
      {VK_SPACE, {}, u" "},
      {VK_RETURN, {}, u"\r"},
      {VK_BACK, {}, u"\b"},
      {VK_TAB, {.shift = true}, u"\t"},
      {VK_ESCAPE, {}, u"\x1b"},
      {VK_NUMPAD0 + 7, {}, u"7"},
      {VK_DIVIDE, {}, u"/"},
      {VK_DECIMAL, {}, u"."},
      {VK_LEFT, {}, u""},
      {VK_F2, {}, u""},
      {VK_SHIFT, {.shift = true}, u""},
      {'B', {.ctrl = true}, u"\x02"},
      {'B', {.shift = true, .ctrl = true}, u"\x02"},
      {VK_OEM_4, {.ctrl = true}, u"\x1b"},
      {'6', {.shift = true, .ctrl = true}, u"\x1e"},
      {VK_OEM_MINUS, {.shift = true, .ctrl = true}, u"\x1f"},
      {VK_RETURN, {.ctrl = true}, u"\n"},
      {VK_BACK, {.ctrl = true}, u"\x7f"},
      {VK_OEM_2, {.ctrl = true}, u""},
      {'1', {.ctrl = true}, u""},
      {'A', {.ctrl = true, .alt = true}, u""},
      {'A', {.alt = true}, u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vk) + (c.held.shift ? " shift" : "") +
                 (c.held.ctrl ? " ctrl" : "") + (c.held.alt ? " alt" : "") +
                 (c.held.caps ? " caps" : ""));
    EXPECT_EQ(typed(c.vk, c.held), c.expected);
  }
}

// Refusals return 0. The state array has 256 entries, so key 0x1FF lies past its end. A buffer of
// one unit is enough for "a", as no terminator is required.
TEST(KeyboardTest, to_unicode_refuses_bad_arguments) {
  BYTE state[256] = {};
  WCHAR buffer[2];
  EXPECT_EQ(ToUnicode('A', 0x1E, nullptr, buffer, 2, 0), 0);
  EXPECT_EQ(ToUnicode('A', 0x1E, state, buffer, 0, 0), 0);
  EXPECT_EQ(ToUnicode(0x1FF, 0, state, buffer, 2, 0), 0);
  EXPECT_EQ(ToUnicode('A', 0x1E, state, buffer, 1, 0), 1);
  EXPECT_EQ(buffer[0], u'a');
}

TEST(KeyboardTest, map_virtual_key_knows_scan_codes_and_plain_characters) {
  struct Case {
    UINT code;
    UINT type;
    UINT expected;
  };
  // The plain scan-code type drops the 0xE0 prefix that the _EX type keeps: VK_LEFT gives 0x4B or
  // 0xE04B. In the other direction, 0x36 gives VK_SHIFT, and only _EX tells the right key apart.
  // An unknown key or type gives 0.
  std::vector<Case> cases = {
      {'A', MAPVK_VK_TO_VSC, 0x1E},
      {'Q', MAPVK_VK_TO_VSC, 0x10},
      {'M', MAPVK_VK_TO_VSC, 0x32},
      {'1', MAPVK_VK_TO_VSC, 0x02},
      {VK_OEM_2, MAPVK_VK_TO_VSC, 0x35},
      {VK_SHIFT, MAPVK_VK_TO_VSC, 0x2A},
      {VK_RSHIFT, MAPVK_VK_TO_VSC, 0x36},
      {VK_CONTROL, MAPVK_VK_TO_VSC, 0x1D},
      {VK_LEFT, MAPVK_VK_TO_VSC, 0x4B},
      {VK_LEFT, MAPVK_VK_TO_VSC_EX, 0xE04B},
      {VK_RCONTROL, MAPVK_VK_TO_VSC_EX, 0xE01D},
      {VK_F2, MAPVK_VK_TO_VSC, 0x3C},
      {VK_F12, MAPVK_VK_TO_VSC, 0x58},
      {0x1E, MAPVK_VSC_TO_VK, 'A'},
      {0x36, MAPVK_VSC_TO_VK, VK_SHIFT},
      {0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT},
      {0xE04B, MAPVK_VSC_TO_VK, VK_LEFT},
      {'A', MAPVK_VK_TO_CHAR, 'A'},
      {VK_OEM_2, MAPVK_VK_TO_CHAR, '/'},
      {VK_RETURN, MAPVK_VK_TO_CHAR, 0x0D},
      {VK_LEFT, MAPVK_VK_TO_CHAR, 0},
      {0xFF, MAPVK_VK_TO_VSC, 0},
      {'A', 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " type " + std::to_string(c.type));
    EXPECT_EQ(MapVirtualKeyW(c.code, c.type), c.expected);
  }
}

}  // namespace
