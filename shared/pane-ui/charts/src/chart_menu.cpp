// The chart menu's navigation, typed characters, wheel scrolling and the building of its model.
#include "pane_ui/chart_menu.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace pane_ui {

namespace {

using chart::ChartMenuItem;

constexpr std::size_t swatch_line = 10;
// Both limits count characters, not bytes, so an accented letter uses up one place.
constexpr std::size_t numeric_typed_limit = 12;
constexpr std::size_t text_typed_limit = 40;

bool has_sub_items(const ChartMenuItem& item) {
  return !item.children.empty();
}

// The list the keyboard works in.
std::span<const ChartMenuItem> current_list(const ChartMenuModel& model) {
  // Empty when the focus flag is set but no submenu is open, so callers then find no row.
  if (model.focus_in_submenu) return open_submenu_items(model);
  return model.items;
}

// Turns a possibly missing or outdated index into a row or nullptr. The pointer leads into the
// list itself and is valid only while the items stay unchanged.
const ChartMenuItem* row_at(std::span<const ChartMenuItem> list, std::optional<std::size_t> at) {
  if (!at || *at >= list.size()) return nullptr;
  return &list[*at];
}

// Steps from `from` by `step` rows (backwards when `back`), wrapping, until an enabled row;
// tries at most as many rows as the list holds.
std::optional<std::size_t> step_to_enabled(std::span<const ChartMenuItem> list, std::size_t from,
                                           std::size_t step, bool back) {
  const std::size_t n = list.size();
  if (n == 0) return std::nullopt;
  // A highlight left over from a longer list is pulled back to the last row before stepping.
  std::size_t at = std::min(from, n - 1);
  for (std::size_t tried = 0; tried < n; ++tried) {
    // Adding n before subtracting keeps the unsigned value from going below zero: with 60 rows, 3
    // back by 10 gives (3 + 60 - 10) % 60 = 53. In a grid of full lines the column is kept, and
    // the last try can come back to the starting row.
    at = back ? (at + n - step % n) % n : (at + step) % n;
    if (list[at].enabled) return at;
  }
  return std::nullopt;
}

// The first (or last) enabled row; row 0 when none is enabled.
std::size_t first_enabled(std::span<const ChartMenuItem> list, bool last) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t at = last ? list.size() - 1 - i : i;
    if (list[at].enabled) return at;
  }
  // Also the result for an empty list, where row 0 doesn't exist, so callers make sure beforehand
  // that the list has rows.
  return 0;
}

// Leaves sub_highlight and sub_scroll as they are. That is enough, because open_submenu_of clears
// both when a submenu is opened after none was.
void close_submenu(ChartMenuModel& model) {
  model.open_submenu.reset();
  model.focus_in_submenu = false;
}

// Opens the submenu of main row `index` without moving the focus; a different submenu being
// open loses its highlight and scroll.
void open_submenu_of(ChartMenuModel& model, std::size_t index) {
  // An empty optional differs from every index, so opening from the closed state also starts
  // without highlight or scroll.
  if (model.open_submenu != index) {
    model.sub_highlight.reset();
    model.sub_scroll = 0;
  }
  model.open_submenu = index;
}

// Whether `typed` holds a value is what marks typing mode; typed_row and typed_in_submenu may keep
// old values because they are read only while it does.
void discard_typed(ChartMenuModel& model) {
  model.typed.reset();
  model.typed_invalid = false;
}

// The row the typed text belongs to.
const ChartMenuItem* typed_item(const ChartMenuModel& model) {
  // Uses the list noted when typing began, not the one that has the focus now.
  const std::span<const ChartMenuItem> list = model.typed_in_submenu
                                                  ? open_submenu_items(model)
                                                  : std::span<const ChartMenuItem>(model.items);
  return row_at(list, model.typed_row);
}

// Drops the last character (a whole UTF-8 sequence).
void drop_last_character(std::string& text) {
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  // Continuation bytes have the form 10xxxxxx, so the loop walks back to the lead byte: for "é",
  // bytes C3 A9, it passes A9 and erases from C3. The test on `at` stops it at the start of
  // malformed text.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  text.erase(at);
}

// Counts the bytes that begin a character: "aé" has three bytes, one of them a continuation, and
// gives 2.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Writes one to four bytes depending on the size of the code point. U+20AC takes the three-byte
// branch: E0 | 2, 80 | 02 and 80 | 2C give E2 82 AC.
void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Admits both comma and point, since this only filters keystrokes; whether the whole text is a
// value is decided by typed_value_action on Enter.
bool is_value_character(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == U'+' || c == U',' || c == U'-' || c == U'.';
}

bool is_control_character(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159);
}

// The lower case the jump by caption compares in: ASCII and the Latin-1 capitals by adding 32,
// everything else by the full Unicode mapping (which may give more than one character).
QString lower_case(const QString& text) {
  QString lowered;
  lowered.reserve(text.size());
  // Works on code points so that a character stored as a surrogate pair reaches the mapping whole.
  const QList<uint> code_points = text.toUcs4();
  for (const uint c : code_points) {
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case. Ä,
    // 0xC4, becomes 0xE4.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      lowered += QChar(char16_t(c + 32));
    } else if (c < 0x80) {
      lowered += QChar(char16_t(c));
    } else {
      const char32_t one = c;
      lowered += QString::fromUcs4(&one, 1).toLower();
    }
  }
  return lowered;
}

// Appends `c` to the typed text under the field's limits.
void append_typed(ChartMenuModel& model, bool text_field, char32_t c) {
  // Requires `typed` to hold a value.
  std::string& text = *model.typed;
  const std::size_t limit = text_field ? text_typed_limit : numeric_typed_limit;
  // At the limit the character is dropped and the invalid mark stays, since the text hasn't
  // changed.
  if (character_count(text) >= limit) return;
  append_utf8(text, c);
  model.typed_invalid = false;
}

// The next enabled row after `after` (from the first without one), wrapping, whose lower-cased
// caption starts with `prefix`.
std::optional<std::size_t> find_by_caption(std::span<const ChartMenuItem> list,
                                           std::optional<std::size_t> after,
                                           const QString& prefix) {
  const std::size_t n = list.size();
  // Starts behind the highlighted row, so that row is tried last and pressing the same letter
  // again cycles through the matches: with 5 rows and row 2 highlighted the order is 3, 4, 0, 1,
  // 2.
  const std::size_t start = after && *after < n ? *after + 1 : 0;
  for (std::size_t tried = 0; tried < n; ++tried) {
    const std::size_t at = (start + tried) % n;
    if (!list[at].enabled) continue;
    if (lower_case(QString::fromStdString(list[at].text)).startsWith(prefix)) return at;
  }
  return std::nullopt;
}

void jump_to_caption(ChartMenuModel& model, char32_t c) {
  const QString prefix = lower_case(QString::fromUcs4(&c, 1));
  const std::span<const ChartMenuItem> submenu = open_submenu_items(model);
  // An open submenu with captions takes the letter even while the focus is in the main list, and a
  // miss there ends the search. Swatch grids are passed over in favour of the main list.
  if (model.open_submenu && !submenu.empty() && !is_swatch_grid(submenu)) {
    if (auto found = find_by_caption(submenu, model.sub_highlight, prefix)) {
      model.sub_highlight = *found;
      model.focus_in_submenu = true;
    }
    return;
  }
  auto found = find_by_caption(model.items, model.highlight, prefix);
  if (!found) return;
  model.highlight = *found;
  model.focus_in_submenu = false;
  // Landing on a row with children shows its submenu but leaves the focus on the main list.
  if (has_sub_items(model.items[*found])) {
    open_submenu_of(model, *found);
  } else {
    model.open_submenu.reset();
  }
}

// Handles Enter while typing; `typed` must hold a value. Blank text just ends typing, unchanged
// text closes the menu, a usable value is run, and anything else stays in place marked invalid so
// it can be corrected.
MenuOutcome enter_typed(ChartMenuModel& model) {
  const std::string& text = *model.typed;
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    discard_typed(model);
    return {};
  }
  const ChartMenuItem* row = typed_item(model);
  if (row == nullptr || !row->field) {
    model.typed_invalid = true;
    return {};
  }
  // Nothing was changed, so the menu closes without running a command.
  if (text_like_field(*row->field) && row->field->text == text) {
    discard_typed(model);
    return {MenuOutcome::Close{}};
  }
  // The action is built before discard_typed, which destroys the string that `text` refers to.
  if (auto action = typed_value_action(*row->field, text)) {
    discard_typed(model);
    return {MenuOutcome::Run{std::move(*action)}};
  }
  model.typed_invalid = true;
  return {};
}

void move_vertically(ChartMenuModel& model, bool up) {
  if (!model.focus_in_submenu) {
    const std::span<const ChartMenuItem> list = model.items;
    if (list.empty()) return;
    // Without a usable highlight, down starts at the first enabled row and up at the last.
    if (model.highlight && *model.highlight < list.size()) {
      if (auto next = step_to_enabled(list, *model.highlight, 1, up)) model.highlight = *next;
    } else {
      model.highlight = first_enabled(list, up);
    }
    model.focus_in_submenu = false;
    // Moving in the main list closes whatever submenu was showing, even if the highlight found no
    // other row.
    model.open_submenu.reset();
    return;
  }
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  if (list.empty()) return;
  const std::size_t step = is_swatch_grid(list) ? swatch_line : 1;
  if (model.sub_highlight) {
    if (auto next = step_to_enabled(list, *model.sub_highlight, step, up))
      model.sub_highlight = *next;
  } else {
    model.sub_highlight = first_enabled(list, up);
  }
  // Both branches leave a value here. If no enabled row was found, an outdated index is still
  // unchanged, and this brings it back into the list.
  model.sub_highlight = std::min(*model.sub_highlight, list.size() - 1);
}

void move_left(ChartMenuModel& model) {
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  // In a grid, left moves back one swatch until the first column: from 23 to 22, but from 20 it
  // falls through and closes the submenu. Outside a grid it closes the submenu straight away, and
  // with the focus in the main list it does nothing.
  if (model.focus_in_submenu && is_swatch_grid(list) && model.sub_highlight &&
      *model.sub_highlight < list.size() && *model.sub_highlight % swatch_line != 0) {
    if (auto next = step_to_enabled(list, *model.sub_highlight, 1, true))
      model.sub_highlight = *next;
    return;
  }
  if (model.focus_in_submenu) close_submenu(model);
}

void move_right(ChartMenuModel& model) {
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  // In a grid, right runs on across line ends, from 9 to 10, and from the last swatch to the
  // first.
  if (model.focus_in_submenu && is_swatch_grid(list)) {
    if (model.sub_highlight && *model.sub_highlight < list.size()) {
      if (auto next = step_to_enabled(list, *model.sub_highlight, 1, false))
        model.sub_highlight = *next;
    } else {
      model.sub_highlight = first_enabled(list, false);
    }
    return;
  }
  const ChartMenuItem* row = row_at(model.items, model.highlight);
  // The check for children keeps this key from running an ordinary row; that is left to Enter.
  if (row != nullptr && has_sub_items(*row)) activate_row(model, *model.highlight);
}

MenuOutcome handle_key(ChartMenuModel& model, MenuKey key) {
  // Typing mode has first claim on Enter, Escape and Backspace. An arrow key drops the typed text
  // and then moves as usual through the second switch.
  if (model.typed) {
    switch (key) {
      case MenuKey::enter:
        return enter_typed(model);
      case MenuKey::escape:
        discard_typed(model);
        return {};
      case MenuKey::backspace:
        drop_last_character(*model.typed);
        model.typed_invalid = false;
        return {};
      default:
        discard_typed(model);
        break;
    }
  }
  switch (key) {
    case MenuKey::up:
    case MenuKey::down:
      move_vertically(model, key == MenuKey::up);
      return {};
    case MenuKey::left:
      move_left(model);
      return {};
    case MenuKey::right:
      move_right(model);
      return {};
    case MenuKey::enter:
      if (model.focus_in_submenu)
        return model.sub_highlight ? activate_sub_row(model, *model.sub_highlight) : MenuOutcome{};
      return model.highlight ? activate_row(model, *model.highlight) : MenuOutcome{};
    case MenuKey::escape:
      // Escape backs out in stages: typed text first, then the submenu, then the menu itself.
      if (model.open_submenu || model.focus_in_submenu) {
        close_submenu(model);
        return {};
      }
      return {MenuOutcome::Close{}};
    case MenuKey::backspace:
      return {};
  }
  return {};
}

// The new first visible row that shows `row` in a window of `visible` rows from `first`.
std::size_t scroll_to_show(std::size_t first, std::size_t visible, std::size_t row) {
  // With first 4 and 10 visible rows, row 15 gives 6, showing rows 6 to 15, row 2 gives 2, and row
  // 8 changes nothing.
  if (row < first) return row;
  if (visible > 0 && row >= first + visible) return row - visible + 1;
  return first;
}

// Swatch strips of colour lists and a palette-sized grid's swatches, depth first.
void fill_swatches_from(std::vector<ChartMenuItem>& items,
                        const corvella::core::ThemePalette& theme,
                        const std::vector<corvella::core::Rgb>& palette) {
  for (ChartMenuItem& item : items) {
    fill_swatches_from(item.children, theme, palette);
    if (const auto* edit = std::get_if<chart::MenuAction::Edit>(&item.action.action)) {
      if (const auto* colors = std::get_if<chart::ChartCommand::Colors>(&edit->command.command))
        item.swatch_strip = color_swatches(colors->colors, theme);
    }
  }
  // is_swatch_grid holds only if each item already has a swatch, so the builder of the items must
  // set one beforehand; it is then replaced by the palette colour at the same position. The equal
  // size keeps the indexing in range and leaves other grids alone.
  if (items.size() == palette.size() && is_swatch_grid(items)) {
    for (std::size_t i = 0; i < items.size(); ++i)
      items[i].swatch = palette[i];
  }
}

}  // namespace

bool is_swatch_grid(std::span<const ChartMenuItem> items) {
  // all_of is true for an empty range, so without this an empty submenu would count as a grid.
  if (items.empty()) return false;
  return std::all_of(items.begin(), items.end(), [](const ChartMenuItem& item) {
    return item.swatch.has_value() && item.children.empty();
  });
}

// The span points into model.items and must not be kept across a change to them. It is empty when
// no submenu is open or the index is past the end.
std::span<const ChartMenuItem> open_submenu_items(const ChartMenuModel& model) {
  if (!model.open_submenu || *model.open_submenu >= model.items.size()) return {};
  return model.items[*model.open_submenu].children;
}

std::size_t visible_main_rows(const ChartMenuModel& model) {
  const std::size_t n = model.items.size();
  // Without limit_rows every row counts as visible, which leaves the main list no room to scroll.
  if (model.limit_rows && n > menu_visible_rows - 1) return menu_visible_rows;
  return n;
}

std::size_t visible_submenu_rows(const ChartMenuModel& model) {
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  // A grid is shown whole, which is why the scrolling functions skip it and row_offset gives 0 for
  // it.
  if (is_swatch_grid(list)) return list.size();
  return std::min(list.size(), menu_visible_rows);
}

std::size_t row_offset(const ChartMenuModel& model, bool in_submenu) {
  if (!in_submenu) return model.scroll;
  return is_swatch_grid(open_submenu_items(model)) ? 0 : model.sub_scroll;
}

ChartMenuModel fresh_chart_menu_model(std::vector<ChartMenuItem> items) {
  ChartMenuModel model;
  model.items = std::move(items);
  return model;
}

ChartMenuModel new_chart_menu_model(std::vector<ChartMenuItem> items) {
  ChartMenuModel model = fresh_chart_menu_model(std::move(items));
  model.limit_rows = true;
  if (!model.items.empty()) {
    const ChartMenuItem& first = model.items.front();
    // A menu that begins with an enabled text field opens in typing mode with the current text, so
    // letters extend it at once and Enter without a change closes the menu.
    if (first.enabled && first.field && text_like_field(*first.field)) {
      model.highlight = 0;
      model.typed = first.field->text;
      model.typed_row = 0;
      model.typed_in_submenu = false;
    }
  }
  return model;
}

std::vector<ChartMenuItem> clone_menu_items(std::span<const ChartMenuItem> items) {
  return {items.begin(), items.end()};
}

std::vector<corvella::core::Rgb> color_swatches(std::span<const std::optional<chart::Paint>> colors,
                                                const corvella::core::ThemePalette& theme) {
  std::vector<corvella::core::Rgb> swatches;
  for (const auto& paint : colors) {
    // Unset paints are left out, so the result can be shorter than `colors` and positions need not
    // correspond.
    if (!paint) continue;
    // The clamp keeps slot - 1 within 0 to 9: a theme value of 0 is treated as 1, and 12 as 10.
    const auto slot = std::clamp<corvella::core::ThemeColorSlot>(paint->theme, 1, 10);
    const float brightness = corvella::core::theme_shade_brightness(theme, slot, paint->row);
    swatches.push_back(
        corvella::core::apply_brightness(theme[static_cast<std::size_t>(slot - 1)], brightness));
  }
  return swatches;
}

void fill_theme_swatches(std::vector<ChartMenuItem>& items,
                         const corvella::core::ThemePalette& theme) {
  // The palette is worked out once for the whole tree: it is most of the cost of a menu.
  fill_swatches_from(items, theme, corvella::core::theme_palette(theme));
}

MenuOutcome chart_menu_navigate(ChartMenuModel& model, MenuKey key) {
  MenuOutcome outcome = handle_key(model, key);
  // Runs after every key, even one that moved nothing, so a highlight scrolled out of view by the
  // wheel comes back into sight.
  chart_menu_ensure_visible(model);
  return outcome;
}

void chart_menu_type(ChartMenuModel& model, char32_t c) {
  if (is_control_character(c)) return;
  if (model.typed) {
    const ChartMenuItem* row = typed_item(model);
    const bool text_field = row != nullptr && row->field && text_like_field(*row->field);
    // While typing, an unsuitable character is swallowed instead of jumping to a caption.
    if (text_field || is_value_character(c)) append_typed(model, text_field, c);
    return;
  }
  const std::optional<std::size_t> at =
      model.focus_in_submenu ? model.sub_highlight : model.highlight;
  const ChartMenuItem* row = row_at(current_list(model), at);
  if (row != nullptr && row->field) {
    const bool text_field = text_like_field(*row->field);
    if (text_field || is_value_character(c)) {
      // A text field is extended from its present text, whereas a numeric one starts empty so that
      // the first digit replaces the old value. A letter on a numeric field gets past this block
      // and jumps by caption.
      model.typed = text_field ? row->field->text : std::string();
      model.typed_row = *at;
      model.typed_in_submenu = model.focus_in_submenu;
      model.typed_invalid = false;
      append_typed(model, text_field, c);
      return;
    }
  }
  if (c == U' ') return;
  jump_to_caption(model, c);
  chart_menu_ensure_visible(model);
}

void scroll_menu_lists(ChartMenuModel& model, bool in_submenu_column, int lines) {
  const auto scrolled = [lines](std::size_t first, std::size_t count, std::size_t visible) {
    // Signed arithmetic lets a negative `lines` pass below zero before clamping. With 30 rows and
    // 12 visible the last offset is 18, so 17 + 3 ends at 18 and 2 - 3 at 0.
    const auto last = static_cast<long long>(count > visible ? count - visible : 0);
    const long long moved = static_cast<long long>(first) + lines;
    return static_cast<std::size_t>(std::clamp(moved, 0LL, last));
  };
  const std::span<const ChartMenuItem> submenu = open_submenu_items(model);
  // With no submenu open, the wheel moves the main list whichever column was named. The highlight
  // is left alone and may scroll out of view.
  if (model.open_submenu && in_submenu_column) {
    if (is_swatch_grid(submenu)) return;
    model.sub_scroll = scrolled(model.sub_scroll, submenu.size(), visible_submenu_rows(model));
    return;
  }
  model.scroll = scrolled(model.scroll, model.items.size(), visible_main_rows(model));
}

std::size_t chart_menu_ensure_visible(ChartMenuModel& model) {
  const std::size_t visible_sub = model.open_submenu ? visible_submenu_rows(model) : 0;
  if (model.highlight)
    model.scroll = scroll_to_show(model.scroll, visible_main_rows(model), *model.highlight);
  // sub_highlight can outlive its submenu; visible_sub is then 0, and scroll_to_show has a guard
  // for that.
  if (model.sub_highlight && !is_swatch_grid(open_submenu_items(model)))
    model.sub_scroll = scroll_to_show(model.sub_scroll, visible_sub, *model.sub_highlight);
  return visible_sub;
}

void hover_row(ChartMenuModel& model, std::size_t index) {
  model.highlight = index;
  model.focus_in_submenu = false;
  const ChartMenuItem* row = row_at(model.items, index);
  // A disabled row still takes the highlight but opens nothing, and any submenu shown before is
  // closed.
  if (row != nullptr && row->enabled && has_sub_items(*row)) {
    open_submenu_of(model, index);
  } else {
    model.open_submenu.reset();
  }
}

// Stores the index unchecked; row_at and step_to_enabled cope with one that is out of range.
void hover_sub_row(ChartMenuModel& model, std::size_t index) {
  model.focus_in_submenu = true;
  model.sub_highlight = index;
}

}  // namespace pane_ui
