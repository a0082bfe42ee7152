// The composer's callbacks: text edits that keep the chips on their runs, the menus' moves and
// choices, and removing a chip.
#include <algorithm>

#include "composer_text.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/global_types.hpp"

namespace pane_ui {

namespace ct = composer_text;

namespace {

// One past the run's last byte. A no-break space takes two bytes in UTF-8, so a run of 4 starting
// at 3 ends at 11.
std::size_t run_end(const InlineChip& chip) {
  return chip.chip_start + 2 * chip.chip_len;
}

// The run lies in the text and is made of U+00A0 characters only.
bool run_intact(std::string_view text, const InlineChip& chip) {
  // The end is checked before the loop, so the substr calls stay inside the text. An empty run
  // does not count as intact.
  if (chip.chip_len == 0 || run_end(chip) > text.size()) return false;
  for (std::size_t at = chip.chip_start; at < run_end(chip); at += 2) {
    if (text.substr(at, 2) != ct::nbsp) return false;
  }
  return true;
}

// The caret is a byte offset into the UTF-8 text. The last value, true, marks an edit to take
// over, in contrast to unchanged().
ComposerEdit edit_of(const ComposerModel& model, std::size_t caret) {
  return ComposerEdit{QString::fromStdString(model.text), static_cast<int>(caret), true};
}

ComposerEdit unchanged() {
  return ComposerEdit{};
}

// To close the menu: forget the sticky "@" and, when a menu is open, close it.
void close_open_menu(ComposerModel& model) {
  // Cleared even when no menu is open, since caret_moved leaves the mark behind after closing the
  // file pop-up.
  model.sticky_mention.reset();
  if (model.mode == ComposerMode::none) return;
  model.mode = ComposerMode::none;
  model.highlighted.reset();
  publish_menu_rows(model, {});
  refresh_composer(model);
}

// Replaces [a, b) by `inserted`: a chip whose run the range overlaps (or, for an empty range,
// splits) is dropped, chips from b on move with the text.
void replace_range(ComposerModel& model, std::size_t a, std::size_t b, std::string_view inserted) {
  model.text.replace(a, b - a, inserted);
  const std::ptrdiff_t shift =
      static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(b - a);
  // Runs before the shift, while chips still have their old offsets. With a = b = 5, a run from 3
  // to 11 is split and dropped, whereas one that ends or starts at 5 stays.
  std::erase_if(model.chips,
                [&](const InlineChip& chip) { return chip.chip_start < b && run_end(chip) > a; });
  for (InlineChip& chip : model.chips) {
    // The remaining chips end at or before a, or start at or after b, so moving the second group
    // keeps them on their runs.
    if (chip.chip_start >= b)
      chip.chip_start =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(chip.chip_start) + shift);
  }
}

bool space_or_break(std::string_view text, std::size_t at) {
  return at < text.size() && (text[at] == ' ' || text[at] == '\n');
}

// Puts a run of n no-break spaces in place of [a, b), parted from the text around it. For "see
// @re" with a = 4, b = 7 and n = 4, it inserts eight bytes of run and a space; the chip starts at
// 4 and the caret lands at 13.
ComposerEdit insert_chip(ComposerModel& model, std::size_t a, std::size_t b, std::size_t n,
                         std::variant<SkillChip, FileChip> what) {
  const std::string_view text = model.text;
  std::string inserted;
  // This and step_over look at the text around the range, so both are worked out before
  // replace_range changes it.
  const bool leading = a > 0 && !ct::is_white_space(ct::char_at(text, ct::previous_char(text, a)));
  if (leading) inserted += ' ';
  for (std::size_t i = 0; i < n; ++i)
    inserted += ct::nbsp;
  // A space or line break already after the range is reused: the caret steps over it instead of a
  // second space being added.
  const bool step_over = space_or_break(text, b);
  if (!step_over) inserted += ' ';
  replace_range(model, a, b, inserted);
  // The leading space belongs to the text, not to the chip, so the run starts one byte later when
  // there is one.
  InlineChip chip{std::move(what), a + (leading ? 1 : 0), n};
  const auto place = std::find_if(model.chips.begin(), model.chips.end(), [&](const InlineChip& c) {
    return c.chip_start > chip.chip_start;
  });
  // Keeps the chips in text order. The chip rows follow this order, and remove_reference takes its
  // index from it.
  model.chips.insert(place, std::move(chip));
  const std::size_t caret = a + inserted.size() + (step_over ? 1 : 0);
  model.caret = caret;
  model.sticky_mention.reset();
  if (model.mode != ComposerMode::none) {
    model.mode = ComposerMode::none;
    model.highlighted.reset();
    publish_menu_rows(model, {});
  }
  refresh_composer(model);
  return edit_of(model, caret);
}

// After open_skills or back: the first actionable row that is not the back row, when a row was
// highlighted before.
void highlight_after_submenu(ComposerModel& model, bool had_highlight) {
  // Expects the new menu's rows to be published already. In a skills submenu without skills,
  // nothing gets highlighted.
  model.highlighted.reset();
  if (!had_highlight) return;
  for (std::size_t row = 0; row < model.row_actions.size(); ++row) {
    const ComposerActionKind kind = model.row_actions[row].kind;
    const std::optional<ComposerMenuItem> shown = model.menu_rows->row(static_cast<int>(row));
    if (kind != ComposerActionKind::none && kind != ComposerActionKind::back && shown &&
        shown->enabled) {
      model.highlighted = row;
      return;
    }
  }
}

}  // namespace

// Finds what changed by comparing old and new text from both ends, then moves, keeps or drops
// chips accordingly. A chip the edit touched goes as a whole: what is left of its run is taken out
// of the new text too.
ComposerEdit composer_text_edited(ComposerModel& model, const QString& new_text) {
  std::string text = new_text.toStdString();
  if (text != model.text) model.send_when_ready = false;
  // A view into model.text, which must stay as it is until the new text is stored below.
  const std::string_view old = model.text;
  const std::size_t common = std::min(old.size(), text.size());
  std::size_t p = 0;
  while (p < common && old[p] == text[p])
    ++p;
  // Equal bytes can end inside a character: "é" and "è" share their first UTF-8 byte. Backing up
  // keeps the cut between characters.
  while (p > 0 && !ct::on_boundary(old, p))
    --p;
  std::size_t s = 0;
  // The limit keeps prefix and suffix from overlapping. From "aa" to "aaa" the prefix is 2 and no
  // suffix is left, so the edit is an insertion at 2.
  while (s < common - p && old[old.size() - 1 - s] == text[text.size() - 1 - s])
    ++s;
  while (s > 0 && !ct::on_boundary(old, old.size() - s))
    --s;
  // The edit replaced bytes p to old_end of the old text by bytes p to new_end of the new one.
  const std::size_t old_end = old.size() - s;
  const std::size_t new_end = text.size() - s;
  const std::ptrdiff_t delta =
      static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old.size());

  std::vector<InlineChip> kept;
  std::vector<std::pair<std::size_t, std::size_t>> leftovers;
  for (InlineChip& chip : model.chips) {
    // A chip whose run was already broken in the old text is dropped, and its place in the text is
    // left alone.
    if (!run_intact(old, chip)) continue;
    const std::size_t start = chip.chip_start;
    const std::size_t end = run_end(chip);
    // Typing right at either edge of a run does not touch the chip; this case and the next keep
    // it.
    if (end <= p) {
      kept.push_back(std::move(chip));
    } else if (start >= old_end) {
      chip.chip_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) + delta);
      kept.push_back(std::move(chip));
    } else {
      // Leftovers are in offsets of the new text. Say a run covers 4 to 12 in "see", space, run, "
      // ok", and its last character is deleted: p is 10, old_end 12, new_end 10. The piece from 4
      // to 10 is then erased and the caret moves from 10 to 4.
      if (start < p) leftovers.emplace_back(start, p);
      // The part behind the edit has moved by delta, so it begins at new_end.
      if (old_end < end)
        leftovers.emplace_back(new_end,
                               static_cast<std::size_t>(static_cast<std::ptrdiff_t>(end) + delta));
    }
  }
  std::sort(leftovers.begin(), leftovers.end());
  std::size_t caret = new_end;
  // Goes from the back, so that an erasure does not shift the ranges still to be erased.
  for (auto it = leftovers.rbegin(); it != leftovers.rend(); ++it) {
    const auto [from, to] = *it;
    text.erase(from, to - from);
    const std::size_t length = to - from;
    for (InlineChip& chip : kept) {
      // Kept chips already have new-text offsets; those behind the erased piece move up by its
      // length.
      if (chip.chip_start >= to) chip.chip_start -= length;
    }
    if (caret >= to) caret -= length;
  }
  model.text = std::move(text);
  model.chips = std::move(kept);
  model.caret = caret;
  // Reads text, chips and caret from the model, so these are stored first.
  composer_model(model);
  refresh_composer(model);
  // The last value is true only when leftovers were removed; otherwise the returned text is the
  // one passed in.
  return ComposerEdit{QString::fromStdString(model.text), static_cast<int>(caret),
                      !leftovers.empty()};
}

void caret_moved(ComposerModel& model) {
  // The callback brings no position, so the old caret is forgotten rather than trusted.
  model.caret.reset();
  if (model.mode == ComposerMode::slash_popup) {
    model.sticky_mention.reset();
    model.mode = ComposerMode::none;
    model.highlighted.reset();
    publish_menu_rows(model, {});
    refresh_composer(model);
  } else if (model.mode == ComposerMode::file_popup) {
    const std::size_t anchor = model.popup_anchor;
    close_open_menu(model);
    // Set after close_open_menu, which clears it. With the mark in place, further typing can
    // reopen the pop-up at this "@" even if the query has white space.
    model.sticky_mention = anchor;
  }
}

void open_menu(ComposerModel& model) {
  // Acts as a toggle: either the add menu or its skills submenu closes, and another mode, an open
  // pop-up included, gives way to the add menu.
  model.mode = model.mode == ComposerMode::add_menu || model.mode == ComposerMode::skills_menu
                   ? ComposerMode::none
                   : ComposerMode::add_menu;
  model.highlighted.reset();
  build_composer_menu(model);
  refresh_composer(model);
}

void close_menu(ComposerModel& model) {
  close_open_menu(model);
}

void menu_back(ComposerModel& model) {
  if (model.mode != ComposerMode::skills_menu) return;
  const bool had_highlight = model.highlighted.has_value();
  model.mode = ComposerMode::add_menu;
  build_composer_menu(model);
  // Needs the add menu's rows, so it follows build_composer_menu.
  highlight_after_submenu(model, had_highlight);
  refresh_composer(model);
}

void move_menu_highlight(ComposerModel& model, int delta) {
  // Rows that can be chosen; headers, separators and disabled rows are stepped over.
  std::vector<std::size_t> candidates;
  for (std::size_t row = 0; row < model.row_actions.size(); ++row) {
    const std::optional<ComposerMenuItem> shown = model.menu_rows->row(static_cast<int>(row));
    if (model.row_actions[row].kind != ComposerActionKind::none && shown && shown->enabled)
      candidates.push_back(row);
  }
  if (candidates.empty()) return;
  const auto found = model.highlighted
                         ? std::find(candidates.begin(), candidates.end(), *model.highlighted)
                         : candidates.end();
  if (found != candidates.end()) {
    const long long n = static_cast<long long>(candidates.size());
    const long long k = found - candidates.begin();
    // Wraps at both ends. With candidates 1, 2 and 4, +1 from row 4 gives 3 % 3 = 0, row 1. From
    // row 1, -1 gives -1, as % keeps the sign, and adding n makes it 2, row 4.
    const long long next = (((k + delta) % n) + n) % n;
    model.highlighted = candidates[static_cast<std::size_t>(next)];
  } else {
    // Without a usable highlight, moving down enters at the first candidate and moving up at the
    // last.
    model.highlighted = delta > 0 ? candidates.front() : candidates.back();
  }
  refresh_composer(model);
}

// Checks the row, works out the range [a, b) to replace, carries out the action and sends its
// command at the end. An action that leaves the text alone answers unchanged().
ComposerEdit activate_menu_row(ComposerModel& model, int index, int padding) {
  const std::size_t row = static_cast<std::size_t>(std::max(index, 0));
  if (row >= model.row_actions.size()) return unchanged();
  // A copy, because the cases below republish the rows and so clear row_actions.
  const ComposerAction action = model.row_actions[row];
  const std::optional<ComposerMenuItem> shown = model.menu_rows->row(static_cast<int>(row));
  if (action.kind == ComposerActionKind::none || !shown || !shown->enabled) return unchanged();
  // A padding measured without a window, or against a font that lacks the no-break space, can be
  // anything up to the integer limit: the run stays short enough to be text, not gigabytes.
  const std::size_t n = static_cast<std::size_t>(std::clamp(padding, 4, max_chip_padding));

  const std::size_t size = model.text.size();
  const bool popup =
      model.mode == ComposerMode::slash_popup || model.mode == ComposerMode::file_popup;
  std::size_t a = 0;
  std::size_t b = 0;
  if (popup) {
    a = std::min(model.popup_anchor, size);
    // The pop-up's range runs from the slash or "@" to the caret. Without a caret, or with one
    // before the anchor, it is empty and the choice is inserted at the anchor.
    b = model.caret && *model.caret >= a && *model.caret <= size ? *model.caret : a;
  } else {
    // The button menus replace nothing; they insert at the caret, or at the text start when none
    // is known.
    a = model.caret && *model.caret <= size ? *model.caret : 0;
    b = a;
  }
  // An offset inside a character would break the text, so the insertion goes to the end instead.
  if (!ct::on_boundary(model.text, a) || !ct::on_boundary(model.text, b)) a = b = size;

  std::optional<PaneCommand> command;
  ComposerEdit edit = unchanged();
  const bool had_highlight = model.highlighted.has_value();
  switch (action.kind) {
    case ComposerActionKind::none:
      break;
    case ComposerActionKind::attach_files:
      close_open_menu(model);
      command = command::AttachFiles{};
      break;
    case ComposerActionKind::open_skills:
    case ComposerActionKind::back:
      model.mode = action.kind == ComposerActionKind::open_skills ? ComposerMode::skills_menu
                                                                  : ComposerMode::add_menu;
      build_composer_menu(model);
      highlight_after_submenu(model, had_highlight);
      refresh_composer(model);
      break;
    case ComposerActionKind::toggle_web_search:
      model.web_search = !model.web_search;
      // The menu stays open, and rebuilding it shows the new check mark.
      build_composer_menu(model);
      refresh_composer(model);
      command = command::SetWebSearch{model.web_search};
      break;
    case ComposerActionKind::skill:
      if (action.index >= model.skills.size()) return unchanged();
      edit = insert_chip(model, a, b, n, SkillChip{model.skills[action.index].name});
      break;
    case ComposerActionKind::command: {
      // Read before close_open_menu resets the mode.
      const bool from_slash = model.mode == ComposerMode::slash_popup;
      close_open_menu(model);
      const ComposerCommand* chosen = nullptr;
      for (const ComposerCommand& c : composer_commands) {
        if (c.command == action.command) chosen = &c;
      }
      if (chosen == nullptr) break;
      // From the slash pop-up the command is written out, not run: "/co" becomes "/compact " with
      // the caret after the space.
      if (from_slash) {
        const std::string inserted = "/" + std::string(chosen->name) + " ";
        replace_range(model, a, b, inserted);
        model.caret = a + inserted.size();
        refresh_composer(model);
        edit = edit_of(model, *model.caret);
      } else if (chosen->command == 0) {
        if (model.window_here()) {
          // Set at once, before the command is queued, so menus built from now on show compressing
          // as disabled.
          model.set_busy(true);
          if (model.scroll_to_end) model.scroll_to_end();
        }
        command = command::CompressChat{};
      } else {
        command = command::NewChat{};
      }
      break;
    }
    case ComposerActionKind::mention_file: {
      // mention_start accepts an "@" only at the text start or after white space, so after a word
      // a space goes in first: "see" becomes "see @".
      const bool space_before =
          a > 0 && !ct::is_white_space(ct::char_at(model.text, ct::previous_char(model.text, a)));
      const std::string inserted = space_before ? " @" : "@";
      replace_range(model, a, b, inserted);
      model.caret = a + inserted.size();
      // Opens the file pop-up at the new "@" just as if it had been typed.
      composer_model(model);
      refresh_composer(model);
      edit = edit_of(model, a + inserted.size());
      break;
    }
    case ComposerActionKind::m365_sign_in:
      close_open_menu(model);
      command = command::MicrosoftSignIn{};
      break;
    case ComposerActionKind::m365_sign_out:
      close_open_menu(model);
      command = command::MicrosoftSignOut{};
      break;
    case ComposerActionKind::drive_file: {
      if (action.index >= model.m365_results.size()) return unchanged();
      const DriveFile file = model.m365_results[action.index];
      std::optional<FetchState> taken_over;
      for (const InlineChip& chip : model.chips) {
        const auto* other = std::get_if<FileChip>(&chip.what);
        // The same file may already have a chip. Its state is taken over, and no second fetch is
        // sent, unless that fetch failed; then the file is fetched again.
        if (other && other->file.id == file.id &&
            !std::holds_alternative<FetchFailed>(other->fetch_state)) {
          taken_over = other->fetch_state;
          break;
        }
      }
      if (!taken_over) command = command::FetchMicrosoftFile{file};
      edit = insert_chip(model, a, b, n,
                         FileChip{file, taken_over.value_or(FetchState{FetchDownloading{}})});
      break;
    }
  }
  // Sent last, when text, chips and state already show the result of the choice.
  if (command) model.queue(std::move(*command));
  return edit;
}

ComposerEdit remove_reference(ComposerModel& model, int index) {
  const std::size_t at = static_cast<std::size_t>(std::max(index, 0));
  if (at >= model.chips.size()) return unchanged();
  // A copy, since its offsets are still needed after the chip is erased from the list.
  const InlineChip chip = model.chips[at];
  // Without an intact run at this place, the erasure would hit ordinary text, so nothing is
  // changed.
  if (!run_intact(model.text, chip) || !ct::on_boundary(model.text, chip.chip_start))
    return unchanged();
  model.chips.erase(model.chips.begin() + static_cast<std::ptrdiff_t>(at));
  std::size_t end = run_end(chip);
  // Takes one following space along, such as insert_chip adds. For a run from 4 to 12 in "see",
  // space, run, " ok", nine bytes go and "see ok" remains.
  if (end < model.text.size() && model.text[end] == ' ') ++end;
  const std::size_t length = end - chip.chip_start;
  model.text.erase(chip.chip_start, length);
  for (InlineChip& other : model.chips) {
    if (other.chip_start >= end) other.chip_start -= length;
  }
  model.caret = chip.chip_start;
  close_open_menu(model);
  // Needed besides close_open_menu, which refreshes only when a menu was open.
  refresh_composer(model);
  return edit_of(model, chip.chip_start);
}

}  // namespace pane_ui
