// The composer's binding to a new task pane window: its models and every handler of the
// composer, the chat list and the root's stop, new-chat, link and attachment callbacks.

#include "composer_text.hpp"
#include "pane_ui/attachments.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace pane_ui {

namespace {

// Works on UTF-8 bytes, as composer_text does, and copies the trimmed part into a string of its
// own before the local buffer goes away.
std::string trimmed(const QString& text) {
  const std::string utf8 = text.toStdString();
  return std::string(composer_text::trim(utf8));
}

// Only addresses the shell may open: http, https and mailto, the scheme in any case.
bool openable_link(const std::string& address) {
  std::string head = address.substr(0, 8);
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head.starts_with("http://") || head.starts_with("https://") || head.starts_with("mailto:");
}

// The handler runs with the model held for its own length; a model that is gone makes it do
// nothing (and answer an unchanged edit).
template <class F>
auto with_model(const std::weak_ptr<ComposerModel>& weak, F&& f) {
  // Captures the weak reference by value, so the installed handler does not depend on the caller's
  // variable and does not keep the model alive.
  return [weak, f = std::forward<F>(f)](auto... args) {
    using Result = decltype(f(std::declval<ComposerModel&>(), args...));
    const std::shared_ptr<ComposerModel> model = weak.lock();
    if (!model) return Result{};
    return f(*model, args...);
  };
}

void install_composer_handlers(ComposerState& state, const std::shared_ptr<ComposerModel>& model) {
  // A strong reference here would let the handlers in the state keep the model alive, and the
  // model's destructor, which takes its row pointers back from the state, would not run.
  const std::weak_ptr<ComposerModel> weak = model;
  state.composer_text_edited.set_handler(with_model(
      weak, [](ComposerModel& m, const QString& text) { return composer_text_edited(m, text); }));
  state.caret_moved.set_handler(with_model(weak, [](ComposerModel& m) { caret_moved(m); }));
  state.close_menu.set_handler(with_model(weak, [](ComposerModel& m) { close_menu(m); }));
  state.menu_back.set_handler(with_model(weak, [](ComposerModel& m) { menu_back(m); }));
  state.open_menu.set_handler(with_model(weak, [](ComposerModel& m) { open_menu(m); }));
  state.move_menu_highlight.set_handler(
      with_model(weak, [](ComposerModel& m, int delta) { move_menu_highlight(m, delta); }));
  state.activate_menu_row.set_handler(with_model(weak, [](ComposerModel& m, int row, int padding) {
    return activate_menu_row(m, row, padding);
  }));
  state.remove_reference.set_handler(
      with_model(weak, [](ComposerModel& m, int chip) { return remove_reference(m, chip); }));
}

}  // namespace

// With this list empty, the slash pop-up leaves out its Skills header, and the skills submenu
// holds just its back row and a separator.
std::vector<SkillEntry> reference_skills() {
  return {};
}

// Turns the list's callbacks into pane commands. The handlers share ownership of the sender, so it
// lives at least as long as they do.
void install_chat_list_handlers(ChatList& list, QObject* window,
                                std::shared_ptr<PaneCommandSender> send) {
  list.open_chat.set_handler(
      [send](const QString& id) { send->send(command::OpenChat{id.toStdString()}); });
  list.delete_chat.set_handler(
      [send](const QString& id) { send->send(command::DeleteChat{id.toStdString()}); });
  list.rename_chat.set_handler([send](const QString& id, const QString& title) {
    send->send(command::RenameChat{id.toStdString(), trimmed(title)});
  });
  QPointer<ChatList> held = &list;
  // Clears itself when the window is destroyed. A window that is null from the start leaves
  // show_history without effect.
  QPointer<QObject> root = window;
  const std::thread::id thread = std::this_thread::get_id();
  list.show_history.set_handler([send, held, root, thread] {
    // The handler reads properties of the list, so it goes on only while list and window exist and
    // on the thread that installed it.
    if (!held || !root || std::this_thread::get_id() != thread) return;
    send->send(command::ListChats{trimmed(held->search_text()), held->deck_scope() == 1});
  });
}

// Builds the models, points the state and root at their rows, then installs the handlers. These
// hold both models weakly, so the caller must keep the returned ComposerModels for as long as the
// composer is to react.
ComposerModels bind_composer(UiWindow& window, std::shared_ptr<PaneCommandSender> sender) {
  // Null when the root is of another type. The root's own setup is then skipped, and the composer
  // model gets no window, so it queues no commands and leaves the menu fields of the state alone.
  auto* root = qobject_cast<TaskPaneRoot*>(window.root());
  SharedGlobals& globals = window.globals();
  ComposerModels models;
  models.attachments = std::make_shared<Attachments>(root, sender);
  if (root != nullptr) {
    root->set_attachment_rows(&models.attachments->rows());
    root->set_attachments_ok(true);
    root->set_attachment_problems(0);
  }
  ComposerState& state = *globals.composer_state();
  state.set_attachments(&models.attachments->rows());

  models.composer = ComposerModel::create(root, &state, sender);
  models.composer->skills = reference_skills();
  register_composer_icons();
  state.set_menu_rows(models.composer->menu_rows);
  state.set_chip_rows(models.composer->chip_rows);
  // Brings the state in line with the new model before its handlers are installed.
  refresh_composer(*models.composer);
  install_composer_handlers(state, models.composer);
  install_chat_list_handlers(*globals.chat_list(), root, sender);

  if (root != nullptr) {
    root->stop_answer.set_handler([sender] { sender->send(command::StopAnswer{}); });
    root->new_chat.set_handler([sender] { sender->send(command::NewChat{}); });
    root->open_link.set_handler([sender](const QString& address) {
      const std::string text = address.toStdString();
      // An address with another scheme is dropped without a command.
      if (openable_link(text)) sender->send(command::OpenLink{text});
    });
    // The attachments' callbacks, holding the attachments weakly.
    const std::weak_ptr<Attachments> files = models.attachments;
    root->paste.set_handler([files] {
      const std::shared_ptr<Attachments> held = files.lock();
      // Answers false once the attachments are gone.
      return held && held->on_paste();
    });
    root->remove_attachment.set_handler([files](int index) {
      if (const std::shared_ptr<Attachments> held = files.lock()) held->on_remove_attachment(index);
    });
    root->clear_sheet_list.set_handler([files] {
      if (const std::shared_ptr<Attachments> held = files.lock()) held->on_clear_attachments();
    });
    root->open_file.set_handler([files](const QString& path) {
      if (const std::shared_ptr<Attachments> held = files.lock()) held->on_open_attachment(path);
    });
  }
  return models;
}

}  // namespace pane_ui
