// The router's start-up and the systems that end it with the run.
#include "gantry/acp/router/start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/paths.h"
#include "system/process.h"

namespace gantry_acp::router {
namespace {

namespace fs = std::filesystem;
namespace sys = corvella_system;
namespace exit = gantry_harness::host::exit;

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::expected<RouterRun, std::string> run_folder_failure(const std::error_code& error) {
  return std::unexpected(error.message());
}

// Whether someone holds `lock` in `folder` (a missing file counts as free).
bool held_elsewhere(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder / "lock", error)) return false;
  auto probe = sys::lock_file(folder / "lock", sys::LockMode::exclusive, sys::LockWait::try_once);
  return !probe && probe.error() == std::errc::resource_unavailable_try_again;
}

// Copies the running program (read through /proc, so that a program file replaced since the
// start still gives the program that runs) to `target`, with the program's permissions.
std::error_code copy_program(const fs::path& target) {
  sys::UniqueFd from(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!from) return last_error();
  struct stat status {};
  if (::fstat(from.get(), &status) != 0) return last_error();
  sys::UniqueFd to(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777));
  if (!to) return last_error();
  bool plain_copy = false;
  for (;;) {
    if (!plain_copy) {
      const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr,
                                          std::size_t{1} << 30, 0);
      if (n == 0) break;
      if (n > 0) continue;
      if (errno == EINTR) continue;
      // Kernels and file systems that cannot copy between these two files: copy by hand.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return last_error();
      }
      plain_copy = true;
    }
    char buffer[65536];
    const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return last_error();
      done += w;
    }
  }
  if (::fchmod(to.get(), status.st_mode & 07777) != 0) return last_error();
  return {};
}

}  // namespace

std::expected<RouterRun, std::string> make_run_folder(const fs::path& home,
                                                      std::string_view gantry_run, pid_t pid) {
  std::error_code error;
  if (!gantry_run.empty()) {
    const fs::path folder = fs::path(gantry_run) / "acp";
    fs::create_directories(folder, error);
    if (error) return run_folder_failure(error);
    return RouterRun{folder, std::nullopt};
  }

  // Made and locked under a name outside run/, then renamed into place: no sweep of run/ ever
  // sees this run's folder with its lock free.
  const std::string pid_text = std::to_string(pid);
  const fs::path runs = home / "run";
  const fs::path starting = home / fmt::format("run-{}.starting", pid_text);
  const fs::path folder = runs / pid_text;

  // What a dead process of the same id left behind.
  fs::remove_all(starting, error);
  error.clear();
  fs::create_directories(starting, error);
  if (error) return run_folder_failure(error);
  const auto discard_starting = [&] {
    std::error_code ignored;
    fs::remove_all(starting, ignored);
  };
  auto lock = sys::lock_file(starting / "lock", sys::LockMode::exclusive, sys::LockWait::try_once);
  if (!lock) {
    discard_starting();
    return run_folder_failure(lock.error());
  }
  fs::create_directories(starting / "acp", error);
  if (!error) fs::create_directories(runs, error);
  if (error) {
    lock->release();
    discard_starting();
    return run_folder_failure(error);
  }
  if (fs::exists(folder, error)) {
    // Only a process of our own id holds it: one in another process-id space sharing the home.
    if (held_elsewhere(folder)) {
      lock->release();
      discard_starting();
      return run_folder_failure(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    fs::remove_all(folder, error);
    error.clear();
  }
  fs::rename(starting, folder, error);
  if (error) {
    lock->release();
    discard_starting();
    return run_folder_failure(error);
  }
  return RouterRun{folder / "acp", std::move(*lock)};
}

std::expected<fs::path, std::string> place_program(const fs::path& own, const fs::path& folder) {
  const fs::path target = folder / program_file_name;
  std::error_code error;
  fs::remove(target, error);
  if (::link(own.c_str(), target.c_str()) == 0) return target;
  if (const std::error_code copied = copy_program(target)) return std::unexpected(copied.message());
  return target;
}

std::vector<std::pair<std::string, fs::path>> saved_sessions(const fs::path& home) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code error;
  fs::directory_iterator entries(home / "sessions", error);
  if (error) return found;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto name = gantry_harness::host::session::session_id_of_folder(it->path());
    if (!name) continue;
    std::error_code ignored;
    if (!fs::exists(it->path() / "saved", ignored)) continue;
    if (fs::exists(it->path() / "deleting", ignored)) continue;
    found.emplace_back(*name, it->path());
  }
  return found;
}

void served_ended(ecs::ResMut<Served> served, ecs::Commands commands) {
  auto value = served->ended.try_receive();
  if (!value) return;
  commands.trigger(exit::Exit{*value ? exit::ExitReason::quit() : exit::ExitReason::failed(1)});
}

void shutdown(ecs::ResMut<Served> served,
              ecs::Res<gantry_harness::services::AsyncRuntime> /*runtime*/) {
  if (auto stop = std::exchange(served->stop, std::nullopt)) stop->send(std::monostate{});
  if (auto task = std::exchange(served->task, std::nullopt)) {
    // The serve task yields nothing; how it ended is not reported here.
    (void)task->wait();
  }
}

void start_router(ecs::App& app) {
  ecs::World& world = app.world();
  namespace services = gantry_harness::services;
  const auto* home = world.get_resource<services::GantryHome>();
  const auto* store = world.get_resource<gantry_harness::host::session::StoreOpener>();
  const auto* runtime = world.get_resource<services::AsyncRuntime>();
  const auto* wake = world.get_resource<gantry_ecs::tasks::Wake>();
  if (!home || !store || !runtime || !runtime->runtime || !wake) {
    gantry_harness::host::launcher::refuse_run(world, std::string(needs_text));
    return;
  }
  const fs::path home_path = home->path;

  const char* gantry_run = std::getenv("GANTRY_RUN");
  auto run = make_run_folder(home_path, gantry_run ? gantry_run : "", ::getpid());
  if (!run) {
    gantry_harness::host::launcher::refuse_run(
        world, fmt::format("{}{}", run_folder_failure_prefix, run.error()));
    return;
  }

  std::error_code error;
  const fs::path own = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    gantry_harness::host::launcher::refuse_run(
        world, fmt::format("{}{}", program_failure_prefix, error.message()));
    return;
  }
  auto program = place_program(own, run->folder);
  if (!program) {
    gantry_harness::host::launcher::refuse_run(
        world, fmt::format("{}{}", program_failure_prefix, program.error()));
    return;
  }

  auto state = std::make_shared<RouterState>();
  state->home = home_path;
  state->session_command = SessionCommand{*program, {}};
  state->run_folder = run->folder;
  state->store = *store;

  auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
  auto [ended_sender, ended_receiver] = async::channel<bool>();
  EditorServing serving{std::move(run->lock), run->folder,           state,
                        std::move(ended_sender), *wake, std::move(stop_receiver)};
  auto task = async::spawn<void>(runtime->runtime, serve_editor(std::move(serving)));

  world.insert_resource(
      Served{std::move(stop_sender), std::move(ended_receiver), std::move(task)});
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_acp::router::served_ended));
  app.add_systems(ecs::Last{},
                  ECS_SYSTEM(gantry_acp::router::shutdown).run_if(ecs::on_message<ecs::AppExit>()));
}

}  // namespace gantry_acp::router
