// The US keyboard layout: virtual keys, set-1 scan codes and the characters keys type.
#include <optional>

#include "desktop/input.h"

namespace {

// The two characters apply when Ctrl is up; with Ctrl held, control_character decides instead.
struct KeyFacts {
  UINT vk;
  UINT scan;         // 0xE0nn for extended keys
  char16_t plain;    // 0: types nothing
  char16_t shifted;  // with Shift
};

// Letters are computed; everything else is listed here.
constexpr KeyFacts keys[] = {
    {VK_ESCAPE, 0x01, 0x1B, 0x1B},
    {'1', 0x02, u'1', u'!'},
    {'2', 0x03, u'2', u'@'},
    {'3', 0x04, u'3', u'#'},
    {'4', 0x05, u'4', u'$'},
    {'5', 0x06, u'5', u'%'},
    {'6', 0x07, u'6', u'^'},
    {'7', 0x08, u'7', u'&'},
    {'8', 0x09, u'8', u'*'},
    {'9', 0x0A, u'9', u'('},
    {'0', 0x0B, u'0', u')'},
    {VK_OEM_MINUS, 0x0C, u'-', u'_'},
    {VK_OEM_PLUS, 0x0D, u'=', u'+'},
    {VK_BACK, 0x0E, 0x08, 0x08},
    {VK_TAB, 0x0F, 0x09, 0x09},
    {VK_OEM_4, 0x1A, u'[', u'{'},
    {VK_OEM_6, 0x1B, u']', u'}'},
    {VK_RETURN, 0x1C, 0x0D, 0x0D},
    {VK_LCONTROL, 0x1D, 0, 0},
    {VK_OEM_1, 0x27, u';', u':'},
    {VK_OEM_7, 0x28, u'\'', u'"'},
    {VK_OEM_3, 0x29, u'`', u'~'},
    {VK_LSHIFT, 0x2A, 0, 0},
    {VK_OEM_5, 0x2B, u'\\', u'|'},
    {VK_OEM_COMMA, 0x33, u',', u'<'},
    {VK_OEM_PERIOD, 0x34, u'.', u'>'},
    {VK_OEM_2, 0x35, u'/', u'?'},
    {VK_RSHIFT, 0x36, 0, 0},
    {VK_MULTIPLY, 0x37, u'*', u'*'},
    {VK_LMENU, 0x38, 0, 0},
    {VK_SPACE, 0x39, u' ', u' '},
    {VK_CAPITAL, 0x3A, 0, 0},
    {VK_F1, 0x3B, 0, 0},
    {VK_F1 + 1, 0x3C, 0, 0},
    {VK_F1 + 2, 0x3D, 0, 0},
    {VK_F1 + 3, 0x3E, 0, 0},
    {VK_F1 + 4, 0x3F, 0, 0},
    {VK_F1 + 5, 0x40, 0, 0},
    {VK_F1 + 6, 0x41, 0, 0},
    {VK_F1 + 7, 0x42, 0, 0},
    {VK_F1 + 8, 0x43, 0, 0},
    {VK_F10, 0x44, 0, 0},
    {VK_NUMLOCK, 0xE045, 0, 0},
    {VK_SCROLL, 0x46, 0, 0},
    {VK_SUBTRACT, 0x4A, u'-', u'-'},
    {VK_ADD, 0x4E, u'+', u'+'},
    {VK_OEM_102, 0x56, u'\\', u'|'},
    {VK_F1 + 10, 0x57, 0, 0},
    {VK_F12, 0x58, 0, 0},
    {VK_RCONTROL, 0xE01D, 0, 0},
    {VK_DIVIDE, 0xE035, u'/', u'/'},
    {VK_SNAPSHOT, 0xE037, 0, 0},
    {VK_RMENU, 0xE038, 0, 0},
    {VK_HOME, 0xE047, 0, 0},
    {VK_UP, 0xE048, 0, 0},
    {VK_PRIOR, 0xE049, 0, 0},
    {VK_LEFT, 0xE04B, 0, 0},
    {VK_RIGHT, 0xE04D, 0, 0},
    {VK_END, 0xE04F, 0, 0},
    {VK_DOWN, 0xE050, 0, 0},
    {VK_NEXT, 0xE051, 0, 0},
    {VK_INSERT, 0xE052, 0, 0},
    {VK_DELETE, 0xE053, 0, 0},
    {VK_LWIN, 0xE05B, 0, 0},
    {VK_RWIN, 0xE05C, 0, 0},
    {VK_APPS, 0xE05D, 0, 0},
    // The keypad with Num Lock on.
    {VK_NUMPAD0 + 7, 0x47, u'7', u'7'},
    {VK_NUMPAD0 + 8, 0x48, u'8', u'8'},
    {VK_NUMPAD0 + 9, 0x49, u'9', u'9'},
    {VK_NUMPAD0 + 4, 0x4B, u'4', u'4'},
    {VK_NUMPAD0 + 5, 0x4C, u'5', u'5'},
    {VK_NUMPAD0 + 6, 0x4D, u'6', u'6'},
    {VK_NUMPAD0 + 1, 0x4F, u'1', u'1'},
    {VK_NUMPAD0 + 2, 0x50, u'2', u'2'},
    {VK_NUMPAD0 + 3, 0x51, u'3', u'3'},
    {VK_NUMPAD0, 0x52, u'0', u'0'},
    {VK_DECIMAL, 0x53, u'.', u'.'},
};

// Letters by their row on the keyboard, with the scan code of the row's first key.
struct LetterRow {
  const char* letters;
  UINT first_scan;
};
// Scan codes rise by one along each row, so E, third in its row, is 0x10 + 2 = 0x12.
constexpr LetterRow letter_rows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};

// Looks a key up, giving an empty result for one the layout lacks. Letters get their scan code
// from their place in letter_rows, with the small letter as plain and the capital as shifted.
std::optional<KeyFacts> facts_of_key(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') {
    for (const auto& row : letter_rows) {
      for (UINT i = 0; row.letters[i] != 0; ++i) {
        if (static_cast<UINT>(row.letters[i]) == vk) {
          return KeyFacts{vk, row.first_scan + i, static_cast<char16_t>(vk - 'A' + 'a'),
                          static_cast<char16_t>(vk)};
        }
      }
    }
  }
  // The table lists only sided modifiers, so the side-neutral keys are treated as the left ones.
  switch (vk) {
    case VK_SHIFT:
      vk = VK_LSHIFT;
      break;
    case VK_CONTROL:
      vk = VK_LCONTROL;
      break;
    case VK_MENU:
      vk = VK_LMENU;
      break;
    default:
      break;
  }
  for (const auto& k : keys) {
    if (k.vk == vk) return k;
  }
  return std::nullopt;
}

// The side-neutral virtual key for a sided one.
UINT neutral(UINT vk) {
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
  return vk;
}

// The scan code must carry its 0xE0 prefix to find an extended key: 0x1D is the left Ctrl, 0xE01D
// the right one.
std::optional<UINT> key_of_scan(UINT scan) {
  for (UINT vk = 'A'; vk <= 'Z'; ++vk) {
    // The dereference relies on every letter from A to Z being in letter_rows; dropping one would
    // leave an empty optional here.
    if (facts_of_key(vk)->scan == scan) return vk;
  }
  for (const auto& k : keys) {
    if (k.scan == scan) return k.vk;
  }
  return std::nullopt;
}

// The high bit of a key's state byte means it is held down.
bool is_down(const BYTE* state, UINT vk) {
  return (state[vk] & 0x80) != 0;
}

// Ctrl with a key: the control character it types, if any.
std::optional<char16_t> control_character(UINT vk, bool shift) {
  // Ctrl+A is 1, Ctrl+C is 3 and Ctrl+Z is 26, with or without Shift.
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(vk - 'A' + 1);
  switch (vk) {
    case VK_OEM_4:
      return shift ? std::nullopt : std::optional<char16_t>(0x1B);
    case VK_OEM_5:
    case VK_OEM_102:
      return shift ? std::nullopt : std::optional<char16_t>(0x1C);
    case VK_OEM_6:
      return shift ? std::nullopt : std::optional<char16_t>(0x1D);
    // The characters ^ and _ need Shift on this layout, so their control characters do too; the
    // brackets and backslash need it up.
    case '6':
      return shift ? std::optional<char16_t>(0x1E) : std::nullopt;
    case VK_OEM_MINUS:
      return shift ? std::optional<char16_t>(0x1F) : std::nullopt;
    case VK_RETURN:
      return 0x0A;
    case VK_BACK:
      return 0x7F;
    case VK_SPACE:
      return u' ';
    case VK_ESCAPE:
      return 0x1B;
    default:
      return std::nullopt;
  }
}

}  // namespace

UINT MapVirtualKeyW(UINT uCode, UINT uMapType) {
  switch (uMapType) {
    case MAPVK_VK_TO_VSC:
    case MAPVK_VK_TO_VSC_EX: {
      auto k = facts_of_key(uCode);
      if (!k) return 0;
      // The plain mapping drops the prefix, so right Ctrl (0xE01D) gives 0x1D, the same as left
      // Ctrl. The extended mapping keeps them apart.
      return uMapType == MAPVK_VK_TO_VSC ? k->scan & 0xFF : k->scan;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
      auto vk = key_of_scan(uCode);
      if (!vk) return 0;
      // Scan code 0x36 gives VK_SHIFT in the plain mapping and VK_RSHIFT in the extended one.
      return uMapType == MAPVK_VSC_TO_VK ? neutral(*vk) : *vk;
    }
    case MAPVK_VK_TO_CHAR: {
      auto k = facts_of_key(uCode);
      if (!k || k->plain == 0) return 0;
      // Letters answer with their capital, which equals the key code, although `plain` holds the
      // small letter.
      return uCode >= 'A' && uCode <= 'Z' ? uCode : k->plain;
    }
    default:
      return 0;
  }
}

// Returns 1 with a character in the buffer, or 0 when the key types nothing or an argument is
// unusable. In the second case the buffer is left untouched.
int ToUnicode(UINT wVirtKey, UINT, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff, UINT) {
  if (lpKeyState == nullptr || pwszBuff == nullptr || cchBuff <= 0 || wVirtKey > 0xFF) return 0;
  auto k = facts_of_key(wVirtKey);
  if (!k) return 0;
  // Callers may mark the neutral key, a sided one or both, so all three entries are checked.
  bool shift = is_down(lpKeyState, VK_SHIFT) || is_down(lpKeyState, VK_LSHIFT) ||
               is_down(lpKeyState, VK_RSHIFT);
  bool ctrl = is_down(lpKeyState, VK_CONTROL) || is_down(lpKeyState, VK_LCONTROL) ||
              is_down(lpKeyState, VK_RCONTROL);
  bool alt = is_down(lpKeyState, VK_MENU) || is_down(lpKeyState, VK_LMENU) ||
             is_down(lpKeyState, VK_RMENU);
  // The low bit is the toggle state: Caps Lock counts when it is on, not while the key is held.
  bool caps = (lpKeyState[VK_CAPITAL] & 0x01) != 0;
  std::optional<char16_t> typed;
  // Ctrl with Alt types nothing here, while Alt alone does not alter the character.
  if (ctrl && alt) {
    typed = std::nullopt;
  } else if (ctrl) {
    typed = control_character(wVirtKey, shift);
  } else {
    bool letter = wVirtKey >= 'A' && wVirtKey <= 'Z';
    // For letters Shift and Caps Lock cancel out, so both together type "a". Other keys ignore
    // Caps Lock: with it on, the 1 key still types "1".
    bool upper = letter ? shift != caps : shift;
    char16_t c = upper ? k->shifted : k->plain;
    if (c != 0) typed = c;
  }
  if (!typed) return 0;
  pwszBuff[0] = *typed;
  // The terminator is written only if there is room, and the returned count leaves it out. With a
  // buffer of one, callers must rely on the count.
  if (cchBuff > 1) pwszBuff[1] = 0;
  return 1;
}
