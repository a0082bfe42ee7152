/*
 * Writes the pane's composer, model picker and saved-chat list as lines of text. The composer and
 * picker texts are built by functions that only read the models given to them, while
 * print_pane_dump finds those models through the window's user data and prints the result. A part
 * of the pane that doesn't exist yet prints nothing, which is not an error.
 */
#include "pane_dump.h"

#include <cstdio>

#include <fmt/format.h>

#include "pane_ui/composer.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/ui_window.h"

namespace hostsim_app {
namespace {

std::string quoted(const QString& text) {
  return "\"" + text.toStdString() + "\"";
}

// The switch has no default; `none` and a value outside the enum both leave it and read as closed.
const char* mode_name(pane_ui::ComposerMode mode) {
  switch (mode) {
    case pane_ui::ComposerMode::add_menu:
      return "add menu";
    case pane_ui::ComposerMode::skills_menu:
      return "skills menu";
    case pane_ui::ComposerMode::slash_popup:
      return "slash pop-up";
    case pane_ui::ComposerMode::file_popup:
      return "file pop-up";
    case pane_ui::ComposerMode::none:
      break;
  }
  return "closed";
}

}  // namespace

std::string composer_dump(const pane_ui::ComposerModel& composer) {
  std::string out = fmt::format("hostsim: composer menu {}, text {}\n", mode_name(composer.mode),
                                quoted(QString::fromStdString(composer.text)));
  const auto& rows = composer.menu_rows->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const pane_ui::ComposerMenuItem& row = rows[i];
    // Kind 2 is a separator and kind 1 a header. Both end their line early, so they never show as
    // enabled, checked or highlighted, yet they still use up an index: rows after them keep their
    // place in the model.
    if (row.kind == 2) {
      out += fmt::format("hostsim: composer row {} separator\n", i);
      continue;
    }
    std::string line = fmt::format("hostsim: composer row {} {}", i, quoted(row.label));
    if (row.kind == 1) {
      out += line + " header\n";
      continue;
    }
    if (!row.value.isEmpty()) line += " title " + quoted(row.value);
    if (!row.detail.isEmpty()) line += " detail " + quoted(row.detail);
    line += row.enabled ? " enabled" : " disabled";
    if (row.checked) line += " checked";
    // The highlight is an index into all rows, separators and headers included.
    if (composer.highlighted == i) line += " highlighted";
    out += line + "\n";
  }
  const auto& chips = composer.chip_rows->rows();
  for (std::size_t i = 0; i < chips.size(); ++i) {
    // A chip labelled a.txt with no hint, at position 3, span 1 and state 0 prints as: chip 0
    // "a.txt" at 3 (1 wide), state 0.
    out += fmt::format("hostsim: composer chip {} {}{} at {} ({} wide), state {}\n", i,
                       quoted(chips[i].label),
                       chips[i].hint.isEmpty() ? "" : " detail " + quoted(chips[i].hint),
                       chips[i].position, chips[i].span, chips[i].state);
  }
  return out;
}

std::string picker_dump(const pane_ui::ModelPickerData& picker,
                        const pane_ui::ModelPickerState& state) {
  // Without the harness list the state is not read at all, and this line is the whole dump.
  if (!picker.harnesses) return "hostsim: picker has no harness list yet\n";
  std::string out = fmt::format("hostsim: picker {}, chip {}, tab {} {}\n",
                                state.picker_open() ? "open" : "closed", quoted(state.chip_label()),
                                state.selected_agent(), quoted(state.tab_title()));
  if (!state.effort_choices().isEmpty())
    out += fmt::format("hostsim: picker efforts {} of {}, chosen {}\n",
                       state.effort_choices().join(", ").toStdString(),
                       quoted(state.effort_model_name()), state.selected_effort());
  // The text for an empty list may be set while rows exist, so it is printed only when the picker
  // has none.
  if (!state.list_empty_text().isEmpty() && picker.rows.empty())
    out += "hostsim: picker list empty: " + quoted(state.list_empty_text()) + "\n";
  if (!state.new_chat_notice().isEmpty())
    out += "hostsim: picker warning " + quoted(state.new_chat_notice()) + "\n";
  if (!state.picker_notice_text().isEmpty())
    out += "hostsim: picker notice " + quoted(state.picker_notice_text()) + "\n";
  const auto& rows = picker.model_rows->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const pane_ui::ModelListItem& row = rows[i];
    std::string line = fmt::format("hostsim: picker row {} {}", i, quoted(row.title));
    // The kinds differ from the composer's: 1 is a heading, which ends its line here, and 2 is a
    // model row marked as a typed id.
    if (row.kind == 1) {
      out += line + " heading\n";
      continue;
    }
    if (!row.detail.isEmpty()) line += " detail " + quoted(row.detail);
    if (row.kind == 2) line += " typed id";
    if (row.current) line += " current";
    if (row.favourite) line += " starred";
    if (row.accepts_images) line += " images";
    if (picker.highlight == i) line += " highlighted";
    out += line + "\n";
  }
  return out;
}

// True means the name is known, even when the pane had nothing to print; false is kept for a name
// not handled here, "messages" among them.
bool print_pane_dump(HWND window, std::string_view what) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (what == "composer") {
    if (state != nullptr && state->composer)
      std::fputs(composer_dump(*state->composer).c_str(), stdout);
    return true;
  }
  if (what == "history") {
    // The saved-chat list: open or not, why it can't be read, and its rows' titles.
    if (state != nullptr && state->surface.window) {
      pane_ui::ChatList& list = *state->surface.window->globals().chat_list();
      std::string text = fmt::format("history {}\n", list.history_open() ? "open" : "closed");
      if (!list.unavailable_text().isEmpty())
        text += "unavailable: " + list.unavailable_text().toStdString() + "\n";
      // The list may have no row model yet, which counts as zero rows, so only the open or closed
      // line and any reason are printed.
      const int count = list.rows() != nullptr ? list.rows()->rowCount() : 0;
      for (int row = 0; row < count; ++row)
        text += "| " +
                list.row_record(row).value(QStringLiteral("title")).toString().toStdString() +
                " |\n";
      std::fputs(text.c_str(), stdout);
    }
    return true;
  }
  if (what == "picker") {
    if (state != nullptr && state->model_picker && state->surface.window) {
      // The cast is unchecked: whatever fills the state's model_picker must store a
      // ModelPickerData there.
      const auto picker = std::static_pointer_cast<pane_ui::ModelPickerData>(state->model_picker);
      std::fputs(
          picker_dump(*picker, *state->surface.window->globals().model_picker_state()).c_str(),
          stdout);
    }
    return true;
  }
  return false;
}

}  // namespace hostsim_app
