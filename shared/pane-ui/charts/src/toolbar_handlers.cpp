// The toolbar window's twenty callbacks as model operations. Each handler holds the model
// weakly, acts only on the thread that installed it and only while its window is still the
// model's, takes the model for its own work and sends its events after letting go of it.
#include <QChar>

#include <algorithm>
#include <utility>

#include "chart/catalog.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "desktop/input.h"
#include "pane_ui/annotate_menu.h"
#include "pane_ui/cascade.h"
#include "pane_ui/chart_menu_callbacks.h"
#include "pane_ui/toolbar_model.h"
#include "pane_ui/ui_window.h"

namespace pane_ui {

namespace {

// Turns what the user does in the toolbar window into changes of the toolbar model and into at
// most one event for the host per model callback. install_toolbar_handlers gives the window
// closures that share a HandlerContext; with_model claims the model through ModelUse, runs the
// work and sends the resulting event once the claim has ended. Menu clicks, hovers, steps and
// navigation keys all end in toolbar_popup_sink, which decides whether the drop-down closes or is
// redrawn. Keys come in through route_toolbar_key, which posts navigation keys to the toolbar's
// own window for on_toolbar_key_message to carry out later.
struct HandlerContext {
  std::weak_ptr<ToolbarModel> model;
  ChartToolbarWindow* window = nullptr;  // the toolbar the handler was installed for
  std::thread::id thread = std::this_thread::get_id();
  ToolbarEventSender send;
};

// The model while it is there, is the handler's toolbar's and is not taken by another handler.
class ModelUse {
 public:
  // Leaves model_ empty when the claim fails, which callers test through operator bool. The thread
  // is compared first, so another thread never touches the model or its in_use flag.
  explicit ModelUse(const HandlerContext& context) {
    if (std::this_thread::get_id() != context.thread) return;
    model_ = context.model.lock();
    // in_use is what stops re-entry: a window callback that fires while a handler is still working
    // finds the flag set and does nothing. Resetting model_ here matters too, because the
    // destructor would otherwise clear a flag that belongs to the outer handler.
    if (!model_ || model_->in_use || model_->window.get() != context.window) {
      model_.reset();
      return;
    }
    model_->in_use = true;
  }
  ~ModelUse() {
    if (model_) model_->in_use = false;
  }
  ModelUse(const ModelUse&) = delete;
  ModelUse& operator=(const ModelUse&) = delete;
  explicit operator bool() const { return model_ != nullptr; }
  ToolbarModel* operator->() const { return model_.get(); }
  ToolbarModel& operator*() const { return *model_; }

 private:
  std::shared_ptr<ToolbarModel> model_;
};

// Window callbacks give signed indices. A negative one becomes 0 here, so callers have only the
// upper bound left to check.
std::size_t at_least_zero(int index) {
  return static_cast<std::size_t>(std::max(index, 0));
}

// A row of one of these kinds with no choices does not open a drop-down; press_button then treats
// it as a plain command.
bool opens_dropdown(const chart::ChartMenuRow& row) {
  return (row.kind == chart::ActionKind::choices || row.kind == chart::ActionKind::colour ||
          row.kind == chart::ActionKind::fonts) &&
         !row.choices.empty();
}

// Takes the events by value so each can be moved into the sender. Without a sender they are
// dropped.
void send_all(const HandlerContext& context, std::vector<ToolbarAction> events) {
  if (!context.send) return;
  for (ToolbarAction& event : events)
    context.send(std::move(event));
}

ToolbarAction action_event(chart::MenuAction action) {
  return ToolbarAction{std::move(action)};
}

bool is_nothing(const chart::MenuAction& action) {
  return std::holds_alternative<chart::MenuAction::Nothing>(action.action);
}

// The button press protocol; the event to send, if any.
std::optional<ToolbarAction> press_button(ToolbarModel& model, int group, int button, double x) {
  ChartToolbarWindow& window = *model.window;
  // A press on the button whose panel is already open closes it, so the same button toggles. This
  // has to come before the reset below, which would lose the record of which button was open.
  if (window.open_panel() != 0 && window.open_group() == group && window.open_button() == button) {
    window.reset_chart_tools_state();
    return std::nullopt;
  }
  const ToolbarButtons& buttons = model.buttons;
  const std::size_t line = at_least_zero(group);
  const std::size_t cell = at_least_zero(button);
  if (line >= buttons.lines.size() || cell >= buttons.lines[line].size()) return std::nullopt;
  // The button index counts cells, not rows, because titles and separators take a place in the
  // line as well. On a titled first line the cells are title, separator, button, so button 2 leads
  // to at.row 0 in buttons.rows[line].
  const ToolbarCell& at = buttons.lines[line][cell];
  if (at.kind != ToolbarCell::Kind::button || !buttons.chart || !buttons.primary)
    return std::nullopt;
  const chart::ChartMenuRow& row = buttons.rows[line][at.row];
  // Whatever panel another button had open is closed before this one acts, also when this press
  // only sends a command.
  window.reset_chart_tools_state();
  if (opens_dropdown(row)) {
    // The popup works on a clone, so the hovering and typing done in it leave the rows of the
    // button untouched.
    std::vector<chart::ChartMenuItem> items = clone_menu_items(row.choices);
    if (buttons.chart->theme) fill_theme_swatches(items, *buttons.chart->theme);
    model.popup = new_chart_menu_model(std::move(items));
    // A palette is laid out ten to a line and never scrolls: cut at 14 it would lose most of
    // its colours.
    if (is_swatch_grid(model.popup.items)) model.popup.limit_rows = false;
    // The serial rises by one for every drop-down opened. Rows, title and position are all set
    // before set_open_panel(1), so the panel has its content when it appears.
    window.set_menu_serial(window.get_menu_serial() + 1);
    push_toolbar_menus(model);
    window.set_menu_title(QString::fromStdString(row.caption));
    window.set_open_group(group);
    window.set_open_button(button);
    window.set_open_button_x(x);
    window.set_open_panel(1);
    return std::nullopt;
  }
  // A button without a drop-down gets its command from the row's id and the primary target, not
  // from an action stored in the row.
  chart::MenuAction action = menu_item_command(row.id, *buttons.primary, *buttons.chart);
  // Annotate is the one command that is not sent: it fills the annotation picker and opens it as
  // panel 4. The key and wheel functions below act only on panel 1, so they leave the picker
  // alone.
  if (std::holds_alternative<chart::MenuAction::Annotate>(action.action)) {
    annotate_menu_model(model.annotation, window);
    window.set_open_group(group);
    window.set_open_button(button);
    window.set_open_button_x(x);
    window.set_open_panel(4);
    return std::nullopt;
  }
  if (is_nothing(action)) return std::nullopt;
  return action_event(std::move(action));
}

// Handles the two halves of a stepping button: second false runs choices[0], second true runs
// choices[1]. button_record derives can_decrease and can_increase from the same two entries, so
// both places must keep that order. No panel is opened or closed.
std::optional<ToolbarAction> press_part(const ToolbarModel& model, int group, int button,
                                        bool second) {
  const ToolbarButtons& buttons = model.buttons;
  const std::size_t line = at_least_zero(group);
  const std::size_t cell = at_least_zero(button);
  if (line >= buttons.lines.size() || cell >= buttons.lines[line].size()) return std::nullopt;
  const ToolbarCell& at = buttons.lines[line][cell];
  if (at.kind != ToolbarCell::Kind::button) return std::nullopt;
  const chart::ChartMenuRow& row = buttons.rows[line][at.row];
  const std::size_t part = second ? 1 : 0;
  // The enabled flag is checked again here, so a press on a disabled half sends nothing whatever
  // the window let through.
  if (row.choices.size() <= part || !row.choices[part].enabled) return std::nullopt;
  if (is_nothing(row.choices[part].action)) return std::nullopt;
  return action_event(row.choices[part].action);
}

}  // namespace

// Brings the window in line with what a menu function decided. The menu function has already
// changed model.popup, so this either closes the panel or pushes the new state. The event is
// returned, not sent, because the caller may still hold the model.
std::optional<ToolbarAction> toolbar_popup_sink(ToolbarModel& model, MenuOutcome outcome) {
  if (!model.window) return std::nullopt;
  if (auto* run = std::get_if<MenuOutcome::Run>(&outcome.outcome)) {
    model.window->reset_chart_tools_state();
    return action_event(std::move(run->action));
  }
  // The command runs but the drop-down stays open, so its rows are pushed again to show the state
  // the menu function left behind.
  if (auto* stay = std::get_if<MenuOutcome::RunAndStay>(&outcome.outcome)) {
    push_toolbar_menus(model);
    return action_event(std::move(stay->action));
  }
  if (std::holds_alternative<MenuOutcome::Close>(outcome.outcome)) {
    model.window->reset_chart_tools_state();
    return std::nullopt;
  }
  // Any other outcome carries no command but may have moved the highlight or opened a submenu,
  // hence the redraw.
  push_toolbar_menus(model);
  return std::nullopt;
}

chart::MenuAction menu_item_command(std::string_view id, const chart::HitTarget& target,
                                    const ToolbarChart& chart) {
  return chart::entry_command_by_id(id, chart::MenuTarget(target), chart.styled());
}

namespace {

// work gets the claimed model and returns an optional event. The inner braces end the claim before
// the event goes out, so a sender that calls back into the toolbar finds the model free. If the
// claim fails, work does not run and nothing is sent.
template <class Work>
void with_model(const HandlerContext& context, Work work) {
  std::optional<ToolbarAction> event;
  {
    ModelUse model(context);
    if (!model) return;
    event = work(*model);
  }
  if (event && context.send) context.send(std::move(*event));
}

}  // namespace

void scroll_toolbar_popup(ToolbarModel& model, double pointer_x, int notches) {
  if (!model.window || model.window->open_panel() != 1) return;
  // The list under the pointer is the one that scrolls. pointer_x is compared directly with the
  // window's submenu_x, so both must be in the same coordinates; a pointer exactly on that edge
  // counts as over the submenu.
  const bool over_submenu =
      model.popup.open_submenu && pointer_x >= model.window->number("submenu_x");
  // Each notch counts for three and the sign is turned round: 2 notches pass -6, -1 notch passes
  // 3.
  scroll_menu_lists(model.popup, over_submenu, -3 * notches);
  push_toolbar_menus(model);
}

void show_several_charts(ToolbarModel& model, const SeveralCharts& charts) {
  // This clears the popup and the picker but leaves model.buttons as it is, so the single-chart
  // rows remain in the model while the window shows none. set_button_groups later puts them back
  // along with a chart count of 1.
  reset_toolbar_model(model);
  if (!model.window) return;
  ChartToolbarWindow& window = *model.window;
  window.reset_chart_tools_state();
  window.set_button_groups({});
  window.set_chart_count(charts.count);
  window.set_same_scale_enabled(charts.same_scale_enabled);
  window.set_same_scale_on(charts.same_scale_on);
  window.set_size_align_enabled(charts.size_align_enabled);
}

namespace {

bool is_modifier_key(UINT key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// A side of Shift, Ctrl or Alt is the key itself to the toolkit; Caps Lock has no key text.
UINT unsided_key(UINT key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return key;
  }
}

std::optional<ToolbarKeyCode> navigation_code(UINT key) {
  switch (key) {
    case VK_RETURN:
      return ToolbarKeyCode::enter;
    case VK_ESCAPE:
      return ToolbarKeyCode::escape;
    case VK_UP:
      return ToolbarKeyCode::up;
    case VK_DOWN:
      return ToolbarKeyCode::down;
    default:
      return std::nullopt;
  }
}

// The text a key gives the toolkit: a named key's text, else what the key types in the
// keyboard's present state.
std::optional<std::u16string> typed_key_text(UINT key) {
  // Named keys come first, so the layout is asked only about keys that key_text does not know.
  if (auto named = key_text(key)) return named;
  BYTE state[256] = {};
  if (!GetKeyboardState(state)) return std::nullopt;
  WCHAR typed[4] = {};
  // The key state is read so that Shift and similar keys shape the result. The final 4 is the
  // ToUnicode flag that leaves the keyboard state unchanged, so this lookup does not use up a
  // pending dead key; the 4 before it is the length of typed.
  const int count = ToUnicode(key, MapVirtualKeyW(key, MAPVK_VK_TO_VSC), state, typed, 4, 4);
  // Only a single printable UTF-16 unit passes. ToUnicode returns a negative count for a dead key
  // and 0 for a key without a character, and Ctrl+A gives 0x01, which is below 0x20.
  if (count != 1 || QChar::isSurrogate(typed[0]) || typed[0] < 0x20 || typed[0] == 0x7F)
    return std::nullopt;
  return std::u16string(1, typed[0]);
}

void pass_key(ChartToolbarWindow& window, UINT key, bool down) {
  if (const auto text = typed_key_text(key))
    window.window().key(down, false, QString::fromStdU16String(*text));
}

}  // namespace

// Returns true for a key press it has taken and false for anything the caller should still treat
// as its own. It acts only while a drop-down with typed set is open and the toolbar's native
// window still exists.
bool route_toolbar_key(ToolbarModel& model, UINT key, bool key_up) {
  if (!model.window || model.hwnd == nullptr || !IsWindow(model.hwnd)) return false;
  if (model.window->open_panel() != 1 || !model.popup.typed) return false;
  if (is_modifier_key(key)) {
    // Both press and release of a modifier go to the toolkit so that its modifier state stays
    // right, yet the key is not claimed.
    pass_key(*model.window, unsided_key(key), !key_up);
    return false;
  }
  if (key_up) return false;
  if (const auto code = navigation_code(key)) {
    // Navigation is posted, not run here: it can yield an event, which this bool result could not
    // carry. The code travels in WPARAM and comes back in on_toolbar_key_message.
    PostMessageW(model.hwnd, toolbar_key_message, static_cast<WPARAM>(*code), 0);
    return true;
  }
  pass_key(*model.window, key, true);
  return true;
}

std::optional<ToolbarAction> on_toolbar_key_message(ToolbarModel& model, WPARAM code) {
  // The panel is checked again because it may have closed between the posting of the key and its
  // arrival.
  if (!model.window || model.window->open_panel() != 1) return std::nullopt;
  MenuKey key = MenuKey::up;
  switch (static_cast<ToolbarKeyCode>(code)) {
    case ToolbarKeyCode::up:
      key = MenuKey::up;
      break;
    case ToolbarKeyCode::down:
      key = MenuKey::down;
      break;
    case ToolbarKeyCode::enter:
      key = MenuKey::enter;
      break;
    case ToolbarKeyCode::escape:
      key = MenuKey::escape;
      break;
    default:
      return std::nullopt;
  }
  // Keys share the sink with mouse clicks, so Enter and Escape close or redraw the drop-down in
  // the same way. The caller has to send the event returned.
  return toolbar_popup_sink(model, chart_menu_navigate(model.popup, key));
}

void install_toolbar_handlers(const std::shared_ptr<ToolbarModel>& model, ToolbarEventSender send) {
  if (!model || !model->window) return;
  // The context holds the model weakly because the model owns the window and the window owns these
  // closures; a shared pointer would form a cycle that never frees. The thread recorded is the one
  // running this function, so install from the thread on which the window delivers its callbacks.
  const HandlerContext context{model, model->window.get(), std::this_thread::get_id(),
                               std::move(send)};
  ToolbarWindowHandlers& on = model->window->handlers();

  on.toolbar_button_pressed = [context](int group, int button, double x) {
    with_model(context, [&](ToolbarModel& m) { return press_button(m, group, button, x); });
  };
  on.toolbar_button_part_pressed = [context](int group, int button, bool second) {
    with_model(context, [&](ToolbarModel& m) { return press_part(m, group, button, second); });
  };

  // Builds the click handler for either list: false gives the main menu's, true the submenu's. The
  // hover, step and text makers below follow the same pattern.
  const auto menu_click = [context](bool in_submenu) {
    return [context, in_submenu](int row) {
      with_model(context, [&](ToolbarModel& m) {
        MenuOutcome outcome =
            in_submenu ? on_submenu_row_click(m.popup, row) : on_menu_row_click(m.popup, row);
        return toolbar_popup_sink(m, std::move(outcome));
      });
    };
  };
  const auto menu_hover = [context](bool in_submenu) {
    return [context, in_submenu](int row) {
      with_model(context, [&](ToolbarModel& m) {
        MenuOutcome outcome =
            in_submenu ? on_submenu_row_hover(m.popup, row) : on_menu_row_hover(m.popup, row);
        return toolbar_popup_sink(m, std::move(outcome));
      });
    };
  };
  const auto menu_step = [context](bool in_submenu) {
    return [context, in_submenu](int row, bool up) {
      with_model(context, [&](ToolbarModel& m) {
        MenuOutcome outcome =
            in_submenu ? on_submenu_row_step(m.popup, row, up) : on_menu_row_step(m.popup, row, up);
        return toolbar_popup_sink(m, std::move(outcome));
      });
    };
  };
  const auto menu_text = [context](bool in_submenu) {
    return [context, in_submenu](int row, const QString& value) {
      with_model(context, [&](ToolbarModel& m) -> std::optional<ToolbarAction> {
        // Typed text is only stored in the popup. Nothing is pushed back, so the rows are not
        // replaced while the user is typing.
        set_typed_text(m.popup, in_submenu, at_least_zero(row), value.toStdString());
        return std::nullopt;
      });
    };
  };
  on.menu_row_activated = menu_click(false);
  on.submenu_row_activated = menu_click(true);
  on.menu_row_hovered = menu_hover(false);
  on.submenu_row_hovered = menu_hover(true);
  on.menu_row_stepped = menu_step(false);
  on.submenu_row_stepped = menu_step(true);
  on.menu_row_edited = menu_text(false);
  on.submenu_row_edited = menu_text(true);

  on.dismissed = [context]() {
    with_model(context, [](ToolbarModel& m) -> std::optional<ToolbarAction> {
      m.popup = ToolbarPopup{};
      // The chart pointer is copied first because clear_annotation_menu drops it. The bar and
      // measure handlers do nothing without a chart. The category range is not part of that
      // clearing and stays as it was.
      const auto chart = m.annotation.chart;
      clear_annotation_menu(m.annotation);
      // The picker keeps its chart: only the pointer's traces and the pick go.
      m.annotation.chart = chart;
      return std::nullopt;
    });
  };

  // Every change of the picker's state is shown at once: the menu is rebuilt from it.
  const auto annotate_work = [context](auto change) {
    with_model(context, [&](ToolbarModel& m) -> std::optional<ToolbarAction> {
      change(m.annotation);
      if (m.window) annotate_menu_model(m.annotation, *m.window);
      return std::nullopt;
    });
  };
  on.annotate_choice_clicked = [context](int row) {
    with_model(context, [&](ToolbarModel& m) { return on_annotation_apply(m, row); });
  };
  on.annotate_choice_hovered = [annotate_work](int row) {
    annotate_work([row](AnnotationMenuState& state) {
      const auto& choices = state.choices;
      // chosen holds the choice code, not the row. With choices {0, 1, 2, 3, 5, 7, 9}, row 4 gives
      // code 5; leaving the list or any row outside it gives 255, which stands for no choice.
      state.chosen =
          row >= 0 && static_cast<std::size_t>(row) < choices.size() ? choices[row] : 255;
    });
  };
  on.annotation_row_hovered = [annotate_work](int row) {
    annotate_work([row](AnnotationMenuState& state) {
      state.hovered = row >= 0 ? std::optional<std::int32_t>(row) : std::nullopt;
    });
  };
  on.annotation_removed = [context](int row) {
    with_model(context, [&](ToolbarModel& m) { return on_remove_annotation(m, row); });
  };
  on.preview_bar_clicked = [annotate_work](int bar) {
    annotate_work([bar](AnnotationMenuState& state) {
      if (!state.chart) return;
      const std::uint64_t c = at_least_zero(bar);
      if (c >= state.chart->loaded.data.categories.size()) return;
      // A range takes two clicks, in either direction. Clicking bar 5 sets 5 to 5 and starts the
      // range; clicking bar 2 then makes it 2 to 5. last_category must be computed first, since it
      // needs the old first_category: the other way round, this example would end as 2 to 2.
      if (state.range_started) {
        state.last_category = std::max(state.first_category, c);
        state.first_category = std::min(state.first_category, c);
        state.range_started = false;
      } else {
        state.first_category = c;
        state.last_category = c;
        state.range_started = true;
      }
    });
  };
  on.measure_chosen = [annotate_work](int index) {
    annotate_work([index](AnnotationMenuState& state) {
      if (!state.chart) return;
      const std::uint64_t series = state.chart->loaded.data.series.size();
      const std::uint8_t grouping = chart::family_of(state.chart->loaded.kind).value_layout();
      // A series can be picked only when there are at least two and the grouping is 0 or 6.
      // refresh_annotation_state keeps a picked series under the same condition, so the two must
      // change together.
      if (series < 2 || (grouping != 0 && grouping != 6)) return;
      if (at_least_zero(index) < series) state.series = at_least_zero(index);
    });
  };
  // The multi-chart tools only send: they need no model.
  on.same_scale = [context](bool on_scale) {
    send_all(context,
             {ToolbarAction{ToolbarAction::SameScale{static_cast<std::uint8_t>(on_scale)}}});
  };
  on.same_size = [context]() { send_all(context, {ToolbarAction{ToolbarAction::SameSize{}}}); };
  on.align_plots = [context]() { send_all(context, {ToolbarAction{ToolbarAction::AlignPlots{}}}); };
}

}  // namespace pane_ui
