// Keyboard input as Windows delivers it to a window, for generated tests of the windows that
// take text, and a plain editor to judge them by.
//
// A stroke is what one press of the user's gives the window's procedure once the message loop
// has translated it: the WM_KEYDOWN and WM_KEYUP of the keys, the WM_CHAR (or WM_DEADCHAR) they
// make on the user's keyboard layout, each message with the keys held as it comes. Layouts are
// real ones: AltGr characters of German, Polish, Hungarian and French keyboards come with left
// Ctrl and right Alt held (as Windows reports AltGr), dead keys give WM_DEADCHAR and then the
// composed character (or the accent and the letter), a character beyond the first plane comes as
// two WM_CHARs (the emoji panel's and input methods' way), shortcuts come with their control
// characters.
//
//   std::mt19937_64 random{seed};
//   test_support::Stroke typed = test_support::typed_stroke(random);
//   test_support::deliver(hwnd, typed);   // typed.typed: what a plain editor writes
//
// The plain editor is a list of characters with a caret, an anchor, undo steps (typed characters
// one after another are one step; a paste, a drop, a deletion each another) and redo.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/input.h"
#include "desktop/win32.h"

namespace test_support {

// One message as a window's procedure gets it from the message loop, and the keys held then.
struct WindowMessage {
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool shift = false;
  bool ctrl = false;  // left Ctrl
  bool alt = false;   // right Alt with Ctrl (AltGr), left Alt without
};

// What one press delivers, the characters it types (none for a key) and how a trace names it.
struct Stroke {
  std::vector<WindowMessage> messages;
  std::u32string typed;
  std::string said;
};

// The modifiers held around a key.
struct Held {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

inline LPARAM key_lparam(UINT key, bool up) {
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC) & 0xFF;
  LPARAM bits = 1 | (LPARAM(scan) << 16);
  if (up) bits |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
  return bits;
}

// The key with the modifiers held around it: each modifier's own press and release, the key's
// press, the characters it makes (`chars`, one WM_CHAR a UTF-16 unit) and its release.
inline Stroke key_stroke(UINT key, Held held, std::u16string_view chars = {},
                         std::u32string typed = {}, std::string said = {}) {
  Stroke stroke;
  stroke.typed = std::move(typed);
  stroke.said = std::move(said);
  Held now;
  const auto add = [&](UINT message, WPARAM wparam, LPARAM lparam) {
    stroke.messages.push_back({message, wparam, lparam, now.shift, now.ctrl, now.alt});
  };
  if (held.ctrl) {
    now.ctrl = true;
    add(WM_KEYDOWN, VK_CONTROL, key_lparam(VK_CONTROL, false));
  }
  if (held.alt) {
    now.alt = true;
    // With Ctrl held Alt is no system key: AltGr's press is a WM_KEYDOWN.
    add(held.ctrl ? WM_KEYDOWN : WM_SYSKEYDOWN, VK_MENU,
        key_lparam(VK_MENU, false) | (LPARAM(1) << 24) | (LPARAM(1) << 29));
  }
  if (held.shift) {
    now.shift = true;
    add(WM_KEYDOWN, VK_SHIFT, key_lparam(VK_SHIFT, false));
  }
  const bool system = held.alt && !held.ctrl;
  add(system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, key_lparam(key, false));
  for (char16_t unit : chars)
    add(system ? WM_SYSCHAR : WM_CHAR, unit, key_lparam(key, false));
  add(system ? WM_SYSKEYUP : WM_KEYUP, key, key_lparam(key, true));
  if (held.shift) {
    now.shift = false;
    add(WM_KEYUP, VK_SHIFT, key_lparam(VK_SHIFT, true));
  }
  if (held.alt) {
    now.alt = false;
    add(held.ctrl ? WM_KEYUP : WM_SYSKEYUP, VK_MENU, key_lparam(VK_MENU, true) | (LPARAM(1) << 24));
  }
  if (held.ctrl) {
    now.ctrl = false;
    add(WM_KEYUP, VK_CONTROL, key_lparam(VK_CONTROL, true));
  }
  return stroke;
}

// Ctrl with a letter: the shortcut, and the control character Windows makes of it.
inline Stroke ctrl_letter(char letter, bool shift = false) {
  const auto key = UINT(letter);
  const char16_t control = char16_t(letter - 'A' + 1);
  return key_stroke(key, {.shift = shift, .ctrl = true}, std::u16string(1, control), {},
                    std::string(shift ? "Ctrl+Shift+" : "Ctrl+") + letter);
}

inline std::u16string utf16(std::u32string_view chars) {
  std::u16string units;
  for (char32_t c : chars) {
    if (c >= 0x10000) {
      units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(char16_t(c));
    }
  }
  return units;
}

inline std::string utf8(std::u32string_view chars) {
  std::string bytes;
  for (char32_t c : chars) {
    if (c < 0x80) {
      bytes.push_back(char(c));
    } else if (c < 0x800) {
      bytes.push_back(char(0xC0 | (c >> 6)));
      bytes.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes.push_back(char(0xE0 | (c >> 12)));
      bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(char(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(char(0xF0 | (c >> 18)));
      bytes.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

// A character of the US layout's keys: its key, with Shift where the key needs it.
struct UsKey {
  char32_t c;
  UINT key;
  bool shift;
};
inline const std::vector<UsKey>& us_keys() {
  static const std::vector<UsKey> keys = [] {
    std::vector<UsKey> made;
    for (char c = 'a'; c <= 'z'; ++c) {
      made.push_back({char32_t(c), UINT(c - 'a' + 'A'), false});
      made.push_back({char32_t(c - 'a' + 'A'), UINT(c - 'a' + 'A'), true});
    }
    for (char c = '0'; c <= '9'; ++c)
      made.push_back({char32_t(c), UINT(c), false});
    const UsKey rest[] = {{U' ', VK_SPACE, false},     {U'.', VK_OEM_PERIOD, false},
                          {U',', VK_OEM_COMMA, false}, {U'-', VK_OEM_MINUS, false},
                          {U'!', '1', true},           {U'?', VK_OEM_2, true},
                          {U':', VK_OEM_1, true},      {U'(', '9', true},
                          {U')', '0', true},           {U'\'', VK_OEM_7, false},
                          {U'"', VK_OEM_7, true},      {U'#', '3', true},
                          {U'%', '5', true},           {U'=', VK_OEM_PLUS, false}};
    made.insert(made.end(), std::begin(rest), std::end(rest));
    return made;
  }();
  return keys;
}

// A character that a real layout types with AltGr, and its key (with Shift where needed).
struct AltGrKey {
  char32_t c;
  UINT key;
  bool shift;
  const char* layout;
};
inline const std::vector<AltGrKey>& altgr_keys() {
  static const std::vector<AltGrKey> keys = {
      // German
      {U'@', 'Q', false, "de"},
      {U'\u20AC', 'E', false, "de"},
      {U'{', '7', false, "de"},
      {U'[', '8', false, "de"},
      {U']', '9', false, "de"},
      {U'}', '0', false, "de"},
      {U'\\', VK_OEM_4, false, "de"},
      {U'~', VK_OEM_PLUS, false, "de"},
      {U'|', VK_OEM_102, false, "de"},
      {U'\u00B5', 'M', false, "de"},
      {U'\u00B2', '2', false, "de"},
      // Polish (programmer's)
      {U'\u0105', 'A', false, "pl"},
      {U'\u0107', 'C', false, "pl"},
      {U'\u0119', 'E', false, "pl"},
      {U'\u0142', 'L', false, "pl"},
      {U'\u0144', 'N', false, "pl"},
      {U'\u00F3', 'O', false, "pl"},
      {U'\u015B', 'S', false, "pl"},
      {U'\u017A', 'X', false, "pl"},
      {U'\u017C', 'Z', false, "pl"},
      {U'\u0141', 'L', true, "pl"},
      {U'\u017B', 'Z', true, "pl"},
      {U'\u0104', 'A', true, "pl"},
      // Hungarian
      {U'@', 'V', false, "hu"},
      {U'&', 'C', false, "hu"},
      {U'#', 'X', false, "hu"},
      {U'|', 'W', false, "hu"},
      {U'\\', 'Q', false, "hu"},
      {U'[', 'F', false, "hu"},
      {U']', 'G', false, "hu"},
      // French
      {U'@', '0', false, "fr"},
      {U'~', '2', false, "fr"},
      {U'#', '3', false, "fr"},
      {U'{', '4', false, "fr"},
      {U'`', '7', false, "fr"},
      {U'^', '9', false, "fr"},
  };
  return keys;
}

// A dead key of a real layout, the letters it composes with, and what it gives alone.
struct DeadKey {
  UINT key;
  bool shift;
  char16_t accent;                 // its WM_DEADCHAR, and what it types before a space
  std::u32string bases, composed;  // base letters and the characters they make with it
};
inline const std::vector<DeadKey>& dead_keys() {
  static const std::vector<DeadKey> keys = {
      {VK_OEM_6, false, u'\u00B4', U"aeiouAE", U"\u00E1\u00E9\u00ED\u00F3\u00FA\u00C1\u00C9"},
      {VK_OEM_6, true, u'`', U"aeio", U"\u00E0\u00E8\u00EC\u00F2"},
      {VK_OEM_5, false, u'^', U"aeiou", U"\u00E2\u00EA\u00EE\u00F4\u00FB"},
      {VK_OEM_7, true, u'\u00A8', U"aouy", U"\u00E4\u00F6\u00FC\u00FF"},
  };
  return keys;
}

// A character typed as the emoji panel or an input method gives it: WM_CHARs alone, one a
// UTF-16 unit (two for a character beyond the first plane).
inline Stroke units_stroke(std::u32string chars, std::string said) {
  Stroke stroke;
  for (char16_t unit : utf16(chars))
    stroke.messages.push_back({WM_CHAR, unit, 1});
  stroke.typed = std::move(chars);
  stroke.said = std::move(said);
  return stroke;
}

// A character typed on a real layout: a US key, an AltGr character, a dead key and a letter
// (composed, or the accent and a letter it does not compose with, or the accent alone before a
// space), or characters of other planes and scripts through the emoji panel or an input
// method.
inline Stroke typed_stroke(std::mt19937_64& random) {
  const auto pick = [&](std::size_t count) { return std::size_t(random() % count); };
  switch (pick(8)) {
    case 0:
    case 1:
    case 2: {
      const UsKey& key = us_keys()[pick(us_keys().size())];
      return key_stroke(key.key, {.shift = key.shift}, utf16(std::u32string(1, key.c)),
                        std::u32string(1, key.c), "type " + utf8(std::u32string(1, key.c)));
    }
    case 3:
    case 4: {
      const AltGrKey& key = altgr_keys()[pick(altgr_keys().size())];
      return key_stroke(key.key, {.shift = key.shift, .ctrl = true, .alt = true},
                        utf16(std::u32string(1, key.c)), std::u32string(1, key.c),
                        std::string("AltGr ") + key.layout + " " + utf8(std::u32string(1, key.c)));
    }
    case 5: {
      const DeadKey& dead = dead_keys()[pick(dead_keys().size())];
      Stroke stroke = key_stroke(dead.key, {.shift = dead.shift});
      // The dead key's press gives WM_DEADCHAR, not WM_CHAR.
      stroke.messages.insert(stroke.messages.begin() + (dead.shift ? 2 : 1),
                             {WM_DEADCHAR, dead.accent, key_lparam(dead.key, false), dead.shift});
      Stroke then;
      const std::size_t how = pick(3);
      if (how == 0) {
        const std::size_t at = pick(dead.bases.size());
        const char32_t base = dead.bases[at];
        const bool upper = base >= U'A' && base <= U'Z';
        const UINT key = UINT(upper ? base : base - U'a' + U'A');
        then = key_stroke(key, {.shift = upper}, utf16(std::u32string(1, dead.composed[at])),
                          std::u32string(1, dead.composed[at]));
      } else if (how == 1) {
        // A letter it does not compose with: the accent, then the letter.
        then = key_stroke('X', {}, std::u16string{dead.accent, u'x'},
                          std::u32string{char32_t(dead.accent), U'x'});
      } else {
        then = key_stroke(VK_SPACE, {}, std::u16string(1, dead.accent),
                          std::u32string(1, char32_t(dead.accent)));
      }
      stroke.messages.insert(stroke.messages.end(), then.messages.begin(), then.messages.end());
      stroke.typed = then.typed;
      stroke.said = "dead key then " + utf8(then.typed);
      return stroke;
    }
    default: {
      static const std::u32string others =
          U"\U0001F914\U0001F469\U0001F44D\U00020000\U0001D400\u00E9\u05D0\u0627\u4E2D\u0301"
          U"\u200D\uFE0F\u00A0\u2009\u2028\u2029\uFDD0\uFEFF";
      const std::u32string c(1, others[pick(others.size())]);
      return units_stroke(c, "input method " + utf8(c));
    }
  }
}

// The keys held as a message comes: the thread's key state then.
inline void hold_keys(const WindowMessage& message) {
  BYTE state[256] = {};
  if (message.shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (message.ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
  if (message.alt) {
    state[VK_MENU] = 0x80;
    state[message.ctrl ? VK_RMENU : VK_LMENU] = 0x80;
  }
  SetKeyboardState(state);
}

// Each message of the stroke to the window's procedure, with its keys held.
inline void deliver(HWND window, const Stroke& stroke) {
  for (const WindowMessage& message : stroke.messages) {
    hold_keys(message);
    SendMessageW(window, message.message, message.wparam, message.lparam);
  }
  hold_keys({});
}

// A text another program gives, as a text input holds it: line ends in one form (CR LF and CR
// alone as LF), a lone half of a UTF-16 pair as U+FFFD.
inline std::u32string with_line_feeds(std::u32string_view text) {
  std::u32string made;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] >= 0xD800 && text[at] <= 0xDFFF) {
      made.push_back(U'\uFFFD');
      continue;
    }
    if (text[at] != U'\r') {
      made.push_back(text[at]);
      continue;
    }
    made.push_back(U'\n');
    if (at + 1 < text.size() && text[at + 1] == U'\n') ++at;
  }
  return made;
}

// The plain editor: what a text input holds after the user's strokes.
struct PlainEditor {
  std::u32string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  struct Step {
    std::size_t at = 0;
    std::u32string removed, added;
    std::size_t caret_before = 0, anchor_before = 0;
  };
  std::vector<Step> steps;
  std::size_t undone = 0;
  bool typing = false;  // the last step is typed characters that the next may join

  std::size_t start() const { return std::min(caret, anchor); }
  std::size_t end() const { return std::max(caret, anchor); }
  std::u32string selected() const { return text.substr(start(), end() - start()); }

  // Writes over the selection: typed characters join the typed step before them.
  void write(std::u32string added, bool typed) {
    const std::size_t from = start();
    const std::size_t removed = end() - from;
    if (removed == 0 && added.empty()) return;
    steps.resize(steps.size() - undone);
    undone = 0;
    if (typed && typing && removed == 0 && !steps.empty() &&
        steps.back().at + steps.back().added.size() == from) {
      steps.back().added += added;
    } else {
      steps.push_back({from, text.substr(from, removed), added, caret, anchor});
    }
    typing = typed;
    text.replace(from, removed, added);
    caret = anchor = from + added.size();
  }
  void move(std::size_t to, bool extend) {
    caret = std::min(to, text.size());
    if (!extend) anchor = caret;
    typing = false;
  }
  void left(bool extend) {
    if (caret != anchor && !extend) return move(start(), false);
    move(caret > 0 ? caret - 1 : 0, extend);
  }
  void right(bool extend) {
    if (caret != anchor && !extend) return move(end(), false);
    move(caret + 1, extend);
  }
  void select_all() {
    anchor = 0;
    caret = text.size();
    typing = false;
  }
  void backspace() {
    if (caret == anchor && caret > 0) --caret;
    write({}, false);
  }
  void erase_forward() {
    if (caret == anchor && caret < text.size()) ++caret;
    write({}, false);
  }
  void undo() {
    if (undone == steps.size()) return;
    ++undone;
    const Step& step = steps[steps.size() - undone];
    text.replace(step.at, step.added.size(), step.removed);
    typing = false;
    anchor = step.anchor_before;
    caret = step.caret_before;
  }
  void redo() {
    if (undone == 0) return;
    const Step& step = steps[steps.size() - undone];
    --undone;
    text.replace(step.at, step.removed.size(), step.added);
    caret = anchor = step.at + step.added.size();
    typing = false;
  }
  void clear() { *this = PlainEditor{}; }
};

}  // namespace test_support
