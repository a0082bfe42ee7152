// The chart menu window component and the menu's drawing, sizing, placing and window input.
#include "pane_ui/chart_menu_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QVariant>

#include <cmath>
#include <exception>
#include <limits>

#include "menu_signals.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace pane_ui {

namespace {

constexpr double submenu_column_width = 248;
constexpr double main_column_width = 248;
constexpr double column_gap = 4;
// No bound on the cascade's width before the menu is placed.
constexpr double unbounded_width = 100000;

std::int32_t to_pixels(double logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

std::int32_t to_pixels_up(double logical, double scale) {
  return static_cast<std::int32_t>(std::ceil(logical * scale - 1e-9));
}

// The cascade's offset kept inside the work area once the menu is placed: its top not above the
// work area's top, its bottom not below the work area's bottom (a NaN bound is ignored).
double placed_offset(const ChartMenuModel& model, const ChartMenuPlacement& placement,
                     double cascade_height) {
  const double offset = submenu_row_offset(model);
  if (placement.submenu_left == 2) return offset;
  if (!model.open_submenu) return 0;
  const double scale = placement.scale;
  const double lower = (placement.work_area.top - placement.y) / scale;
  const double upper = (placement.work_area.bottom - placement.y) / scale - cascade_height;
  double result = offset;
  if (!std::isnan(upper)) result = std::min(result, upper);
  if (!std::isnan(lower)) result = std::max(lower, result);
  return result;
}

// The widest the cascade may be on the side it opens to, in logical pixels: the room between the
// main list and the work area's edge.
double cascade_room(const ChartMenuPlacement& placement) {
  if (placement.submenu_left == 2) return unbounded_width;
  const double scale = placement.scale;
  if (placement.submenu_left == 1)
    return static_cast<double>(placement.x - placement.work_area.left) / scale - column_gap;
  return static_cast<double>(placement.work_area.right - placement.x) / scale - main_column_width -
         column_gap;
}

}  // namespace

ChartMenuWindow::ChartMenuWindow()
    : main_model_(std::make_unique<MenuEntryModel>()),
      cascade_model_(std::make_unique<MenuEntryModel>()) {}

ChartMenuWindow::~ChartMenuWindow() {
  // The scene goes before the models its lists read.
  surface_.window.reset();
}

std::expected<std::unique_ptr<ChartMenuWindow>, std::string> ChartMenuWindow::create() {
  std::unique_ptr<ChartMenuWindow> menu(new ChartMenuWindow());
  try {
    install_pane_platform();
    register_chart_icons();
    menu->surface_.window = UiWindow::create(QStringLiteral("ChartMenuWindow"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  QObject* root = menu->root();
  if (root == nullptr) return std::unexpected(std::string("the chart menu has no root"));
  QQmlEngine::setObjectOwnership(menu->main_model_.get(), QQmlEngine::CppOwnership);
  QQmlEngine::setObjectOwnership(menu->cascade_model_.get(), QQmlEngine::CppOwnership);
  root->setProperty("main_rows", QVariant::fromValue<QObject*>(menu->main_model_.get()));
  root->setProperty("cascade_rows", QVariant::fromValue<QObject*>(menu->cascade_model_.get()));
  auto receiver = std::make_unique<MenuSignals>();
  receiver->connect_to(root);
  menu->receiver_ = std::move(receiver);
  return menu;
}

UiWindow& ChartMenuWindow::window() {
  return *surface_.window;
}

QObject* ChartMenuWindow::root() const {
  return surface_.window ? surface_.window->root() : nullptr;
}

double ChartMenuWindow::number(const char* property) const {
  return root()->property(property).toDouble();
}

void ChartMenuWindow::set_main_rows(std::vector<MenuEntry> rows) {
  main_model_->assign(std::move(rows));
}
void ChartMenuWindow::set_cascade_rows(std::vector<MenuEntry> rows) {
  cascade_model_->assign(std::move(rows));
}
void ChartMenuWindow::set_main_highlight(int row) {
  root()->setProperty("main_highlight", row);
}
void ChartMenuWindow::set_open_row(int row) {
  root()->setProperty("open_row", row);
}
void ChartMenuWindow::set_cascade_highlight(int row) {
  root()->setProperty("cascade_highlight", row);
}
void ChartMenuWindow::set_opens_left(bool left) {
  root()->setProperty("opens_left", left);
}
void ChartMenuWindow::set_cascade_compact(bool compact) {
  root()->setProperty("cascade_compact", compact);
}
void ChartMenuWindow::set_cascade_visible_fraction(double fraction) {
  root()->setProperty("cascade_visible_fraction", fraction);
}
void ChartMenuWindow::set_cascade_scroll_position(double position) {
  root()->setProperty("cascade_scroll_position", position);
}
void ChartMenuWindow::set_cascade_title(const QString& title) {
  root()->setProperty("cascade_title", title);
}
void ChartMenuWindow::set_cascade_offset(double offset) {
  root()->setProperty("cascade_offset", offset);
}
void ChartMenuWindow::set_cascade_max_width(double width) {
  root()->setProperty("cascade_max_width", width);
}

const std::vector<MenuEntry>& ChartMenuWindow::main_rows() const {
  return main_model_->rows();
}
const std::vector<MenuEntry>& ChartMenuWindow::cascade_rows() const {
  return cascade_model_->rows();
}
int ChartMenuWindow::main_highlight() const {
  return root()->property("main_highlight").toInt();
}
int ChartMenuWindow::open_row() const {
  return root()->property("open_row").toInt();
}
int ChartMenuWindow::cascade_highlight() const {
  return root()->property("cascade_highlight").toInt();
}
bool ChartMenuWindow::opens_left() const {
  return root()->property("opens_left").toBool();
}
bool ChartMenuWindow::cascade_compact() const {
  return root()->property("cascade_compact").toBool();
}
QString ChartMenuWindow::cascade_title() const {
  return root()->property("cascade_title").toString();
}
double ChartMenuWindow::cascade_offset() const {
  return number("cascade_offset");
}
double ChartMenuWindow::cascade_max_width() const {
  return number("cascade_max_width");
}
double ChartMenuWindow::cascade_visible_fraction() const {
  return number("cascade_visible_fraction");
}
double ChartMenuWindow::cascade_scroll_position() const {
  return number("cascade_scroll_position");
}

double ChartMenuWindow::window_width() const {
  return number("window_width");
}
double ChartMenuWindow::window_height() const {
  return number("window_height");
}
double ChartMenuWindow::main_x() const {
  return number("main_x");
}
double ChartMenuWindow::main_y() const {
  return number("main_y");
}
double ChartMenuWindow::main_width() const {
  return number("main_width");
}
double ChartMenuWindow::main_height() const {
  return number("main_height");
}
double ChartMenuWindow::cascade_x() const {
  return number("cascade_x");
}
double ChartMenuWindow::cascade_y() const {
  return number("cascade_y");
}
double ChartMenuWindow::cascade_width() const {
  return number("cascade_width");
}
double ChartMenuWindow::cascade_height() const {
  return number("cascade_height");
}
double ChartMenuWindow::cascade_step() const {
  return number("cascade_step");
}

void ChartMenuWindow::lay_out() {
  // The box layouts settle in the frame's polish pass; two passes let a list's height reach the
  // window's that binds to it.
  for (int pass = 0; pass < 2; ++pass) {
    update_toolkit();
    render_surface(surface_);
  }
}

void ChartMenuWindow::render(double scale) {
  lay_out();
  const auto width = static_cast<std::uint32_t>(to_pixels_up(window_width(), scale));
  const auto height = static_cast<std::uint32_t>(to_pixels_up(window_height(), scale));
  if (width != surface_.width || height != surface_.height ||
      std::abs(surface_.window->scale() - scale) > 1e-6)
    resize_surface(width, height, scale, surface_);
  lay_out();
}

void ChartMenuWindow::on_row_activated(std::function<void(int)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->row_activated_handler = std::move(handler);
}
void ChartMenuWindow::on_row_hovered(std::function<void(int)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->row_hovered_handler = std::move(handler);
}
void ChartMenuWindow::on_row_stepped(std::function<void(int, bool)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->row_stepped_handler = std::move(handler);
}
void ChartMenuWindow::on_cascade_row_activated(std::function<void(int)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->cascade_row_activated_handler = std::move(handler);
}
void ChartMenuWindow::on_cascade_row_hovered(std::function<void(int)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->cascade_row_hovered_handler = std::move(handler);
}
void ChartMenuWindow::on_cascade_row_stepped(std::function<void(int, bool)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->cascade_row_stepped_handler = std::move(handler);
}
void ChartMenuWindow::on_dismissed(std::function<void()> handler) {
  static_cast<MenuSignals*>(receiver_.get())->dismissed_handler = std::move(handler);
}
void ChartMenuWindow::on_text_edited(std::function<void(bool, int, const QString&)> handler) {
  static_cast<MenuSignals*>(receiver_.get())->text_edited_handler = std::move(handler);
}

void draw_chart_menu(ChartMenuWindow& window, const ChartMenuModel& model,
                     const ChartMenuPlacement& placement) {
  window.set_main_rows(cascade_rows(model, 0));
  window.set_main_highlight(visible_highlight(model));
  window.set_open_row(visible_open_row(model));
  SubmenuPart submenu = submenu_rows(model);
  window.set_cascade_rows(std::move(submenu.rows));
  window.set_cascade_compact(submenu.swatch_grid);
  window.set_cascade_title(submenu.title);
  const SubmenuScroll scroll = submenu_scroll_metrics(model);
  window.set_cascade_highlight(
      scroll.highlight_visible && model.focus_in_submenu ? scroll.relative_highlight : -1);
  window.set_cascade_scroll_position(scroll.thumb.start);
  window.set_cascade_visible_fraction(scroll.thumb.size);
  window.set_cascade_max_width(cascade_room(placement));
  // The cascade's height follows its new rows only once the window is laid out.
  if (placement.submenu_left != 2 && model.open_submenu) window.lay_out();
  window.set_cascade_offset(placed_offset(model, placement, window.cascade_height()));
}

bool chart_menu_model(ChartMenuState& state, std::vector<chart::ChartMenuItem> items) {
  if (items.empty() || !state.window) return false;
  state.model = fresh_chart_menu_model(std::move(items));
  state.placement.submenu_left = 2;
  state.last_position.reset();
  state.window->set_opens_left(false);
  draw_chart_menu(*state.window, state.model, state.placement);
  state.menu_shown = true;
  return true;
}

bool chart_menu_model(ChartMenuState& state, const chart::MenuTarget& target,
                      const chart::StyledChart& chart,
                      const std::optional<corvella::core::ThemePalette>& theme) {
  return chart_menu_model(state, chart_menu_items_for(target, chart, theme));
}

std::optional<WindowPosition> chart_menu_scale(ChartMenuState& state, std::int32_t x,
                                               std::int32_t y, const WorkArea& work_area,
                                               float scale) {
  if (!state.window) return std::nullopt;
  // Every window's scale is at least 1; a broken one would put the cascade at infinity.
  if (!(scale >= 1.0F) || !std::isfinite(scale)) scale = 1.0F;
  ChartMenuWindow& window = *state.window;
  window.render(scale);
  const std::int32_t menu_height = to_pixels(window.main_height(), scale);
  const std::int32_t menu_width = to_pixels(window.main_width(), scale);
  const std::int32_t submenu_width = to_pixels(submenu_column_width, scale);
  if (y + menu_height > work_area.bottom) y = std::max(work_area.top, y - menu_height);
  if (x + menu_width > work_area.right) x -= menu_width;
  x = std::max(x, work_area.left);
  const std::int32_t room_right = work_area.right - x - menu_width;
  const std::int32_t room_left = x - work_area.left;
  const bool left = room_right < room_left && room_right < submenu_width;
  window.set_opens_left(left);
  state.placement = ChartMenuPlacement{work_area, scale, x, y, static_cast<std::uint8_t>(left)};
  state.last_position.reset();
  draw_chart_menu(window, state.model, state.placement);
  return chart_menu_place(state);
}

std::optional<WindowPosition> chart_menu_place(ChartMenuState& state) {
  if (!state.window || state.placement.submenu_left == 2) return std::nullopt;
  ChartMenuWindow& window = *state.window;
  const float scale = state.placement.scale;
  draw_chart_menu(window, state.model, state.placement);
  const double height_before = window.cascade_height();
  window.render(scale);
  // A cascade whose height changed moves its clamped offset: draw and size once more.
  if (std::abs(window.cascade_height() - height_before) >= 0.5) {
    draw_chart_menu(window, state.model, state.placement);
    window.render(scale);
  }
  WindowPosition position;
  position.x = state.placement.x - to_pixels(window.main_x(), scale);
  position.y = state.placement.y - to_pixels(window.main_y(), scale);
  position.width = to_pixels_up(window.window_width(), scale);
  position.height = to_pixels_up(window.window_height(), scale);
  if (state.last_position == position) return std::nullopt;
  state.last_position = position;
  return position;
}

std::optional<MenuWindowAction> chart_menu_apply(ChartMenuState& state, MenuKey key) {
  if (!state.menu_shown || !state.window) return std::nullopt;
  MenuOutcome outcome = chart_menu_navigate(state.model, key);
  std::optional<MenuWindowAction> action;
  if (auto* run = std::get_if<MenuOutcome::Run>(&outcome.outcome)) {
    action = MenuWindowAction{0, std::move(run->action)};
  } else if (auto* stay = std::get_if<MenuOutcome::RunAndStay>(&outcome.outcome)) {
    action = MenuWindowAction{1, std::move(stay->action)};
  } else if (std::holds_alternative<MenuOutcome::Close>(outcome.outcome)) {
    action = MenuWindowAction{2, {}};
  }
  if (action) state.menu_shown = false;
  draw_chart_menu(*state.window, state.model, state.placement);
  return action;
}

void chart_menu_key_input(ChartMenuState& state, char32_t character) {
  if (!state.menu_shown || !state.window) return;
  chart_menu_type(state.model, character);
  draw_chart_menu(*state.window, state.model, state.placement);
}

void chart_menu_scroll(ChartMenuState& state, double x, int lines) {
  if (!state.menu_shown || !state.window) return;
  const double column = state.window->cascade_x();
  const bool over_submenu = x >= column && x < column + state.window->cascade_width();
  scroll_menu_lists(state.model, over_submenu, lines);
  draw_chart_menu(*state.window, state.model, state.placement);
}

}  // namespace pane_ui
