// One run of an agent's Python: the job folder, the job record, the sandboxed runner (a waiting
// one or one started for the run) and the result read back.
#include "agent/tools/sandbox/python_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/tools/font_files.h"
#include "agent/tools/runner.h"
#include "agent/tools/sandbox/embedded_python.h"
#include "agent/tools/sandbox/workspace.h"
#include "sandbox/memory.h"
#include "sandbox/read_back.h"
#include "sandbox/sandbox.h"
#include "waiting_runner.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;

std::atomic<std::int64_t> time_limit_seconds{RunLimits{}.time.count()};
std::atomic<std::uint64_t> file_size_limit{RunLimits{}.file_bytes};
std::atomic<std::uint64_t> folder_quota{RunLimits{}.folder_bytes};
std::atomic<std::uint64_t> memory_limit{RunLimits{}.memory_bytes};

// Job folders are numbered across the whole process.
std::atomic<std::uint32_t> job_counter{0};

// The placeholder types of slide XML and the roles the runner's modules give them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> placeholder_roles = {{
    {"title", "title"},
    {"ctrTitle", "title"},
    {"subTitle", "subtitle"},
    {"body", "text"},
    {"obj", "content"},
    {"pic", "picture"},
    {"clipArt", "picture"},
    {"chart", "chart"},
    {"tbl", "table"},
    {"dgm", "smartart"},
    {"media", "media"},
    {"dt", "date"},
    {"ftr", "footer"},
    {"sldNum", "slide number"},
    {"hdr", "header"},
}};

// The theme colour names the code may use and their theme colour slots; the text and background
// names share the slots of dark 1, light 1, dark 2 and light 2.
constexpr std::array<std::pair<std::string_view, int>, 14> theme_colors = {{
    {"text 1", 1},
    {"background 1", 2},
    {"text 2", 3},
    {"background 2", 4},
    {"dark 1", 1},
    {"light 1", 2},
    {"dark 2", 3},
    {"light 2", 4},
    {"accent 1", 5},
    {"accent 2", 6},
    {"accent 3", 7},
    {"accent 4", 8},
    {"accent 5", 9},
    {"accent 6", 10},
}};

std::string errno_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// One whole file of the job folder, 0600, never written through a link left at the name.
std::expected<void, std::string> write_job_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected("writing the job: " + errno_message(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected("writing the job: " + errno_message(error));
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) return std::unexpected("writing the job: " + errno_message(errno));
  return {};
}

std::expected<void, std::string> copy_deck(const fs::path& deck, const fs::path& to) {
  std::error_code error;
  // Whatever lies at the name goes first (a link is removed, never followed), so the copy is a
  // new file of the job folder's own.
  fs::remove(to, error);
  fs::copy_file(deck, to, error);
  if (!error) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, error);
  if (error) return std::unexpected("copying the deck for the runner: " + error.message());
  return {};
}

json::Value job_record(const RunnerBuild& build, const std::optional<fs::path>& deck,
                       const std::optional<RunTarget>& target, const std::string& code,
                       const std::optional<templates::Styles>& styles,
                       const std::optional<json::Value>& icons,
                       std::optional<json::Value> outlines) {
  json::Value job = json::Value::object();
  job["result"] = (build.job_folder / "result.json").string();
  job["out"] = (build.job_folder / "slide.pptx").string();
  job["code"] = code;
  json::Value roles = json::Value::object();
  for (const auto& [type, role] : placeholder_roles)
    roles[std::string(type)] = role;
  job["roles"] = std::move(roles);
  json::Value colors = json::Value::object();
  for (const auto& [name, slot] : theme_colors)
    colors[std::string(name)] = slot;
  job["colors"] = std::move(colors);
  // The files under the paths the sandbox binds them at (`runner_sandbox_request`).
  job["fonts"] = agent::sandbox_fonts(agent::find_font_files()).list;
  if (deck) job["deck"] = (build.job_folder / "deck.pptx").string();
  if (target) job[target->key] = target->value;
  if (target && target->layouts) job["layouts"] = *target->layouts;
  if (target && target->refuse_unfit) job["refuse_unfit"] = true;
  if (outlines) job["outlines"] = std::move(*outlines);
  if (icons) job["icons"] = *icons;
  if (styles) {
    job["styles"] = templates::styles_json(*styles);
    job["styles_stamp"] = templates::design_style_json(*styles);
  }
  if (build.workspace) job["workspace"] = build.workspace->string();
  return job;
}

// The texts searched for icon names: the code, the workspace's modules and, for a code that
// redraws, the deck's tag parts.
std::vector<std::string> icon_name_texts(const RunnerBuild& build, const std::string& code,
                                         const std::optional<fs::path>& deck) {
  std::vector<std::string> texts{code};
  if (build.workspace) {
    for (std::string& text : workspace_module_texts(*build.workspace))
      texts.push_back(std::move(text));
  }
  if (deck && code.find("redraw") != std::string::npos) {
    for (std::string& text : deck_tag_texts(*deck))
      texts.push_back(std::move(text));
  }
  return texts;
}

// A write to a pipe whose reader is gone fails with EPIPE instead of ending the add-in: SIGPIPE
// is blocked on this thread for the write and a pending one taken off again.
bool write_wake_line(int fd) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  ssize_t wrote;
  do {
    wrote = ::write(fd, "\n", 1);
  } while (wrote < 0 && errno == EINTR);
  if (wrote < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    (void)::sigtimedwait(&pipe_signal, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return wrote == 1;
}

// The end of the waiting runner's output, told by the "corvella-runner-wait" thread.
struct RunnerEnd {
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;
};

// Starts the thread that drains the runner's output to its end; none when it can't be started.
std::shared_ptr<RunnerEnd> watch_runner_output(int output) {
  // The thread reads its own descriptor, so that dropping the runner never closes one it reads.
  const int fd = ::fcntl(output, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto end = std::make_shared<RunnerEnd>();
  try {
    std::thread([fd, end] {
      detail::name_thread("corvella-runner-wait");
      char buffer[8192];
      for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
      }
      ::close(fd);
      {
        std::lock_guard hold(end->lock);
        end->ended = true;
      }
      end->ended_signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return nullptr;
  }
  return end;
}

// How the runner ended: with an exit code (a run started for the job), or without one known.
struct RunnerEnded {
  std::optional<std::int32_t> exit_code;
};

std::expected<RunnerEnded, std::string> run_started_runner(const RunnerBuild& build,
                                                           const ChatWorkspace* chat) {
  SandboxJob job = detail::runner_sandbox_request(build, "job.json", run_limits().time);
  // The run's time begins here: the walk of the chat's folder is held to it too.
  job.clock_start = std::chrono::steady_clock::now();
  if (chat != nullptr) {
    // The chat's folder is bounded as a whole: one its runs (or its files) filled already
    // leaves the code no room. A part of it that can't be measured is no reason to refuse: the
    // code may be the one to remove it. The walk stops once it has found the quota's worth.
    const FolderUsage held =
        measure_folders({chat->folder}, WalkBounds{.deadline = *job.clock_start + run_limits().time,
                                                   .stop_above = run_limits().folder_bytes});
    if (held.bytes > run_limits().folder_bytes)
      return std::unexpected(agent::chat_folder_full_text(run_limits().folder_bytes));
    if (held.cut) return std::unexpected(agent::timed_out_text(run_limits().time));
    job.write_paths.push_back(chat->folder);
    job.stop = chat->stop;
  }
  auto outcome = sandbox_run(job);
  if (!outcome) return std::unexpected(outcome.error());
  if (std::holds_alternative<TimedOut>(*outcome))
    return std::unexpected(agent::timed_out_text(run_limits().time));
  if (const auto* over = std::get_if<OverQuota>(&*outcome)) {
    if (over->mapped_file)
      return std::unexpected(agent::mapped_removed_file_text(run_limits().folder_bytes));
    if (over->unmeasured)
      return std::unexpected(
          agent::unmeasured_folder_text(run_limits().folder_bytes, *over->unmeasured));
    if (over->entries)
      return std::unexpected(
          agent::made_too_many_entries_text(run_limits().folder_bytes, folder_entry_bytes));
    return std::unexpected(agent::wrote_too_much_text(run_limits().folder_bytes));
  }
  if (const auto* over = std::get_if<OverMemory>(&*outcome))
    return std::unexpected(over->record_locks
                               ? agent::held_too_many_locks_text(record_lock_bound)
                               : agent::used_too_much_memory_text(run_limits().memory_bytes));
  if (std::holds_alternative<OverTasks>(*outcome))
    return std::unexpected(agent::too_many_tasks_text(task_bound));
  return RunnerEnded{static_cast<std::int32_t>(std::get<Exited>(*outcome).code)};
}

// Wakes the waiting runner and waits for its end; none when it can't be woken, so that the run
// falls back to a runner started for it.
std::optional<std::expected<RunnerEnded, std::string>> run_waiting_runner(
    detail::WaitingRunner& runner) {
  // The folder is measured against the quota as a run started for the job would be: where the
  // kernel holds it, its tmpfs (given what was written for the job since the runner started,
  // when it still has room for the quota and the result) and the folder outside with the
  // runner's output files.
  const RunLimits limits = run_limits();
  const std::vector<WorkFolder>& work = runner.child.work_folders();
  for (const WorkFolder& folder : work) {
    if (!folder.copy_in(false) || folder.free_bytes() < limits.folder_bytes + result_file_limit)
      return std::nullopt;
  }
  const std::uint64_t work_start = work.empty() ? 0 : work.front().used_bytes();
  // What the kernel-held folder grew by past the quota, as its file system counts it.
  auto folder_past_quota = [&] {
    return !work.empty() && bound_folders_growth(work, work_start) > limits.folder_bytes;
  };
  const std::vector<fs::path> measured =
      work.empty() ? std::vector<fs::path>{runner.build.job_folder}
                   : std::vector<fs::path>{work.front().view_path(), runner.build.job_folder};
  const FolderUsage start = measure_folders(measured);
  const std::uint64_t baseline = start.bytes;
  const std::uint64_t most = baseline + limits.folder_bytes;
  // The text the run is stopped with: past the quota (its entries alone, told so), a part it
  // left that can't be measured, or a removed file it maps that can't be looked at (as
  // `sandbox_run` tells them).
  // What the runner holds removed is looked at before each walk (`FolderWatch::Look`).
  auto held_look = [group = runner.child.group(), &measured] {
    return unlinked_files(group, measured);
  };
  auto over_quota = [&](const FolderUsage& used, HeldFiles removed) -> std::optional<std::string> {
    if (used.unmeasured && !start.unmeasured)
      return agent::unmeasured_folder_text(limits.folder_bytes, *used.unmeasured);
    const HeldFiles held = disk_held(std::move(removed), start, used, measured);
    if (held.unmeasured) return agent::mapped_removed_file_text(limits.folder_bytes);
    if (used.bytes + held.bytes > most) {
      if (2 * used.entries * folder_entry_bytes > used.bytes + held.bytes)
        return agent::made_too_many_entries_text(limits.folder_bytes, folder_entry_bytes);
      return agent::wrote_too_much_text(limits.folder_bytes);
    }
    return std::nullopt;
  };
  // Its memory is counted as `sandbox_run` counts a started runner's (the runner was started
  // with the same bound, its RAM-backed folders of that size).
  SandboxMemory memory(limits.memory_bytes, !runner.child.kernel_charged());
  auto over_memory = [&] {
    return std::expected<RunnerEnded, std::string>(std::unexpected(
        memory.past_lock_bound() ? agent::held_too_many_locks_text(record_lock_bound)
                                 : agent::used_too_much_memory_text(limits.memory_bytes)));
  };
  auto over_tasks = [&] {
    return std::expected<RunnerEnded, std::string>(
        std::unexpected(agent::too_many_tasks_text(task_bound)));
  };
  // The runner waits with its sandbox made: its folders are reached before the code runs.
  (void)memory.measure(runner.child.group());
  if (!write_wake_line(runner.child.input())) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  std::shared_ptr<RunnerEnd> end = watch_runner_output(runner.child.output());
  if (!end) return std::nullopt;
  // The folder is walked on a thread of its own: the time and the memory are looked at on time,
  // however large a tree the code makes.
  auto watch = FolderWatch::start(measured, most, held_look);
  if (!watch)
    return std::expected<RunnerEnded, std::string>(std::unexpected(std::move(watch.error())));
  const auto deadline = started + limits.time;
  std::unique_lock hold(end->lock);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool last = deadline - now <= quota_interval;
    if (end->ended_signal.wait_until(hold, last ? deadline : now + quota_interval,
                                     [&] { return end->ended; })) {
      break;
    }
    if (last)
      return std::expected<RunnerEnded, std::string>(
          std::unexpected(agent::timed_out_text(limits.time)));
    if (memory.measure(runner.child.group()) > limits.memory_bytes ||
        runner.child.over_memory_group())
      return over_memory();
    if (runner.child.over_task_bound()) return over_tasks();
    if (folder_past_quota())
      return std::expected<RunnerEnded, std::string>(
          std::unexpected(agent::wrote_too_much_text(limits.folder_bytes)));
    if (std::optional<FolderWatch::Look> look = (*watch)->latest()) {
      if (auto over = over_quota(look->usage, std::move(look->held)))
        return std::expected<RunnerEnded, std::string>(std::unexpected(std::move(*over)));
    }
  }
  hold.unlock();
  watch->reset();
  if (memory.folders_left() >= limits.memory_bytes || runner.child.over_memory_group())
    return over_memory();
  if (runner.child.over_task_bound()) return over_tasks();
  if (folder_past_quota())
    return std::expected<RunnerEnded, std::string>(
        std::unexpected(agent::wrote_too_much_text(limits.folder_bytes)));
  HeldFiles held = held_look();
  if (auto over =
          over_quota(measure_folders(measured, WalkBounds{.stop_above = most}), std::move(held)))
    return std::expected<RunnerEnded, std::string>(std::unexpected(std::move(*over)));
  for (const WorkFolder& folder : work) {
    if (auto back = folder.copy_out(); !back)
      return std::expected<RunnerEnded, std::string>(std::unexpected(std::move(back.error())));
  }
  return std::expected<RunnerEnded, std::string>(RunnerEnded{});
}

std::expected<RunOutput, std::string> read_back(const RunnerBuild& build, const RunnerEnded& ended,
                                                bool waiting) {
  std::optional<json::Value> result;
  std::optional<std::string> refusal;
  if (auto copy =
          read_back_job_file(build.job_folder, "result.json", {.bytes = result_file_limit})) {
    if (auto bytes = copy->bytes()) result = read_run_result(*bytes);
  } else if (copy.error().fault == ReadBackFault::too_large) {
    // The result holds what the code printed.
    return std::unexpected(agent::printed_too_much_text(printed_limit));
  } else if (copy.error().fault != ReadBackFault::missing) {
    refusal = copy.error().text;
  }
  if (!result) {
    return std::unexpected(
        agent::runner_failure_text(ended.exit_code, build.job_folder, std::move(refusal)));
  }
  // What the code printed is counted as printed, not as its JSON escapes.
  if (auto printed = result->find("printed");
      printed != result->end() && printed->is_string() &&
      printed->get_ref<const std::string&>().size() > printed_limit)
    return std::unexpected(agent::printed_too_much_text(printed_limit));
  const auto ok = result->find("ok");
  if (ok != result->end() && ok->is_boolean() && ok->get<bool>()) {
    RunOutput output;
    output.job_folder = build.job_folder;
    if (auto printed = result->find("printed"); printed != result->end() && printed->is_string())
      output.printed = printed->get<std::string>();
    output.result = std::move(*result);
    output.waiting_runner = waiting;
    return output;
  }
  // A thread past the run's bound of tasks.
  if (auto tasks = result->find("tasks");
      tasks != result->end() && tasks->is_boolean() && tasks->get<bool>())
    return std::unexpected(agent::too_many_tasks_text(task_bound));
  // An allocation failed at the run's memory bound.
  if (auto memory = result->find("memory");
      memory != result->end() && memory->is_boolean() && memory->get<bool>())
    return std::unexpected(agent::used_too_much_memory_text(run_limits().memory_bytes));
  std::optional<std::string> error;
  if (auto text = result->find("error"); text != result->end() && text->is_string())
    error = text->get<std::string>();
  return std::unexpected(agent::result_error_text(error));
}

}  // namespace

namespace detail {

void name_thread(std::string_view name) {
  const std::string shown(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), shown.c_str());
}

SandboxJob runner_sandbox_request(const RunnerBuild& build, std::string_view job_file,
                                  std::chrono::seconds time_limit) {
  const agent::SandboxPython python{build.python.base, build.python.site_paths,
                                    build.python.read_paths};
  const agent::RunnerCommand command = agent::runner_command(
      python, agent::runner_arguments(python.site_paths, build.job_folder, job_file),
      build.job_folder, time_limit);
  SandboxJob job;
  job.program = command.program;
  job.args = command.arguments;
  job.work_dir = command.work_dir;
  job.exec_paths = command.python_paths;
  job.read_paths = command.read_paths;
  // The fonts the job lists, so that the code measures text with the faces it names.
  for (std::filesystem::path& font : agent::sandbox_fonts(agent::find_font_files()).paths)
    job.read_paths.push_back(std::move(font));
  job.write_paths = command.write_paths;
  job.readonly_paths = build.readonly_paths;
  job.stdout_file = command.stdout_file;
  job.stderr_file = command.stderr_file;
  job.timeout = command.time_limit;
  job.file_size_limit = run_limits().file_bytes;
  job.memory_limit = run_limits().memory_bytes;
  job.folder_quota = run_limits().folder_bytes;
  // The job folder is held to the quota by the kernel; the room past it takes the result (what
  // the code printed) and the deck's copy of a waiting runner's job.
  job.kernel_quota = true;
  job.quota_room = kernel_quota_room;
  return job;
}

}  // namespace detail

RunLimits run_limits() {
  return RunLimits{std::chrono::seconds(time_limit_seconds.load()), file_size_limit.load(),
                   folder_quota.load(), memory_limit.load()};
}

void set_run_limits(RunLimits limits) {
  time_limit_seconds.store(limits.time.count());
  file_size_limit.store(limits.file_bytes);
  folder_quota.store(limits.folder_bytes);
  memory_limit.store(limits.memory_bytes);
}

bool remove_job_folder(const fs::path& folder, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Whatever modes the code left on the folders inside, as the add-in's user can.
    if (remove_tree(folder)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string clip_chars(std::string_view text, std::size_t n) {
  return agent::cut_text(text, n);
}

std::optional<json::Value> read_run_result(std::string_view bytes) {
  if (bytes.size() > result_file_limit) return std::nullopt;
  auto value = json::parse(bytes, {.duplicates = json::Duplicates::keep_last});
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

std::expected<RunnerBuild, std::string> write_runner_modules(const WorkspaceChoice& workspace) {
  auto python = find_sandbox_python();
  if (!python) return std::unexpected(python.error());
  const std::string name =
      "build-" + std::to_string(::getpid()) + "-" + std::to_string(job_counter.fetch_add(1));
  auto folder = sandbox_folder(name);
  if (!folder) return std::unexpected(folder.error());
  RunnerBuild build{std::move(*python), *folder, std::nullopt, {}};
  auto fail = [&](std::string text) -> std::expected<RunnerBuild, std::string> {
    remove_job_folder(build.job_folder);
    return std::unexpected(std::move(text));
  };
  if (auto written = write_runner_file(build.job_folder / "slide_code.py",
                                       embedded_python("slide_code.py").value_or(""));
      !written) {
    return fail(written.error());
  }
  if (auto written = write_runner_file(build.job_folder / "corvella.py", helpers_module());
      !written) {
    return fail(written.error());
  }
  if (const auto* chat = std::get_if<ChatWorkspace>(&workspace)) {
    build.workspace = chat->folder;
  } else if (std::holds_alternative<OwnWorkspace>(workspace)) {
    build.workspace = build.job_folder / "workspace";
    if (::mkdir(build.workspace->c_str(), 0700) != 0)
      return fail(workspace_error(std::error_code(errno, std::generic_category())));
  }
  if (build.workspace) {
    auto owned = prepare_workspace(*build.workspace);
    if (!owned) return fail(owned.error());
    build.readonly_paths = std::move(*owned);
  }
  const std::vector<agent::PackageFile> design = design_package();
  const std::vector<agent::PackageFile> marks = marks_package();
  const std::vector<agent::PackageFile> components = components_package();
  for (const auto& [package, rows] : {std::pair{"design", &design}, std::pair{"marks", &marks},
                                      std::pair{"components", &components}}) {
    if (auto written = write_module_package(build.job_folder, package, *rows); !written)
      return fail(written.error());
  }
  return build;
}

std::expected<RunOutput, std::string> run_python_code(std::optional<fs::path> deck,
                                                      std::optional<RunTarget> target,
                                                      std::string code, WorkspaceChoice workspace,
                                                      std::optional<templates::Styles> styles,
                                                      std::optional<json::Value> icons) {
  std::optional<detail::WaitingRunner> waiting;
  if (std::holds_alternative<OwnWorkspace>(workspace)) waiting = detail::take_waiting_runner();
  std::optional<RunnerBuild> build;
  if (waiting) {
    build = waiting->build;
  } else {
    auto made = write_runner_modules(workspace);
    if (!made) return std::unexpected(made.error());
    build = std::move(*made);
  }
  // From here on a failure removes the job folder, after a taken runner has ended.
  auto fail = [&](std::string text) -> std::expected<RunOutput, std::string> {
    waiting.reset();
    remove_job_folder(build->job_folder);
    return std::unexpected(std::move(text));
  };

  if (deck) {
    if (auto copied = copy_deck(*deck, build->job_folder / "deck.pptx"); !copied)
      return fail(copied.error());
  }
  const json::Value job = job_record(*build, deck, target, code, styles, icons,
                                     icon_outlines(icon_name_texts(*build, code, deck)));
  if (auto written = write_job_file(build->job_folder / "job.json", json::write(job)); !written)
    return fail(written.error());

  std::optional<std::expected<RunnerEnded, std::string>> ended;
  bool served = false;
  if (waiting) {
    ended = run_waiting_runner(*waiting);
    served = ended.has_value();
    // A runner that could not be woken is ended before a fresh one runs in its folder.
    if (!ended) waiting.reset();
  }
  if (!ended) ended = run_started_runner(*build, std::get_if<ChatWorkspace>(&workspace));
  if (!*ended) return fail(ended->error());
  waiting.reset();
  auto output = read_back(*build, **ended, served);
  if (!output) return fail(output.error());
  return output;
}

std::expected<RunOutput, std::string> python_run_thread_main(
    std::string code, std::filesystem::path workspace,
    std::shared_ptr<const std::atomic<bool>> stop) {
  return run_python_code(std::nullopt, std::nullopt, std::move(code),
                         ChatWorkspace{std::move(workspace), std::move(stop)}, std::nullopt,
                         std::nullopt);
}

}  // namespace corvella::sandbox
