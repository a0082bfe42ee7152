// PaneCommand: every user action of the pane that needs the add-in, as one owned record. The
// interface's callbacks hand records to a sender; the sender appends them to the pane's command
// queue; the add-in's `handle_pane_command` takes them out one by one on the UI thread.
//
// The queue is a first-in, first-out list in a shared cell held by the pane state and by every
// sender. Only the UI thread touches it; taking the cell while it is already taken is a fault.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pane_ui {

// One Microsoft 365 file as the accounts subsystem describes it; the pane only moves it.
struct DriveFile {
  std::string id;  // within its drive
  std::string name;
  std::uint64_t size = 0;
  std::string web_url;
  std::string drive;      // the drive that holds it
  std::string location;   // where it lives, for display
  std::string modified;   // as Graph gave it
  std::string detail;     // the line under the name
  bool document = false;  // a kind of file the agents can read
  bool operator==(const DriveFile&) const = default;
};

// What the template check is asked to do.
namespace check_action {
struct Run {
  bool whole_deck = false;
  bool operator==(const Run&) const = default;
};
struct Show {
  std::uint64_t index = 0;
  bool operator==(const Show&) const = default;
};
struct Fix {
  std::uint64_t index = 0;
  bool operator==(const Fix&) const = default;
};
struct FixAll {
  bool operator==(const FixAll&) const = default;
};
}  // namespace check_action
using CheckAction =
    std::variant<check_action::Run, check_action::Show, check_action::Fix, check_action::FixAll>;

// Harness numbers: 0 own agent on the built-in service, 1 own agent on OpenRouter, 2 Claude Code,
// 3 Codex, 4 GitHub Copilot, 5 OpenCode.
using HarnessNumber = std::uint8_t;

// A downloaded Microsoft 365 file attached to a message: its local copy and its record.
struct AttachedDriveFile {
  std::string path;
  DriveFile file;
  bool operator==(const AttachedDriveFile&) const = default;
};

using Rgb = std::array<std::uint8_t, 3>;

namespace command {
struct RunTool {
  std::string text;
  bool operator==(const RunTool&) const = default;
};
struct SendMessage {
  std::string text;
  std::vector<std::string> paths;
  std::vector<AttachedDriveFile> drive_files;
  bool operator==(const SendMessage&) const = default;
};
struct AttachFiles {
  bool operator==(const AttachFiles&) const = default;
};
struct CompressChat {
  std::string instructions;
  bool operator==(const CompressChat&) const = default;
};
struct SetWebSearch {
  bool on = false;
  bool operator==(const SetWebSearch&) const = default;
};
struct OpenFile {
  std::string path;
  bool operator==(const OpenFile&) const = default;
};
struct OpenLink {
  std::string address;
  bool operator==(const OpenLink&) const = default;
};
struct StopAnswer {
  bool operator==(const StopAnswer&) const = default;
};
struct RetryMessage {
  bool operator==(const RetryMessage&) const = default;
};
struct NewChat {
  bool operator==(const NewChat&) const = default;
};
struct OpenChat {
  std::string chat_id;
  bool operator==(const OpenChat&) const = default;
};
struct ListChats {
  std::string search;
  bool all_decks = false;
  bool operator==(const ListChats&) const = default;
};
struct RenameChat {
  std::string chat_id;
  std::string title;
  bool operator==(const RenameChat&) const = default;
};
struct DeleteChat {
  std::string chat_id;
  bool operator==(const DeleteChat&) const = default;
};
struct PickScreenColor {
  bool operator==(const PickScreenColor&) const = default;
};
struct SaveRecentColors {
  std::vector<Rgb> colors;
  bool operator==(const SaveRecentColors&) const = default;
};
struct ResizePane {
  bool wider = false;
  bool operator==(const ResizePane&) const = default;
};
struct FitCircle {
  std::string query;
  bool operator==(const FitCircle&) const = default;
};
struct PreviewCircle {
  std::optional<std::string> query;
  bool operator==(const PreviewCircle&) const = default;
};
struct DialogOpened {
  std::string name;
  bool operator==(const DialogOpened&) const = default;
};
struct RunCheckAction {
  CheckAction action;
  bool operator==(const RunCheckAction&) const = default;
};
struct ChooseModel {
  std::string model_id;
  std::string effort;
  HarnessNumber harness = 0;
  bool operator==(const ChooseModel&) const = default;
};
struct SetFavorite {
  std::string model_id;
  bool favorite = false;
  HarnessNumber harness = 0;
  bool operator==(const SetFavorite&) const = default;
};
struct RefreshModels {
  bool operator==(const RefreshModels&) const = default;
};
struct SaveOpenRouterKey {
  std::string key;
  bool operator==(const SaveOpenRouterKey&) const = default;
};
struct RemoveOpenRouterKey {
  bool operator==(const RemoveOpenRouterKey&) const = default;
};
struct SetCompactAt {
  std::string text;
  HarnessNumber harness = 0;
  bool operator==(const SetCompactAt&) const = default;
};
struct SetStepLimit {
  std::string text;
  HarnessNumber harness = 0;
  bool operator==(const SetStepLimit&) const = default;
};
struct MicrosoftSignIn {
  bool operator==(const MicrosoftSignIn&) const = default;
};
struct MicrosoftSignOut {
  bool operator==(const MicrosoftSignOut&) const = default;
};
struct ServiceSignIn {
  bool operator==(const ServiceSignIn&) const = default;
};
struct ServiceSignOut {
  bool operator==(const ServiceSignOut&) const = default;
};
struct DownloadUpdate {
  bool operator==(const DownloadUpdate&) const = default;
};
struct SearchMicrosoftFiles {
  std::string query;
  std::uint64_t sequence = 0;
  bool operator==(const SearchMicrosoftFiles&) const = default;
};
struct FetchMicrosoftFile {
  DriveFile file;
  bool operator==(const FetchMicrosoftFile&) const = default;
};
// Opens the account page of the built-in model service in the browser.
struct OpenAccountPage {
  bool operator==(const OpenAccountPage&) const = default;
};
}  // namespace command

using PaneCommand = std::variant<
    command::RunTool, command::SendMessage, command::AttachFiles, command::CompressChat,
    command::SetWebSearch, command::OpenFile, command::OpenLink, command::StopAnswer,
    command::RetryMessage, command::NewChat, command::OpenChat, command::ListChats,
    command::RenameChat, command::DeleteChat, command::PickScreenColor, command::SaveRecentColors,
    command::ResizePane, command::FitCircle, command::PreviewCircle, command::DialogOpened,
    command::RunCheckAction, command::ChooseModel, command::SetFavorite, command::RefreshModels,
    command::SaveOpenRouterKey, command::RemoveOpenRouterKey, command::SetCompactAt,
    command::SetStepLimit, command::MicrosoftSignIn, command::MicrosoftSignOut,
    command::ServiceSignIn, command::ServiceSignOut, command::DownloadUpdate,
    command::SearchMicrosoftFiles, command::FetchMicrosoftFile, command::OpenAccountPage>;

// The variant's name as the log prints it ("RunTool", "ServiceSignIn", ...).
const char* command_name(const PaneCommand& command);

// The one watcher of the process that sees every command a queue gives out (`pop`), whoever then
// carries it out: a host program that reports the pane's commands sets it; none by default. Set
// it on the UI thread; an empty function removes it.
void set_pane_command_watcher(std::function<void(const PaneCommand&)> watcher);

// The queue's cell. `push` and `pop` take the cell for their own short moment: calling either
// while the cell is taken (from inside the other) is a fault and aborts.
class PaneCommandQueue {
 public:
  void push(PaneCommand command);
  // The first command, taken out; none when the queue is empty.
  std::optional<PaneCommand> pop();
  bool empty() const { return commands_.empty(); }
  std::size_t size() const { return commands_.size(); }
  // Drops every waiting command without running it (the pane window closed).
  void clear();

 private:
  void take();
  void release() { taken_ = false; }
  std::deque<PaneCommand> commands_;
  bool taken_ = false;
};

using SharedPaneCommandQueue = std::shared_ptr<PaneCommandQueue>;

// What the interface's callbacks hold to queue commands.
class PaneCommandSender {
 public:
  virtual ~PaneCommandSender() = default;
  // `send_pane_command`: appends the command; wakes nothing, never runs it.
  virtual void send(PaneCommand command) = 0;
};

// The sender that can be used any number of times; it holds the queue.
class QueueSender final : public PaneCommandSender {
 public:
  explicit QueueSender(SharedPaneCommandQueue queue) : queue_(std::move(queue)) {}
  void send(PaneCommand command) override { queue_->push(std::move(command)); }
  const SharedPaneCommandQueue& queue() const { return queue_; }

 private:
  SharedPaneCommandQueue queue_;
};

// `send_pane_command_once`: the sender used once; it appends the command and then lets go of the
// queue. A second use does nothing.
class OnceSender {
 public:
  explicit OnceSender(SharedPaneCommandQueue queue) : queue_(std::move(queue)) {}
  void send(PaneCommand command) {
    if (!queue_) return;
    queue_->push(std::move(command));
    queue_.reset();
  }
  bool used() const { return !queue_; }

 private:
  SharedPaneCommandQueue queue_;
};

}  // namespace pane_ui
