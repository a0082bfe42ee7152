// The text log, the capture of warnings and errors, and the process's log set-up.
#include "gantry/harness/host/session/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <system_error>
#include <vector>

#include "ecs/log.h"
#include "gantry/core/events.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/http/log.h"
#include "system/private_files.h"

namespace gantry_harness::host::session {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view text_log_target = "gantry_harness::host::session";

// Has to be called straight after the failing call, since a later system call may overwrite
// `errno`.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// With O_APPEND each write lands at the file's current end, even after the file was cut back by
// its path. An existing file keeps its content, and an open interrupted by a signal is repeated.
std::expected<int, std::error_code> open_append(const fs::path& file) {
  for (;;) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          corvella_system::private_file_mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> create_parent(const fs::path& file) {
  std::error_code ec;
  // A bare file name has no parent; then there is nothing to make and the result is success.
  if (file.has_parent_path()) ec = corvella_system::make_private_folders(file.parent_path());
  if (ec) return std::unexpected(ec);
  return {};
}

// Appends the bytes of `from` after `offset` to `to`, in blocks of 8192 bytes.
std::expected<void, std::error_code> copy_tail(const fs::path& from, std::uint64_t offset, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(last_error());
  std::expected<void, std::error_code> result;
  // A failed seek sets the error, so the loop below is not entered and the descriptor is still
  // closed at the end.
  if (::lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0) {
    result = std::unexpected(last_error());
  }
  char block[8192];
  // The inner `break` after a failed write leaves only the inner loop; this condition is what then
  // ends the copying.
  while (result) {
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = std::unexpected(last_error());
      break;
    }
    if (got == 0) break;
    // A write may take less than it was given: of a block of 8192 bytes it may take 5000, and the
    // next round writes the other 3192 from offset 5000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, block + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        result = std::unexpected(last_error());
        break;
      }
      done += put;
    }
  }
  ::close(in);
  return result;
}

// Cuts by path and leaves open descriptors alone. With a prior length of 1000, a file grown to
// 1400 bytes loses the last 400.
std::expected<void, std::error_code> cut_back(const fs::path& file, std::uint64_t length) {
  if (::truncate(file.c_str(), static_cast<off_t>(length)) < 0) {
    return std::unexpected(last_error());
  }
  return {};
}

// Two missing paths are the same place, and a missing one never equals a given one. Given paths
// are compared by their text, without looking at the disk.
bool same_place(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  if (!a || !b) return !a && !b;
  return a->lexically_normal() == b->lexically_normal();
}

// Steps 2 to 4 of a move, under the writer's lock: the file the writer continues in (-1: none).
std::expected<int, std::error_code> move_locked(const TextLog& log,
                                                const std::optional<fs::path>& target) {
  // Without a file so far there is nothing to carry over: the log either stays without one or
  // begins at the target.
  if (!log.path) {
    if (!target) return -1;
    if (auto made = create_parent(*target); !made) return std::unexpected(made.error());
    return open_append(*target);
  }
  const fs::path& current = *log.path;
  if (log.prior_len) {
    // The file was there before this run: only this run's tail leaves it.
    if (!target) {
      if (auto cut = cut_back(current, *log.prior_len); !cut) return std::unexpected(cut.error());
      return -1;
    }
    if (auto made = create_parent(*target); !made) return std::unexpected(made.error());
    auto out = open_append(*target);
    if (!out) return out;
    // The tail is copied before the original is cut, so a failed copy leaves this run's lines
    // where they were.
    auto copied = copy_tail(current, *log.prior_len, *out);
    if (copied) copied = cut_back(current, *log.prior_len);
    if (!copied) {
      ::close(*out);
      return std::unexpected(copied.error());
    }
    return *out;
  }
  // Without a prior length the file is treated as this run's own, so it is removed or moved as a
  // whole.
  std::error_code ec;
  if (!target) {
    fs::remove(current, ec);
    if (ec) return std::unexpected(ec);
    return -1;
  }
  if (auto made = create_parent(*target); !made) return std::unexpected(made.error());
  fs::rename(current, *target, ec);
  if (!ec) {
    auto reopened = open_append(*target);
    // A failed reopening is returned as it is only when the writer has no descriptor to copy;
    // otherwise the copy below takes its place.
    if (reopened || log.writer->fd < 0) return reopened;
    // The open file is the renamed one: keep writing through a copy of its descriptor.
    return ::fcntl(log.writer->fd, F_DUPFD_CLOEXEC, 0);
  }
  // Another file system: copy, then remove the original.
  auto out = open_append(*target);
  if (!out) return out;
  // Offset 0 takes the whole file. The original is removed only after a complete copy, and a
  // failure of either step closes the new descriptor.
  auto copied = copy_tail(current, 0, *out);
  if (copied) {
    fs::remove(current, ec);
    if (ec) copied = std::unexpected(ec);
  }
  if (!copied) {
    ::close(*out);
    return std::unexpected(copied.error());
  }
  return *out;
}

// Maps by name rather than by number, so the two enumerations may order their values differently.
// With no default label a compiler can point out an enumerator that has no case.
trace::Level trace_level(ecs::LogLevel level) {
  switch (level) {
    case ecs::LogLevel::Trace:
      return trace::Level::trace;
    case ecs::LogLevel::Debug:
      return trace::Level::debug;
    case ecs::LogLevel::Info:
      return trace::Level::info;
    case ecs::LogLevel::Warn:
      return trace::Level::warn;
    case ecs::LogLevel::Error:
      return trace::Level::error;
  }
  // Reached only by a value outside the enumeration, which is logged as info.
  return trace::Level::info;
}

trace::Level trace_level(gantry_http::LogLevel level) {
  switch (level) {
    case gantry_http::LogLevel::trace:
      return trace::Level::trace;
    case gantry_http::LogLevel::debug:
      return trace::Level::debug;
    case gantry_http::LogLevel::info:
      return trace::Level::info;
    case gantry_http::LogLevel::warn:
      return trace::Level::warn;
    case gantry_http::LogLevel::error:
      return trace::Level::error;
  }
  return trace::Level::info;
}

trace::Level trace_level(gantry_core::events::Level level) {
  using gantry_core::events::Level;
  switch (level) {
    case Level::trace:
      return trace::Level::trace;
    case Level::debug:
      return trace::Level::debug;
    case Level::info:
      return trace::Level::info;
    case Level::warn:
      return trace::Level::warn;
    case Level::error:
      return trace::Level::error;
  }
  return trace::Level::info;
}

// What a layer keeps with a span named "system" or "schedule".
struct SystemSpan {
  std::string name;
  // Set from entering the span to leaving it, and empty otherwise.
  std::optional<std::chrono::steady_clock::time_point> start;
};
// A type of its own because extensions are looked up by type: which of the two a span holds tells
// `on_enter` and `on_exit` how to treat it.
struct ScheduleSpan {
  std::string name;
};

}  // namespace

// When the file cannot be opened, the returned log has no path, which `move_locked` takes as
// logging without a file.
TextLog open_text_log(const fs::path& file) {
  TextLog log;
  // Whether this run creates the file decides what a later move may do with it, so the open
  // itself tells: a file made here is this run's own, one found here keeps what it held.
  int fd = -1;
  for (;;) {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                corvella_system::private_file_mode);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0 && errno == EEXIST) {
    for (;;) {
      // Opened without O_CREAT: should the file vanish after the first attempt, this fails rather
      // than making a new file that would pass for one found here.
      fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0 || errno != EINTR) break;
    }
    struct stat found {};
    if (fd >= 0 && ::fstat(fd, &found) != 0) {
      // Without its length a later move could not tell this run's lines from the file's own.
      ::close(fd);
      fd = -1;
    }
    // Taken before this run writes a line. An empty file found here gives 0, which is still a
    // value, so a later move cuts it back to nothing and does not remove it.
    if (fd >= 0) log.prior_len = static_cast<std::uint64_t>(found.st_size);
  }
  if (fd < 0) return log;
  log.path = file;
  log.writer = std::make_shared<trace::SharedFile>(fd);
  return log;
}

// The layer and the `TextLog` resource share one writer. That is how `move_text_log` can change
// the file under a layer that is already installed.
std::shared_ptr<trace::Layer> text_log_layer(ecs::App& app) {
  const fs::path folder = init_session_paths(app.world());
  TextLog log = open_text_log(agent_log_path(folder));
  auto layer = std::make_shared<trace::FormatLayer>(log.writer);
  app.world().insert_resource(std::move(log));
  return layer;
}

// An empty target ends logging to a file. When the move fails, path, prior length and writer stay
// as they were and the error goes to the log.
void move_text_log(ecs::World& world, const std::optional<fs::path>& target) {
  auto log = world.get_resource_mut<TextLog>();
  if (!log || same_place(log->path, target)) return;
  std::error_code failure;
  {
    // Held from the first step to the change of descriptor, so no line can reach the old file
    // after its content was copied.
    std::lock_guard lock(log->writer->mutex);
    auto moved = move_locked(*log, target);
    if (moved) {
      log->writer->replace_locked(*moved);
      log->path = target;
      // From now on the log counts as this run's own, so the next move takes the whole file at the
      // target and not a tail.
      log->prior_len.reset();
      return;
    }
    failure = moved.error();
  }
  // Logged only once the lock is released: the line goes through the same writer.
  trace::event(trace::Level::error, text_log_target,
               "could not move the text log: " + failure.message());
}

// Builds one line of text from an event's fields. A message "write failed" with a field path=/a
// becomes "write failed path=/a"; anything below a warning gives no record.
std::optional<Logged> logged_record(const trace::Event& event) {
  if (event.level < trace::Level::warn) return std::nullopt;
  Logged record;
  record.level = event.level == trace::Level::error ? NoticeLevel::Error : NoticeLevel::Warn;
  record.target = std::string(event.target);
  for (const auto& field : event.fields) {
    if (field.name == "message") {
      // Inserted at the front, so the message leads even when other fields came before it.
      record.message.insert(0, trace::render(field.value));
    } else if (field.name == "agent") {
      record.agent = trace::render(field.value);
    } else if (field.name == "log.target" && std::holds_alternative<std::string>(field.value)) {
      // The field replaces the event's own target. A `log.target` that is not a string falls to
      // the next branch and is left out, as are the other `log.` fields.
      record.target = std::get<std::string>(field.value);
    } else if (field.name.starts_with("log.")) {
      continue;
    } else {
      record.message += ' ';
      record.message += field.name;
      record.message += '=';
      record.message += trace::render(field.value);
    }
  }
  return record;
}

LoggedLayer::LoggedLayer(std::shared_ptr<LoggedChannel> channel,
                         std::shared_ptr<timings::SharedTimings> timings)
    : channel_(std::move(channel)), timings_(std::move(timings)) {}

void LoggedLayer::on_event(const trace::Event& event) {
  if (event.level < trace::Level::warn) return;
  // The result of `try_send` is not looked at: logging goes on whether or not the channel took the
  // record.
  if (auto record = logged_record(event)) channel_->try_send(std::move(*record));
}

void LoggedLayer::on_new_span(trace::Span& span) {
  const bool system = span.name() == "system";
  // Other spans get no extension, and that absence is what makes `on_enter` and `on_exit` pass
  // over them.
  if (!system && span.name() != "schedule") return;
  std::string name;
  // A span without a `name` value is kept under an empty name.
  if (auto value = span.value("name")) name = trace::render(*value);
  span.with_extensions([&](trace::Extensions& extensions) {
    if (system) {
      extensions.insert(SystemSpan{std::move(name), std::nullopt});
    } else {
      extensions.insert(ScheduleSpan{std::move(name)});
    }
  });
}

void LoggedLayer::on_enter(trace::Span& span) {
  span.with_extensions([&](trace::Extensions& extensions) {
    if (auto* system = extensions.get<SystemSpan>()) {
      system->start = std::chrono::steady_clock::now();
      return;
    }
    // The schedule's name stays pushed until `on_exit` pops it, so the system runs recorded in
    // between fall inside it.
    if (auto* schedule = extensions.get<ScheduleSpan>()) push_schedule(*timings_, schedule->name);
  });
}

void LoggedLayer::on_exit(trace::Span& span) {
  span.with_extensions([&](trace::Extensions& extensions) {
    auto* system = extensions.get<SystemSpan>();
    if (system && system->start) {
      // Takes the start and clears it in one step, so leaving the span again without entering it
      // records nothing.
      const auto start = *std::exchange(system->start, std::nullopt);
      const auto took = std::chrono::steady_clock::now() - start;
      timings::record_system_run(*timings_, system->name, timings::Duration::from(took));
      return;
    }
    // Undoes the push made on entering; the two have to stay paired.
    if (extensions.get<ScheduleSpan>()) pop_schedule(*timings_);
  });
}

// Channel and timings each have two holders, the layer that fills them and a resource in the
// world. The layer gets its share first, because both are moved into the world afterwards.
std::shared_ptr<LoggedLayer> capture_layer(ecs::App& app) {
  auto channel = std::make_shared<LoggedChannel>();
  timings::SystemTimings timings;
  auto layer = std::make_shared<LoggedLayer>(channel, timings.shared);
  app.register_type<Logged>();
  app.world().insert_resource(LoggedQueue{std::move(channel)});
  app.world().insert_resource(std::move(timings));
  return layer;
}

void route_library_logs() {
  ecs::set_log_sink([](const ecs::LogRecord& record) {
    trace::event(trace_level(record.level), record.target, record.message);
  });
  gantry_http::set_log_sink(
      [](gantry_http::LogLevel level, std::string_view target, std::string_view message) {
        trace::event(trace_level(level), target, message);
      });
  gantry_core::events::set_sink([](const gantry_core::events::Event& event) {
    const trace::Level level = trace_level(event.level);
    // Tested before the fields are copied, so an event nobody listens to costs little.
    if (!trace::enabled(level)) return;
    std::vector<trace::Field> fields;
    fields.reserve(event.fields.size() + 1);
    // An empty message is left out; otherwise it travels as the field `message`, the name
    // `logged_record` looks for.
    if (!event.message.empty()) fields.push_back({"message", event.message});
    for (const auto& field : event.fields)
      fields.push_back({field.name, field.value});
    trace::event(level, event.target, fields);
  });
}

// The subscriber is installed before the libraries are routed to it, so their records have
// somewhere to go from the first one on.
void set_up_logging(ecs::App& app, trace::Level level) {
  auto capture = capture_layer(app);
  auto text = text_log_layer(app);
  trace::install(std::make_shared<trace::Subscriber>(
      level, std::vector<std::shared_ptr<trace::Layer>>{std::move(text), std::move(capture)}));
  route_library_logs();
}

}  // namespace gantry_harness::host::session
