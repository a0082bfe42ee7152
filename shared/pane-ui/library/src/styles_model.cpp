// The Colors & Styles tab's model: what the window shows of the user's choices and the template's
// look, and the changes its callbacks make.
#include "pane_ui/styles_model.hpp"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace pane_ui {
namespace core = corvella::core;

namespace {

// Length of the default slot table and the role name table, and the number of rows `styles_model`
// builds. The preview reads rows 0 to 3 by index, so the count can't drop below four without
// changing it too.
constexpr int style_role_count = 4;
// The theme colour a role takes when neither the user nor the template sets one: Accent 1, 2, 3
// and Dark 1.
constexpr std::array<core::ThemeColorSlot, style_role_count> role_default_slot{5, 6, 7, 1};
// Indexed by the template's shadow, 0 to 3, with no entry for "not chosen".
constexpr std::array<const char*, 4> shadow_size_names{"none", "small", "medium", "large"};
// Two brightness values closer than this name the same shade.
constexpr float shade_step_tolerance = 0.005f;

QColor opaque(core::Rgb rgb) {
  return QColor(rgb.red, rgb.green, rgb.blue);
}

// Theme slots count from 1 while the palette array counts from 0, so slot 5 reads element 4. A
// slot of 0 would index out of range; callers pass a checked or constant slot.
core::Rgb slot_colour(const StylesState& state, core::ThemeColorSlot slot) {
  return state.theme_colors[static_cast<std::size_t>(slot - 1)];
}

// The user's colour for a role, when it still reads as a cell of the palette.
std::optional<ColorRoleRowData> user_role_row(const StylesState& state, int role,
                                              const std::vector<core::Rgb>& palette) {
  // The choice is stored as a colour name, so it is matched against the present theme each time it
  // is shown. When any step fails, the result is empty and `role_row` falls back to the template's
  // colour, leaving the stored name untouched.
  auto stored = state.choices.colors.find(role);
  if (stored == state.choices.colors.end()) return std::nullopt;
  const std::string text = stored->second.toStdString();
  std::optional<core::ThemeColorName> name = core::parse_theme_color(text);
  // The palette has ten columns, one for each of slots 1 to 10; a name with another slot has no
  // cell to mark.
  if (!name || name->slot < 1 || name->slot > 10) return std::nullopt;
  const std::array<float, 6> steps = core::shade_steps(slot_colour(state, name->slot));
  for (std::size_t shade = 0; shade < steps.size(); ++shade) {
    if (std::fabs(steps[shade] - name->brightness) > shade_step_tolerance) continue;
    // Cells run row by row, ten slots to a shade: slot 5 at shade 2 gives 4 + 10 * 2 = 24.
    // `styles_model` splits the index the same way for the names, 24 % 10 + 1 = 5 and 24 / 10 = 2,
    // so the two must change together.
    const int index = (name->slot - 1) + 10 * static_cast<int>(shade);
    return ColorRoleRowData{.label = style_role_name(role),
                            .value = stored->second,
                            .palette_index = index,
                            .color = opaque(palette[static_cast<std::size_t>(index)]),
                            .automatic = false};
  }
  return std::nullopt;
}

// Takes the first source that has a colour: the user's choice, then the template's look, then the
// default slot. Only the user's colour has a palette index and is not `automatic`; the other two
// use -1, so no cell is marked. `role` must be 0 to 3, as it indexes the default table.
ColorRoleRowData role_row(const StylesState& state, int role,
                          const std::vector<core::Rgb>& palette) {
  if (auto user = user_role_row(state, role, palette)) return *user;
  if (state.template_look) {
    for (const TemplateLookColor& colour : state.template_look->colors) {
      if (colour.role != role) continue;
      return ColorRoleRowData{.label = style_role_name(role),
                              .value = colour.text,
                              .palette_index = -1,
                              .color = opaque(colour.rgb),
                              .automatic = true};
    }
  }
  return ColorRoleRowData{
      .label = style_role_name(role),
      .value = {},
      .palette_index = -1,
      .color = opaque(slot_colour(state, role_default_slot[static_cast<std::size_t>(role)])),
      .automatic = true};
}

struct ShownSettings {
  float corner = 0;
  int shadow = 0;
  bool filled = false;
};

// Settles each setting separately, the user's choice first and then the template's. With a look of
// corner 8 and shadow 2 and only shadow 0 chosen, the result is corner 8 and shadow 0, because 0
// is a real choice and only 255 means unset.
ShownSettings shown_settings(const StylesState& state) {
  const StyleChoices& chosen = state.choices;
  ShownSettings shown;
  if (const auto& look = state.template_look) {
    shown.corner = chosen.corner.value_or(look->corner);
    shown.shadow = chosen.shadow != shadow_unchosen ? chosen.shadow : look->shadow;
    shown.filled =
        chosen.panel_style != panel_style_unchosen ? chosen.panel_style == 1 : look->filled;
  } else {
    // Until a look is read the fallbacks are square corners, no shadow and outlines; an unchosen
    // panel style is 2, which fails the test for 1.
    shown.corner = chosen.corner.value_or(0.0f);
    shown.shadow = chosen.shadow != shadow_unchosen ? chosen.shadow : 0;
    shown.filled = chosen.panel_style == 1;
  }
  return shown;
}

bool overridden(const StyleChoices& chosen) {
  return chosen.corner.has_value() || chosen.shadow != shadow_unchosen ||
         chosen.panel_style != panel_style_unchosen || !chosen.colors.empty();
}

// False as well once the window is gone, since the `QPointer` is then null. Callers rely on this
// to use `session.window` afterwards without another check.
bool on_window_thread(const StylesSession& session) {
  return session.window && QThread::currentThread() == session.window->thread();
}

// The callback's change on the session it was bound to, while that still exists.
template <class Change>
auto styles_edit(std::weak_ptr<StylesSession> weak, Change change) {
  // The locked pointer keeps the session alive until the edit returns, even if its owner lets go
  // meanwhile. The window's arguments are passed on after the state, so each `change` must accept
  // exactly what its callback sends.
  return [weak = std::move(weak), change](auto... arguments) {
    auto session = weak.lock();
    if (!session) return;
    edit_styles(*session, [&](StylesState& state) { change(state, arguments...); });
  };
}

}  // namespace

QString style_role_name(int role) {
  static const std::array<const char*, style_role_count> names{"Primary", "Secondary", "Tertiary",
                                                               "Text"};
  if (role < 0 || role >= style_role_count) return {};
  return QString::fromLatin1(names[static_cast<std::size_t>(role)]);
}

// Rewrites every value from the state rather than only what changed, so it can follow any change.
// It neither saves nor alters the choices. The role rows are built first because the preview takes
// its colours from them.
void styles_model(StylesSession& session, const StylesState& state) {
  if (!session.window) return;
  LibraryRoot& window = *session.window;
  const std::vector<core::Rgb> palette = core::theme_palette(state.theme_colors);
  QVariantList colours;
  QStringList names;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours.append(opaque(palette[i]));
    names.append(QString::fromStdString(
        core::theme_shade_name(state.theme_colors, static_cast<core::ThemeColorSlot>(i % 10 + 1),
                               static_cast<std::uint32_t>(i / 10))));
  }
  window.set_palette_colors(colours);
  window.set_palette_names(names);

  std::vector<ColorRoleRowData> rows;
  for (int role = 0; role < style_role_count; ++role)
    rows.push_back(role_row(state, role, palette));
  // The same model is refilled each time, so after the first call `set_color_roles` sees the same
  // pointer and returns early; the window then learns of new rows from the model itself.
  session.role_rows.assign(rows);
  window.set_color_roles(&session.role_rows);

  const ShownSettings shown = shown_settings(state);
  const StyleChoices& chosen = state.choices;
  const auto& look = state.template_look;
  window.set_corner_radius(shown.corner);
  window.set_corners_automatic(!chosen.corner.has_value());
  // Rounded to a tenth of a point: 6.25 becomes 63 / 10 and shows as "6.3 pt", while 8 shows as "8
  // pt".
  window.set_corners_template_text(
      look ? QStringLiteral("%1 pt").arg(QString::number(std::round(look->corner * 10) / 10, 'g'))
           : QString());
  // The window's choice 0 means the template's shadow, so stored sizes move up by one: stored 2
  // shows as 3. `set_shadow_choice` undoes this shift.
  window.set_shadow_choice(chosen.shadow == shadow_unchosen ? 0 : chosen.shadow + 1);
  window.set_shadow_template_text(
      look ? QString::fromLatin1(shadow_size_names[std::min<std::size_t>(look->shadow, 3)])
           : QString());
  window.set_panels_choice(chosen.panel_style == panel_style_unchosen ? 0
                           : chosen.panel_style == 0                  ? 1
                                                                      : 2);
  window.set_panels_template_text(
      look ? (look->filled ? QStringLiteral("filled") : QStringLiteral("outlines")) : QString());
  window.set_look_modified(overridden(chosen));
  // Also removes the "Reading…" message that `library_tab_changed` may have left.
  window.set_message(QString());

  const PreviewLook preview{.background = opaque(slot_colour(state, 2)),
                            .accent_1 = rows[0].color,
                            .corner_radius = shown.corner,
                            .accent_2 = rows[1].color,
                            .shadow = shown.shadow,
                            .accent_3 = rows[2].color,
                            .text_color = rows[3].color,
                            .filled_panels = shown.filled};
  if (!(window.current_look() == preview)) window.set_current_look(preview);
}

void open_styles_state(StylesSession& session, StyleChoices saved,
                       const core::ThemePalette& theme_colors) {
  // Replaces any earlier state whole, including its template look, so automatic values use the
  // fallbacks until `store_template_look` delivers one. The saved choices are shown without being
  // queued for saving again.
  session.state = StylesState{
      .template_look = std::nullopt, .choices = std::move(saved), .theme_colors = theme_colors};
  styles_model(session, *session.state);
}

void store_template_look(StylesSession& session, std::optional<TemplateLook> look) {
  // The look is dropped, not kept for later, when it arrives before the state or during an edit;
  // the next opening of the tab asks again.
  if (!on_window_thread(session) || !session.state || session.in_use) return;
  // While the window is being written, a callback set off by one of its setters reaches
  // `edit_styles` and returns at once, so displayed values aren't taken for the user's choices.
  session.in_use = true;
  // An empty result clears a look read earlier.
  session.state->template_look = std::move(look);
  styles_model(session, *session.state);
  session.in_use = false;
}

void library_tab_changed(StylesSession& session, int tab) {
  // Tab 1 is Colors & Styles. The request goes out even when a look is already held.
  if (tab != 1 || !on_window_thread(session)) return;
  if (!session.state)
    session.window->set_message(QStringLiteral("Reading this presentation's template…"));
  if (session.queue) session.queue(ReadTemplateLook{});
}

void edit_styles(StylesSession& session, const std::function<void(StylesState&)>& change) {
  if (!on_window_thread(session) || !session.state || session.in_use) return;
  session.in_use = true;
  const StyleChoices before = session.state->choices;
  change(*session.state);
  // Compared by value, so picking the panel style already chosen saves nothing and leaves the
  // notice in place.
  if (session.state->choices != before) {
    session.window->set_template_notice(QString());
    if (session.queue) session.queue(SaveStyleChoices{session.state->choices});
    styles_model(session, *session.state);
  }
  session.in_use = false;
}

void reset_styles(StylesState& state) {
  state.choices = StyleChoices{};
}

void set_panel_choice(StylesState& state, int choice) {
  // The window's order differs from the stored one: 1 is outlines, stored as 0, and 2 is filled,
  // stored as 1. Any other choice returns to the template's style.
  state.choices.panel_style = choice == 1 ? 0 : choice == 2 ? 1 : panel_style_unchosen;
}

void set_shadow_choice(StylesState& state, int choice) {
  // Choices 1 to 4 store 0 to 3; anything below 1 unsets the choice, and 7 is held to 4 and stores
  // 3.
  state.choices.shadow =
      choice < 1 ? shadow_unchosen : static_cast<std::uint8_t>(std::min(choice, 4) - 1);
}

void use_template_corner(StylesState& state) {
  state.choices.corner.reset();
}

void set_corner(StylesState& state, double points) {
  // NaN would pass through `std::clamp` unchanged, so it has to be refused here.
  if (!std::isfinite(points)) return;
  const double current = state.choices.corner
                             ? *state.choices.corner
                             : (state.template_look ? state.template_look->corner : 0.0);
  // Compared with the corner now in effect, so a template corner of 8 reported back as 8.0 stays
  // automatic instead of becoming a choice.
  if (std::fabs(points - current) <= 0.01) return;
  state.choices.corner = static_cast<float>(std::clamp(points, 0.0, 48.0));
}

void pick_role_color(StylesState& state, int role, int slot, int shade) {
  if (role > 3) return;
  role = std::max(role, 0);
  // Slot 0 means automatic: erasing the entry, rather than storing an empty name, also lets
  // `overridden` see that no colour is chosen.
  if (slot == 0) {
    state.choices.colors.erase(role);
    return;
  }
  // Stores the name the palette shows for that cell, which `user_role_row` later parses back to
  // find it.
  state.choices.colors[role] = QString::fromStdString(core::theme_shade_name(
      state.theme_colors, slot, static_cast<std::uint32_t>(std::clamp(shade, 0, 5))));
}

std::shared_ptr<StylesSession> attach_styles(LibraryRoot& window,
                                             std::function<void(StylesRequest)> queue) {
  auto session = std::make_shared<StylesSession>();
  session->window = &window;
  session->queue = std::move(queue);
  // A strong pointer in the handlers would keep the session alive for as long as the window holds
  // them.
  std::weak_ptr<StylesSession> weak = session;
  window.reset_to_template.set_handler(styles_edit(weak, [](StylesState& s) { reset_styles(s); }));
  window.panels_picked.set_handler(
      styles_edit(weak, [](StylesState& s, int choice) { set_panel_choice(s, choice); }));
  window.shadow_picked.set_handler(
      styles_edit(weak, [](StylesState& s, int choice) { set_shadow_choice(s, choice); }));
  window.use_template_corners.set_handler(
      styles_edit(weak, [](StylesState& s) { use_template_corner(s); }));
  window.corner_radius_changed.set_handler(
      styles_edit(weak, [](StylesState& s, double points) { set_corner(s, points); }));
  window.pick_role_color.set_handler(
      styles_edit(weak, [](StylesState& s, int role, int slot, int shade) {
        pick_role_color(s, role, slot, shade);
      }));
  // Doesn't go through `styles_edit`, because a tab change must work before there is a state and
  // changes no choice.
  window.tab_changed.set_handler([weak](int tab) {
    if (auto alive = weak.lock()) library_tab_changed(*alive, tab);
  });
  return session;
}

}  // namespace pane_ui
