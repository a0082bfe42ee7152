// The model picker: its rows, its properties and its callbacks.
#include "pane_ui/model_picker.hpp"

#include <QRegularExpression>

#include <fmt/format.h>

#include <algorithm>

#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/task_pane_root.hpp"

namespace pane_ui {

namespace {

// The length is passed explicitly because a string_view need not end in a null byte. The bytes are
// read as UTF-8.
QString picker_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lowers through QString, so letters outside ASCII are folded too. The search text and the text it
// is looked for in both pass through here, which is what makes them comparable.
std::string picker_lower(std::string_view text) {
  return picker_text(text).toLower().toStdString();
}

// Strips whitespace at both ends only, so blanks inside the text survive. Text of nothing but
// whitespace comes back empty, which callers treat as nothing typed.
std::string picker_trimmed(const QString& text) {
  return text.trimmed().toStdString();
}

// The size test has to come first: std::equal reads as many characters from b as a has. Only A to
// Z are folded; any other byte must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// Matches on harness and id together, since two harnesses may list the same id. The result points
// into picker.models, so it must not be kept across a new snapshot.
const PickerModel* find_model(const ModelPickerData& picker, HarnessKind kind,
                              std::string_view id) {
  for (const PickerModel& model : picker.models) {
    if (model.kind == kind && model.id == id) return &model;
  }
  return nullptr;
}

// The model id the chat uses on `kind` (empty: the harness's default).
std::string chosen_id(const ModelPickerData& picker, HarnessKind kind) {
  // A harness that is not in the list also gives an empty id, so the result alone does not tell
  // that case from the default model.
  const PickerHarness* harness = find_harness(picker, kind);
  return harness ? harness->model_id : std::string();
}

bool is_favourite(const ModelPickerData& picker, HarnessKind kind, std::string_view id) {
  return std::any_of(picker.favourites.begin(), picker.favourites.end(),
                     [&](const FavouriteModel& f) { return f.kind == kind && f.id == id; });
}

// Only the chat's own harness can have a current row. A model remembered for another harness is
// not marked, even when its id equals that harness's chosen id.
bool is_current(const ModelPickerData& picker, HarnessKind kind, std::string_view id) {
  return kind == picker.chat_kind && id == chosen_id(picker, kind);
}

// Keeps a row's identity and its displayed form together while the list is built. fill_model_list
// splits them into two parallel lists at the end.
struct ListRow {
  PickerRowKey key;
  ModelListItem row;
};

ListRow heading_row(HarnessKind kind) {
  ListRow row;
  // A key without an id is what makes a row a heading for the rest of the code: highlighting,
  // choosing and starring all skip or refuse such rows.
  row.key = {std::nullopt, kind};
  row.row.title = picker_text(harness_name(kind));
  row.row.kind = 1;
  return row;
}

// Stands in for a model that is chosen or starred but absent from picker.models. The id is all
// that is known of it, so it serves as the title.
ListRow unlisted_row(const ModelPickerData& picker, HarnessKind kind, const std::string& id) {
  ListRow row;
  row.key = {id, kind};
  row.row.title = picker_text(id);
  row.row.detail = QStringLiteral("By its id");
  row.row.current = is_current(picker, kind, id);
  row.row.favourite = is_favourite(picker, kind, id);
  return row;
}

// Builds the row of a listed model. credits_basis is the lowest positive price among the own_agent
// models, or empty when none has one, and it is used for that harness alone.
ListRow model_row(const ModelPickerData& picker, const PickerModel& model,
                  std::optional<double> credits_basis) {
  ListRow row;
  row.key = {model.id, model.kind};
  row.row.title = picker_text(model.name);
  row.row.favourite = is_favourite(picker, model.kind, model.id);
  // The image mark is set only where it tells models apart. If all three models of a harness take
  // images, none is marked; if one does not, the other two are.
  row.row.accepts_images =
      model.takes_images &&
      std::any_of(picker.models.begin(), picker.models.end(), [&](const PickerModel& other) {
        return other.kind == model.kind && !other.takes_images;
      });
  row.row.current = is_current(picker, model.kind, model.id);
  // A description replaces the composed detail entirely, so provider, context size and price are
  // not shown beside it.
  if (!model.description.empty()) {
    row.row.detail = picker_text(model.description);
    return row;
  }
  // The parts joined by " · ", written into one text.
  std::string detail;
  // The separator is written only when something precedes the part. With no provider, the detail
  // starts directly with the context size instead of a stray dot.
  auto add = [&detail](std::string_view part) {
    if (!detail.empty()) detail += " \xC2\xB7 ";
    detail += part;
  };
  if (!model.provider.empty()) add(model.provider);
  if (model.context_tokens) add(context_text(*model.context_tokens));
  // An own_agent price of zero adds no text, because only positive prices are expressed against
  // the basis. For the other harnesses a price of zero still goes through price_text.
  if (credits_basis && model.kind == harness::own_agent) {
    if (model.price && *model.price > 0) add(credits_text(*model.price, *credits_basis));
  } else if (model.price) {
    add(price_text(*model.price));
  }
  row.row.detail = picker_text(detail);
  return row;
}

// The typed search text looks like a model id of the harness.
bool looks_like_model_id(HarnessKind kind, const std::string& lower) {
  // Expects text already in lower case, since the prefixes are compared as they stand. A harness
  // without a case here never gets the row that offers the typed text as an id.
  switch (kind) {
    case harness::openrouter:
      return lower.find('/') != std::string::npos;
    case harness::claude_code:
      return lower.starts_with("claude-");
    case harness::codex:
      return lower.starts_with("gpt-") || lower.starts_with("codex-");
    case harness::opencode:
      // Either form is enough: "opencode/x" passes by its prefix with one slash, "a/b/c" passes
      // with two slashes, and "a/b" fails both tests.
      return lower.starts_with("opencode/") || std::count(lower.begin(), lower.end(), '/') >= 2;
    default:
      return false;
  }
}

// Splits on runs of whitespace and drops empty parts, so a double blank does not yield an empty
// word, which would match everything.
std::vector<std::string> search_words(const std::string& lower) {
  std::vector<std::string> words;
  for (const QString& word :
       picker_text(lower).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    words.push_back(word.toStdString());
  return words;
}

std::optional<PaneCommand> none() {
  return std::nullopt;
}

}  // namespace

// Records the constructing thread as the UI thread, so the object has to be created there;
// window_here compares against it later. model_rows is a plain pointer to the list that this
// object owns.
ModelPickerData::ModelPickerData()
    : ui_thread(std::this_thread::get_id()), owned_model_rows_(std::make_unique<ModelListItems>()) {
  model_rows = owned_model_rows_.get();
}

ModelPickerData::~ModelPickerData() {
  // The state holds a plain pointer to rows that are freed with this object, so it must be cleared
  // first. The comparison leaves the property alone when it already points to another list.
  if (state && state->model_rows() == model_rows) state->set_model_rows(nullptr);
}

// False until bind_model_picker has set the state, and false on any other thread. Functions that
// touch state properties test this first.
bool ModelPickerData::window_here() const {
  return state && std::this_thread::get_id() == ui_thread;
}

// Gives null both when no harness data has arrived and when the harness is not listed. The pointer
// goes into the vector, which model_picker_callback may grow, so it should not be held across that
// call.
const PickerHarness* find_harness(const ModelPickerData& picker, HarnessKind kind) {
  if (!picker.harnesses) return nullptr;
  for (const PickerHarness& harness : *picker.harnesses) {
    if (harness.kind == kind) return &harness;
  }
  return nullptr;
}

// Tabs count from 1, because 0 is the favourites tab. With three kinds, tab 3 gives tab_kinds[2],
// while 0 and 4 both give harness::none.
HarnessKind selected_kind(const ModelPickerData& picker) {
  if (picker.selected_tab >= 1 && picker.selected_tab <= picker.tab_kinds.size())
    return picker.tab_kinds[picker.selected_tab - 1];
  return harness::none;
}

// Resolves an id in three steps: a listed model gives its own name and efforts; an unlisted one
// keeps its id as the name and borrows the efforts of the harness's entry with the empty id;
// without such an entry there is no result.
std::optional<ModelEntry> find_model_entry(const ModelPickerData& picker, HarnessKind kind,
                                           std::string_view id) {
  if (!picker.harnesses) return std::nullopt;
  if (const PickerModel* model = find_model(picker, kind, id))
    return ModelEntry{model->name, model->efforts};
  const PickerModel* fallback = find_model(picker, kind, "");
  if (fallback == nullptr) return std::nullopt;
  return ModelEntry{std::string(id), fallback->efforts};
}

// Rebuilds the rows from the search text, the tab and the favourites. Callers run it before
// reset_highlight and fill_model_picker, since both read picker.rows. Until harness data exists,
// the old rows stay as they are.
void fill_model_list(ModelPickerData& picker) {
  if (!picker.harnesses) return;
  // The basis is taken over all own_agent models rather than the visible ones, so a model's
  // credits do not change while the user searches. Prices of 0, 2 and 5 give a basis of 2.
  std::optional<double> basis;
  for (const PickerModel& model : picker.models) {
    if (model.kind == harness::own_agent && model.price && *model.price > 0)
      basis = basis ? std::min(*basis, *model.price) : *model.price;
  }
  std::vector<ListRow> rows;
  const HarnessKind tab = selected_kind(picker);
  // A search overrides the tab: it goes through every harness that has a tab, in tab order, and
  // groups the matches under headings.
  if (!picker.search.empty()) {
    const std::string lower = picker_lower(picker.search);
    const std::vector<std::string> words = search_words(lower);
    // Text with whitespace inside is treated as search words, so it is not offered as a model id
    // below.
    const bool spaced =
        picker_text(picker.search).contains(QRegularExpression(QStringLiteral("\\s")));
    for (const HarnessKind kind : picker.tab_kinds) {
      std::vector<const PickerModel*> matches;
      bool exact = false;
      for (const PickerModel& model : picker.models) {
        if (model.kind != kind) continue;
        // Checked for each model of the harness, apart from the word match: once the typed text is
        // a listed id in any letter case, the row offering it as an id would be a duplicate.
        exact = exact || ascii_equal_ignoring_case(model.id, picker.search);
        const std::string haystack =
            picker_lower(fmt::format("{} {} {}", model.name, model.provider, model.id));
        // Every word must occur somewhere in the name, provider or id, in any order and also
        // inside a word. So "son cla" finds a model named "Claude Sonnet".
        if (std::all_of(words.begin(), words.end(), [&](const std::string& word) {
              return haystack.find(word) != std::string::npos;
            }))
          matches.push_back(&model);
      }
      const bool offer = !spaced && !exact && looks_like_model_id(kind, lower);
      // Without a match or an offer the harness is left out altogether, so no heading stands above
      // nothing.
      if (matches.empty() && !offer) continue;
      rows.push_back(heading_row(kind));
      for (const PickerModel* model : matches)
        rows.push_back(model_row(picker, *model, basis));
      if (offer) {
        ListRow typed;
        // The key keeps the id as typed, not its lowered form. Having an id, the row can be
        // highlighted, chosen and starred like a listed model.
        typed.key = {picker.search, kind};
        typed.row.title = picker_text(fmt::format("Use \xE2\x80\x9C{}\xE2\x80\x9D", picker.search));
        typed.row.detail = picker_text(fmt::format("{} model id", harness_name(kind)));
        // The view tells rows apart by this number: 1 is a heading, 2 the typed id, and model rows
        // keep the default.
        typed.row.kind = 2;
        rows.push_back(std::move(typed));
      }
    }
  } else if (tab != harness::none) {
    // A chosen model that the harness does not list gets a row at the top, so the tab can still
    // show and highlight the current choice. An empty id means the default and needs no such row.
    const std::string chosen = chosen_id(picker, tab);
    if (!chosen.empty() && find_model(picker, tab, chosen) == nullptr)
      rows.push_back(unlisted_row(picker, tab, chosen));
    for (const PickerModel& model : picker.models) {
      if (model.kind == tab) rows.push_back(model_row(picker, model, basis));
    }
  } else {
    // Favourites are grouped by harness in tab order and keep their stored order within a group.
    // One whose harness has no tab is not shown.
    for (const HarnessKind kind : picker.tab_kinds) {
      bool headed = false;
      for (const FavouriteModel& favourite : picker.favourites) {
        if (favourite.kind != kind) continue;
        if (!headed) rows.push_back(heading_row(kind));
        headed = true;
        // A favourite that is no longer listed still gets a row by its id, so the user can see it
        // and remove its star.
        const PickerModel* model = find_model(picker, kind, favourite.id);
        rows.push_back(model ? model_row(picker, *model, basis)
                             : unlisted_row(picker, kind, favourite.id));
      }
    }
  }
  // Keys and shown rows are pushed in step, so index i means the same row in both. The callbacks
  // depend on this: they get only a row number from the view and look it up in picker.rows.
  picker.rows.clear();
  std::vector<ModelListItem> shown;
  for (ListRow& row : rows) {
    picker.rows.push_back(std::move(row.key));
    shown.push_back(std::move(row.row));
  }
  if (picker.model_rows != nullptr) picker.model_rows->assign(std::move(shown));
  // The highlight is an index, so a shorter list can leave it past the end. One still within range
  // is kept.
  if (picker.highlight && *picker.highlight >= picker.rows.size()) picker.highlight.reset();
}

// Copies the picker's data into the state's properties and changes nothing in the picker itself.
// It reads the rows and the highlight, so it has to run after both are up to date.
void fill_model_picker(ModelPickerData& picker) {
  if (!picker.window_here() || !picker.harnesses) return;
  ModelPickerState& state = *picker.state;
  const PickerHarness* chat = find_harness(picker, picker.chat_kind);
  const std::string chat_model = chat ? chat->model_id : std::string();
  const std::string chat_effort = chat ? chat->effort : std::string();

  // The composer's label of the chat's harness, model and effort.
  const PickerModel* listed = find_model(picker, picker.chat_kind, chat_model);
  // An unlisted model is labelled with its bare id.
  const std::string model_label = listed ? listed->name : chat_model;
  std::string label;
  // key_state 0 means the key is missing, and this label then replaces model and effort
  // altogether. Further down, key_state 1 is the saved key.
  if (chat && chat->key_state == 0) {
    label = "No API key";
  } else {
    // The openrouter and own_agent labels leave out the harness name when a model is chosen; the
    // others put it before the model. An effort, if set, is added last in each case.
    if (picker.chat_kind == harness::openrouter) {
      label = model_label;
    } else if (chat_model.empty()) {
      label = harness_name(picker.chat_kind);
    } else if (picker.chat_kind == harness::own_agent) {
      label = model_label;
    } else {
      label = fmt::format("{} \xC2\xB7 {}", harness_name(picker.chat_kind), model_label);
    }
    if (!chat_effort.empty())
      label = fmt::format("{} \xC2\xB7 {}", label, effort_label(chat_effort));
  }
  state.set_chip_label(picker_text(label));
  state.set_chat_key_missing(chat && chat->key_state == 0);
  state.set_selected_agent(static_cast<int>(picker.selected_tab));
  // -1 stands for no highlighted row.
  state.set_selected_model_row(picker.highlight ? static_cast<int>(*picker.highlight) : -1);

  const HarnessKind tab = selected_kind(picker);
  const PickerHarness* selected = tab == harness::none ? nullptr : find_harness(picker, tab);
  state.set_tab_title(tab == harness::none ? QStringLiteral("Favourites")
                                           : picker_text(harness_name(tab)));
  state.set_tab_status_text(selected ? picker_text(selected->status_text) : QString());

  // The search comes first here as it does in the list: its message wins over that of the tab,
  // whose own text would not explain an empty result.
  QString empty_text;
  if (!picker.search.empty()) {
    empty_text =
        picker_text(fmt::format("No models match \xE2\x80\x9C{}\xE2\x80\x9D.", picker.search));
  } else if (tab == harness::none) {
    empty_text = QStringLiteral("Star a model with the star beside it to keep it here.");
  } else if (!selected || selected->key_state != 1) {
    // The tab's status line already tells why the list is empty (a harness not installed, a
    // key missing): the list does not say it a second time.
    empty_text = QStringLiteral("No models.");
  }
  state.set_list_empty_text(empty_text);

  state.set_key_saved(selected && selected->key_state == 1);
  state.set_openrouter_tab(tab == harness::openrouter);
  state.set_key_field_shown(tab == harness::openrouter);
  state.set_signing_in(picker.signing_in);
  state.set_service_status(picker_text(picker.service_status));
  // These are the texts for harnesses without a branch below. A branch overrides only what
  // differs, so codex changes the help and keeps this placeholder.
  QString placeholder = QStringLiteral("Near the model's window");
  QString help = QStringLiteral(
      "Once a chat reaches this many tokens, its older messages are summarized, so long chats "
      "cost less. Write it as 200K or 1M, then press Enter. It applies from the next message.");
  if (tab == harness::claude_code) {
    placeholder = QStringLiteral("Claude Code's own choice");
    help = QStringLiteral(
        "Claude Code summarizes a chat's older messages as it nears this many tokens: from 100K "
        "to 1M. Write it as 300K, then press Enter. It applies from the next message.");
  } else if (tab == harness::codex) {
    help = QStringLiteral(
        "Codex summarizes a chat's older messages as it nears this many tokens. Write it as "
        "200K, then press Enter. It applies from the next message.");
  } else if (tab == harness::copilot) {
    placeholder = QStringLiteral("Copilot's own choice");
    help = QStringLiteral(
        "GitHub Copilot summarizes a chat's older messages as it nears this many tokens of the "
        "model's window. Write it as 100K, then press Enter. It applies from the next message.");
  } else if (tab == harness::opencode) {
    placeholder.clear();
    help = QStringLiteral(
        "OpenCode summarizes a chat's older messages on its own as it nears the model's window.");
  }
  state.set_threshold_placeholder(placeholder);
  state.set_threshold_help(help);
  state.set_threshold_editable(tab != harness::opencode);
  state.set_step_limit_shown(tab == harness::own_agent || tab == harness::openrouter ||
                             tab == harness::claude_code);
  state.set_step_limit_hint(QStringLiteral("16"));
  state.set_step_limit_help(
      tab == harness::claude_code
          ? QStringLiteral("Claude Code stops an answer after this many turns, so a runaway one "
                           "can't go on forever; send \"continue\" to go on. Write a number, then "
                           "press Enter. It applies from the next message.")
          : QStringLiteral("The agent stops an answer after this many steps (each a call of the "
                           "model), so a runaway one can't spend for long; send \"continue\" to go "
                           "on. Write a number, then press Enter. It applies from the next "
                           "message."));
  // An unset limit leaves the field empty instead of showing a number the user never entered. The
  // threshold below works the same way.
  state.set_step_limit_text(
      selected && selected->step_limit ? QString::number(*selected->step_limit) : QString());
  state.set_threshold_text(selected && selected->compaction_threshold
                               ? picker_text(format_token_count(*selected->compaction_threshold))
                               : QString());
  state.set_key_store_name(picker_text(picker.key_store_name));
  // Settings belong to one harness, so they are hidden on the favourites tab and during a search.
  // A search leaves picker.settings_open as it was, so clearing the text brings the settings back.
  state.set_settings_open(picker.settings_open && tab != harness::none && picker.search.empty());
  state.set_picker_notice_text(picker_text(picker.notice));

  QString warning;
  // Headings have no id and are ignored, since they can't be chosen. The messages callback is
  // asked only when such a row exists, and an unset callback counts as a chat without messages.
  const bool other_harness_row =
      std::any_of(picker.rows.begin(), picker.rows.end(),
                  [&](const PickerRowKey& key) { return key.id && key.kind != picker.chat_kind; });
  if (other_harness_row && picker.chat_has_messages && picker.chat_has_messages()) {
    const std::string_view name = harness_name(picker.chat_kind);
    warning = picker_text(
        tab != harness::none && picker.search.empty()
            ? fmt::format("This chat is on {}: choosing one of these starts a new chat.", name)
            : fmt::format(
                  "This chat is on {}: choosing another provider's model starts a new chat.",
                  name));
  }
  state.set_new_chat_notice(warning);

  const std::optional<ModelEntry> entry = find_model_entry(picker, picker.chat_kind, chat_model);
  // The efforts offered are those of the chat's model, so they are hidden on another harness's
  // tab, where they would seem to belong to the models listed there.
  const bool effort_view =
      tab == harness::none || !picker.search.empty() || tab == picker.chat_kind;
  // Read back from the state, so it already takes the tab and search rules into account. The
  // set_settings_open call above must therefore stay ahead of this line.
  const bool settings_shown = state.settings_open();
  QStringList efforts;
  if (entry && !entry->efforts.empty() && effort_view && !settings_shown) {
    efforts.push_back(QStringLiteral("Auto"));
    for (const std::string& effort : entry->efforts)
      efforts.push_back(picker_text(effort_label(effort)));
  }
  // Index 0 is "Auto", so each effort sits one place later than in the model's list. With efforts
  // low, medium and high, a chat on medium gives 2. An effort the model does not offer shows as
  // "Auto". pick_effort reverses this mapping.
  int effort_index = 0;
  if (!efforts.isEmpty() && !chat_effort.empty()) {
    const auto found = std::find(entry->efforts.begin(), entry->efforts.end(), chat_effort);
    if (found != entry->efforts.end())
      effort_index = static_cast<int>(found - entry->efforts.begin()) + 1;
  }
  state.set_effort_choices(efforts);
  state.set_selected_effort(effort_index);
  state.set_effort_model_name(efforts.isEmpty() ? QString() : picker_text(entry->name));
}

// Prefers the chat's current model, then the first row that can be chosen, and leaves no highlight
// if there are only headings or no rows. It searches picker.rows, so the list must have been
// filled first.
void reset_highlight(ModelPickerData& picker) {
  picker.highlight.reset();
  const std::string chosen = chosen_id(picker, picker.chat_kind);
  for (std::size_t i = 0; i < picker.rows.size(); ++i) {
    const PickerRowKey& key = picker.rows[i];
    if (key.id && key.kind == picker.chat_kind && *key.id == chosen) {
      picker.highlight = i;
      return;
    }
  }
  for (std::size_t i = 0; i < picker.rows.size(); ++i) {
    if (picker.rows[i].id) {
      picker.highlight = i;
      return;
    }
  }
}

void apply_picker_snapshot(ModelPickerData& picker, PickerSnapshot snapshot) {
  // The open tab is remembered by its harness, before tab_kinds is replaced, because its number
  // may change. If the harness at tab 2 moves to the front, the selection follows it to tab 1; if
  // it is gone, the favourites tab is selected.
  const HarnessKind shown = selected_kind(picker);
  picker.harnesses = std::move(snapshot.harnesses);
  picker.favourites = std::move(snapshot.favourites);
  picker.models = std::move(snapshot.models);
  picker.key_store_name = std::move(snapshot.key_store_name);
  picker.signing_in = snapshot.signing_in;
  picker.service_status = std::move(snapshot.service_status);
  picker.chat_kind = snapshot.chat_kind;
  picker.tab_kinds = std::move(snapshot.tab_kinds);
  picker.selected_tab = 0;
  if (shown != harness::none) {
    const auto found = std::find(picker.tab_kinds.begin(), picker.tab_kinds.end(), shown);
    if (found != picker.tab_kinds.end())
      picker.selected_tab = static_cast<unsigned>(found - picker.tab_kinds.begin()) + 1;
  }
  // The rows are rebuilt only while the picker is open, since opening it fills them anyway. The
  // properties are refreshed either way, because the composer's label is built there too.
  if (model_picker_shown(picker)) fill_model_list(picker);
  fill_model_picker(picker);
}

// Applies a choice to the local data at once, so the label and rows change without waiting for the
// next snapshot. It sends nothing itself; its callers return the matching ChooseModel command.
void model_picker_callback(ModelPickerData& picker, HarnessKind kind, const std::string& id,
                           const std::string& effort) {
  if (!picker.harnesses) return;
  picker.chat_kind = kind;
  auto found = std::find_if(picker.harnesses->begin(), picker.harnesses->end(),
                            [&](const PickerHarness& h) { return h.kind == kind; });
  if (found == picker.harnesses->end()) {
    PickerHarness made;
    made.kind = kind;
    // push_back may move the elements, so the iterator is taken anew before it is used.
    picker.harnesses->push_back(std::move(made));
    found = std::prev(picker.harnesses->end());
  }
  found->model_id = id;
  found->effort = effort;
  fill_model_list(picker);
  fill_model_picker(picker);
}

// Opens with a clean search, notice and settings view. A given tab beyond the last one falls back
// to favourites; without a given tab, the chat's harness is selected. The list shows the data at
// hand first, and the returned command asks for fresh models.
std::optional<PaneCommand> open_model_picker(ModelPickerData& picker, bool use_given_tab,
                                             unsigned tab) {
  if (!picker.window_here()) return none();
  // Closes the composer's slash or file pop-up.
  if (SharedGlobals* globals = picker.state->block()) globals->composer_state()->caret_moved();
  unsigned chosen = 0;
  if (use_given_tab) {
    chosen = tab <= picker.tab_kinds.size() ? tab : 0;
  } else {
    const auto found =
        std::find(picker.tab_kinds.begin(), picker.tab_kinds.end(), picker.chat_kind);
    if (found != picker.tab_kinds.end())
      chosen = static_cast<unsigned>(found - picker.tab_kinds.begin()) + 1;
  }
  picker.selected_tab = chosen;
  picker.search.clear();
  picker.settings_open = false;
  picker.notice.clear();
  fill_model_list(picker);
  // The order matters: the highlight is found in the new rows, the properties then publish it, and
  // only after that is the picker shown, already filled.
  reset_highlight(picker);
  fill_model_picker(picker);
  picker.state->set_picker_open(true);
  return command::RefreshModels{};
}

void return_focus_to_composer(QObject* window) {
  // The cast gives null for a window of another type, and then the focus stays where it is.
  if (auto* root = qobject_cast<TaskPaneRoot*>(window)) root->focus_composer();
}

// Leaves tab, search and settings untouched, as open_model_picker resets them the next time.
void close_model_picker(ModelPickerData& picker) {
  if (!picker.window_here()) return;
  picker.state->set_picker_open(false);
  return_focus_to_composer(picker.window);
}

bool model_picker_shown(const ModelPickerData& picker) {
  // window_here has to be asked first, because it guards the use of picker.state.
  return picker.window_here() && picker.state->picker_open();
}

std::optional<PaneCommand> picker_toggle(ModelPickerData& picker) {
  if (model_picker_shown(picker)) {
    close_model_picker(picker);
    return none();
  }
  return open_model_picker(picker, false, 0);
}

std::optional<PaneCommand> picker_open_openrouter(ModelPickerData& picker) {
  const auto found =
      std::find(picker.tab_kinds.begin(), picker.tab_kinds.end(), harness::openrouter);
  const unsigned tab = found == picker.tab_kinds.end()
                           ? 0
                           : static_cast<unsigned>(found - picker.tab_kinds.begin()) + 1;
  return open_model_picker(picker, true, tab);
}

void select_agent(ModelPickerData& picker, int tab) {
  // A negative tab is raised to 0, the favourites, before the cast would turn it into a huge
  // number. A tab past the last is ignored.
  const unsigned chosen = static_cast<unsigned>(std::max(tab, 0));
  if (chosen > picker.tab_kinds.size()) return;
  picker.selected_tab = chosen;
  picker.settings_open = false;
  picker.notice.clear();
  fill_model_list(picker);
  reset_highlight(picker);
  fill_model_picker(picker);
}

std::optional<PaneCommand> picker_show_settings(ModelPickerData& picker, bool shown) {
  picker.settings_open = shown;
  // The search has to be cleared here, because fill_model_picker keeps the settings hidden while
  // there is search text.
  picker.search.clear();
  picker.notice.clear();
  fill_model_picker(picker);
  return none();
}

// Moves over the rows with an id only, so headings are jumped, and stops at either end instead of
// wrapping. With rows 1, 2 and 4 selectable, one step down from 2 goes to 4, and another stays
// there.
void move_highlight(ModelPickerData& picker, int delta) {
  std::vector<std::size_t> selectable;
  for (std::size_t i = 0; i < picker.rows.size(); ++i) {
    if (picker.rows[i].id) selectable.push_back(i);
  }
  if (selectable.empty()) {
    picker.highlight.reset();
  } else {
    const auto found = picker.highlight
                           ? std::find(selectable.begin(), selectable.end(), *picker.highlight)
                           : selectable.end();
    // Without a highlight on a selectable row, any move goes to the first one, whatever its
    // direction or size.
    if (found == selectable.end()) {
      picker.highlight = selectable.front();
    } else {
      // Signed arithmetic lets a step above the first row become negative, so that the clamp can
      // bring it back to 0.
      const long long last = static_cast<long long>(selectable.size()) - 1;
      const long long at =
          std::clamp(static_cast<long long>(found - selectable.begin()) + delta, 0LL, last);
      picker.highlight = selectable[static_cast<std::size_t>(at)];
    }
  }
  fill_model_picker(picker);
}

std::optional<PaneCommand> picker_choose_row(ModelPickerData& picker, int row) {
  // The clamp only keeps the cast from wrapping. A negative row is still refused by the next test,
  // as are headings and rows past the end.
  const std::size_t at = static_cast<std::size_t>(std::max(row, 0));
  if (row < 0 || !picker.harnesses || at >= picker.rows.size() || !picker.rows[at].id)
    return none();
  // A copy is needed: model_picker_callback rebuilds picker.rows, so a reference to this element
  // would not outlive the call.
  const PickerRowKey key = picker.rows[at];
  // The harness's last effort is carried over only if the new model offers it. Otherwise it stays
  // empty, which is "Auto".
  std::string effort;
  if (const PickerHarness* harness = find_harness(picker, key.kind)) {
    const std::optional<ModelEntry> entry = find_model_entry(picker, key.kind, *key.id);
    if (entry && std::find(entry->efforts.begin(), entry->efforts.end(), harness->effort) !=
                     entry->efforts.end())
      effort = harness->effort;
  }
  model_picker_callback(picker, key.kind, *key.id, effort);
  close_model_picker(picker);
  return command::ChooseModel{*key.id, effort, key.kind};
}

std::optional<PaneCommand> picker_favourite_row(ModelPickerData& picker, int row) {
  const std::size_t at = static_cast<std::size_t>(std::max(row, 0));
  if (row < 0 || !picker.harnesses || at >= picker.rows.size() || !picker.rows[at].id)
    return none();
  const FavouriteModel favourite{picker.rows[at].kind, *picker.rows[at].id};
  // Removing and testing are one step: erase returns how many entries it took out, and 0 means the
  // model was not starred yet, so it is added. The flag also tells the command which way the star
  // went.
  const bool added = std::erase(picker.favourites, favourite) == 0;
  if (added) picker.favourites.push_back(favourite);
  // On the favourites tab a model whose star was just removed drops out of the list here, without
  // waiting for a snapshot.
  fill_model_list(picker);
  fill_model_picker(picker);
  return command::SetFavorite{favourite.id, added, favourite.kind};
}

std::optional<PaneCommand> picker_close(ModelPickerData& picker) {
  close_model_picker(picker);
  return none();
}

// Changes nothing locally; the key's state shown in the picker comes from the harness data.
std::optional<PaneCommand> picker_forget_key(ModelPickerData&) {
  return command::RemoveOpenRouterKey{};
}

std::optional<PaneCommand> pick_effort(ModelPickerData& picker, int effort) {
  if (!picker.harnesses || effort < 0) return none();
  const HarnessKind kind = picker.chat_kind;
  const std::string id = chosen_id(picker, kind);
  const std::optional<ModelEntry> entry = find_model_entry(picker, kind, id);
  // Because 0 is "Auto", the index may equal the size: with three efforts, 3 is the last valid
  // value and 4 is ignored.
  if (!entry || static_cast<std::size_t>(effort) > entry->efforts.size()) return none();
  const std::string chosen =
      effort == 0 ? std::string() : entry->efforts[static_cast<std::size_t>(effort) - 1];
  model_picker_callback(picker, kind, id, chosen);
  return command::ChooseModel{id, chosen, kind};
}

std::optional<PaneCommand> save_api_key(ModelPickerData& picker, const QString& text) {
  // The key goes into the command and nowhere else: no notice, property or log line holds it.
  std::string key = picker_trimmed(text);
  // Pasted whitespace counts as no key. The notice stays until the picker is opened again, the tab
  // changes or the settings view is switched.
  if (key.empty()) {
    picker.notice = "Paste your OpenRouter key first.";
    fill_model_picker(picker);
    return none();
  }
  return command::SaveOpenRouterKey{std::move(key)};
}

// The limit belongs to the selected tab's harness, not to the chat's, and the favourites tab has
// none. The text goes out trimmed but unparsed, so an empty field is sent as well.
std::optional<PaneCommand> set_step_limit(ModelPickerData& picker, const QString& text) {
  const HarnessKind kind = selected_kind(picker);
  if (kind == harness::none) return none();
  return command::SetStepLimit{picker_trimmed(text), kind};
}

// As with the step limit, text such as "200K" is passed on as written and not converted here.
std::optional<PaneCommand> set_compaction_threshold(ModelPickerData& picker, const QString& text) {
  const HarnessKind kind = selected_kind(picker);
  if (kind == harness::none) return none();
  return command::SetCompactAt{picker_trimmed(text), kind};
}

void search_models(ModelPickerData& picker, const QString& text) {
  picker.search = picker_trimmed(text);
  fill_model_list(picker);
  // Clearing the text returns to the tab's list and its current model. During a search, the first
  // row that can be chosen is highlighted instead, even if the current model is among the matches.
  if (picker.search.empty()) {
    reset_highlight(picker);
  } else {
    picker.highlight.reset();
    for (std::size_t i = 0; i < picker.rows.size() && !picker.highlight; ++i) {
      if (picker.rows[i].id) picker.highlight = i;
    }
  }
  fill_model_picker(picker);
}

// Runs one handler at a time. If a property set by handler A triggers callback B, B finds the
// picker borrowed and is queued; A finishes, its command is sent, and then B runs. The weak
// pointer makes a callback that comes after the picker's end do nothing.
void run_model_picker_handler(const std::weak_ptr<ModelPickerData>& cell, PickerHandler handler) {
  const std::shared_ptr<ModelPickerData> picker = cell.lock();
  if (!picker) return;
  if (picker->borrowed) {
    // Running it now would act on the state in the middle of another handler's change; dropping
    // it would lose what the user did. It runs as soon as the holder lets go.
    picker->waiting.push_back([cell, handler = std::move(handler)]() mutable {
      run_model_picker_handler(cell, std::move(handler));
    });
    return;
  }
  std::optional<PaneCommand> command;
  {
    // The flag is cleared by a destructor, so it is released even if the handler throws. The inner
    // block ends before the command is sent, so a callback raised by sending can run at once.
    picker->borrowed = true;
    struct Release {
      ModelPickerData& held;
      ~Release() { held.borrowed = false; }
    } release{*picker};
    command = handler(*picker);
  }
  if (command && picker->send) picker->send->send(std::move(*command));
  // Only the outermost holder gets here with callbacks waiting; each may queue further ones.
  while (!picker->borrowed && !picker->waiting.empty()) {
    // The entry is taken out of the queue before it runs, because running it may add to the queue
    // or drain it through a nested call.
    std::function<void()> next = std::move(picker->waiting.front());
    picker->waiting.pop_front();
    next();
  }
}

namespace {

// A handler's result as a command: none for a handler that queues nothing.
template <class F, class... Args>
std::optional<PaneCommand> run_handler(F& f, ModelPickerData& picker, const Args&... args) {
  // Some handlers, such as select_agent and move_highlight, return nothing, and an optional can't
  // be made from a void call. The choice is made at compile time, so one wrapper serves both
  // kinds.
  if constexpr (std::is_void_v<decltype(f(picker, args...))>) {
    f(picker, args...);
    return std::nullopt;
  } else {
    return f(picker, args...);
  }
}

// A callback's handler bound to its arguments, run through `run_model_picker_handler`.
template <class F>
auto picker_handler(const std::weak_ptr<ModelPickerData>& weak, F f) {
  // The arguments are captured by value because a queued handler runs after the callback that
  // brought them has returned.
  return [weak, f](auto... args) {
    run_model_picker_handler(weak, [f, args...](ModelPickerData& picker) mutable {
      return run_handler(f, picker, args...);
    });
  };
}

}  // namespace

// Connects the state's callbacks to a new picker. They hold it only weakly, so the caller has to
// keep the returned pointer for as long as the picker should work. Call it on the UI thread, which
// the constructor records.
SharedModelPicker bind_model_picker(SharedGlobals& globals, QObject* window,
                                    std::shared_ptr<PaneCommandSender> send) {
  auto picker = std::make_shared<ModelPickerData>();
  ModelPickerState& state = *globals.model_picker_state();
  picker->state = &state;
  picker->window = window;
  picker->send = std::move(send);
  // The view gets the list object once; later fills replace its contents, not the object.
  state.set_model_rows(picker->model_rows);
  const std::weak_ptr<ModelPickerData> weak = picker;
  state.toggle_picker.set_handler(picker_handler(weak, picker_toggle));
  state.open_picker.set_handler(
      picker_handler(weak, [](ModelPickerData& p) { return open_model_picker(p, false, 0); }));
  state.open_openrouter_tab.set_handler(picker_handler(weak, picker_open_openrouter));
  state.show_settings.set_handler(picker_handler(weak, picker_show_settings));
  state.choose_model.set_handler(picker_handler(weak, picker_choose_row));
  state.toggle_favourite.set_handler(picker_handler(weak, picker_favourite_row));
  state.close_picker.set_handler(picker_handler(weak, picker_close));
  state.remove_api_key.set_handler(picker_handler(weak, picker_forget_key));
  state.select_agent.set_handler(picker_handler(weak, select_agent));
  state.move_highlight.set_handler(picker_handler(weak, move_highlight));
  state.choose_effort.set_handler(picker_handler(weak, pick_effort));
  state.search_models.set_handler(picker_handler(weak, search_models));
  state.save_api_key.set_handler(picker_handler(weak, save_api_key));
  state.set_step_limit.set_handler(picker_handler(weak, set_step_limit));
  state.set_compaction_threshold.set_handler(picker_handler(weak, set_compaction_threshold));
  // Only queues the command. Whether a sign-in is running is shown from the next snapshot's
  // signing_in.
  state.sign_in.set_handler(picker_handler(
      weak,
      [](ModelPickerData&) -> std::optional<PaneCommand> { return command::ServiceSignIn{}; }));
  return picker;
}

}  // namespace pane_ui
