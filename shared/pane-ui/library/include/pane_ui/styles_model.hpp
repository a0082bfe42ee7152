// The Colors & Styles tab's model: the user's choices for one library window (`StylesState`), the
// template's own look once it has been read (`TemplateLook`), and what the window shows of them
// (`styles_model`). The window's styles callbacks change the choices through `edit_styles`, which
// hands every change to the library's queue to be saved; opening the tab asks the queue for the
// template's look, which comes back through `store_template_look`.
//
//   auto styles = attach_styles(library, [&](StylesRequest request) { queue.push(...); });
//   open_styles_state(*styles, saved_choices, theme_colours);   // once the index is loaded
//   ...
//   store_template_look(*styles, look);                         // the look read by a worker
//
// Everything runs on the library window's UI thread.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/theme_colors.h"
#include "pane_ui/library_records.hpp"
#include "pane_ui/library_root.hpp"
#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

// One colour the template's look names: its text (shown as the role's value), the role 0 to 3 and
// the colour.
struct TemplateLookColor {
  QString text;
  std::uint8_t role = 0;
  corvella::core::Rgb rgb;
  bool operator==(const TemplateLookColor&) const = default;
};

// The look the template itself uses.
struct TemplateLook {
  std::vector<TemplateLookColor> colors;
  float corner = 0;         // points
  bool filled = false;      // filled panels, else outlines
  std::uint8_t shadow = 0;  // 0 … 3
  bool operator==(const TemplateLook&) const = default;
};

inline constexpr std::uint8_t panel_style_unchosen = 2;
inline constexpr std::uint8_t shadow_unchosen = 255;

// What the user chose; every field has its "not chosen" value.
struct StyleChoices {
  std::optional<float> corner;                      // points
  std::map<int, QString> colors;                    // role 0 … 3 to a theme colour's name
  std::uint8_t panel_style = panel_style_unchosen;  // 1 filled, 0 outlines, 2 not chosen
  std::uint8_t shadow = shadow_unchosen;            // 0 … 3, 255 not chosen
  bool operator==(const StyleChoices&) const = default;
};

struct StylesState {
  std::optional<TemplateLook> template_look;
  StyleChoices choices;
  corvella::core::ThemePalette theme_colors{};
};

// What the tab asks of the library's queue: to read the template's look (answered by
// `store_template_look`), or to save the user's choices.
struct ReadTemplateLook {
  bool operator==(const ReadTemplateLook&) const = default;
};
struct SaveStyleChoices {
  StyleChoices choices;
  bool operator==(const SaveStyleChoices&) const = default;
};
using StylesRequest = std::variant<ReadTemplateLook, SaveStyleChoices>;

// The styles of one library window: the window, its state (absent until the library index is
// loaded), the queue and the role rows the window shows.
struct StylesSession {
  QPointer<LibraryRoot> window;
  std::optional<StylesState> state;
  bool in_use = false;
  std::function<void(StylesRequest)> queue;
  RecordListModel<ColorRoleRowData> role_rows;
};

// Makes the session for `window` and answers the window's styles callbacks and tab changes with
// it (the callbacks hold it weakly; the caller keeps it for the window's life).
std::shared_ptr<StylesSession> attach_styles(LibraryRoot& window,
                                             std::function<void(StylesRequest)> queue);

// The state made as the library index is loaded, from the saved choices and the deck's theme
// colours; shown at once.
void open_styles_state(StylesSession& session, StyleChoices saved,
                       const corvella::core::ThemePalette& theme_colors);

// Writes everything the tab shows from `state`.
void styles_model(StylesSession& session, const StylesState& state);

// A template look read by a worker (none: it could not be read); dropped while there is no state.
void store_template_look(StylesSession& session, std::optional<TemplateLook> look);

// The window's tab changed: opening Colors & Styles asks for the template's look each time.
void library_tab_changed(StylesSession& session, int tab);

// One change of the user's choices: when they differ afterwards, the window's notice is emptied,
// the choices are saved through the queue and shown.
void edit_styles(StylesSession& session, const std::function<void(StylesState&)>& change);

// The changes the callbacks make.
void reset_styles(StylesState& state);
void set_panel_choice(StylesState& state, int choice);
void set_shadow_choice(StylesState& state, int choice);
void use_template_corner(StylesState& state);
void set_corner(StylesState& state, double points);
void pick_role_color(StylesState& state, int role, int slot, int shade);

// "Primary", "Secondary", "Tertiary", "Text".
QString style_role_name(int role);

}  // namespace pane_ui
