// The pane state's models and the values shared by the window procedure and the add-in.
#include "pane_ui/pane_state.hpp"

#include <mutex>

#include "pane_ui/ui_window.h"

namespace pane_ui {

int ColorListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(colors_.size());
}

QVariant ColorListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  if (role != Qt::UserRole && role != Qt::DisplayRole) return {};
  return QVariant::fromValue(colors_[static_cast<std::size_t>(index.row())]);
}

QHash<int, QByteArray> ColorListModel::roleNames() const {
  return {{Qt::UserRole, "color"}};
}

void ColorListModel::reset_colors(std::vector<QColor> colors) {
  beginResetModel();
  colors_ = std::move(colors);
  endResetModel();
}

PaneState::PaneState()
    : queue(std::make_shared<PaneCommandQueue>()),
      recent_colors(std::make_unique<ColorListModel>()) {}

PaneState::~PaneState() = default;

PaneThreadValues& pane_thread_values() {
  thread_local PaneThreadValues values;
  return values;
}

std::atomic<HWND>& shared_pane_window() {
  static std::atomic<HWND> window{nullptr};
  return window;
}

std::atomic<bool>& pump_posted() {
  static std::atomic<bool> posted{false};
  return posted;
}

namespace {

struct WakerSlot {
  std::mutex lock;
  std::function<void()> waker;
};

WakerSlot& waker_slot() {
  static auto* slot = new WakerSlot;  // lives to the end of the process: workers may call late
  return *slot;
}

}  // namespace

void set_pane_waker(std::function<void()> waker) {
  auto& slot = waker_slot();
  std::lock_guard guard(slot.lock);
  slot.waker = std::move(waker);
}

void wake_pane() {
  auto& slot = waker_slot();
  std::function<void()> waker;
  {
    std::lock_guard guard(slot.lock);
    waker = slot.waker;
  }
  if (waker) waker();
}

void pane_waker() {
  HWND window = shared_pane_window().load();
  if (window == nullptr) return;
  if (pump_posted().exchange(true)) return;
  if (!PostMessageW(window, WM_PANE_PUMP, 0, 0)) pump_posted().store(false);
}

void post_pane_refresh() {
  auto& values = pane_thread_values();
  if (values.pane_window == nullptr || values.refresh_posted) return;
  values.refresh_posted = true;
  if (!PostMessageW(values.pane_window, WM_PANE_REFRESH, 0, 0)) values.refresh_posted = false;
}

void forget_pane_window(HWND window) {
  auto& values = pane_thread_values();
  if (values.pane_window == window) values.pane_window = nullptr;
  HWND expected = window;
  shared_pane_window().compare_exchange_strong(expected, nullptr);
}

}  // namespace pane_ui
