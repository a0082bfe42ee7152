// The composer's program side: its state (`ComposerModel`), the menus that open over the input
// (the slash pop-up of skills and commands, the "@" pop-up of Microsoft 365 files, the add menu
// and its skills submenu), the inline chips that stand for chosen skills and files inside the
// text, and the callbacks of `ComposerState` and `ChatList` that `bind_composer` installs.
//
// The text is kept as UTF-8 and every offset here (caret, chip start, pop-up anchor) is a byte
// offset into it. A chip's run is `chip_len` U+00A0 characters (2 bytes each) of the text. Every
// operation runs on the pane window's UI thread and takes the model for its whole run; commands
// are queued only after the model is let go of.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "pane_ui/pane_command.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"

class QTimer;

namespace corvella::agent::microsoft {
struct LocalNow;
}

namespace pane_ui {

class ChatList;
class ComposerState;

enum class ComposerMode : std::uint8_t {
  none = 0,
  add_menu = 1,
  skills_menu = 2,
  slash_popup = 3,
  file_popup = 4
};

enum class ComposerActionKind : std::uint8_t {
  none = 0,  // headers, separators, notices
  attach_files = 1,
  open_skills = 2,
  toggle_web_search = 3,
  back = 4,
  skill = 5,
  command = 6,
  mention_file = 7,
  m365_sign_in = 8,
  m365_sign_out = 9,
  drive_file = 10
};

// What choosing a menu row does. `command` is the built-in command's byte for kind `command`;
// `index` the row's skill, command or file hit.
struct ComposerAction {
  ComposerActionKind kind = ComposerActionKind::none;
  std::uint8_t command = 0;
  std::size_t index = 0;
  bool operator==(const ComposerAction&) const = default;
};

// One skill the slash pop-up and the skills submenu offer.
struct SkillEntry {
  std::string name;
  std::string label;
  std::string description;
  bool operator==(const SkillEntry&) const = default;
};

// One built-in command of the slash pop-up and the add menu.
struct ComposerCommand {
  std::string_view name;
  std::string_view label;
  std::uint8_t command = 0;
  std::string_view icon;
};
// "compact" (Compress conversation, byte 0) and "new" (New chat, byte 1), in this order.
extern const ComposerCommand composer_commands[2];

using ComposerMenuRows = RecordListModel<ComposerMenuItem>;
using ComposerChipRows = RecordListModel<ComposerChipRow>;

// A file chip's download: under way, done (with the local copy), or failed with its error text.
struct FetchDownloading {
  bool operator==(const FetchDownloading&) const = default;
};
struct FetchReady {
  std::string path;
  bool operator==(const FetchReady&) const = default;
};
struct FetchFailed {
  std::string error;
  bool operator==(const FetchFailed&) const = default;
};
using FetchState = std::variant<FetchDownloading, FetchReady, FetchFailed>;

struct SkillChip {
  std::string name;
  bool operator==(const SkillChip&) const = default;
};
struct FileChip {
  DriveFile file;
  FetchState fetch_state;
  bool operator==(const FileChip&) const = default;
};

// A chip drawn over the run [chip_start, chip_start + 2 x chip_len) of the text.
struct InlineChip {
  std::variant<SkillChip, FileChip> what;
  std::size_t chip_start = 0;
  std::size_t chip_len = 0;
  bool operator==(const InlineChip&) const = default;
};

// One task pane window's composer. Made by `bind_composer`, held by the window's state; the
// callbacks and the search timer hold it weakly.
class ComposerModel {
 public:
  // `window`: the pane's root (its `busy` property is read and set), `state`: the window's
  // `ComposerState`, where the menu's flags go; both may be null. The calling thread is taken as
  // the window's thread.
  static std::shared_ptr<ComposerModel> create(QObject* window, ComposerState* state,
                                               std::shared_ptr<PaneCommandSender> send);
  ~ComposerModel();
  ComposerModel(const ComposerModel&) = delete;
  ComposerModel& operator=(const ComposerModel&) = delete;

  // The window exists and this is its thread.
  bool window_here() const;
  // The window's busy flag (false without a window here).
  bool busy() const;
  void set_busy(bool busy);
  // Queues a command when the window exists on this thread; dropped otherwise.
  void queue(PaneCommand command);

  std::optional<std::size_t> sticky_mention;
  std::optional<std::size_t> caret;
  std::optional<std::size_t> highlighted;
  ComposerMode mode = ComposerMode::none;
  std::size_t popup_anchor = 0;
  std::vector<SkillEntry> skills;
  std::string m365_account;
  std::string m365_notice;
  bool m365_sign_in_pending = false;
  std::vector<DriveFile> m365_results;
  std::optional<std::string> m365_query;
  std::optional<std::string> m365_error;
  std::uint64_t m365_search_seq = 0;
  bool m365_searching = false;
  std::string text;
  std::vector<InlineChip> chips;
  std::vector<ComposerAction> row_actions;
  QPointer<QObject> window;
  QPointer<ComposerState> state;
  std::thread::id window_thread;
  std::shared_ptr<PaneCommandSender> send;
  std::weak_ptr<ComposerModel> self_ref;
  ComposerMenuRows* menu_rows = nullptr;  // owned by the model
  ComposerChipRows* chip_rows = nullptr;  // owned by the model
  std::unique_ptr<QTimer> search_timer;
  bool web_search = true;
  bool m365_signed_in = false;
  bool send_when_ready = false;
  // Scrolls the message list to its end when a compression starts (the chat view's; none: no
  // scrolling).
  std::function<void()> scroll_to_end;

 private:
  ComposerModel() = default;
  std::unique_ptr<ComposerMenuRows> owned_menu_rows_;
  std::unique_ptr<ComposerChipRows> owned_chip_rows_;
};

using SharedComposerModel = std::shared_ptr<ComposerModel>;

// Recomputes the slash or file pop-up from the text and the caret (never closes the add menu;
// a qualifying token replaces it), rebuilds the menu rows, may start the file search.
void composer_model(ComposerModel& model);
// The add menu's or the skills submenu's rows; in any other mode an empty row list.
void build_composer_menu(ComposerModel& model);
// The chip rows from the chips, and the menu's flags into `ComposerState`.
void refresh_composer(ComposerModel& model);

// A menu row with what choosing it does.
struct ComposerMenuChoice {
  ComposerAction action;
  ComposerMenuItem row;
};
void publish_menu_rows(ComposerModel& model, std::vector<ComposerMenuChoice> items);

// The search timer's callback: the next sequence number and SearchMicrosoftFiles for `query`.
void search_timer_fired(const std::string& query, const std::weak_ptr<ComposerModel>& model);

// The callbacks of `ComposerState`.
ComposerEdit composer_text_edited(ComposerModel& model, const QString& text);
void caret_moved(ComposerModel& model);
void open_menu(ComposerModel& model);
void close_menu(ComposerModel& model);
// From the skills submenu back to the add menu (as its back row); nothing in another mode.
void menu_back(ComposerModel& model);
void move_menu_highlight(ComposerModel& model, int delta);
// `padding`: the number of U+00A0 characters the chip's label needs; at least 4 and at most
// `max_chip_padding` are inserted.
ComposerEdit activate_menu_row(ComposerModel& model, int index, int padding);
inline constexpr int max_chip_padding = 256;
ComposerEdit remove_reference(ComposerModel& model, int index);

// The score of a skill or command for a query: 0 when the lower-cased name begins with the
// query, 1 when the name or `text` contains it, none otherwise; an empty query scores 0.
std::optional<int> matches_query(std::string_view query, std::string_view name,
                                 std::string_view text);
// A file name of at most 28 characters, shortened with "…" before a short extension.
std::string short_file_name(std::string_view name);
// The icon id of a file by its extension.
std::string_view attachment_icon(std::string_view file_name);
// The icon id of a skill by its exact name.
std::string_view skill_icon(std::string_view name);
// The picture of an icon id, drawn once per thread; an empty image for an unknown id.
QImage composer_icon(std::string_view id);
// Makes the composer's drawings known to the icon provider (`image://icon/fluent/cloud`).
void register_composer_icons();

// A Microsoft 365 file hit with its line under the name ("OneDrive · 5m ago") and whether the
// agents can read it. `now`: the current local date and time (`local_now()`).
DriveFile make_drive_file(std::string drive_id, std::string id, std::string name,
                          std::uint64_t size, std::string modified, std::string web_url,
                          std::string location, const corvella::agent::microsoft::LocalNow& now);

// The ChatList callbacks: OpenChat, DeleteChat, RenameChat (title trimmed), and ListChats with the
// trimmed search text and the deck scope (only with the window here).
void install_chat_list_handlers(ChatList& list, QObject* window,
                                std::shared_ptr<PaneCommandSender> send);

// The skills of the slash pop-up and the skills submenu: none until the reference documents
// are read.
std::vector<SkillEntry> reference_skills();

}  // namespace pane_ui
