#include "pane_ui/chat_view.hpp"

#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"

namespace pane_ui {
namespace {

thread_local std::optional<ChatViewInput> last_input;

}  // namespace

ChatView::ChatView(TaskPaneRoot* root)
    : now([] { return std::chrono::steady_clock::now(); }),
      messages_(std::make_unique<ChatMessages>()),
      root_(root),
      thread_(std::this_thread::get_id()) {}

ChatView::~ChatView() = default;

TaskPaneRoot* ChatView::root() const {
  if (std::this_thread::get_id() != thread_) return nullptr;
  return root_.data();
}

void ChatView::set_busy(bool busy) {
  busy_ = busy;
}

void ChatView::set_turn_row(int row) {
  turn_row_ = row;
}

void ChatView::follow() {
  scroll_to_end();
}

void ChatView::scroll_to_end() {
  ++scrolls_;
}

void chat_view_model(const ChatViewInput& input, PaneState& state) {
  last_input = input;
  smooth_scroll_step(state.surface);
}

const std::optional<ChatViewInput>& last_chat_view_input() {
  return last_input;
}

AccountSnapshot read_account_snapshot() {
  return {};
}

}  // namespace pane_ui
