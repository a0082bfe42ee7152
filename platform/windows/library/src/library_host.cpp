#include "library/library_host.h"

#include <fmt/format.h>

#include "agent/jobs/job.h"
#include "base/addin_log.h"
#include "bridge/known_folders.h"
#include "bridge/object_model.h"
#include "desktop/input.h"
#include "library/looks.h"
#include "system/private_files.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::int64_t ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The panel is written only when it isn't being updated further up the stack. Its changes also go
// to the add-in log, where a run of the simulated program reads how an insert went.
void record_change(LibraryPanel& panel, std::string change) {
  write_addin_log("library panel: " + change);
  panel.changes.push_back(std::move(change));
}

void set_working(LibraryPanel& panel, bool working) {
  if (panel.updating || panel.working == working) return;
  panel.working = working;
  record_change(panel, working ? "working on" : "working off");
}

void set_message(LibraryPanel& panel, std::string text) {
  if (panel.updating) return;
  record_change(panel, "message: " + text);
  panel.message = std::move(text);
}

void set_styles_message(LibraryPanel& panel, std::string text) {
  if (panel.updating) return;
  record_change(panel, "styles message: " + text);
  panel.styles_message = std::move(text);
}

void show_cursor(LPCWSTR cursor) {
  SetCursor(LoadCursorW(nullptr, cursor));
}

// The first master's theme colours in stored order, at most ten; a text that gives no colour is
// black.
std::vector<core::Rgb> first_theme_colors(const templates::TemplateIndex& index) {
  std::vector<core::Rgb> colors;
  for (const templates::NamedColor& color : index.masters.front().theme.colors) {
    if (colors.size() == 10) break;
    colors.push_back(core::parse_hex_color(color.rgb).value_or(core::Rgb{}));
  }
  return colors;
}

// The template's saved settings; a styles file refused unread gives none, its notice logged and
// handed to `refused`.
templates::Styles saved_settings(std::uint64_t fingerprint,
                                 const std::function<void(std::string)>& refused) {
  std::optional<fs::path> folder = templates_folder();
  if (!folder) return {};
  std::expected<templates::Styles, std::string> read = read_styles_file(*folder, fingerprint);
  if (read) return std::move(*read);
  write_addin_log(fmt::format("library: {}", read.error()));
  refused(std::move(read.error()));
  return {};
}

const char* source_of(const DeckCopy& file) {
  return file.copied ? "a copy saved" : "the deck's own file";
}

void close_window(HWND window) {
  PostMessageW(window, WM_CLOSE, 0, 0);
}

// What a command answers when its window went away during one of its object-model calls.
constexpr std::string_view window_gone_text = "the library window closed with its presentation";

std::unexpected<std::string> window_gone() {
  return std::unexpected(std::string(window_gone_text));
}

// Each object-model call may close the deck and with it the window: every step after one looks
// first whether the window is still there.
std::expected<void, std::string> open_styles(LibraryHost& host, HWND window) {
  std::optional<DeckIdentity> identity = host.deck.deck_identity();
  if (host.window_gone) return window_gone();
  if (!identity) return std::unexpected(std::string("Open a presentation first."));
  const std::int32_t read_index = host.deck.current_slide_index().value_or(0);
  if (host.window_gone) return window_gone();
  DeckResult<DeckCopy> file = host.deck.save_deck_copy();
  if (host.window_gone) return window_gone();
  if (!file) return std::unexpected(std::move(file.error()));
  auto index = host.read_template(file->path);
  if (!index) return std::unexpected(std::string("This presentation's template couldn't be read."));
  if ((*index)->masters.empty())
    return std::unexpected(std::string("This presentation has no slide master."));
  std::vector<core::Rgb> colors = first_theme_colors(**index);
  // Stored first, so that a later save goes to this template even when a step below fails.
  host.fingerprint = template_fingerprint(**index);
  templates::Styles vetted = check_picker_colors(
      (*index)->masters, saved_settings(*host.fingerprint, [&](std::string notice) {
        set_styles_message(host.panel, std::move(notice));
      }));
  if (!host.panel.updating)
    host.panel.styles = StylesPanelData{std::move(colors), std::move(vetted)};
  auto [sender, receiver] = make_one_shot<StylesOutcome>();
  host.styles_result.emplace(std::move(receiver));  // an earlier worker's result is thrown away
  auto read = std::make_shared<StylesRead>(
      StylesRead{std::move(sender), std::move(*file), read_index, window});
  auto started = host.start_worker("corvella-styles", [read] { styles_worker(std::move(*read)); });
  if (!started) return std::unexpected(fmt::format("the Python runner: {}", started.error()));
  return {};
}

void run_open_styles(LibraryHost& host, HWND window) {
  auto opened = open_styles(host, window);
  if (opened || host.window_gone) return;
  if (!host.panel.updating) host.panel.styles.reset();
  set_styles_message(host.panel, opened.error());
}

void run_save_styles(LibraryHost& host, const templates::Styles& settings) {
  if (!host.fingerprint) return;
  auto saved = save_styles_file(templates_folder(), *host.fingerprint, settings);
  if (saved) return;
  write_addin_log(fmt::format("library: Colors & Styles not saved: {}", saved.error()));
  set_message(host.panel, fmt::format("Colors & Styles couldn't be saved: {}", saved.error()));
  set_working(host.panel, false);
}

std::expected<InsertJob, std::string> prepare_insert(LibraryHost& host, HWND window,
                                                     LibraryInsert insert) {
  const Clock::time_point started = Clock::now();
  std::optional<DeckIdentity> identity = host.deck.deck_identity();
  if (host.window_gone) return window_gone();
  if (!identity) return std::unexpected(std::string("Open a presentation first."));
  const std::int32_t after_index = host.deck.current_slide_index().value_or(0);
  if (host.window_gone) return window_gone();
  DeckResult<DeckCopy> file = host.deck.save_deck_copy();
  if (host.window_gone) return window_gone();  // a copy made is deleted on the way out
  if (!file) return std::unexpected(std::move(file.error()));
  const Clock::time_point copied = Clock::now();
  auto index = host.read_template(file->path);
  if (!index) return std::unexpected(std::string("This presentation's template couldn't be read."));
  templates::Styles saved = saved_settings(template_fingerprint(**index), [&](std::string notice) {
    set_message(host.panel, std::move(notice));
  });
  const std::string snapshot =
      fmt::format("{} ms ({}), template {} ms", ms_between(started, copied), source_of(*file),
                  ms_between(copied, Clock::now()));
  auto [sender, receiver] = make_one_shot<InsertOutcome>();
  auto build = std::make_shared<LibraryBuild>(LibraryBuild{std::move(sender), std::move(*file),
                                                           *index, std::move(insert.code),
                                                           std::move(saved), window});
  auto begun =
      host.start_worker("corvella-library", [build] { library_worker(std::move(*build)); });
  if (!begun) return std::unexpected(fmt::format("the Python runner: {}", begun.error()));
  return InsertJob{
      std::move(receiver), identity->full_name, std::move(insert.label), snapshot, started,
      after_index};
}

void run_insert(LibraryHost& host, HWND window, LibraryInsert insert) {
  if (host.pending || host.busy) return;
  host.busy = true;
  const std::string label = insert.label;
  auto job = prepare_insert(host, window, std::move(insert));
  host.busy = false;
  if (host.window_gone) {
    // Nothing is left to show the failure in: the log keeps it.
    write_addin_log(fmt::format("library: {} not started: {}", label, window_gone_text));
    return;
  }
  if (!job) {
    set_working(host.panel, false);
    set_message(host.panel, job.error());
    return;
  }
  host.pending.emplace(std::move(*job));
  set_working(host.panel, true);
  show_cursor(IDC_APPSTARTING);
}

void run_command(LibraryHost& host, HWND window, LibraryCommand command) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LibraryClose>) close_window(window);
        if constexpr (std::is_same_v<C, LibraryOpenStyles>) run_open_styles(host, window);
        if constexpr (std::is_same_v<C, LibrarySaveStyles>) run_save_styles(host, c.settings);
        if constexpr (std::is_same_v<C, LibraryInsert>) run_insert(host, window, std::move(c));
      },
      command);
}

std::string error_text(const std::error_code& error) {
  return error.message();
}

// Where the build put the component: " on "{layout}"", and that it fit on none of the layouts
// it was tried on when so.
std::string built_on_text(const BuiltSlide& built) {
  if (built.layout.empty()) return {};
  return fmt::format(" on \"{}\"{}", built.layout,
                     built.fits ? "" : ", the component fitting on no layout at its floors");
}

std::string notes_suffix(const std::vector<std::string>& notes) {
  if (notes.empty()) return {};
  std::string out = "; notes: ";
  for (std::size_t at = 0; at < notes.size(); ++at) {
    if (at > 0) out += "; ";
    out += notes[at];
  }
  return out;
}

}  // namespace

TemplateReader deck_package_reader() {
  return
      [](const fs::path& file) -> std::optional<std::shared_ptr<const templates::TemplateIndex>> {
        return read_deck_package(file);
      };
}

WorkerStarter named_thread_starter() {
  // A job of the add-in's: its failure is logged as a panic line, and the add-in waits for it
  // when it is taken out.
  return [](std::string name, std::function<void()> work) {
    return agent::jobs::spawn_job(std::move(name), std::move(work));
  };
}

LibraryHost::LibraryHost(const DeckHost& deck, TemplateReader read_template,
                         WorkerStarter start_worker)
    : deck(deck), read_template(std::move(read_template)), start_worker(std::move(start_worker)) {
  panel.push = push_library_command(queue);
}

std::function<void(LibraryCommand)> push_library_command(std::shared_ptr<LibraryQueue> queue) {
  return
      [queue = std::move(queue)](LibraryCommand command) { queue->push_back(std::move(command)); };
}

void process_library_commands(LibraryHost& host, HWND window) {
  LibraryQueue taken = std::exchange(*host.queue, {});
  for (LibraryCommand& command : taken) {
    // Commands left when the window went away go with it.
    if (host.window_gone) return;
    run_command(host, window, std::move(command));
  }
}

bool library_busy(const LibraryHost& host) {
  return host.pending.has_value() || host.busy || host.panel.working;
}

std::string styles_file_text(const templates::Styles& settings) {
  return json::write(templates::styles_json(settings), {.pretty = true});
}

std::expected<void, std::string> save_styles_file(const std::optional<fs::path>& folder,
                                                  std::uint64_t fingerprint,
                                                  const templates::Styles& settings) {
  if (!folder) return std::unexpected(std::string("no LOCALAPPDATA"));
  const fs::path path = *folder / styles_file_name(fingerprint);
  if (settings.empty()) {
    std::error_code removed;
    fs::remove(path, removed);  // false without an error when there was no file
    if (removed) return std::unexpected(error_text(removed));
    return {};
  }
  if (auto made = corvella_system::make_private_folders(*folder))
    return std::unexpected(error_text(made));
  fs::path temporary = path;
  temporary.replace_extension(".json.tmp");
  if (auto written = corvella_system::write_private_file(temporary, styles_file_text(settings)))
    return std::unexpected(error_text(written));
  std::error_code renamed;
  fs::rename(temporary, path, renamed);
  if (renamed) return std::unexpected(error_text(renamed));
  return {};
}

void finish_library_insert(LibraryHost& host, HWND window) {
  if (!host.pending) return;
  InsertJob job = std::move(*host.pending);
  host.pending.reset();
  std::optional<InsertOutcome> received = job.outcome.try_receive();
  // An empty channel: the worker went without answering, its runner with it.
  InsertOutcome outcome = received
                              ? std::move(*received)
                              : InsertOutcome(std::unexpected(std::string(runner_stopped_text)));
  std::vector<std::string> notes;
  std::expected<std::string, std::string> logged =
      [&]() -> std::expected<std::string, std::string> {
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->fits && !outcome->unreadable.empty())
      return std::unexpected(
          fmt::format("{} ({}).", unreadable_pick_text, outcome->unreadable.front()));
    const Clock::time_point inserting = Clock::now();
    const fs::path slide = outcome->slide.path();
    // Into the presentation the build ran on, found by its FullName: the user may have switched
    // to another one meanwhile, and the slide must not land there.
    auto placed = host.deck.insert_slide_from_file(job.deck, slide.string(), job.after_index);
    if (!placed && placed.error() == presentation_closed_text)
      return std::unexpected(std::string(library_deck_closed_text));
    if (!placed) return std::unexpected(std::move(placed.error()));
    const Clock::time_point done = Clock::now();
    notes = outcome->notes;
    return fmt::format(
        "library: inserted {} after slide {} in {} ms: snapshot {}; build {} ms ({}){}; "
        "insert {} ms{}",
        job.label, job.after_index, ms_between(job.started, done), job.snapshot, outcome->build_ms,
        outcome->run.waiting_runner ? "a runner waiting" : "a runner started for it",
        built_on_text(*outcome), ms_between(inserting, done), notes_suffix(outcome->notes));
  }();
  if (host.window_gone) {
    // The deck's close took the window along during the insert: the log says how it ended.
    write_addin_log(logged ? *logged
                           : fmt::format("library: {} not inserted after {} ms: {}", job.label,
                                         ms_between(job.started, Clock::now()), logged.error()));
    return;
  }
  if (logged) {
    write_addin_log(*logged);
    // What the build noted (text that overflows its box) is for the user too: the window stays
    // open showing it.
    set_message(host.panel, inserted_with_notes_text(notes));
  } else {
    write_addin_log(fmt::format("library: {} not inserted after {} ms: {}", job.label,
                                ms_between(job.started, Clock::now()), logged.error()));
    set_message(host.panel, logged.error());
  }
  set_working(host.panel, false);
  show_cursor(IDC_ARROW);
  { InsertOutcome gone = std::move(outcome); }  // removes the run's job folder
  if (logged && notes.empty()) close_window(window);
}

std::string inserted_with_notes_text(const std::vector<std::string>& notes) {
  if (notes.empty()) return {};
  std::string text = "The slide was put in. ";
  for (std::size_t at = 0; at < notes.size(); ++at) {
    if (at > 0) text += ' ';
    text += notes[at];
  }
  return text;
}

void take_template_look(LibraryHost& host) {
  if (!host.styles_result) return;
  std::optional<StylesOutcome> received = host.styles_result->try_receive();
  if (!received) {
    if (host.styles_result->disconnected()) host.styles_result.reset();
    return;
  }
  host.styles_result.reset();
  if (!*received) {
    write_addin_log(
        fmt::format("library: the template's own look not read: {}", received->error()));
    return;
  }
  if (!host.panel.updating) host.panel.automatic = std::move(**received);
}

}  // namespace corvella::windows
