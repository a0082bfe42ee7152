// The composer's pop-ups, menus and chip rows.
#include "pane_ui/composer.hpp"

#include <QTimer>

#include <algorithm>

#include "composer_text.hpp"
#include "pane_ui/global_types.hpp"

namespace pane_ui {

namespace ct = composer_text;

// Keep the order and the numbers in step with their users: build_composer_menu takes entry 0 as
// the compress command, and activate_menu_row treats command 0 as compress and another listed
// number as new chat. The name "new" also matters, since slash_popup leaves that entry enabled
// while the pane is busy.
const ComposerCommand composer_commands[2] = {
    {"compact", "Compress conversation", 0, "compress"},
    {"new", "New chat", 1, "fluent/compose"},
};

namespace {

// Passes the length along, because a string_view need not end in a null byte.
QString menu_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr std::string_view cloud_icon = "fluent/cloud";
// Counted in characters, not bytes. A query of exactly 100 still searches; 101 closes the pop-up.
constexpr std::size_t file_query_limit = 100;
constexpr int search_delay_ms = 250;

// Row numbers index both row_actions and menu_rows, which publish_menu_rows fills from the same
// items. A row can be chosen when it has an action and its published form is enabled.
bool actionable(const ComposerModel& model, std::size_t row) {
  if (row >= model.row_actions.size() || model.menu_rows == nullptr) return false;
  if (model.row_actions[row].kind == ComposerActionKind::none) return false;
  const std::optional<ComposerMenuItem> shown = model.menu_rows->row(static_cast<int>(row));
  return shown && shown->enabled;
}

// Passing none for `except` skips no kind. The file pop-up passes the sign-out kind so that
// signing out does not become the default choice.
std::optional<std::size_t> first_actionable(const ComposerModel& model,
                                            ComposerActionKind except = ComposerActionKind::none) {
  for (std::size_t row = 0; row < model.row_actions.size(); ++row) {
    if (actionable(model, row) &&
        (except == ComposerActionKind::none || model.row_actions[row].kind != except))
      return row;
  }
  return std::nullopt;
}

// The caret when it lies on a character boundary of the text.
std::optional<std::size_t> usable_caret(const ComposerModel& model) {
  // No caret is known after caret_moved. Both pop-ups then decline to open until the next edit
  // sets one.
  if (!model.caret || *model.caret > model.text.size()) return std::nullopt;
  if (!ct::on_boundary(model.text, *model.caret)) return std::nullopt;
  return model.caret;
}

ComposerMenuChoice header_item(QString label) {
  ComposerMenuChoice item;
  item.row.label = std::move(label);
  // Row kinds set in this code: 1 is a header, 2 a separator and 3 the back row of the skills
  // submenu.
  item.row.kind = 1;
  return item;
}

ComposerMenuChoice separator_item() {
  ComposerMenuChoice item;
  item.row.kind = 2;
  return item;
}

ComposerMenuChoice notice_item(QString label) {
  ComposerMenuChoice item;
  item.row.label = std::move(label);
  item.row.icon = menu_text(cloud_icon);
  return item;
}

// The action's index points into model.skills, where activate_menu_row looks the skill up again.
// The label is the caller's: "/name" in the slash pop-up, the bare name in the submenu.
ComposerMenuChoice skill_item(const SkillEntry& skill, std::size_t index, QString label) {
  ComposerMenuChoice item;
  item.action = {ComposerActionKind::skill, 0, index};
  item.row.value = menu_text(skill.name);
  item.row.detail = menu_text(skill.label);
  item.row.label = std::move(label);
  item.row.icon = menu_text(skill_icon(skill.name));
  item.row.enabled = true;
  return item;
}

// Sorted by score, equal scores in list order.
template <class Entry>
std::vector<std::pair<int, std::size_t>> scored(const std::vector<Entry>& entries, auto&& score) {
  // Pairs of score and index into `entries`; entries without a score are left out. Scores of 1,
  // none and 0 give (0, 2), (1, 0), so the lowest score comes first.
  std::vector<std::pair<int, std::size_t>> hits;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (std::optional<int> s = score(entries[i])) hits.emplace_back(*s, i);
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return hits;
}

void publish_and_highlight_first(ComposerModel& model, std::vector<ComposerMenuChoice> items) {
  // Publishing comes first, because first_actionable reads the rows just published.
  publish_menu_rows(model, std::move(items));
  model.highlighted = first_actionable(model);
}

// The slash part of `composer_model`: true when it decided the pop-up.
bool slash_popup(ComposerModel& model) {
  const std::optional<std::size_t> caret = usable_caret(model);
  if (!caret) return false;
  for (const InlineChip& chip : model.chips) {
    // The run takes two bytes for each of its chip_len characters. With start 3 and length 4 it
    // covers bytes 3 to 10: a caret at 4 to 10 is inside and opens nothing, one at 3 or 11 is at
    // an edge and may.
    if (chip.chip_start < *caret && *caret < chip.chip_start + 2 * chip.chip_len) return false;
  }
  const std::string_view text = model.text;
  // Walks back by whole characters to the start of the word. For "go /co" with the caret at 6, it
  // stops at 3, the token is "/co" and the query "co".
  std::size_t start = *caret;
  while (start > 0) {
    const std::size_t before = ct::previous_char(text, start);
    if (ct::is_white_space(ct::char_at(text, before))) break;
    start = before;
  }
  const std::string_view token = text.substr(start, *caret - start);
  if (!token.starts_with('/')) return false;
  const std::string_view raw_query = token.substr(1);
  // A second slash, as in "/a/b", makes the token no command query, and the file pop-up gets its
  // turn.
  if (raw_query.find('/') != std::string_view::npos) return false;
  const std::string query = ct::lower(raw_query);
  // From here the slash pop-up has decided, even when nothing matches: the rows are then empty but
  // the mode stays. The checks above change nothing in the model, so file_popup starts from an
  // untouched one when they fail.
  model.mode = ComposerMode::slash_popup;
  // Byte offset of the slash. activate_menu_row replaces the text from here to the caret.
  model.popup_anchor = start;

  const auto skills = scored(model.skills, [&](const SkillEntry& skill) {
    return matches_query(query, skill.name, skill.label + " " + skill.description);
  });
  std::vector<std::pair<int, std::size_t>> commands;
  for (std::size_t i = 0; i < std::size(composer_commands); ++i) {
    if (std::optional<int> s =
            matches_query(query, composer_commands[i].name, composer_commands[i].label))
      commands.emplace_back(*s, i);
  }
  // Better scores go first. For "n", "new" begins with the query and scores 0, while "compact"
  // scores 1 through its label "Compress conversation", so the table order is reversed. An empty
  // query scores both 0 and keeps it.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<ComposerMenuChoice> items;
  if (!skills.empty()) {
    items.push_back(header_item(QStringLiteral("Skills")));
    for (const auto& [score, index] : skills) {
      const SkillEntry& skill = model.skills[index];
      items.push_back(skill_item(skill, index, menu_text("/" + skill.name)));
    }
  }
  if (!commands.empty()) {
    items.push_back(header_item(QStringLiteral("Commands")));
    const bool busy = model.busy();
    for (const auto& [score, index] : commands) {
      const ComposerCommand& command = composer_commands[index];
      ComposerMenuChoice item;
      item.action = {ComposerActionKind::command, command.command, index};
      item.row.detail = menu_text(command.label);
      item.row.label = menu_text("/" + std::string(command.name));
      item.row.icon = menu_text(command.icon);
      // While an answer is busy, compressing is shown but disabled; a new chat can still be
      // chosen.
      item.row.enabled = command.name == "new" || !busy;
      items.push_back(std::move(item));
    }
  }
  publish_and_highlight_first(model, std::move(items));
  return true;
}

// The "@" before the caret that opens the file pop-up: at the text start or after white space.
std::optional<std::size_t> mention_start(std::string_view text, std::size_t caret) {
  // Goes back past an "@" inside a word. In "@ann b@c" with the caret at 8, the one at 6 follows a
  // letter and is skipped, and the one at 0 is returned.
  std::size_t at = caret;
  while (at > 0) {
    at = ct::previous_char(text, at);
    if (text[at] != '@') continue;
    if (at == 0 || ct::is_white_space(ct::char_at(text, ct::previous_char(text, at)))) return at;
  }
  return std::nullopt;
}

void reject_file_popup(ComposerModel& model) {
  // Closes just the two pop-ups that typing opens; an open add or skills menu stays. The caller
  // must run refresh_composer afterwards for the state to follow.
  if (model.mode == ComposerMode::slash_popup || model.mode == ComposerMode::file_popup) {
    model.mode = ComposerMode::none;
    publish_menu_rows(model, {});
    model.highlighted.reset();
  }
}

void start_search(ComposerModel& model, const std::string& query) {
  if (!model.search_timer) {
    model.search_timer = std::make_unique<QTimer>();
    model.search_timer->setSingleShot(true);
  }
  QTimer& timer = *model.search_timer;
  timer.stop();
  // Restarting replaces the pending callback: only the last query typed in time is searched.
  QObject::disconnect(&timer, &QTimer::timeout, nullptr, nullptr);
  // The model owns the timer, so a strong reference in its callback would form a cycle and keep
  // both alive.
  std::weak_ptr<ComposerModel> self = model.self_ref;
  QObject::connect(&timer, &QTimer::timeout, [self, query] { search_timer_fired(query, self); });
  // An empty query has no typing to wait for. Its zero delay still goes through the event loop, so
  // the callback does not run inside this call.
  timer.start(query.empty() ? 0 : search_delay_ms);
}

// Opens, refills or closes the file pop-up from text, caret and search state. It publishes rows
// but leaves the state's menu fields to refresh_composer.
void file_popup(ComposerModel& model) {
  const std::optional<std::size_t> caret = usable_caret(model);
  if (!caret) return reject_file_popup(model);
  const std::string_view text = model.text;
  const std::optional<std::size_t> at = mention_start(text, *caret);
  if (!at) return reject_file_popup(model);
  // The text between the "@" and the caret. For "see @re" with the caret at 7, the "@" is at 4 and
  // the query is the two bytes from 5, "re".
  const std::string_view query = text.substr(*at + 1, *caret - *at - 1);
  // A line break, a no-break space (the stuff of chip runs) or too long a query means the caret
  // has left the mention.
  if (query.find('\n') != std::string_view::npos ||
      query.find(ct::nbsp) != std::string_view::npos || ct::char_count(query) > file_query_limit)
    return reject_file_popup(model);
  // A query with white space is accepted only for a mention already in progress: the pop-up is
  // open at this "@", or caret_moved closed it there and left the sticky mark. Otherwise "@bob
  // hello" would open the pop-up from ordinary text.
  const bool held_open = (model.mode == ComposerMode::file_popup && model.popup_anchor == *at) ||
                         model.sticky_mention == *at;
  if (!held_open && ct::has_white_space(query)) return reject_file_popup(model);
  for (const InlineChip& chip : model.chips) {
    // The stretch from "@" to caret must not touch a chip's run, since choosing a row replaces
    // that stretch and would drop the chip.
    if (chip.chip_start < *caret && *at < chip.chip_start + 2 * chip.chip_len)
      return reject_file_popup(model);
  }
  const std::string trimmed(ct::trim(query));
  // Ends a mention whose finished search left no results once white space is typed after it, as in
  // "@zzz ". Clearing the sticky mark as well keeps the pop-up shut while typing goes on, because
  // a query with white space no longer counts as held open.
  if (model.m365_signed_in && !model.m365_searching && model.m365_results.empty() &&
      !trimmed.empty() && model.m365_query == trimmed && trimmed.size() != query.size() &&
      ct::is_white_space(ct::char_at(query, ct::previous_char(query, query.size())))) {
    model.mode = ComposerMode::none;
    model.sticky_mention.reset();
    publish_menu_rows(model, {});
    model.highlighted.reset();
    return;
  }

  // Remembers the highlighted action rather than its row number, since the rows are rebuilt below
  // and may shift. This must happen before mode and anchor are overwritten, as both tell whether
  // the same pop-up was open.
  std::optional<ComposerAction> remembered;
  if (model.mode == ComposerMode::file_popup && model.popup_anchor == *at && model.highlighted &&
      *model.highlighted < model.row_actions.size())
    remembered = model.row_actions[*model.highlighted];
  model.mode = ComposerMode::file_popup;
  model.popup_anchor = *at;

  // Compares the trimmed query, so going from "plan" to "plan " starts no new search. Storing it
  // at once also keeps later calls with the same query from restarting the timer.
  if (model.m365_signed_in && model.m365_query != trimmed) {
    model.m365_query = trimmed;
    model.m365_searching = true;
    start_search(model, trimmed);
  }

  std::vector<ComposerMenuChoice> items;
  items.push_back(header_item(QStringLiteral("Microsoft 365")));
  if (model.m365_signed_in) {
    for (std::size_t i = 0; i < model.m365_results.size(); ++i) {
      const DriveFile& file = model.m365_results[i];
      ComposerMenuChoice item;
      item.action = {ComposerActionKind::drive_file, 0, i};
      item.row.value = menu_text(short_file_name(file.name));
      item.row.detail =
          file.document ? menu_text(file.detail) : QStringLiteral("can't be read yet");
      item.row.label = menu_text(file.name);
      item.row.icon = menu_text(attachment_icon(file.name));
      // A file that is no document stays visible with its reason but cannot be chosen;
      // actionable() skips it.
      item.row.enabled = file.document;
      items.push_back(std::move(item));
    }
    // One notice stands in for the missing results. The order of the checks matters: a running
    // search hides an earlier error, and an error hides "No files match".
    if (model.m365_results.empty()) {
      QString label;
      if (model.m365_searching) {
        label = QStringLiteral("Searching…");
      } else if (model.m365_error) {
        label = menu_text(*model.m365_error);
      } else if (model.m365_query && !model.m365_query->empty()) {
        label = QStringLiteral("No files match");
      } else {
        label = QStringLiteral("Type to search your files");
      }
      items.push_back(notice_item(std::move(label)));
    }
    // Signing out is offered only while nothing is typed after the "@".
    if (!model.m365_query || model.m365_query->empty()) {
      items.push_back(separator_item());
      ComposerMenuChoice sign_out;
      sign_out.action = {ComposerActionKind::m365_sign_out, 0, 0};
      sign_out.row.label = QStringLiteral("Sign out of Microsoft 365");
      sign_out.row.detail = menu_text(model.m365_account);
      sign_out.row.icon = menu_text(cloud_icon);
      sign_out.row.enabled = true;
      items.push_back(std::move(sign_out));
    }
  } else {
    if (!model.m365_notice.empty()) items.push_back(notice_item(menu_text(model.m365_notice)));
    ComposerMenuChoice sign_in;
    sign_in.action = {ComposerActionKind::m365_sign_in, 0, 0};
    sign_in.row.icon = menu_text(cloud_icon);
    sign_in.row.enabled = true;
    if (model.m365_sign_in_pending) {
      sign_in.row.label = QStringLiteral("Open the sign-in page again");
    } else {
      sign_in.row.label = QStringLiteral("Sign in to Microsoft 365");
      sign_in.row.detail = QStringLiteral("to add your files");
    }
    items.push_back(std::move(sign_in));
  }
  publish_menu_rows(model, std::move(items));

  // The old row number means nothing for the new rows, so it is cleared before the remembered
  // action is looked for.
  model.highlighted.reset();
  if (remembered) {
    for (std::size_t row = 0; row < model.row_actions.size(); ++row) {
      const ComposerAction& action = model.row_actions[row];
      if (action.kind != remembered->kind || !actionable(model, row)) continue;
      // Kind alone does not identify these rows, as there can be several of them. Drive files are
      // matched by their position in the results.
      if ((action.kind == ComposerActionKind::skill ||
           action.kind == ComposerActionKind::drive_file) &&
          action.index != remembered->index)
        continue;
      if (action.kind == ComposerActionKind::command && action.command != remembered->command)
        continue;
      model.highlighted = row;
      break;
    }
  }
  // With just the sign-out row left to choose, nothing is highlighted.
  if (!model.highlighted)
    model.highlighted = first_actionable(model, ComposerActionKind::m365_sign_out);
}

// Progress or the error while there is no content yet, otherwise the name and the file's detail.
QString chip_detail(const FileChip& chip) {
  if (std::holds_alternative<FetchDownloading>(chip.fetch_state))
    return QStringLiteral("Downloading %1…").arg(menu_text(chip.file.name));
  if (const auto* failed = std::get_if<FetchFailed>(&chip.fetch_state))
    return menu_text(failed->error);
  return menu_text(chip.file.name) + QStringLiteral(" · ") + menu_text(chip.file.detail);
}

}  // namespace

// Must run on the window's thread: the calling thread is recorded, and window_here compares later
// callers with it.
std::shared_ptr<ComposerModel> ComposerModel::create(QObject* window, ComposerState* state,
                                                     std::shared_ptr<PaneCommandSender> send) {
  std::shared_ptr<ComposerModel> model(new ComposerModel());
  model->window = window;
  model->state = state;
  model->window_thread = std::this_thread::get_id();
  model->send = std::move(send);
  model->owned_menu_rows_ = std::make_unique<ComposerMenuRows>();
  model->owned_chip_rows_ = std::make_unique<ComposerChipRows>();
  // Plain pointers for the state and the other functions; the unique pointers beside them own the
  // rows for the model's lifetime.
  model->menu_rows = model->owned_menu_rows_.get();
  model->chip_rows = model->owned_chip_rows_.get();
  // Lets code that has just a ComposerModel&, such as start_search, hand the timer a reference
  // that does not own the model.
  model->self_ref = model;
  return model;
}

ComposerModel::~ComposerModel() {
  // The global keeps plain pointers to the rows: let go of them first.
  if (state) {
    // Taken back only if the state still points at this model's rows. If another model has been
    // bound to the same state since, its rows stay.
    if (state->menu_rows() == menu_rows) state->set_menu_rows(nullptr);
    if (state->chip_rows() == chip_rows) state->set_chip_rows(nullptr);
  }
}

// Guards the access to the window and to the state's menu fields. Without a window, or on another
// thread, busy() answers false, set_busy() does nothing and queue() drops its command.
bool ComposerModel::window_here() const {
  return window && std::this_thread::get_id() == window_thread;
}

bool ComposerModel::busy() const {
  // The window's "busy" property is the one record of this; the model keeps no copy that could
  // disagree.
  return window_here() && window->property("busy").toBool();
}

void ComposerModel::set_busy(bool on) {
  if (window_here()) window->setProperty("busy", on);
}

void ComposerModel::queue(PaneCommand command) {
  if (window_here() && send) send->send(std::move(command));
}

// A lower score is better: 0 for a name that begins with the query, 1 for a hit elsewhere in name
// or text, nothing for no match. For "xlsx", "xl" scores 0 and "ls" scores 1. The query must
// already be in lower case, because only name and text are lowered here.
std::optional<int> matches_query(std::string_view query, std::string_view name,
                                 std::string_view text) {
  // An empty query matches with the best score, so a bare "/" lists everything.
  if (query.empty()) return 0;
  const std::string lower_name = ct::lower(name);
  if (lower_name.starts_with(query)) return 0;
  if (lower_name.find(query) != std::string::npos) return 1;
  if (ct::lower(text).find(query) != std::string::npos) return 1;
  return std::nullopt;
}

// Shortens the middle and keeps the extension. "Quarterly results 2024 final draft.xlsx" has 39
// characters; keep is 26 - 4 = 22, which gives "Quarterly results 2024….xlsx", 28 in all.
std::string short_file_name(std::string_view name) {
  if (ct::char_count(name) <= 28) return std::string(name);
  const std::size_t dot = name.rfind('.');
  std::string_view stem = name;
  std::optional<std::string_view> extension;
  // Up to five bytes after the last dot count as an extension. A longer tail stays in the stem and
  // may be cut, which also keeps the subtraction below from going under zero.
  if (dot != std::string_view::npos && name.size() - dot - 1 < 6) {
    extension = name.substr(dot + 1);
    stem = name.substr(0, dot);
  }
  const std::size_t keep = 26 - (extension ? extension->size() : 0);
  std::string result(ct::first_chars(stem, keep));
  result += "…";
  if (extension) {
    result += '.';
    result += *extension;
  }
  return result;
}

std::string_view attachment_icon(std::string_view file_name) {
  // The last dot decides, in either case of letters. A name without one gets the plain document
  // icon.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "fluent/document";
  const std::string extension = ct::lower(file_name.substr(dot + 1));
  for (std::string_view e : {"md", "txt", "docx", "docm", "dotx"})
    if (extension == e) return "fluent/document_text";
  for (std::string_view e : {"csv", "tsv", "xlsx", "xlsm", "xltx"})
    if (extension == e) return "fluent/table";
  if (extension == "pdf") return "fluent/document_pdf";
  for (std::string_view e : {"png", "jpg", "jpeg"})
    if (extension == e) return "fluent/image";
  for (std::string_view e : {"pptx", "pptm", "potx"})
    if (extension == e) return "fluent/slide_text";
  return "fluent/document";
}

std::string_view skill_icon(std::string_view name) {
  if (name == "pdf") return "fluent/document_pdf";
  if (name == "pptx") return "fluent/slide_text";
  if (name == "xlsx") return "fluent/table";
  if (name == "docx") return "fluent/document_text";
  return "fluent/sparkle";
}

// Fills row_actions and menu_rows together so that a row number means the same in both. It leaves
// model.highlighted alone, so a caller whose rows change must reset or recompute it.
void publish_menu_rows(ComposerModel& model, std::vector<ComposerMenuChoice> items) {
  model.row_actions.clear();
  std::vector<ComposerMenuItem> rows;
  rows.reserve(items.size());
  for (ComposerMenuChoice& item : items) {
    model.row_actions.push_back(item.action);
    rows.push_back(std::move(item.row));
  }
  if (model.menu_rows != nullptr) model.menu_rows->assign(std::move(rows));
}

void composer_model(ComposerModel& model) {
  // The slash pop-up is tried first. When it declines, file_popup either opens or, through
  // reject_file_popup, also closes a slash pop-up left from the previous edit.
  if (slash_popup(model)) return;
  file_popup(model);
}

// In a mode other than the add and skills menus it publishes an empty list, which open_menu relies
// on when it closes the menu.
void build_composer_menu(ComposerModel& model) {
  std::vector<ComposerMenuChoice> items;
  if (model.mode == ComposerMode::add_menu) {
    auto add = [&](ComposerActionKind kind, QString label, std::string_view icon) {
      ComposerMenuChoice item;
      item.action = {kind, 0, 0};
      item.row.label = std::move(label);
      item.row.icon = menu_text(icon);
      item.row.enabled = true;
      items.push_back(std::move(item));
      // The pointer holds until the next push_back, which may move the items. It is therefore used
      // at once, and `compress`, kept longer, is the last row added.
      return &items.back();
    };
    add(ComposerActionKind::attach_files, QStringLiteral("Attach files"), "attach");
    add(ComposerActionKind::mention_file, QStringLiteral("Microsoft 365 file"), cloud_icon);
    add(ComposerActionKind::open_skills, QStringLiteral("Skills"), "fluent/sparkle")
        ->row.has_submenu = true;
    add(ComposerActionKind::toggle_web_search, QStringLiteral("Web search"), "fluent/globe")
        ->row.checked = model.web_search;
    items.push_back(separator_item());
    ComposerMenuChoice* compress =
        add(ComposerActionKind::command, QStringLiteral("Compress conversation"), "compress");
    // activate_menu_row finds the chosen command by this number.
    compress->action.command = composer_commands[0].command;
    compress->row.enabled = !model.busy();
  } else if (model.mode == ComposerMode::skills_menu) {
    ComposerMenuChoice back;
    back.action = {ComposerActionKind::back, 0, 0};
    back.row.label = QStringLiteral("Skills");
    back.row.icon = QStringLiteral("fluent/chevron_left");
    back.row.kind = 3;
    back.row.enabled = true;
    items.push_back(std::move(back));
    items.push_back(separator_item());
    for (std::size_t i = 0; i < model.skills.size(); ++i)
      items.push_back(skill_item(model.skills[i], i, menu_text(model.skills[i].name)));
  }
  publish_menu_rows(model, std::move(items));
}

// Rebuilds the chip rows and copies mode and highlight to the state. Call it after changing chips,
// mode or highlight, since nothing else here pushes those to the state.
void refresh_composer(ComposerModel& model) {
  std::vector<ComposerChipRow> rows;
  rows.reserve(model.chips.size());
  for (const InlineChip& chip : model.chips) {
    ComposerChipRow row;
    if (const auto* skill = std::get_if<SkillChip>(&chip.what)) {
      row.label = menu_text(skill->name);
      row.icon = menu_text(skill_icon(skill->name));
    } else {
      const auto& file = std::get<FileChip>(chip.what);
      row.label = menu_text(short_file_name(file.file.name));
      row.icon = menu_text(attachment_icon(file.file.name));
      row.hint = chip_detail(file);
      // 1 while downloading, 2 after a failure, 0 otherwise; skill chips keep the row's default.
      row.state = std::holds_alternative<FetchDownloading>(file.fetch_state) ? 1
                  : std::holds_alternative<FetchFailed>(file.fetch_state)    ? 2
                                                                             : 0;
    }
    row.position = static_cast<int>(chip.chip_start);
    // Position is a byte offset but span counts characters: a run of four no-break spaces has span
    // 4 and covers eight bytes.
    row.span = static_cast<int>(chip.chip_len);
    rows.push_back(std::move(row));
  }
  if (model.chip_rows != nullptr) model.chip_rows->assign(std::move(rows));
  if (model.window_here() && model.state) {
    model.state->set_menu_open(model.mode != ComposerMode::none);
    const bool add_menu =
        model.mode == ComposerMode::add_menu || model.mode == ComposerMode::skills_menu;
    model.state->set_menu_rows_shown(add_menu);
    model.state->set_menu_compact(add_menu);
    // -1 stands for no highlighted row.
    model.state->set_menu_highlight(model.highlighted ? static_cast<int>(*model.highlighted) : -1);
  }
}

void search_timer_fired(const std::string& query, const std::weak_ptr<ComposerModel>& model) {
  const std::shared_ptr<ComposerModel> held = model.lock();
  if (!held) return;
  // The number goes out with the query, so two searches for the same text can still be told apart.
  ++held->m365_search_seq;
  held->queue(command::SearchMicrosoftFiles{query, held->m365_search_seq});
}

}  // namespace pane_ui
