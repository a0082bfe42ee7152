#include "gantry/processes/processes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "json/utf8.h"
#include "system/file_read.h"
#include "system/process.h"

namespace gantry_harness::processes {

namespace sys = corvella_system;

namespace {

// The variables that describe the agent's own run; they never reach a child.
constexpr std::string_view run_variables[] = {"GANTRY_SESSION", "GANTRY_NOTICE",
                                              "GANTRY_BUILD_FAILURE", "GANTRY_RUN", "GANTRY_START"};

struct Ledger {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  std::set<std::uint32_t> ids;
};

Ledger& ledger() {
  static Ledger* instance = new Ledger();  // never destroyed: reader threads may outlive main
  return *instance;
}

std::error_code errno_code(int error) {
  return {error, std::generic_category()};
}

std::string_view name_of(std::string_view entry) {
  auto equals = entry.find('=');
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<void, std::error_code> write_ids(const std::filesystem::path& path,
                                               const std::set<std::uint32_t>& ids) {
  std::string text;
  for (std::uint32_t id : ids) {
    text += std::to_string(id);
    text += '\n';
  }
  std::filesystem::path temporary = path;
  temporary.replace_extension("tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_code(errno));
  auto wrote = write_all(fd, text);
  if (::close(fd) != 0 && wrote) wrote = std::unexpected(errno_code(errno));
  if (!wrote) return wrote;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(errno_code(errno));
  return {};
}

void name_this_thread(std::string_view name) {
  std::string text(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), text.c_str());
}

// Where a piece without a line feed ends: 65,536 bytes, less an incomplete character at the end
// when everything before it is valid.
std::size_t long_piece_length(std::string_view pending) {
  const std::size_t limit = longest_piece;
  std::size_t start = limit;
  for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
    auto byte = static_cast<unsigned char>(pending[limit - back]);
    if ((byte & 0xC0) != 0x80) {
      start = limit - back;
      break;
    }
  }
  if (start == limit || start == 0) return limit;
  auto lead = static_cast<unsigned char>(pending[start]);
  if (lead < 0x80) return limit;
  std::size_t bad = 0;
  const std::size_t available = limit - start;
  auto* bytes = reinterpret_cast<const unsigned char*>(pending.data() + start);
  if (json::utf8::sequence(bytes, available, bad) != 0 || bad != available) return limit;
  if (!json::utf8::is_valid(pending.substr(0, start))) return limit;
  return start;
}

struct OutputReader {
  sys::UniqueFd fd;
  ProcessOutput::Stream stream;
  ecs::Sender<ProcessOutput> sender;
  std::function<void()> wake;

  // False when the receiver is gone.
  bool send(std::string_view bytes) {
    ProcessOutput piece{stream, {}};
    json::utf8::append_lossy(piece.text, bytes);
    if (!sender.send(std::move(piece))) return false;
    if (wake) wake();
    return true;
  }

  void run() {
    name_this_thread(output_thread_name);
    std::string pending;
    char buffer[8192];
    for (;;) {
      ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t used = 0;
      for (;;) {
        std::string_view rest = std::string_view(pending).substr(used);
        auto feed = rest.find('\n');
        std::size_t length = 0;
        if (feed != std::string_view::npos) {
          length = feed + 1;
        } else if (rest.size() >= longest_piece) {
          length = long_piece_length(rest);
        } else {
          break;
        }
        if (!send(rest.substr(0, length))) return;
        used += length;
      }
      pending.erase(0, used);
    }
    if (!pending.empty()) send(pending);
    if (wake) wake();
  }
};

void write_input(sys::UniqueFd fd, std::string input) {
  name_this_thread(input_thread_name);
  // A child that closed its input makes the write fail with EPIPE; SIGPIPE stays blocked on this
  // thread so that it can never end the agent, whatever the process does with it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  (void)write_all(fd.get(), input);
}

std::optional<std::int32_t> parse_recorded_id(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r' ||
                           line.front() == '\v' || line.front() == '\f')) {
    line.remove_prefix(1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\v' || line.back() == '\f')) {
    line.remove_suffix(1);
  }
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  if (line.empty() || line.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

// Whether a live process of `group`, owned by this user, was started for the ledger `groups`.
bool group_belongs_to_run(pid_t group, const std::filesystem::path& groups) {
  const uid_t me = ::getuid();
  for (pid_t pid : sys::processes_in_group(group)) {
    if (sys::process_owner(pid) != me) continue;
    auto recorded = sys::process_environment_value(pid, ledger_variable);
    if (!recorded || recorded->empty()) continue;
    if (std::filesystem::path(*recorded) == groups) return true;
    std::error_code error;
    if (std::filesystem::equivalent(*recorded, groups, error) && !error) return true;
  }
  return false;
}

}  // namespace

Processes new_processes() {
  auto setup = std::make_shared<ProcessSetup>();
  for (std::string_view name : run_variables)
    setup->env_remove.emplace_back(name);
  return Processes{std::move(setup),
                   std::make_shared<const std::vector<std::string>>(secret_variable_names())};
}

std::vector<std::string> secret_variable_names() {
  std::vector<std::string> names;
  for (const std::string& entry : sys::environment_entries()) {
    std::string_view name = name_of(entry);
    if (!name.starts_with("GANTRY_SECRET_")) continue;
    if (!json::utf8::is_valid(name)) continue;
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> child_environment(const ProcessSetup& setup) {
  std::vector<std::string> env;
  auto removed = [&](std::string_view name) {
    return std::find(setup.env_remove.begin(), setup.env_remove.end(), name) !=
           setup.env_remove.end();
  };
  for (std::string& entry : sys::environment_entries()) {
    if (!removed(name_of(entry))) env.push_back(std::move(entry));
  }
  auto set = [&](std::string_view name, std::string_view value) {
    std::erase_if(env, [&](const std::string& entry) { return name_of(entry) == name; });
    std::string entry(name);
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
  };
  for (const auto& [name, value] : setup.env_set)
    set(name, value);
  if (auto path = process_ledger_path()) set(ledger_variable, path->string());
  set("GIT_TERMINAL_PROMPT", "0");
  return env;
}

std::expected<RunningProcess, std::error_code> spawn_ledgered_process(
    const ProcessSetup& setup, const std::string& program, const std::vector<std::string>& args,
    SpawnOptions options) {
  sys::SpawnRequest request;
  if (setup.wrapper.empty()) {
    request.program = program;
  } else {
    request.program = setup.wrapper.front();
    request.args.assign(setup.wrapper.begin() + 1, setup.wrapper.end());
    request.args.push_back(program);
  }
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.env = child_environment(setup);
  request.work_dir = setup.work_dir;

  std::optional<sys::Pipe> input;
  if (options.input) {
    auto pipe = sys::make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    input = std::move(*pipe);
    request.streams.input = input->read.get();
  }
  auto output = sys::make_pipe();
  if (!output) return std::unexpected(output.error());
  std::optional<sys::Pipe> error_pipe;
  request.streams.output = output->write.get();
  if (options.merge_output) {
    request.streams.error = output->write.get();
  } else {
    auto pipe = sys::make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    error_pipe = std::move(*pipe);
    request.streams.error = error_pipe->write.get();
  }

  auto pid = sys::spawn_process(request);
  if (!pid) return std::unexpected(pid.error());
  // The child holds its own copies; the parent's write ends must go so that the readers see the
  // end of output when the child's side closes.
  output->write.reset();
  if (error_pipe) error_pipe->write.reset();
  if (input) input->read.reset();

  RunningProcess process;
  process.pid_ = *pid;
  auto [sender, receiver] = ecs::channel<ProcessOutput>();
  process.output_ = std::make_unique<ecs::Receiver<ProcessOutput>>(std::move(receiver));
  update_process_ledger(static_cast<std::uint32_t>(*pid), true);
  process.ledger_id_ = static_cast<std::uint32_t>(*pid);

  try {
    auto start_reader = [&](sys::UniqueFd fd, ProcessOutput::Stream stream) {
      std::thread([reader = OutputReader{std::move(fd), stream, sender, options.wake}]() mutable {
        reader.run();
      }).detach();
    };
    start_reader(std::move(output->read), ProcessOutput::Stream::Stdout);
    if (error_pipe) start_reader(std::move(error_pipe->read), ProcessOutput::Stream::Stderr);
    if (input) {
      std::thread(write_input, std::move(input->write), std::move(*options.input)).detach();
    }
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());  // `process` is released on the way out
  }
  return process;
}

RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      output_(std::move(other.output_)),
      ledger_id_(std::exchange(other.ledger_id_, std::nullopt)) {}

RunningProcess& RunningProcess::operator=(RunningProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    output_ = std::move(other.output_);
    ledger_id_ = std::exchange(other.ledger_id_, std::nullopt);
  }
  return *this;
}

RunningProcess::~RunningProcess() {
  release();
}

std::expected<int, std::error_code> RunningProcess::wait() {
  if (status_) return *status_;
  auto status = sys::wait_child(pid_);
  if (status) status_ = *status;
  return status;
}

void RunningProcess::release() {
  if (!ledger_id_) return;
  const std::uint32_t id = *std::exchange(ledger_id_, std::nullopt);
  if (status_) {
    // Reaped by `wait`: the id may name another process by now, so nothing is signalled.
    update_process_ledger(id, false);
    return;
  }
  // Not reaped: even an ended child pins its id as a zombie, so the group it led can be ended
  // safely, together with whatever it started and left running there.
  auto state = sys::peek_child(pid_);
  if (!state) return;  // the id stays in the ledger; nothing is waited for
  if (auto error = sys::kill_group(pid_);
      error && (*state == sys::ChildState::running || error != std::errc::no_such_process)) {
    return;
  }
  update_process_ledger(id, false);
  (void)sys::wait_child(pid_);
}

std::optional<std::filesystem::path> process_ledger_path() {
  std::lock_guard lock(ledger().mutex);
  return ledger().path;
}

void start_process_ledger(const std::filesystem::path& run_folder) {
  std::lock_guard lock(ledger().mutex);
  ledger().path = run_folder / ledger_file_name;
  ledger().ids.clear();
  (void)write_ids(*ledger().path, ledger().ids);
}

void update_process_ledger(std::uint32_t id, bool add) {
  std::lock_guard lock(ledger().mutex);
  if (!ledger().path) return;
  bool changed = add ? ledger().ids.insert(id).second : ledger().ids.erase(id) > 0;
  if (!changed) return;
  (void)write_ids(*ledger().path, ledger().ids);
}

std::vector<std::uint32_t> process_ledger_ids() {
  std::lock_guard lock(ledger().mutex);
  return {ledger().ids.begin(), ledger().ids.end()};
}

std::expected<void, std::error_code> write_process_ledger(const std::filesystem::path& path) {
  std::lock_guard lock(ledger().mutex);
  return write_ids(path, ledger().ids);
}

namespace {

// The ids of one ledger file, or none when it is missing; a failure when it cannot be read as
// one. Every child can reach the path, so it may have been replaced by something that is no
// file: a pipe must not hold the open or the reading up, nor a device feed it without end.
std::expected<std::optional<std::vector<std::int32_t>>, std::error_code> read_ledger_file(
    const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::vector<std::int32_t>>();
    return std::unexpected(errno_code(errno));
  }
  struct stat file {};
  const bool stated = ::fstat(fd, &file) == 0;
  if (!stated || !S_ISREG(file.st_mode)) {
    const int error = stated ? EINVAL : errno;
    ::close(fd);
    return std::unexpected(errno_code(error));
  }
  auto read = corvella_system::read_all(fd);
  ::close(fd);
  if (!read) return std::unexpected(read.error());
  const std::string text = std::move(*read);
  if (!json::utf8::is_valid(text)) {
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  std::vector<std::int32_t> ids;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    auto id = parse_recorded_id(line);
    if (id && *id >= 2) ids.push_back(*id);
  }
  return std::optional<std::vector<std::int32_t>>(std::move(ids));
}

}  // namespace

std::expected<void, std::error_code> kill_recorded_groups(const std::filesystem::path& run_folder) {
  const std::filesystem::path groups = run_folder / ledger_file_name;
  std::filesystem::path temporary = groups;
  temporary.replace_extension("tmp");
  // The ledger, and the rewrite a run that died in the middle of one left beside it: that may
  // already name a child the ledger itself does not.
  auto recorded = read_ledger_file(groups);
  if (!recorded) return std::unexpected(recorded.error());
  auto rewritten = read_ledger_file(temporary);
  if (!rewritten) return std::unexpected(rewritten.error());
  std::set<std::int32_t> ids;
  if (*recorded) ids.insert((*recorded)->begin(), (*recorded)->end());
  if (*rewritten) ids.insert((*rewritten)->begin(), (*rewritten)->end());

  std::error_code failed;
  for (std::int32_t id : ids) {
    if (!group_belongs_to_run(id, groups)) continue;
    // A group that ended meanwhile is ended; one that could not be signalled keeps its ledger.
    if (auto error = sys::kill_group(id); error && error != std::errc::no_such_process) {
      failed = error;
    }
  }
  if (failed) return std::unexpected(failed);

  if (*rewritten) (void)::unlink(temporary.c_str());
  if (*recorded && ::unlink(groups.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(errno_code(errno));
  }
  return {};
}

void ignore_sigpipe() {
  sys::ignore_sigpipe();
}

}  // namespace gantry_harness::processes
