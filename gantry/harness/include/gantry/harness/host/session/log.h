// The process's log set-up and its two layers.
//
// The text log writes every event that passes the level as one plain line into `agent.log` of
// the session folder; `TextLog` says where this run's lines begin and lets the session's finish
// step or a refused run move them elsewhere (`move_text_log`), or discard them. The capture layer
// turns every warning and error into a `Logged` record offered, without waiting, to the bounded
// `LoggedQueue`, and times the spans named "system" and "schedule" into `SystemTimings`.
//
// The library sinks of the ECS library, the HTTP layer and the framework's events are routed into
// the same facility, so there is one log per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/logged.h"
#include "gantry/harness/timings/timings.h"
#include "trace/format.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::session {

// Resource: where this run's text log is and the file its layer writes through.
struct TextLog {
  static constexpr std::string_view type_path = "gantry_harness::host::session::TextLog";
  // The length the file had when this run opened it; none when it did not exist before (or its
  // length could not be read). This run's lines begin there.
  std::optional<std::uint64_t> prior_len;
  std::optional<std::filesystem::path> path;  // none: no text log file
  std::shared_ptr<trace::SharedFile> writer = std::make_shared<trace::SharedFile>();

  TextLog() = default;
  TextLog(TextLog&&) = default;
  TextLog& operator=(TextLog&&) = default;
  TextLog(const TextLog&) = delete;
  TextLog& operator=(const TextLog&) = delete;

  bool existed_before() const { return prior_len.has_value(); }
};

// Opens (appending, creating) `file` and makes the resource for it; an open that fails leaves
// no path and no file.
TextLog open_text_log(const std::filesystem::path& file);

// The formatting layer: opens `agent.log` in the session folder (choosing the session when none
// is chosen yet), inserts `TextLog` and returns the layer that writes through it.
std::shared_ptr<trace::Layer> text_log_layer(ecs::App& app);
inline std::shared_ptr<trace::Layer> agent_log_layer(ecs::App& app) {
  return text_log_layer(app);
}

// Moves this run's part of the text log to `target`, or discards it (none). A file that was
// there before this run keeps exactly what it held. Failures are logged and change nothing.
void move_text_log(ecs::World& world, const std::optional<std::filesystem::path>& target);

// The capture layer: warnings and errors into the queue, system spans into the timings.
class LoggedLayer final : public trace::Layer {
 public:
  LoggedLayer(std::shared_ptr<LoggedChannel> channel,
              std::shared_ptr<timings::SharedTimings> timings);

  void on_event(const trace::Event& event) override;
  void on_new_span(trace::Span& span) override;
  void on_enter(trace::Span& span) override;
  void on_exit(trace::Span& span) override;

 private:
  std::shared_ptr<LoggedChannel> channel_;
  std::shared_ptr<timings::SharedTimings> timings_;
};

// The record of one event; none below warning.
std::optional<Logged> logged_record(const trace::Event& event);

// Inserts `LoggedQueue` and a fresh `SystemTimings` and returns the layer that feeds them.
std::shared_ptr<LoggedLayer> capture_layer(ecs::App& app);
inline std::shared_ptr<LoggedLayer> logged_layer(ecs::App& app) {
  return capture_layer(app);
}

// Sends the warnings and errors of the ECS library, the HTTP layer and the framework's events
// into the process's logging facility.
void route_library_logs();

// The process's log set-up, done once before the harness plugins are built: the level, the
// capture layer, the text log layer and the routes of the library logs.
void set_up_logging(ecs::App& app, trace::Level level = trace::Level::info);

}  // namespace gantry_harness::host::session
