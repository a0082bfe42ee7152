#include "gantry/harness/host/session/plugin.h"

#include <cstdlib>
#include <exception>
#include <map>

#include <fmt/format.h>

#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/deletion.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/plugin_data/plugin_data.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/timings/timings.h"
#include "gantry/harness/workspace/workspace.h"
#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"
#include "gantry/memory/writer.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::session {

namespace fs = std::filesystem;
using gantry_memory::StoreError;
using gantry_memory::StoreResult;

// ---- the fault hook ----

void report_fault(const Fault& fault) {
  std::string message = fmt::format("panicked at {}:{}:{}", fault.file, fault.line, fault.column);
  if (fault.text) message += fmt::format(":\n{}", *fault.text);
  trace::event(trace::Level::error, log_target, message);
}

namespace {

[[noreturn]] void report_terminate() {
  std::optional<std::string> text;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      text = error.what();
    } catch (const std::string& error) {
      text = error;
    } catch (const char* error) {
      if (error) text = error;
    } catch (...) {
    }
  }
  report_fault(
      Fault{"<unknown>", 0, 0, text ? std::optional<std::string_view>(*text) : std::nullopt});
  std::abort();
}

}  // namespace

void install_fault_hook() {
  std::set_terminate(&report_terminate);
}

// ---- the build step ----

void list_keys(ecs::Opt<ecs::Res<gantry_ecs::restore::SavedKeys>> saved,
               ecs::Opt<ecs::ResMut<StoreOpener>> opener) {
  if (!opener) return;
  auto keys = std::make_shared<KeySet>();
  if (saved) {
    for (const auto& [type, key] : saved->key_of_type)
      keys->insert(key);
  }
  opener->keys->replace(std::move(keys));  // through ResMut: the opener counts as changed
}

void SessionPlugin::build(ecs::App& app) {
  ecs::World& world = app.world();
  install_fault_hook();
  const fs::path folder = init_session_paths(world);
  if (!world.contains_resource<Scratch>()) world.insert_resource(Scratch{folder});
  std::error_code error;
  const bool started =
      fs::symlink_status(folder / "started", error).type() != fs::file_type::not_found && !error;
  if (!world.contains_resource<AppStart>()) {
    world.insert_resource(
        AppStart{started ? start_of_folder(true, std::getenv("GANTRY_START")) : AppStart::New});
  }
  // The sets ordered against here belong to the agent and exit plugins; declaring them keeps the
  // order valid when one of those plugins is left out.
  app.configure_sets(ecs::Last{}, ecs::set(gantry_ecs::OnExit{}));
  app.configure_sets(ecs::Last{}, ecs::set(gantry_ecs::WriteLogs{}));
  app.configure_sets(ecs::Last{}, ecs::set(exit::ExitSystems{}));
  app.configure_sets(ecs::Last{},
                     ecs::set(DiscardSet{}).after(gantry_ecs::OnExit{}).after(exit::ExitSystems{}));
  if (!started) {
    world.insert_resource(Unmarked{});
    app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_harness::host::session::mark_started)
                                     .run_if(ecs::resource_exists<Unmarked>())
                                     .before(DiscardSet{}));
  }
  if (!world.contains_resource<StoreOpener>())
    world.insert_resource(default_store_opener_resource());
  if (!world.contains_resource<timings::SystemTimings>())
    world.insert_resource(timings::SystemTimings{});
  app.add_message<SessionDeleted>();
  app.add_message<SessionDeleteFailed>();
  app.add_message<gantry_ecs::agent::Notice>();
  app.add_observer(ecs::observer(&delete_session, "gantry_harness::host::session::delete_session"));
  app.add_systems(ecs::PreStartup{}, ECS_SYSTEM(gantry_harness::host::session::list_keys));
  app.add_systems(ecs::Startup{}, ECS_SYSTEM(gantry_harness::host::session::finish_deletes)
                                      .run_if(!ecs::resource_exists<describe::Describing>()));
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_harness::timings::next_frame));
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_harness::host::session::mark_saved)
                                   .run_if(ecs::resource_exists<Unsaved>())
                                   .after(gantry_ecs::WriteLogs{})
                                   .before(DiscardSet{}));
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_harness::host::session::mark_unsaved_turns)
                                   .run_if(ecs::on_message<ecs::AppExit>())
                                   .after(gantry_ecs::WriteLogs{})
                                   .before(DiscardSet{}));
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_harness::host::session::discard_unsaved)
                                   .run_if(ecs::on_message<ecs::AppExit>())
                                   .in_set(DiscardSet{}));
}

void SessionPlugin::finish(ecs::App& app) {
  open_session_store(app.world());
}

// ---- the finish step ----

namespace {

constexpr std::string_view refusal_prefix =
    "the session cannot be opened, so nothing of it was changed: ";

// Reads the session's logs into a new log writer and puts the store into the world.
StoreResult<void> install_store(ecs::World& world,
                                const std::shared_ptr<gantry_memory::LogStore>& store) {
  return gantry_ecs::session_log::open_session_log(world, store);
}

// The format the header names; a log of the earlier format reads as one of the current format.
std::optional<std::string> header_format(std::string_view line) {
  auto header = gantry_memory::read_header(line);
  if (!header) return std::nullopt;
  if (header->format && gantry_memory::readable_session_format(*header->format))
    return std::string(gantry_memory::kSessionFormat);
  return header->format;
}

// The format check after an installation found a log in another format: one format for every
// log, and the current one, or the error to refuse with.
StoreResult<void> check_format(ecs::World& world,
                               const std::shared_ptr<gantry_memory::LogStore>& store) {
  auto names = store->list_logs();
  if (!names) return std::unexpected(names.error());
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  std::optional<std::string> first_log;
  std::optional<std::string> format;
  for (const std::string& name : sorted) {
    auto text = store->read_log(name);
    if (!text) return std::unexpected(text.error());
    std::string_view rest = *text;
    std::optional<std::string_view> line;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view candidate = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!candidate.empty() && candidate.find_first_not_of(" \t\r") != std::string_view::npos) {
        line = candidate;
        break;
      }
    }
    if (!line) continue;
    std::optional<std::string> found = header_format(*line);
    if (!first_log) {
      first_log = name;
      format = found;
    } else if (found != format) {
      // The refusal names a log that is not in the current format, so that it compares two
      // formats that differ.
      if (found == gantry_memory::kSessionFormat)
        return std::unexpected(StoreError::format(*first_log, format.value_or("")));
      return std::unexpected(StoreError::format(name, found.value_or("")));
    }
  }
  if (first_log && !format) return std::unexpected(StoreError::format(*first_log, ""));
  if (first_log && *format != gantry_memory::kSessionFormat) {
    const std::string prefix = "gantry/kept/" + *format + "/";
    auto keys = store->list_files();
    if (!keys) return std::unexpected(keys.error());
    for (const std::string& key : *keys) {
      if (key.starts_with(prefix)) {
        return std::unexpected(
            StoreError::io(gantry_memory::IoKind::already_exists,
                           fmt::format("a migration from {} did not finish; the session as it was "
                                       "is under `{}`: put it back "
                                       "and remove it, or remove it, to migrate again",
                                       *format, prefix)));
      }
    }
    return std::unexpected(StoreError::format(*first_log, *format));
  }
  return install_store(world, store);
}

// Opens and installs the store; the error to refuse with.
std::optional<StoreError> open_and_install(ecs::World& world) {
  std::shared_ptr<gantry_memory::LogStore> store;
  if (auto* present = world.get_resource<gantry_ecs::session_log::SessionStore>()) {
    store = present->store;
    world.remove_resource<gantry_ecs::session_log::SessionStore>();
  } else {
    bool unsaved_check = true;
    std::shared_ptr<const StoreOpener> front_opener;
    (void)cli::cli_of_world(world);
    if (const auto* cli = world.get_resource<cli::Cli>()) {
      if (const cli::Front* front = cli->chosen()) {
        // A front that keeps no session, or serves the sessions of other processes, is never
        // "unsaved" itself.
        unsaved_check = !front->sessionless && !front->router;
        front_opener = front->store;
      }
    }
    const SessionPaths* paths = world.get_resource<SessionPaths>();
    const StoreOpener* opener =
        front_opener ? front_opener.get() : world.get_resource<StoreOpener>();
    if (!opener || !paths) return std::nullopt;
    const fs::path folder = paths->folder;
    auto opened = opener->open(folder);
    if (!opened) return opened.error();
    if (unsaved_check && !saved_session(folder)) world.insert_resource(Unsaved{});
    store = std::move(*opened);
  }
  if (!store) return std::nullopt;
  auto installed = install_store(world, store);
  if (installed) return std::nullopt;
  if (installed.error().variant != StoreError::Variant::format) return installed.error();
  auto checked = check_format(world, store);
  if (checked) return std::nullopt;
  return checked.error();
}

void move_log_into_scratch(ecs::World& world) {
  std::optional<fs::path> target;
  if (const Scratch* scratch = world.get_resource<Scratch>(); scratch && scratch->folder) {
    target = agent_log_path(*scratch->folder);
  }
  if (const TextLog* log = world.get_resource<TextLog>();
      log && target && log->path && *log->path == *target) {
    return;  // already there
  }
  move_text_log(world, target);
}

std::optional<std::string> workspace_identity(const workspace::ProjectWorkspace& workspace,
                                              const fs::path& root) {
  if (!workspace.fs) return std::nullopt;
  return workspace.fs->identity(root);
}

void provide_plugin_data(ecs::World& world) {
  if (world.contains_resource<plugin_data::PluginData>()) return;
  const fs::path home = services::gantry_home_of_world(world);
  std::shared_ptr<gantry_memory::FileArea> inner;
  if (const auto* present = world.get_resource<gantry_ecs::session_log::SessionStore>();
      present && present->store) {
    inner = present->store;
  } else {
    inner = std::make_shared<gantry_memory::InMemoryStore>();
  }
  const auto* root_resource = world.get_resource<services::ProjectRoot>();
  const fs::path root = root_resource ? root_resource->path : services::current_dir_or_dot();
  std::optional<std::string> identity;
  if (const auto* workspace = world.get_resource<workspace::ProjectWorkspace>()) {
    identity = workspace_identity(*workspace, root);
  }
  fs::path used = root;
  std::string text;
  if (identity) {
    text = *identity + ":" + path_text(root);
  } else {
    std::error_code error;
    fs::path canonical = fs::canonical(root, error);
    if (!error) used = canonical;
    text = path_text(used);
  }
  fs::path last = used.filename();
  if (last.empty() && used.has_parent_path() && used != used.root_path())
    last = used.parent_path().filename();
  const std::string key = plugin_data::project_key(path_text(last), text);
  world.insert_resource(plugin_data::PluginData{
      std::make_shared<gantry_memory::PluginFiles>(std::move(inner)),
      std::make_shared<plugin_data::FolderPlace>(home / "projects" / key),
      std::make_shared<plugin_data::FolderPlace>(home / "data"),
  });
}

}  // namespace

void open_session_store(ecs::World& world) {
  if (!world.contains_resource<describe::Describing>()) {
    if (std::optional<StoreError> failed = open_and_install(world)) {
      launcher::refuse_run(world, std::string(refusal_prefix) + failed->text());
    } else {
      move_log_into_scratch(world);
      // What an earlier run could not save is told by the restore.
      auto* opened = world.resource_ptr<gantry_ecs::session_log::Opened>();
      const SessionPaths* paths = world.get_resource<SessionPaths>();
      if (opened && paths) {
        UnsavedMarksFound marks = find_unsaved_marks(paths->folder);
        opened->unsaved = std::move(marks.texts);
        opened->unsaved_marks = std::move(marks.paths);
      }
      const auto* log = world.get_resource<gantry_ecs::session_log::SessionLog>();
      if (log && paths && log->writer()) {
        std::lock_guard lock(log->writer()->mutex);
        log->writer()->on_told = unsaved_mark_keeper(paths->folder);
      }
    }
  }
  provide_plugin_data(world);
}

}  // namespace gantry_harness::host::session
