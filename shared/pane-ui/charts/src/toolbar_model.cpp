// The chart toolbar model: the lines of buttons, the selection, the drop-down push and the
// annotation picker's state.
#include "pane_ui/toolbar_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "chart/annotate.h"
#include "chart/annotation_names.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "pane_ui/annotate_menu.h"
#include "pane_ui/cascade.h"

namespace pane_ui {

namespace {

using chart::HitTarget;

// Keeps the toolbar's state for one chart and turns it into what the window displays. A new chart
// or selection rebuilds the buttons in three matching forms: catalog rows, cells that point into
// them and records for the window. refresh_toolbar_model and set_toolbar_selection only rebuild
// that state; set_button_groups must follow to show the buttons, while push_toolbar_menus shows
// the drop-down. The annotation picker has its own state, refreshed with each chart, and its
// clicks become edit commands that are returned to the caller.
template <class T>
const T* target_as(const HitTarget& target) {
  return std::get_if<T>(&target.target);
}

// Gives the series for the kinds of target that carry one and nothing for the rest, which makes
// shared_index give up on a selection containing them.
std::optional<std::uint64_t> series_of(const HitTarget& target) {
  if (const auto* s = target_as<HitTarget::Series>(target)) return s->series;
  if (const auto* p = target_as<HitTarget::Point>(target)) return p->series;
  if (const auto* l = target_as<HitTarget::Label>(target)) return l->series;
  return std::nullopt;
}

std::optional<std::uint64_t> category_of(const HitTarget& target) {
  if (const auto* p = target_as<HitTarget::Point>(target)) return p->category;
  if (const auto* c = target_as<HitTarget::Category>(target)) return c->category;
  if (const auto* l = target_as<HitTarget::Label>(target)) return l->category;
  return std::nullopt;
}

// The same value for every target, or none.
std::optional<std::uint64_t> shared_index(const std::vector<HitTarget>& targets,
                                          std::optional<std::uint64_t> (*index)(const HitTarget&)) {
  std::optional<std::uint64_t> shared;
  for (const HitTarget& target : targets) {
    // Stops at the first target that has no index or a different one: series 1, 1 gives 1, while
    // 1, 2 gives none. An empty list also gives none.
    const auto at = index(target);
    if (!at || (shared && *shared != *at)) return std::nullopt;
    shared = at;
  }
  return shared;
}

std::string toolbar_series_name(const chart::ChartData& data, std::uint64_t series) {
  // A selection may outlive the data it was made on, so an index past the end gives an empty name
  // instead of reading out of range.
  return series < data.series.size() ? data.series[series].name : std::string();
}

std::string toolbar_category_name(const chart::ChartData& data, std::uint64_t category) {
  return category < data.categories.size() ? data.categories[category] : std::string();
}

// Compares only the kind of target, not its payload, so points of different series count as the
// same. An empty list gives true, and front() is then never reached.
bool same_variant(const std::vector<HitTarget>& targets) {
  return std::all_of(targets.begin(), targets.end(), [&](const HitTarget& t) {
    return t.target.index() == targets.front().target.index();
  });
}

// The window's record of one button cell.
ToolItemData button_record(const chart::ChartMenuRow& row) {
  ToolItemData record;
  const QString caption = QString::fromStdString(row.caption);
  record.label = caption;
  record.detail = QString::fromStdString(row.state.text3);
  record.kind = static_cast<int>(row.kind);
  record.icon = QString::fromStdString(row.icon);
  record.has_icon = !row.icon.empty();
  record.enabled = row.state.enabled;
  record.checked = row.kind == chart::ActionKind::toggle && row.state.pressed;
  if (row.state.swatch) {
    record.color = QColor(row.state.swatch->red, row.state.swatch->green, row.state.swatch->blue);
  }
  switch (row.kind) {
    case chart::ActionKind::number:
    case chart::ActionKind::fonts:
      // The text in the row's own field wins; the hint stands in when the row has no field.
      record.text =
          QString::fromStdString(row.state.field ? row.state.field->text : row.state.hint);
      break;
    case chart::ActionKind::adopt:
      // The pill shows its caption as its text.
      record.text = caption;
      break;
    default:
      // A button without an icon shows its caption: it would show nothing otherwise.
      record.text = !row.state.text2.empty() ? QString::fromStdString(row.state.text2)
                    : record.has_icon        ? QString()
                                             : caption;
      break;
  }
  // The first two choices serve as the decrease and increase halves. press_part runs these same
  // entries, so what is greyed here is also refused there.
  record.can_decrease = !row.choices.empty() && row.choices[0].enabled;
  record.can_increase = row.choices.size() > 1 && row.choices[1].enabled;
  return record;
}

ToolItemData separator_record() {
  ToolItemData record;
  // For buttons this field holds the ActionKind number. Here 7 marks a separator, and title_record
  // uses 8 for a title.
  record.kind = 7;
  return record;
}

ToolItemData title_record(const std::string& title) {
  ToolItemData record;
  record.kind = 8;
  record.text = QString::fromStdString(title);
  record.enabled = true;
  return record;
}

// The line groups of the catalog for the targets.
std::vector<std::vector<chart::ChartMenuRow>> line_groups(const ToolbarButtons& buttons) {
  // Needs both chart and primary to be set; build_toolbar_rows checks them before calling.
  const chart::StyledChart styled = buttons.chart->styled();
  const HitTarget& primary = *buttons.primary;
  // Several targets of one kind get the rows of the primary target alone, as if only that one were
  // selected.
  if (buttons.targets.size() <= 1 || same_variant(buttons.targets))
    return chart::toolbar_row_groups(chart::MenuTarget(primary), styled);
  // Targets of several kinds share only their text rows.
  const auto groups = chart::toolbar_row_groups(chart::MenuTarget(buttons.targets.front()), styled);
  // The walk hands out pointers to rows, so each row is copied into the result. The groups of the
  // catalog are merged into a single line.
  chart::TextRowWalk walk(groups);
  std::vector<chart::ChartMenuRow> text_rows;
  while (const chart::ChartMenuRow* row = walk.next_text_row())
    text_rows.push_back(*row);
  // With no text rows there is no line at all, and so no title either, since the title sits on the
  // first line.
  if (text_rows.empty()) return {};
  return {std::move(text_rows)};
}

}  // namespace

std::shared_ptr<ToolbarChart> toolbar_chart_of(chart::LoadedChart loaded,
                                               std::optional<corvella::core::ThemePalette> theme) {
  auto made = std::make_shared<ToolbarChart>();
  // The font size has to be read before loaded is moved from on the next line. No layout is made
  // here: apart from this size, plot keeps its defaults.
  made->plot.font_size = loaded.label_font_size;
  made->loaded = std::move(loaded);
  made->theme = std::move(theme);
  return made;
}

// Builds a complete toolbar chart from bare data: the loaded chart first, then a layout of the
// given size. The theme is kept as well, because press_button fills theme swatches only when the
// chart has one.
std::shared_ptr<const ToolbarChart> toolbar_chart_from_data(
    const chart::ChartData& data, const corvella::core::ThemePalette& theme, double width,
    double height) {
  auto made = std::make_shared<ToolbarChart>();
  auto fonts = std::make_shared<chart::ThemeFonts>(
      chart::ThemeFonts{"Aptos Display", "Aptos", {"Arial", "Calibri", "Georgia"}});
  made->loaded =
      chart::build_loaded_chart(data, chart::chart_facts(data, chart::Style{}), theme, 14, fonts);
  // The layout reads the data and style of the loaded chart built just above, so the two steps
  // cannot be swapped.
  made->plot = chart::layout_chart(made->loaded.data, theme, made->loaded.style,
                                   {static_cast<float>(width), static_cast<float>(height), 14});
  made->theme = theme;
  return made;
}

// Only ties the model to its window. Handlers come from install_toolbar_handlers and the chart
// from refresh_toolbar_model.
std::shared_ptr<ToolbarModel> make_toolbar_model(std::shared_ptr<ChartToolbarWindow> window) {
  auto model = std::make_shared<ToolbarModel>();
  model->window = std::move(window);
  return model;
}

bool toolbar_target_equal(const HitTarget& a, const HitTarget& b) {
  // The derived == compares the payload of every variant, which is this rule: variants without
  // a payload are equal by variant alone.
  return a == b;
}

// Order counts: the same targets in another order are a different selection, which fits the rule
// that the first target is the primary one.
bool toolbar_selection_equal(const std::vector<HitTarget>& a, const std::vector<HitTarget>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!toolbar_target_equal(a[i], b[i])) return false;
  return true;
}

std::string toolbar_target_name(const HitTarget& target, const ToolbarChart& chart) {
  const chart::ChartData& data = chart.loaded.data;
  return std::visit(
      [&](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Chart>) {
          // The whole chart has no name; build_toolbar_rows leaves out the title when it is the
          // primary target.
          return {};
        } else if constexpr (std::is_same_v<T, HitTarget::Plot>) {
          return "Plot";
        } else if constexpr (std::is_same_v<T, HitTarget::Series>) {
          return toolbar_series_name(data, t.series);
        } else if constexpr (std::is_same_v<T, HitTarget::Point>) {
          // A waterfall of one series names it for every bar, its totals' among them (their
          // bars are the chart's own, not a series of the data).
          if (data.kind == chart::ChartKind::waterfall && data.series.size() == 1) {
            const std::string& name = data.series.front().name;
            // An unnamed single series in a waterfall reads "Value", so its bar for a category
            // called Q1 is titled "Value · Q1".
            return fmt::format("{} · {}", name.empty() ? std::string("Value") : name,
                               toolbar_category_name(data, t.category));
          }
          return fmt::format("{} · {}", toolbar_series_name(data, t.series),
                             toolbar_category_name(data, t.category));
        } else if constexpr (std::is_same_v<T, HitTarget::Category>) {
          return toolbar_category_name(data, t.category);
        } else if constexpr (std::is_same_v<T, HitTarget::Label>) {
          return "Labels";
        } else if constexpr (std::is_same_v<T, HitTarget::Axis>) {
          return t.axis == chart::AxisKind::value ? "Value axis" : "Category axis";
        } else if constexpr (std::is_same_v<T, HitTarget::Legend>) {
          return "Legend";
        } else if constexpr (std::is_same_v<T, HitTarget::Annotation>) {
          const auto& annotations = chart.loaded.style.annotations;
          return t.index < annotations.size() ? chart::annotation_label(annotations[t.index], data)
                                              : std::string();
        } else {
          // This branch takes every kind not listed above, so a new kind added to HitTarget would
          // be titled "Break" until it gets a branch of its own.
          return "Break";
        }
      },
      target.target);
}

// One target gives its own name, targets of mixed kinds a general text, and several of one kind
// the name they have in common. Two points of series Sales in different categories give "Sales · 2
// selected"; two points of category Q1 in different series give "Q1 · 2 selected".
std::string toolbar_title(const std::vector<HitTarget>& targets, const ToolbarChart& chart) {
  if (targets.empty()) return {};
  if (targets.size() == 1) return toolbar_target_name(targets.front(), chart);
  const std::size_t count = targets.size();
  if (!same_variant(targets)) return fmt::format("Text · {} selected", count);
  const std::size_t kind = targets.front().target.index();
  const chart::ChartData& data = chart.loaded.data;
  // These numbers are positions in the HitTarget variant. Reordering its alternatives would
  // compile and quietly change the titles.
  const bool by_series = kind == 2 || kind == 3 || kind == 5;  // Series, Point, Label
  if (by_series) {
    // The series is tried before the category, so targets that share both are titled by their
    // series.
    if (const auto series = shared_index(targets, series_of))
      return fmt::format("{} · {} selected", toolbar_series_name(data, *series), count);
  }
  const bool by_category = kind == 3 || kind == 4 || kind == 5;  // Point, Category, Label
  if (by_category) {
    if (const auto category = shared_index(targets, category_of))
      return fmt::format("{} · {} selected", toolbar_category_name(data, *category), count);
  }
  return fmt::format("{} selected", count);
}

void build_toolbar_rows(ToolbarButtons& buttons) {
  // Without a primary target or a chart the earlier rows, lines and records all stay as they were.
  if (!buttons.primary || !buttons.chart) return;
  buttons.rows = line_groups(buttons);
  buttons.lines.clear();
  buttons.records.clear();
  const bool titled = !std::holds_alternative<HitTarget::Chart>(buttons.primary->target);
  // An empty target list means that only the primary is selected, so the title is made from that
  // one.
  const std::vector<HitTarget> titled_targets =
      buttons.targets.empty() ? std::vector<HitTarget>{*buttons.primary} : buttons.targets;
  for (std::size_t line = 0; line < buttons.rows.size(); ++line) {
    std::vector<ToolbarCell> cells;
    std::vector<ToolItemData> records;
    if (line == 0 && titled) {
      cells.push_back({ToolbarCell::Kind::title, 0});
      records.push_back(title_record(toolbar_title(titled_targets, *buttons.chart)));
      cells.push_back({ToolbarCell::Kind::separator, 0});
      records.push_back(separator_record());
    }
    const auto& rows = buttons.rows[line];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A separator goes wherever the group changes between neighbours. Rows with groups 1, 1, 2
      // give button, button, separator, button, and the buttons keep row indices 0, 1 and 2.
      if (i > 0 && rows[i].group != rows[i - 1].group) {
        cells.push_back({ToolbarCell::Kind::separator, 0});
        records.push_back(separator_record());
      }
      // The cell stores the row's index because separators and titles shift the positions in the
      // line. Each cell is pushed together with one record, so a cell index reported by the window
      // fits both lists.
      cells.push_back({ToolbarCell::Kind::button, i});
      records.push_back(button_record(rows[i]));
    }
    buttons.lines.push_back(std::move(cells));
    buttons.records.push_back(std::move(records));
  }
}

void set_button_groups(ToolbarModel& model) {
  if (!model.window) return;
  // A count of 1 takes the window back from the state that show_several_charts sets.
  model.window->set_chart_count(1);
  model.window->set_button_groups(model.buttons.records);
}

// Redraws the drop-down from the popup and hands over its whole state, both lists included. It
// does not open the panel; press_button does that afterwards.
void push_toolbar_menus(ToolbarModel& model) {
  if (!model.window) return;
  ToolbarDropdownView view;
  draw_toolbar_dropdown(view, model.popup);
  ChartToolbarWindow& window = *model.window;
  window.set_menu_rows(std::move(view.popup_rows));
  // The narrow list is the palette grid: only a menu of swatches is drawn as one.
  window.set_menu_narrow(view.popup_swatch_grid);
  window.set_menu_highlight(view.popup_highlight);
  window.set_menu_scroll_start(view.popup_thumb_start);
  window.set_menu_scroll_size(view.popup_thumb_size);
  window.set_submenu_row(view.popup_open_row);
  window.set_submenu_scroll_start(view.popup_sub_thumb_start);
  window.set_submenu_scroll_size(view.popup_sub_thumb_size);
  window.set_submenu_rows(std::move(view.popup_sub_rows));
  window.set_submenu_narrow(view.popup_sub_swatch_grid);
  window.set_submenu_title(view.popup_sub_title);
  // A negative open row means no submenu is open, and the offset then goes back to 0.
  window.set_submenu_offset(view.popup_open_row >= 0 ? view.popup_sub_offset : 0);
}

// Leaves the choices and the category range in place. Because the chart is dropped, the next
// refresh_annotation_state finds nothing to compare with and sets the range to all categories.
void clear_annotation_menu(AnnotationMenuState& state) {
  state.chart.reset();
  state.hovered.reset();
  state.range_started = false;
  state.chosen = 255;
  state.series = 0;
}

void reset_toolbar_model(ToolbarModel& model) {
  if (model.window) model.window->reset_chart_tools_state();
  // The popup is emptied along with the panel, so later keys and scrolling find no old rows. The
  // buttons and the selection are kept.
  model.popup = ToolbarPopup{};
  clear_annotation_menu(model.annotation);
}

// Lists the choice codes offered for a grouping, in the order of the picker's rows. Grouping 1
// gives 0, 1, 2, 3, 4, 5, 6, 7, 9, grouping 2 gives 0, 1, 2, 6, 8, 9, and grouping 7 gives 0, 1,
// 2, 3, 5, 6. Click and hover handlers look up a code by its row in this list, so codes and rows
// differ wherever one is left out.
std::vector<std::uint8_t> annotation_choices_for(std::uint8_t grouping) {
  std::vector<std::uint8_t> choices{0, 1, 2};
  if (grouping != 2) choices.push_back(3);
  if (grouping == 1) choices.push_back(4);
  if (grouping != 2) choices.push_back(5);
  if (grouping == 1 || grouping == 2 || grouping == 7) choices.push_back(6);
  if (grouping != 2 && grouping != 7) choices.push_back(7);
  if (grouping == 2) choices.push_back(8);
  if (grouping <= 2) choices.push_back(9);
  return choices;
}

namespace {

std::uint8_t grouping_of(const ToolbarChart& chart) {
  return chart::family_of(chart.loaded.kind).value_layout();
}

// Columns, bars, lines and waterfalls (kinds 0 to 7) of an adopted chart.
bool shows_value_tools(const ToolbarChart& chart) {
  if (!chart.loaded.has_tag) return false;
  const chart::FamilyKind family = chart::family_of(chart.loaded.kind).family();
  return family == chart::FamilyKind::column_bar || family == chart::FamilyKind::line ||
         family == chart::FamilyKind::waterfall;
}

void refresh_annotation_state(AnnotationMenuState& state,
                              const std::shared_ptr<const ToolbarChart>& chart) {
  const chart::ChartData& data = chart->loaded.data;
  const std::uint64_t categories = data.categories.size();
  // Compares the category names of the old chart and the new one. That is why state.chart is
  // replaced only at the end of this function.
  const bool same_categories =
      state.chart && state.chart->loaded.data.categories == data.categories;
  // The range survives a change of values but not of categories. With Q1, Q2, Q3 a range of 1 to 2
  // stays while the names stay; renaming one sets it to 0 to 2 and drops a half-made range.
  if (!(same_categories && state.last_category < categories)) {
    state.first_category = 0;
    // The indices are unsigned, so an empty chart needs its own case: 0 - 1 would wrap round to a
    // huge number.
    state.last_category = categories == 0 ? 0 : categories - 1;
    state.range_started = false;
  }
  const std::uint8_t grouping = grouping_of(*chart);
  const std::uint64_t series = data.series.size();
  // The picked series is kept only where measure_chosen could have set it and while the new chart
  // still has it.
  const bool keeps_series =
      (grouping == 0 || grouping == 6) && series >= 2 && state.series < series;
  if (!keeps_series) state.series = 0;
  state.choices = annotation_choices_for(grouping);
  state.hovered.reset();
  state.chart = chart;
}

}  // namespace

void refresh_toolbar_model(ToolbarModel& model, std::shared_ptr<const ToolbarChart> chart) {
  if (!chart) return;
  if (model.window) model.window->set_chart_shown(1);
  ToolbarButtons& buttons = model.buttons;
  // The selection stays when the kind and the numbers of series and categories are unchanged,
  // since its series and category indices then still fit. Names and values may differ. This must
  // be worked out before buttons.chart is replaced.
  const bool survives =
      buttons.chart && buttons.primary && buttons.chart->loaded.kind == chart->loaded.kind &&
      buttons.chart->loaded.data.series.size() == chart->loaded.data.series.size() &&
      buttons.chart->loaded.data.categories.size() == chart->loaded.data.categories.size();
  buttons.chart = chart;
  if (!survives) {
    // Falls back to the whole chart as the only selection.
    buttons.primary = HitTarget{HitTarget::Chart{}};
    buttons.targets.clear();
  }
  // The rows are rebuilt even when the selection survives, because the state they show comes from
  // the chart.
  build_toolbar_rows(buttons);
  if (model.window) model.window->set_value_tools(shows_value_tools(*chart));
  refresh_annotation_state(model.annotation, chart);
  // The menu is drawn from the annotation state, so the refresh above has to come first.
  if (model.window) annotate_menu_model(model.annotation, *model.window);
}

void set_toolbar_selection(ToolbarModel& model, std::vector<HitTarget> targets) {
  ToolbarButtons& buttons = model.buttons;
  // The first target becomes the primary one, which decides the commands and the title; an empty
  // selection stands for the whole chart.
  const HitTarget primary = targets.empty() ? HitTarget{HitTarget::Chart{}} : targets.front();
  // Selecting the same thing again changes nothing, so a panel that is open stays open.
  if (buttons.primary && toolbar_target_equal(*buttons.primary, primary) &&
      toolbar_selection_equal(buttons.targets, targets))
    return;
  buttons.primary = primary;
  buttons.targets = std::move(targets);
  // An open panel belongs to a button of the old selection, so it is closed before the buttons are
  // rebuilt.
  if (model.window) model.window->reset_chart_tools_state();
  build_toolbar_rows(buttons);
}

// Decides what a click on a choice does: at most one of remove and add is set, and neither means
// that nothing happens.
AnnotationOutcome annotation_for_choice(const AnnotationMenuState& state, std::uint8_t choice) {
  std::optional<chart::Annotation> annotation = choice_annotation(state, choice);
  if (!annotation) return {};
  const ToolbarChart& chart = *state.chart;
  const auto& existing = chart.loaded.style.annotations;
  for (std::size_t i = 0; i < existing.size(); ++i) {
    if (!annotation_eq(existing[i], *annotation)) continue;
    // Totals, averages, 100% and connectors toggle; the measured ones are added once.
    if (choice >= 6) return AnnotationOutcome{i, std::nullopt};
    return {};
  }
  // Checked only for additions, so an annotation already on the chart can be removed even if it no
  // longer applies to the data.
  if (!chart::annotation_applies_to(*annotation, chart.loaded.data)) return {};
  return AnnotationOutcome{std::nullopt, std::move(annotation)};
}

namespace {

ToolbarAction annotation_edit_event(chart::ChartCommand command) {
  return ToolbarAction{chart::MenuAction{chart::MenuAction::Edit{std::move(command)}}};
}

}  // namespace

// Turns a click on a row of the picker into an edit command. The model is const: the chart itself
// changes only when the receiver of the event carries out the edit. A row past the end of the
// choices gives no event.
std::optional<ToolbarAction> on_annotation_apply(const ToolbarModel& model, int row) {
  const AnnotationMenuState& state = model.annotation;
  const auto r = static_cast<std::size_t>(std::max(row, 0));
  if (r >= state.choices.size()) return std::nullopt;
  AnnotationOutcome outcome = annotation_for_choice(state, state.choices[r]);
  if (outcome.remove)
    return annotation_edit_event(
        chart::ChartCommand{chart::ChartCommand::RemoveAnnotation{*outcome.remove}});
  if (outcome.add)
    return annotation_edit_event(
        chart::ChartCommand{chart::ChartCommand::Annotate{std::move(*outcome.add)}});
  return std::nullopt;
}

std::optional<ToolbarAction> on_remove_annotation(const ToolbarModel&, int row) {
  // The chart's interpreter refuses an index the chart does not store.
  return annotation_edit_event(chart::ChartCommand{
      chart::ChartCommand::RemoveAnnotation{static_cast<std::uint64_t>(std::max(row, 0))}});
}

}  // namespace pane_ui
