// The pane command queue and the names of its variants.
#include "pane_ui/pane_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace pane_ui {

// Looks the name up by the variant's index, so the table must list the names in the same order as
// the alternatives of `PaneCommand`: a `command::OpenFile` has index 5 and gives `names[5]`,
// "OpenFile". The result points at a string literal and stays valid for the whole run.
const char* command_name(const PaneCommand& command) {
  static constexpr const char* names[] = {"RunTool",
                                          "SendMessage",
                                          "AttachFiles",
                                          "CompressChat",
                                          "SetWebSearch",
                                          "OpenFile",
                                          "OpenLink",
                                          "StopAnswer",
                                          "RetryMessage",
                                          "NewChat",
                                          "OpenChat",
                                          "ListChats",
                                          "RenameChat",
                                          "DeleteChat",
                                          "PickScreenColor",
                                          "SaveRecentColors",
                                          "ResizePane",
                                          "FitCircle",
                                          "PreviewCircle",
                                          "DialogOpened",
                                          "RunCheckAction",
                                          "ChooseModel",
                                          "SetFavorite",
                                          "RefreshModels",
                                          "SaveOpenRouterKey",
                                          "RemoveOpenRouterKey",
                                          "SetCompactAt",
                                          "SetStepLimit",
                                          "MicrosoftSignIn",
                                          "MicrosoftSignOut",
                                          "ServiceSignIn",
                                          "ServiceSignOut",
                                          "DownloadUpdate",
                                          "SearchMicrosoftFiles",
                                          "FetchMicrosoftFile",
                                          "OpenAccountPage"};
  // Compares the counts only: adding an alternative without a name stops the build, but two
  // swapped names would still compile and log wrongly.
  static_assert(std::size(names) == std::variant_size_v<PaneCommand>);
  return names[command.index()];
}

// Marks the cell as taken until `release`. The flag is a plain bool, so it catches re-entry on one
// thread and is no lock between threads.
void PaneCommandQueue::take() {
  if (taken_) {
    std::fputs("pane command queue used while taken\n", stderr);
    std::abort();
  }
  taken_ = true;
}

void PaneCommandQueue::push(PaneCommand command) {
  take();
  commands_.push_back(std::move(command));
  release();
}

namespace {

// Only the UI thread takes commands out, so the watcher needs no lock.
std::function<void(const PaneCommand&)>& command_watcher() {
  // Built on the first call and shared by every queue in the process; it starts empty, which `pop`
  // treats as no watcher.
  static std::function<void(const PaneCommand&)> watcher;
  return watcher;
}

}  // namespace

// Replaces the previous watcher; commands popped earlier are not replayed to the new one.
void set_pane_command_watcher(std::function<void(const PaneCommand&)> watcher) {
  command_watcher() = std::move(watcher);
}

// The watcher sees the command before the caller receives it, and is not called when the queue was
// empty.
std::optional<PaneCommand> PaneCommandQueue::pop() {
  take();
  std::optional<PaneCommand> first;
  if (!commands_.empty()) {
    // Moving out leaves an emptied record at the front, so `pop_front` must follow to remove it.
    first.emplace(std::move(commands_.front()));
    commands_.pop_front();
  }
  release();
  // Outside the cell: the watcher may look at the queue itself.
  if (first && command_watcher()) command_watcher()(*first);
  return first;
}

void PaneCommandQueue::clear() {
  take();
  // The waiting commands move to a local that is destroyed on return, after `release`, so their
  // destructors run with the cell free.
  auto dropped = std::move(commands_);
  commands_.clear();
  release();
}

}  // namespace pane_ui
