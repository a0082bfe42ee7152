// The router's start-up and the systems that end it with the run.
#include "gantry/acp/router/start.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/paths.h"
#include "system/private_files.h"
#include "system/process.h"
#include "trace/subscriber.h"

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
// start still gives the program that runs) into the open file `to`, with the program's
// permissions.
std::error_code copy_program_into(int to) {
  sys::UniqueFd from(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!from) return last_error();
  struct stat status {};
  if (::fstat(from.get(), &status) != 0) return last_error();
  bool plain_copy = false;
  for (;;) {
    if (!plain_copy) {
      const ssize_t n =
          ::copy_file_range(from.get(), nullptr, to, nullptr, std::size_t{1} << 30, 0);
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
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return last_error();
      done += w;
    }
  }
  if (::fchmod(to, status.st_mode & 07777) != 0) return last_error();
  return {};
}

bool disk_full(const std::error_code& error) {
  return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

// The failure's text for a copy of the program into `folder`.
std::string copy_failure(const fs::path& folder, const std::error_code& error) {
  if (disk_full(error)) {
    return fmt::format("{}{}: the disk is full ({})", program_copy_failure_prefix, folder.string(),
                       error.message());
  }
  return fmt::format("{}{}: {}", program_copy_failure_prefix, folder.string(), error.message());
}

// A plain copy of the running program at `target` (replacing what is there).
std::error_code copy_program(const fs::path& target) {
  sys::UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700));
  if (!to) return last_error();
  const std::error_code copied = copy_program_into(to.get());
  if (copied) {
    // A part of a program must not stay where a session would be started from.
    to.reset();
    ::unlink(target.c_str());
  }
  return copied;
}

// The GNU build id of the running program (a digest of its contents the linker writes), in hex;
// empty when it has none.
std::string own_build_id() {
  std::string id;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) -> int {
        // The first object is the program itself.
        auto& text = *static_cast<std::string*>(out);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_NOTE) continue;
          const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
          const unsigned char* end = at + header.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char* name = at + sizeof note;
            const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > end) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
              static constexpr char digits[] = "0123456789abcdef";
              for (std::uint32_t k = 0; k < note.n_descsz; ++k) {
                text += digits[desc[k] >> 4];
                text += digits[desc[k] & 0x0F];
              }
              return 1;
            }
            at = next;
          }
        }
        return 1;
      },
      &id);
  return id;
}

// Links `own` as `target` where this user owns it. A name for another user's file in the run
// folder would be one this user may be refused to remove (a sticky or shared folder above it, a
// sandbox that does not map its owner), and would keep that user's file on their disk past its
// removal: such a program is copied instead.
bool link_own_program(const fs::path& own, const fs::path& target) {
  struct stat status {};
  if (::stat(own.c_str(), &status) != 0 || status.st_uid != ::geteuid()) return false;
  return ::link(own.c_str(), target.c_str()) == 0;
}

// Whether `path` still names the file open on `fd`.
bool still_names(const fs::path& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Removes the copies in `copies` that no router holds (one whose exclusive lock can be taken),
// this run's own excepted: the copies of other builds, and the parts of copies whose writer died.
void remove_unheld_copies(const fs::path& copies, const fs::path& own_copy) {
  std::error_code error;
  fs::directory_iterator entries(copies, error);
  if (error) return;
  for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error) return;
    const fs::path path = entry->path();
    if (path == own_copy) continue;
    const std::string name = path.filename().string();
    if (!name.starts_with(program_file_name) &&
        !name.starts_with("." + std::string(program_file_name))) {
      continue;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    auto lock = sys::lock_descriptor(fd, sys::LockMode::exclusive, sys::LockWait::try_once);
    if (lock && still_names(path, lock->descriptor())) ::unlink(path.c_str());
  }
}

// The shared copy of the running program in `copies`, named by its build id and size, made once
// and then only ever read; the router holds a shared lock on it for as long as it lives, so that
// no other router removes it meanwhile. The copy is written under a temporary name and renamed
// into place whole.
std::expected<PlacedProgram, std::string> shared_copy(const fs::path& copies,
                                                      const std::string& build_id) {
  struct stat own {};
  if (::stat("/proc/self/exe", &own) != 0) {
    return std::unexpected(fmt::format("{}{}", program_failure_prefix, last_error().message()));
  }
  if (const std::error_code made = sys::make_private_folders(copies)) {
    return std::unexpected(copy_failure(copies, made));
  }
  const std::string key = fmt::format("{}-{}", build_id, static_cast<std::uint64_t>(own.st_size));
  const fs::path copy = copies / fmt::format("{}-{}", program_file_name, key);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A copy made before: held, then checked to be the one the name gives and whole.
    if (const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
      auto lock = sys::lock_descriptor(fd, sys::LockMode::shared, sys::LockWait::block);
      if (!lock) return std::unexpected(copy_failure(copies, lock.error()));
      struct stat found {};
      if (still_names(copy, lock->descriptor()) && ::fstat(lock->descriptor(), &found) == 0 &&
          found.st_size == own.st_size) {
        return PlacedProgram{copy, std::move(*lock)};
      }
      continue;  // removed meanwhile: made anew below
    } else if (errno != ENOENT) {
      return std::unexpected(copy_failure(copies, last_error()));
    }

    const fs::path part =
        copies / fmt::format(".{}-{}.{}.part", program_file_name, key, ::getpid());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) return std::unexpected(copy_failure(copies, last_error()));
    // Held (shared, as every hold is) while it is written, so that no sweep takes it for the part
    // of a dead writer; one that did so before the hold was taken leaves it unnamed.
    auto writing = sys::lock_descriptor(fd, sys::LockMode::shared, sys::LockWait::block);
    if (!writing) {
      ::unlink(part.c_str());
      return std::unexpected(copy_failure(copies, writing.error()));
    }
    if (!still_names(part, writing->descriptor())) continue;
    std::error_code copied = copy_program_into(writing->descriptor());
    if (!copied && ::fsync(writing->descriptor()) != 0) copied = last_error();
    // A program open for writing cannot be started (ETXTBSY): the hold goes to a descriptor
    // that only reads, taken before the writing one closes, so that the file is never unheld.
    std::optional<sys::FileLock> reading;
    if (!copied) {
      auto held = sys::lock_descriptor(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW),
                                       sys::LockMode::shared, sys::LockWait::block);
      if (held) {
        reading = std::move(*held);
      } else {
        copied = held.error();
      }
    }
    if (!copied && ::rename(part.c_str(), copy.c_str()) != 0) copied = last_error();
    if (copied) {
      ::unlink(part.c_str());
      return std::unexpected(copy_failure(copies, copied));
    }
    writing->release();
    return PlacedProgram{copy, std::move(*reading)};
  }
  return std::unexpected(
      copy_failure(copies, std::make_error_code(std::errc::resource_unavailable_try_again)));
}

// Where neither a link nor a copy can be had (a home disk with no room for the program, a folder
// that takes no file): the running program itself, which the kernel keeps whole while the router
// runs, even when its file is replaced or removed meanwhile. Why no copy was made is logged.
PlacedProgram running_program(std::string_view why) {
  trace::event(trace::Level::warn, "gantry_acp::router",
               fmt::format("sessions start from the running program: {}", why));
  return PlacedProgram{fs::path(running_program_path), std::nullopt};
}

}  // namespace

std::expected<RouterRun, std::string> make_run_folder(const fs::path& home,
                                                      std::string_view gantry_run, pid_t pid) {
  std::error_code error;
  if (!gantry_run.empty()) {
    const fs::path folder = fs::path(gantry_run) / "acp";
    error = sys::make_private_folders(folder);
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
  error = sys::make_private_folders(starting);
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
  error = sys::make_private_folders(starting / "acp");
  if (!error) error = sys::make_private_folders(runs);
  // The folder goes into place whole, its lock held: a sweep may take it as it finds it.
  if (!error) error = sys::write_private_file(starting / placed_file_name, "");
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
  if (link_own_program(own, target)) return target;
  if (const std::error_code copied = copy_program(target)) {
    return std::unexpected(copy_failure(folder, copied));
  }
  return target;
}

std::expected<PlacedProgram, std::string> place_program(const fs::path& own, const fs::path& folder,
                                                        const fs::path& copies) {
  const fs::path target = folder / program_file_name;
  std::error_code error;
  fs::remove(target, error);
  if (link_own_program(own, target)) return PlacedProgram{target, std::nullopt};
  // Another file system, another user's program, or one this user may not link: the one copy of
  // this build.
  const std::string build_id = own_build_id();
  if (build_id.empty()) {
    auto copied = place_program(own, folder);
    if (!copied) return running_program(copied.error());
    return PlacedProgram{std::move(*copied), std::nullopt};
  }
  auto copy = shared_copy(copies, build_id);
  if (!copy && copy.error().starts_with(program_failure_prefix)) return copy;
  if (!copy) return running_program(copy.error());
  remove_unheld_copies(copies, copy->path);
  // Linked into the run folder where both share a file system; else run from where it is, which
  // nothing writes again.
  if (::link(copy->path.c_str(), target.c_str()) == 0) copy->path = target;
  return copy;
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

std::vector<std::string> session_arguments(const gantry_harness::host::cli::Invoked& invoked) {
  std::vector<std::string> arguments;
  if (invoked.model) arguments.push_back("--model=" + *invoked.model);
  for (const auto& option : invoked.options) {
    arguments.push_back(option.value ? fmt::format("--{}={}", option.name, *option.value)
                                     : fmt::format("--{}", option.name));
  }
  return arguments;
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
  auto program = place_program(own, run->folder, home_path / program_copies_folder);
  if (!program) {
    gantry_harness::host::launcher::refuse_run(world, std::move(program.error()));
    return;
  }

  auto state = std::make_shared<RouterState>();
  state->home = home_path;
  const auto* invoked = world.get_resource<gantry_harness::host::cli::Invoked>();
  state->session_command = SessionCommand{
      program->path, invoked ? session_arguments(*invoked) : std::vector<std::string>{}};
  state->program_hold = std::move(program->hold);
  state->run_folder = run->folder;
  state->store = *store;

  auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
  auto [ended_sender, ended_receiver] = async::channel<bool>();
  EditorServing serving{std::move(run->lock),    run->folder, state,
                        std::move(ended_sender), *wake,       std::move(stop_receiver)};
  auto task = async::spawn<void>(runtime->runtime, serve_editor(std::move(serving)));

  world.insert_resource(Served{std::move(stop_sender), std::move(ended_receiver), std::move(task)});
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_acp::router::served_ended));
  app.add_systems(ecs::Last{},
                  ECS_SYSTEM(gantry_acp::router::shutdown).run_if(ecs::on_message<ecs::AppExit>()));
}

}  // namespace gantry_acp::router
