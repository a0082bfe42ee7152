// The chart toolbar window component: its setters, read-backs, update and rendering.
#include "pane_ui/chart_toolbar_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <exception>

#include "pane_ui/cascade.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"
#include "toolbar_signals.h"

namespace pane_ui {

namespace {

std::uint32_t toolbar_pixels_up(double logical, double scale) {
  return static_cast<std::uint32_t>(std::ceil(logical * scale - 1e-9));
}

// A list the markup reads: made and handed to its property on the first push, refilled in
// place afterwards so that the rows that did not change keep their instances.
template <class T>
void push_toolbar_rows(std::unique_ptr<RecordListModel<T>>& model, std::vector<T> rows,
                       QObject* root, const char* property) {
  if (model) {
    model->assign(std::move(rows));
    return;
  }
  model = std::make_unique<RecordListModel<T>>(std::move(rows));
  QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
  if (root != nullptr) root->setProperty(property, QVariant::fromValue<QObject*>(model.get()));
}

template <class T>
const std::vector<T>& toolbar_rows_of(const std::unique_ptr<RecordListModel<T>>& model) {
  static const std::vector<T> none;
  return model ? model->rows() : none;
}

}  // namespace

ChartToolbarWindow::ChartToolbarWindow() = default;

ChartToolbarWindow::~ChartToolbarWindow() {
  // The scene goes before the models its lists and groups read.
  surface_.window.reset();
}

std::expected<std::unique_ptr<ChartToolbarWindow>, std::string> ChartToolbarWindow::create() {
  std::unique_ptr<ChartToolbarWindow> toolbar(new ChartToolbarWindow());
  try {
    install_pane_platform();
    register_chart_icons();
    toolbar->surface_.window = UiWindow::create(QStringLiteral("ChartToolbarWindow"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  QObject* root = toolbar->root();
  if (root == nullptr) return std::unexpected(std::string("the chart toolbar has no root"));
  toolbar->surface_.window->set_clear_color(QColor(0, 0, 0, 0));
  auto receiver = std::make_unique<ToolbarSignals>();
  receiver->connect_to(root);
  toolbar->receiver_ = std::move(receiver);
  return toolbar;
}

UiWindow& ChartToolbarWindow::window() {
  return *surface_.window;
}

QQuickItem* ChartToolbarWindow::root() const {
  return surface_.window ? surface_.window->root() : nullptr;
}

ToolbarWindowHandlers& ChartToolbarWindow::handlers() {
  return static_cast<ToolbarSignals*>(receiver_.get())->handlers;
}

void ChartToolbarWindow::set(const char* property, const QVariant& value) {
  if (QObject* at = root()) at->setProperty(property, value);
}

double ChartToolbarWindow::number(const char* property) const {
  QObject* at = root();
  return at ? at->property(property).toDouble() : 0;
}

void ChartToolbarWindow::set_open_panel(int panel) {
  set("open_panel", panel);
}
void ChartToolbarWindow::set_open_group(int group) {
  set("open_group", group);
}
void ChartToolbarWindow::set_open_button(int button) {
  set("open_button", button);
}
void ChartToolbarWindow::set_open_button_x(double x) {
  set("open_button_x", x);
}
void ChartToolbarWindow::set_menu_serial(int serial) {
  set("menu_serial", serial);
}
void ChartToolbarWindow::set_menu_title(const QString& title) {
  set("menu_title", title);
}
void ChartToolbarWindow::set_menu_highlight(int row) {
  set("menu_highlight", row);
}
void ChartToolbarWindow::set_submenu_row(int row) {
  set("submenu_row", row);
}
void ChartToolbarWindow::set_menu_narrow(bool narrow) {
  set("menu_narrow", narrow);
}
void ChartToolbarWindow::set_menu_scroll_size(double size) {
  set("menu_scroll_size", size);
}
void ChartToolbarWindow::set_menu_scroll_start(double start) {
  set("menu_scroll_start", start);
}
void ChartToolbarWindow::set_submenu_narrow(bool narrow) {
  set("submenu_narrow", narrow);
}
void ChartToolbarWindow::set_submenu_scroll_size(double size) {
  set("submenu_scroll_size", size);
}
void ChartToolbarWindow::set_submenu_scroll_start(double start) {
  set("submenu_scroll_start", start);
}
void ChartToolbarWindow::set_submenu_title(const QString& title) {
  set("submenu_title", title);
}
void ChartToolbarWindow::set_submenu_offset(double offset) {
  set("submenu_offset", offset);
}
void ChartToolbarWindow::set_chart_count(int count) {
  set("chart_count", count);
}
void ChartToolbarWindow::set_same_scale_on(bool on) {
  set("same_scale_on", on);
}
void ChartToolbarWindow::set_same_scale_enabled(bool enabled) {
  set("same_scale_enabled", enabled);
}
void ChartToolbarWindow::set_size_align_enabled(bool enabled) {
  set("size_align_enabled", enabled);
}
void ChartToolbarWindow::set_chart_shown(int shown) {
  set("chart_shown", shown);
}
void ChartToolbarWindow::set_value_tools(bool on) {
  set("value_tools", on);
}
void ChartToolbarWindow::set_annotate_title(const QString& title) {
  set("annotate_title", title);
}
void ChartToolbarWindow::set_annotate_hint(const QString& hint) {
  set("annotate_hint", hint);
}
void ChartToolbarWindow::set_annotate_card_height(double height) {
  set("annotate_card_height", height);
}

void ChartToolbarWindow::set_annotate_choices(std::vector<ToolbarMenuEntry> rows) {
  push_toolbar_rows(choices_model_, std::move(rows), root(), "annotate_choices");
}
void ChartToolbarWindow::set_annotations_on_chart(std::vector<OnChartItem> rows) {
  push_toolbar_rows(on_chart_model_, std::move(rows), root(), "annotations_on_chart");
}
void ChartToolbarWindow::set_measure_choices(std::vector<MeasureChoice> rows) {
  push_toolbar_rows(measure_model_, std::move(rows), root(), "measure_choices");
}
void ChartToolbarWindow::set_measure_index(int index) {
  set("measure_index", index);
}
void ChartToolbarWindow::set_preview_bars(std::vector<PreviewBarData> rows) {
  push_toolbar_rows(preview_bars_model_, std::move(rows), root(), "preview_bars");
}
void ChartToolbarWindow::set_preview_rects(std::vector<PreviewRectData> rows) {
  push_toolbar_rows(preview_rects_model_, std::move(rows), root(), "preview_rects");
}
void ChartToolbarWindow::set_preview_labels(std::vector<PreviewLabelData> rows) {
  push_toolbar_rows(preview_labels_model_, std::move(rows), root(), "preview_labels");
}
void ChartToolbarWindow::set_preview_path(int layer, const QString& path) {
  static const char* const names[] = {"preview_path_1", "preview_path_2", "preview_path_3",
                                      "preview_path_4", "preview_path_5", "preview_path_6"};
  if (layer < 1 || layer > 6) return;
  QObject* at = root();
  // Writing an equal text still tells its bindings; the paths are rebuilt only when they change.
  if (at != nullptr && at->property(names[layer - 1]).toString() != path)
    at->setProperty(names[layer - 1], path);
}
void ChartToolbarWindow::set_preview_path_2_color(const QColor& color) {
  set("preview_path_2_color", color);
}
void ChartToolbarWindow::set_preview_bars_horizontal(bool horizontal) {
  set("preview_bars_horizontal", horizontal);
}

const std::vector<ToolbarMenuEntry>& ChartToolbarWindow::annotate_choices() const {
  return toolbar_rows_of(choices_model_);
}
const std::vector<OnChartItem>& ChartToolbarWindow::annotations_on_chart() const {
  return toolbar_rows_of(on_chart_model_);
}
const std::vector<MeasureChoice>& ChartToolbarWindow::measure_choices() const {
  return toolbar_rows_of(measure_model_);
}
const std::vector<PreviewBarData>& ChartToolbarWindow::preview_bars() const {
  return toolbar_rows_of(preview_bars_model_);
}
const std::vector<PreviewRectData>& ChartToolbarWindow::preview_rects() const {
  return toolbar_rows_of(preview_rects_model_);
}
const std::vector<PreviewLabelData>& ChartToolbarWindow::preview_labels() const {
  return toolbar_rows_of(preview_labels_model_);
}
QString ChartToolbarWindow::text(const char* property) const {
  QObject* at = root();
  return at ? at->property(property).toString() : QString();
}

void ChartToolbarWindow::set_menu_rows(std::vector<MenuEntry> rows) {
  if (!menu_model_) {
    menu_model_ = std::make_unique<MenuEntryModel>();
    menu_model_->assign(std::move(rows));
    QQmlEngine::setObjectOwnership(menu_model_.get(), QQmlEngine::CppOwnership);
    set("menu_rows", QVariant::fromValue<QObject*>(menu_model_.get()));
    return;
  }
  menu_model_->assign(std::move(rows));
}

void ChartToolbarWindow::set_submenu_rows(std::vector<MenuEntry> rows) {
  if (!submenu_model_) {
    submenu_model_ = std::make_unique<MenuEntryModel>();
    submenu_model_->assign(std::move(rows));
    QQmlEngine::setObjectOwnership(submenu_model_.get(), QQmlEngine::CppOwnership);
    set("submenu_rows", QVariant::fromValue<QObject*>(submenu_model_.get()));
    return;
  }
  submenu_model_->assign(std::move(rows));
}

const std::vector<MenuEntry>& ChartToolbarWindow::menu_rows() const {
  static const std::vector<MenuEntry> none;
  return menu_model_ ? menu_model_->rows() : none;
}

const std::vector<MenuEntry>& ChartToolbarWindow::submenu_rows() const {
  static const std::vector<MenuEntry> none;
  return submenu_model_ ? submenu_model_->rows() : none;
}

void ChartToolbarWindow::set_button_groups(const std::vector<std::vector<ToolItemData>>& groups) {
  // A group keeps its list object while it exists: its rows are refilled in place (only the
  // records that differ are written), so its row of buttons keeps its instances.
  const std::size_t kept = std::min(groups.size(), group_models_.size());
  for (std::size_t i = 0; i < kept; ++i)
    group_models_[i]->assign(groups[i]);
  const bool count_changed = groups.size() != group_models_.size();
  std::vector<std::unique_ptr<RecordListModel<ToolItemData>>> dropped;
  while (group_models_.size() > groups.size()) {
    dropped.push_back(std::move(group_models_.back()));
    group_models_.pop_back();
  }
  for (std::size_t i = group_models_.size(); i < groups.size(); ++i) {
    auto model = std::make_unique<RecordListModel<ToolItemData>>(groups[i]);
    QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    group_models_.push_back(std::move(model));
  }
  groups_ = groups;
  if (count_changed) {
    QVariantList list;
    for (const auto& model : group_models_)
      list.push_back(QVariant::fromValue<QObject*>(model.get()));
    set("button_groups", list);
  }
  // The rows that showed a dropped list let go of it only once the toolkit has moved on.
  for (auto& model : dropped)
    model.release()->deleteLater();
}

void ChartToolbarWindow::reset_chart_tools_state() {
  if (QObject* at = root()) QMetaObject::invokeMethod(at, "reset_chart_tools_state");
}

void ChartToolbarWindow::open_annotate_menu() {
  reset_chart_tools_state();
  set_open_button_x(0);
  set_open_panel(4);
}

int ChartToolbarWindow::open_panel() const {
  return static_cast<int>(number("open_panel"));
}
int ChartToolbarWindow::open_group() const {
  return static_cast<int>(number("open_group"));
}
int ChartToolbarWindow::open_button() const {
  return static_cast<int>(number("open_button"));
}
double ChartToolbarWindow::open_button_x() const {
  return number("open_button_x");
}
int ChartToolbarWindow::get_menu_serial() const {
  return static_cast<int>(number("menu_serial"));
}
int ChartToolbarWindow::submenu_row() const {
  return static_cast<int>(number("submenu_row"));
}
int ChartToolbarWindow::chart_count() const {
  return static_cast<int>(number("chart_count"));
}
int ChartToolbarWindow::chart_shown() const {
  return static_cast<int>(number("chart_shown"));
}
bool ChartToolbarWindow::value_tools() const {
  QObject* at = root();
  return at != nullptr && at->property("value_tools").toBool();
}
double ChartToolbarWindow::wanted_width() const {
  return number("wanted_width");
}
double ChartToolbarWindow::wanted_height() const {
  return number("wanted_height");
}
double ChartToolbarWindow::bar_width() const {
  return number("bar_width");
}
double ChartToolbarWindow::bar_height() const {
  return number("bar_height");
}
double ChartToolbarWindow::bar_margin() const {
  return number("bar_margin");
}

bool ChartToolbarWindow::update_children() {
  QObject* at = root();
  if (at == nullptr) return false;
  QVariant changed;
  QMetaObject::invokeMethod(at, "update_children", Q_RETURN_ARG(QVariant, changed));
  return changed.toBool();
}

void ChartToolbarWindow::lay_out() {
  for (int pass = 0; pass < 2; ++pass) {
    update_toolkit();
    update_children();
    render_surface(surface_);
  }
}

void ChartToolbarWindow::render(double scale) {
  lay_out();
  const std::uint32_t width = toolbar_pixels_up(wanted_width(), scale);
  const std::uint32_t height = toolbar_pixels_up(wanted_height(), scale);
  if (width != surface_.width || height != surface_.height ||
      std::abs(surface_.window->scale() - scale) > 1e-6)
    resize_surface(width, height, scale, surface_);
  lay_out();
}

}  // namespace pane_ui
