// Starting, serving and stopping session processes.
#include "gantry/acp/router/session_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "async/channel.h"
#include "async/task.h"
#include "async/timer.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/core/completion/message.h"
#include "gantry/processes/processes.h"
#include "relay.h"
#include "rpc/transport.h"
#include "system/private_files.h"
#include "system/process.h"

namespace gantry_acp::router {
namespace {

using namespace asio::experimental::awaitable_operators;
namespace sys = corvella_system;
namespace protocol = gantry_acp::protocol;
using Clock = std::chrono::steady_clock;

constexpr auto close_wait_limit = std::chrono::seconds(5);
constexpr auto exit_limit = std::chrono::seconds(5);
constexpr std::string_view session_argument = "acp-session";

rpc::Error file_system_error(const std::error_code& error) {
  return protocol::errors::internal(error.message());
}

// ---- the child ----

// A started session process. Releasing it while the process may still run terminates it
// (SIGKILL) and reaps it.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    sys::kill_process(pid_);
    (void)sys::wait_child(pid_);
  }

  pid_t pid() const { return pid_; }
  bool reaped() const { return pid_ <= 0; }

  // Reaps the process when it has ended; true once it is reaped (or cannot be waited for).
  bool try_reap() {
    if (pid_ <= 0) return true;
    auto state = sys::poll_child(pid_);
    if (state && *state == sys::ChildState::running) return false;
    pid_ = -1;
    return true;
  }

  // Terminates the process (one that has ended already counts as terminated).
  std::error_code terminate() const {
    if (pid_ <= 0) return {};
    return sys::kill_process(pid_);
  }

 private:
  pid_t pid_;
};

// Waits until the child has exited, or the deadline has passed; true when it exited (reaped).
asio::awaitable<bool> exited_by(Child& child, Clock::time_point deadline) {
  if (child.try_reap()) co_return true;
  auto executor = co_await asio::this_coro::executor;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  if (pidfd >= 0) {
    asio::posix::stream_descriptor exit_watch(executor, pidfd);
    asio::steady_timer timer(executor, deadline);
    auto readable =
        exit_watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    auto timed_out = timer.async_wait(asio::use_awaitable);
    auto race = std::move(readable) || std::move(timed_out);
    try {
      co_await std::move(race);
    } catch (const std::system_error&) {
      // Waiting failed: fall through to the look below.
    }
    co_return child.try_reap();
  }
  // No process descriptors on this system: look now and then.
  while (Clock::now() < deadline) {
    auto pause = async::sleep_for(std::chrono::milliseconds(5));
    co_await std::move(pause);
    if (child.try_reap()) co_return true;
  }
  co_return child.try_reap();
}

// ---- the session process's output ----

// The pipes of a session process as the connection uses them. Reading passes only message lines,
// each with one line feed; any other line that is not blank is reported on standard error and
// dropped; bytes that are not UTF-8 end the stream with an error, after the lines before them.
// Closing (which the connection does on its strand when it ends) closes the process's input only:
// the output is read on until the process closes it, which is when `drained` is set.
class SessionLines final : public rpc::Transport {
 public:
  SessionLines(const asio::any_io_executor& executor, int read_fd, int write_fd,
               async::Latch drained)
      : read_(executor, read_fd),
        write_(executor, write_fd),
        buffer_(session_read_buffer),
        drained_(std::move(drained)) {
    // A process that has gone must be a failed write, not the end of the router.
    sys::ignore_sigpipe();
    asio::error_code ignored;
    read_.non_blocking(true, ignored);
    write_.non_blocking(true, ignored);
  }
  ~SessionLines() override { drained_.set(); }

  asio::awaitable<std::size_t> read_some(std::span<char> out) override {
    while (ready_.size() == taken_) {
      ready_.clear();
      taken_ = 0;
      if (failure_) {
        drained_.set();
        throw std::system_error(*failure_);
      }
      if (ended_) {
        drained_.set();
        co_return 0;
      }
      asio::error_code error;
      auto reading = read_.async_read_some(asio::buffer(buffer_.data(), buffer_.size()),
                                           asio::redirect_error(asio::use_awaitable, error));
      const std::size_t n = co_await std::move(reading);
      if (error && error != asio::error::eof) {
        drained_.set();
        throw std::system_error(error);
      }
      if (n == 0 || error == asio::error::eof) {
        ended_ = true;
        if (!partial_.empty()) take_line(std::exchange(partial_, {}));
        continue;
      }
      split(std::string_view(buffer_.data(), n));
    }
    const std::size_t n = std::min(out.size(), ready_.size() - taken_);
    std::copy_n(ready_.data() + taken_, n, out.data());
    taken_ += n;
    co_return n;
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    if (!write_.is_open()) throw std::system_error(asio::error::bad_descriptor);
    auto writing =
        asio::async_write(write_, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
    co_await std::move(writing);
  }

  void close() override {
    asio::error_code ignored;
    write_.close(ignored);
  }

 private:
  void split(std::string_view bytes) {
    while (!bytes.empty() && !failure_) {
      const auto newline = bytes.find('\n');
      if (newline == bytes.npos) {
        partial_.append(bytes);
        // A line this long cannot be framed; the connection's own cap ends it.
        if (partial_.size() > protocol::max_line) take_line(std::exchange(partial_, {}));
        return;
      }
      partial_.append(bytes.substr(0, newline));
      bytes.remove_prefix(newline + 1);
      take_line(std::exchange(partial_, {}));
    }
  }

  void take_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!valid_utf8(line)) {
      failure_ = std::make_error_code(std::errc::illegal_byte_sequence);
      return;
    }
    switch (line_kind(line)) {
      case LineKind::message:
        ready_.append(line);
        ready_.push_back('\n');
        return;
      case LineKind::other:
        write_diagnostic(fmt::format("{}{}", not_acp_prefix, line));
        return;
      case LineKind::blank:
        return;
    }
  }

  static bool valid_utf8(std::string_view text);

  asio::posix::stream_descriptor read_;
  asio::posix::stream_descriptor write_;
  std::vector<char> buffer_;
  async::Latch drained_;
  std::string partial_;
  std::string ready_;
  std::size_t taken_ = 0;
  bool ended_ = false;
  std::optional<std::error_code> failure_;
};

// Decodes one UTF-8 sequence at `i`; the code point, or none when the bytes are not UTF-8.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return value;
}

bool SessionLines::valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!decode_at(text, i)) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// ---- the session connection ----

using ReadySender = async::Sender<SessionConnection>;

// Reads and drops what the process still writes until it closes its output. A connection that
// has ended reads no more; without this a process that writes after the end of its input would
// never be seen to close its output.
asio::awaitable<void> read_to_end(sys::UniqueFd output) {
  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor pipe(executor, output.release());
  std::vector<char> scratch(session_read_buffer);
  for (;;) {
    asio::error_code error;
    auto reading = pipe.async_read_some(asio::buffer(scratch.data(), scratch.size()),
                                        asio::redirect_error(asio::use_awaitable, error));
    co_await std::move(reading);
    if (error) co_return;
  }
}

struct ConnectionEnd {
  async::Latch ended;
  std::mutex mutex;
  rpc::EndKind kind = rpc::EndKind::closed;
  std::string reason;
};

// Builds the session connection, signals ready, and runs it until it ends or the stop flag is
// raised; then shuts it down from this side. Its result is how it ended.
asio::awaitable<rpc::Result<void>> connect_session_process(Editor editor, sys::UniqueFd from_child,
                                                           sys::UniqueFd to_child,
                                                           ReadySender ready, StopReceiver stop) {
  auto executor = co_await asio::this_coro::executor;
  auto end = std::make_shared<ConnectionEnd>();
  async::Latch drained;
  // A second descriptor of the output, read to its end once the connection has ended.
  sys::UniqueFd spare_output(::fcntl(from_child.get(), F_DUPFD_CLOEXEC, 0));
  auto lines =
      std::make_unique<SessionLines>(executor, from_child.release(), to_child.release(), drained);
  rpc::Handlers handlers = session_handlers(editor);
  handlers.on_closed = [end](const std::string& reason) {
    {
      std::lock_guard lock(end->mutex);
      end->reason = reason;
    }
    end->ended.set();
  };
  auto options = protocol::connection_options(
      [] { return json::Value(gantry_core::completion::message::Uuid::random_v4().text()); });
  auto connection =
      rpc::Connection::start(executor, std::move(lines), std::move(handlers), std::move(options));
  // Nobody waiting any more drops the reference.
  ready.send(connection);
  { ReadySender sent = std::move(ready); }

  auto stopped = wait_for_stop(stop);
  auto closed = end->ended.wait();
  auto first = std::move(stopped) || std::move(closed);
  co_await std::move(first);

  // Closing ends the process's input; the connection is over once the process has closed its
  // output too.
  const bool by_itself = connection->ended();
  connection->close("the router closed the session connection");
  if (spare_output) {
    auto ending = end->ended.wait();
    co_await std::move(ending);
    auto draining = drained.wait() || read_to_end(std::move(spare_output));
    co_await std::move(draining);
  } else {
    auto draining = drained.wait();
    co_await std::move(draining);
  }
  if (by_itself && connection->end_kind() == rpc::EndKind::failed) {
    std::lock_guard lock(end->mutex);
    co_return std::unexpected(protocol::errors::internal(end->reason));
  }
  co_return rpc::Result<void>{};
}

// ---- the serve task ----

struct ServeInputs {
  Child child;
  sys::UniqueFd to_child;    // the writing end of its standard input
  sys::UniqueFd from_child;  // the reading end of its standard output
  std::filesystem::path run_folder;
  sys::FileLock run_lock;
  sys::FileLock session_lock;
  std::shared_ptr<RouterState> state;
  std::uint64_t start_number = 0;
  std::string session_id;
  ReadySender ready;
  StopReceiver stop;
  Editor editor;
  async::Latch ended;
};

// Sets the end of the serve task on every road out of it, a dropped task included.
struct EndsOnExit {
  async::Latch ended;
  ~EndsOnExit() { ended.set(); }
};

void report_session_error(std::string_view session_id, const rpc::Error& error) {
  write_diagnostic(
      fmt::format("corvella_gantry acp: session {}: {}", session_id, error_text(error)));
}

asio::awaitable<void> serve_session_process(std::shared_ptr<ServeInputs> in) {
  EndsOnExit ends{in->ended};
  auto executor = co_await asio::this_coro::executor;
  auto own_stop = in->stop.subscribe();
  auto connect_op =
      connect_session_process(in->editor, std::move(in->from_child), std::move(in->to_child),
                              std::move(in->ready), std::move(in->stop));
  auto connecting = async::spawn<rpc::Result<void>>(executor, std::move(connect_op));

  auto connection_over = connecting.wait_until(Clock::time_point::max());
  auto stop_raised = wait_for_stop(own_stop);
  auto first = std::move(connection_over) || std::move(stop_raised);
  const auto which = co_await std::move(first);

  bool give_up_on_process = false;
  const bool stopped = which.index() == 1;
  if (stopped) {
    auto closing = connecting.wait_until(Clock::now() + close_wait_limit);
    if (!co_await std::move(closing)) {
      connecting.cancel();
      report_session_error(in->session_id,
                           protocol::errors::internal(std::string(close_limit_text)));
      give_up_on_process = true;
    }
  }
  if (!give_up_on_process) {
    if (auto result = connecting.try_take()) {
      if (!*result) {
        report_session_error(in->session_id, protocol::errors::internal((*result).error().what));
      } else if (!**result) {
        report_session_error(in->session_id, (**result).error());
      }
    }
    auto exiting = exited_by(in->child, Clock::now() + exit_limit);
    give_up_on_process = !co_await std::move(exiting);
  }
  // A failed termination goes straight on to the cleanup.
  if (give_up_on_process && !in->child.terminate()) {
    for (;;) {
      auto exiting = exited_by(in->child, Clock::now() + std::chrono::hours(1));
      if (co_await std::move(exiting)) break;
    }
  }

  (void)gantry_harness::processes::kill_recorded_groups(in->run_folder);
  std::error_code ignored;
  std::filesystem::remove_all(in->run_folder, ignored);
  in->run_lock.release();
  in->session_lock.release();
  {
    std::lock_guard lock(in->state->sessions_mutex);
    auto it = in->state->sessions.find(in->session_id);
    if (it != in->state->sessions.end() && it->second->start_number == in->start_number) {
      in->state->sessions.erase(it);
      if (!stopped) in->state->ended_by_themselves.insert(in->session_id);
    }
    // The end is set under the table's lock, which the start takes to register and look at it:
    // a registration either comes before the removal above or sees the end and takes itself out.
    in->ended.set();
  }
}

}  // namespace

// ---- pieces ----

std::size_t trimmed_length(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    auto c = decode_at(text, i);
    if (!c) {
      // Not UTF-8: the byte counts as text.
      i = at + 1;
      c = 0xFFFD;
    }
    if (is_white_space(*c)) continue;
    if (!seen) begin = at;
    seen = true;
    end = i;
  }
  return seen ? end - begin : 0;
}

LineKind line_kind(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t at = i;
    auto c = decode_at(line, i);
    if (!c) return LineKind::other;
    if (is_white_space(*c)) continue;
    return line[at] == '{' ? LineKind::message : LineKind::other;
  }
  return LineKind::blank;
}

std::string error_text(const rpc::Error& error) {
  std::string text = error.message.empty() ? std::to_string(error.code) : error.message;
  if (!error.data.is_null()) text += ": " + json::write(error.data);
  return text;
}

void write_diagnostic(std::string_view line) {
  static std::mutex mutex;
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard lock(mutex);
  std::string_view rest = whole;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::vector<std::string> session_environment(std::vector<std::string> base,
                                             const std::filesystem::path& home,
                                             std::string_view session_id,
                                             const std::filesystem::path& run_folder,
                                             StartKind kind) {
  const auto name_of = [](std::string_view entry) {
    return entry.substr(0, std::min(entry.find('='), entry.size()));
  };
  constexpr std::string_view removed[] = {
      "GANTRY_NOTICE",  "GANTRY_BUILD_FAILURE", "GANTRY_LAUNCHER", "GANTRY_HOME",
      "GANTRY_SESSION", "GANTRY_RUN",           "GANTRY_START"};
  std::erase_if(base, [&](const std::string& entry) {
    return std::find(std::begin(removed), std::end(removed), name_of(entry)) != std::end(removed);
  });
  base.push_back(fmt::format("GANTRY_HOME={}", home.string()));
  base.push_back(fmt::format("GANTRY_SESSION={}", session_id));
  base.push_back(fmt::format("GANTRY_RUN={}", run_folder.string()));
  base.push_back(fmt::format("GANTRY_START={}", start_kind_text(kind)));
  return base;
}

// ---- start and stop ----

asio::awaitable<rpc::Result<std::shared_ptr<SessionHandle>>> start_session_process(
    std::shared_ptr<RouterState> state, std::string session_id, std::filesystem::path work_dir,
    corvella_system::FileLock session_lock, Editor editor, StartKind kind) {
  auto executor = co_await asio::this_coro::executor;
  const std::uint64_t number = state->next_start.fetch_add(1);
  const std::filesystem::path run_folder = state->run_folder / std::to_string(number);

  if (const std::error_code error = sys::make_private_folders(run_folder)) {
    co_return std::unexpected(file_system_error(error));
  }
  auto run_lock =
      sys::lock_file(run_folder / "lock", sys::LockMode::exclusive, sys::LockWait::block);
  if (!run_lock) co_return std::unexpected(file_system_error(run_lock.error()));

  auto to_child = sys::make_pipe();
  if (!to_child) co_return std::unexpected(file_system_error(to_child.error()));
  auto from_child = sys::make_pipe();
  if (!from_child) co_return std::unexpected(file_system_error(from_child.error()));

  sys::SpawnRequest request;
  request.program = state->session_command.program.string();
  request.args = state->session_command.args;
  request.args.emplace_back(session_argument);
  request.env =
      session_environment(sys::environment_entries(), state->home, session_id, run_folder, kind);
  request.work_dir = work_dir;
  request.streams.input = to_child->read.get();
  request.streams.output = from_child->write.get();
  request.streams.error = STDERR_FILENO;
  auto pid = sys::spawn_process(request);
  if (!pid) co_return std::unexpected(file_system_error(pid.error()));
  Child child(*pid);
  // The child holds its own ends now; ours would keep its input from ending.
  to_child->read.reset();
  from_child->write.reset();
  if (!to_child->write || !from_child->read) {
    co_return std::unexpected(protocol::errors::internal(std::string(no_pipes_text)));
  }

  auto [ready_sender, ready_receiver] = async::channel<SessionConnection>();
  auto [stop_sender, stop_receiver] = stop_flag();

  auto inputs = std::make_shared<ServeInputs>(ServeInputs{
      std::move(child), std::move(to_child->write), std::move(from_child->read), run_folder,
      std::move(*run_lock), std::move(session_lock), state, number, session_id,
      std::move(ready_sender), std::move(stop_receiver), editor, async::Latch()});
  async::Latch ended = inputs->ended;
  {
    auto serving = async::spawn<void>(executor, serve_session_process(std::move(inputs)));
    serving.detach();
  }

  auto receiving = ready_receiver.receive();
  std::optional<SessionConnection> connection = co_await std::move(receiving);
  if (!connection) {
    co_return std::unexpected(protocol::errors::internal(std::string(did_not_start_text)));
  }

  auto handle = std::make_shared<SessionHandle>(
      SessionHandle{ended, number, std::move(stop_sender), std::move(*connection)});
  {
    std::lock_guard lock(state->sessions_mutex);
    state->sessions.insert_or_assign(session_id, handle);
    state->ended_by_themselves.erase(session_id);
    if (ended.is_set()) state->sessions.erase(session_id);
  }
  co_return handle;
}

asio::awaitable<void> stop_session_process(std::shared_ptr<SessionHandle> handle) {
  handle->stop.raise();
  auto ending = handle->ended.wait();
  co_await std::move(ending);
}

}  // namespace gantry_acp::router
