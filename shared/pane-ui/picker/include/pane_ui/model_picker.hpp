// The model picker's program side: per chat, the harness (the own agent, OpenRouter, Claude
// Code, Codex, GitHub Copilot, OpenCode), its model and reasoning effort, the starred models, the
// search over every harness's models and each harness's settings page. `ModelPickerData` is the
// state; `fill_model_list` builds the list's rows, `fill_model_picker` writes every other
// property of `ModelPickerState`; the callbacks that `bind_model_picker` installs either change
// the picker and refresh it or queue a `PaneCommand`.
//
// Every callback reaches the state through `run_model_picker_handler`, which holds it for the
// handler's length alone:
//
//   state.close_picker.set_handler([weak] { run_model_picker_handler(weak, picker_close); });
//
// A callback raised while a handler holds the state (the composer's callback that opening the
// picker raises may raise another picker callback) waits and runs right after the holder
// returns, in the order raised: it never sees the state half changed, and never aborts.
//
// Everything runs on the pane window's UI thread. The OpenRouter key is passed on only in
// SaveOpenRouterKey: it is never kept, logged or written into a property.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pane_ui/pane_command.hpp"
#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

class ModelPickerState;
class SharedGlobals;

// One byte naming a harness (`HarnessNumber`); 255 stands for none (the Favourites tab).
using HarnessKind = HarnessNumber;
namespace harness {
inline constexpr HarnessKind own_agent = 0;
inline constexpr HarnessKind openrouter = 1;
inline constexpr HarnessKind claude_code = 2;
inline constexpr HarnessKind codex = 3;
inline constexpr HarnessKind copilot = 4;
inline constexpr HarnessKind opencode = 5;
inline constexpr HarnessKind none = 255;
}  // namespace harness

// "Corvella", "OpenRouter", "Claude Code", "Codex", "GitHub Copilot", "OpenCode"; empty for any
// other kind.
std::string_view harness_name(HarnessKind kind);

// One model a harness offers. An empty id is the harness's own default model.
struct PickerModel {
  std::optional<double> price;  // dollars per million tokens
  std::string id;
  std::string name;
  std::string provider;
  std::string description;  // when not empty, the whole detail line
  std::vector<std::string> efforts;
  std::optional<std::uint32_t> context_tokens;
  bool takes_images = false;
  HarnessKind kind = harness::own_agent;
  bool operator==(const PickerModel&) const = default;
};

// The picker's record of one harness. `key_state`: 0 a key is needed and not saved, 1 a key is
// saved, 2 the harness has no key of its own.
struct PickerHarness {
  std::string model_id;
  std::string effort;
  std::string status_text;
  std::optional<std::uint32_t> compaction_threshold;
  std::optional<std::uint32_t> step_limit;
  std::uint8_t key_state = 2;
  HarnessKind kind = harness::own_agent;
  bool operator==(const PickerHarness&) const = default;
};

struct FavouriteModel {
  HarnessKind kind = harness::own_agent;
  std::string id;
  bool operator==(const FavouriteModel&) const = default;
};

// The key of one shown row: no id for a heading.
struct PickerRowKey {
  std::optional<std::string> id;
  HarnessKind kind = harness::own_agent;
  bool operator==(const PickerRowKey&) const = default;
};

// A row of `ModelPickerState.model_rows`: `kind` 0 a model (with its favourite star), 1 a
// harness heading, 2 the offer to use the typed search text as a model id (no star).
struct ModelListItem {
  Q_GADGET
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(bool current MEMBER current)
  Q_PROPERTY(bool favourite MEMBER favourite)
  Q_PROPERTY(bool accepts_images MEMBER accepts_images)

 public:
  QString detail;
  QString title;
  int kind = 0;
  bool current = false;
  bool favourite = false;
  bool accepts_images = false;

  friend bool operator==(const ModelListItem&, const ModelListItem&) = default;
};

using ModelListItems = RecordListModel<ModelListItem>;

// What a harness snapshot brings (`fill_agent_choices` hands it over).
struct PickerSnapshot {
  std::vector<HarnessKind> tab_kinds;
  std::vector<PickerHarness> harnesses;
  std::vector<FavouriteModel> favourites;
  std::vector<PickerModel> models;
  std::string key_store_name;
  bool signing_in = false;
  HarnessKind chat_kind = harness::own_agent;
  std::string service_status;  // the built-in service's sign-in sentence
};

// One pane window's picker. Made by `bind_model_picker`; the callbacks hold it weakly. The shared
// pointer that owns it is the cell the handlers borrow: `borrowed` is its exclusive-borrow flag.
class ModelPickerData {
 public:
  ModelPickerData();
  ~ModelPickerData();
  ModelPickerData(const ModelPickerData&) = delete;
  ModelPickerData& operator=(const ModelPickerData&) = delete;

  // The window exists and this is its thread.
  bool window_here() const;

  std::optional<std::size_t> highlight;
  std::vector<HarnessKind> tab_kinds;
  std::string search;  // trimmed
  std::string notice;
  std::vector<PickerRowKey> rows;
  std::optional<std::vector<PickerHarness>> harnesses;  // none before the first snapshot
  std::vector<FavouriteModel> favourites;
  std::vector<PickerModel> models;
  std::string key_store_name;
  bool signing_in = false;
  std::string service_status;
  HarnessKind chat_kind = harness::own_agent;
  std::thread::id ui_thread;
  QPointer<ModelPickerState> state;
  QPointer<QObject> window;  // the pane's root
  std::shared_ptr<PaneCommandSender> send;
  // Whether the chat already has messages (the root's answer); none: it has none.
  std::function<bool()> chat_has_messages;
  ModelListItems* model_rows = nullptr;  // owned by the picker
  unsigned selected_tab = 0;
  bool settings_open = false;
  bool picker_open = false;
  // A handler holds the state; the callbacks raised meanwhile wait in `waiting`.
  bool borrowed = false;
  std::deque<std::function<void()>> waiting;

 private:
  std::unique_ptr<ModelListItems> owned_model_rows_;
};

using SharedModelPicker = std::shared_ptr<ModelPickerData>;

// The harness of kind `kind` (the first), or null.
const PickerHarness* find_harness(const ModelPickerData& picker, HarnessKind kind);
// The selected tab's harness kind, or `harness::none` on Favourites.
HarnessKind selected_kind(const ModelPickerData& picker);

struct ModelEntry {
  std::string name;
  std::vector<std::string> efforts;
};
// The model's name and efforts; an unknown id gives the id and the default model's efforts;
// none without a default model or before the first snapshot.
std::optional<ModelEntry> find_model_entry(const ModelPickerData& picker, HarnessKind kind,
                                           std::string_view id);

void fill_model_picker(ModelPickerData& picker);
void fill_model_list(ModelPickerData& picker);
// A new harness snapshot: keeps the selected tab by its kind, rebuilds the list while the picker
// is open, and refreshes.
void apply_picker_snapshot(ModelPickerData& picker, PickerSnapshot snapshot);
// Stores a choice for `kind` (making its record when there is none) and rebuilds.
void model_picker_callback(ModelPickerData& picker, HarnessKind kind, const std::string& id,
                           const std::string& effort);
std::optional<PaneCommand> open_model_picker(ModelPickerData& picker, bool use_given_tab,
                                             unsigned tab);
void close_model_picker(ModelPickerData& picker);
bool model_picker_shown(const ModelPickerData& picker);
// Puts the keyboard focus back into the composer's input.
void return_focus_to_composer(QObject* window);
// The row of the chat's model, else the first row with an id, else none.
void reset_highlight(ModelPickerData& picker);

// The handlers of `ModelPickerState`'s callbacks (each returns the command to queue, if any):
// `toggle_picker`, `open_openrouter_tab`, `show_settings`, `choose_model`, `toggle_favourite`,
// `close_picker` and `remove_api_key`, then the rest.
std::optional<PaneCommand> picker_toggle(ModelPickerData& picker);
std::optional<PaneCommand> picker_open_openrouter(ModelPickerData& picker);
std::optional<PaneCommand> picker_show_settings(ModelPickerData& picker, bool shown);
// Nothing for a row outside the list, a heading, or before the first snapshot.
std::optional<PaneCommand> picker_choose_row(ModelPickerData& picker, int row);
std::optional<PaneCommand> picker_favourite_row(ModelPickerData& picker, int row);
std::optional<PaneCommand> picker_close(ModelPickerData& picker);
std::optional<PaneCommand> picker_forget_key(ModelPickerData& picker);
void select_agent(ModelPickerData& picker, int tab);
void move_highlight(ModelPickerData& picker, int delta);
// Effort 0 is automatic, n the chat model's n-th effort; ChooseModel with it.
std::optional<PaneCommand> pick_effort(ModelPickerData& picker, int effort);
std::optional<PaneCommand> save_api_key(ModelPickerData& picker, const QString& text);
std::optional<PaneCommand> set_step_limit(ModelPickerData& picker, const QString& text);
std::optional<PaneCommand> set_compaction_threshold(ModelPickerData& picker, const QString& text);
void search_models(ModelPickerData& picker, const QString& text);

// "Auto", "Min", "Low", "Med", "High", "X-high", "Max"; any other id unchanged.
std::string effort_label(std::string_view id);
// `format_token_count` ("200K", "1.5M", "1234567") is the globals' (pane_ui/globals.hpp).
// A model's context window: "1M", "1.5M", "131K", "500".
std::string context_text(std::uint32_t tokens);
// A price in dollars per million tokens: "Free", "$0.05/M", "$2.50/M", "$15/M".
std::string price_text(double price);
// A price in credits against the cheapest own-agent price: "1× credits", "2.5× credits".
std::string credits_text(double price, double basis);

using PickerHandler = std::function<std::optional<PaneCommand>(ModelPickerData&)>;
// Nothing once the cell is gone. Otherwise the handler runs with the state borrowed, and its
// command goes to the cell's sender after the borrow ends; while another handler holds the state
// it is kept and run right after that one returns.
void run_model_picker_handler(const std::weak_ptr<ModelPickerData>& cell, PickerHandler handler);

// Makes the window's picker and installs its callbacks on the window's `ModelPickerState`.
// `window`: the pane's root (may be null).
SharedModelPicker bind_model_picker(SharedGlobals& globals, QObject* window,
                                    std::shared_ptr<PaneCommandSender> send);

}  // namespace pane_ui
