// The session log's place in the agent world: the handle on the session's log writer
// (`SessionLog`), the session's store and what was read from it (`SessionStore`, `Opened`,
// `SessionRestored`), what the current save saved (`SavedOne`) and the look that skips a save with
// nothing to find (`ChangedConversations`), the message announcing a saved
// conversation change (`ConversationChanged`), the save pass over changed conversations
// (`Drain`), the saving schedule (`SaveConversations`) with its saver, the immediate save
// (`save_now`), the end-of-frame write (`write_logs`) and reading a saved value back.
//
// Every conversation change waits in its conversation's outbox until a save moves it into the
// agent's log as a line; the store receives the lines only at the next write: the one the start
// stage makes before it starts effects, the one made when a turn is stopped, or `write_logs` at
// the end of every frame. A failure stops the log and is told once; the next message to an agent
// (its next turn) has the log try again, writing what it held, and the first write that works
// again says so. Without a store, or before the restore switches saving on, outboxes are emptied
// and nothing is announced.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/memory/replay.h"
#include "gantry/memory/store.h"
#include "gantry/memory/writer.h"
#include "json/json.h"

namespace gantry_ecs {

// The schedule of the session log's saving systems; it runs right before the update schedule in
// every frame and on demand at the save points.
struct SaveConversations {
  static constexpr std::string_view type_path = "gantry_ecs::SaveConversations";
};
inline std::string_view label_name(SaveConversations) {
  return "SaveConversations";
}

// Sets of the last schedule, in their run order: stopping turns at exit, the saving systems
// (`save_now` and every saved component's logger), the session log's writers. `OnExit` holds the
// first and the last.
struct OnExit {
  static constexpr std::string_view type_path = "gantry_ecs::OnExit";
};
struct StopTurnsOnExit {
  static constexpr std::string_view type_path = "gantry_ecs::StopTurnsOnExit";
};
struct SaveSystems {
  static constexpr std::string_view type_path = "gantry_ecs::SaveSystems";
};
struct WriteLogs {
  static constexpr std::string_view type_path = "gantry_ecs::WriteLogs";
};
inline std::string_view label_name(OnExit) {
  return "OnExit";
}
inline std::string_view label_name(StopTurnsOnExit) {
  return "StopTurnsOnExit";
}
inline std::string_view label_name(SaveSystems) {
  return "SaveSystems";
}
inline std::string_view label_name(WriteLogs) {
  return "WriteLogs";
}

}  // namespace gantry_ecs

namespace gantry_ecs::session_log {

inline constexpr std::string_view log_target = "gantry_ecs::session_log";
inline constexpr std::string_view stopped_event = "the session log stopped: ";
inline constexpr std::string_view stopped_notice = "The session is no longer saved: ";
inline constexpr std::string_view saved_again_event = "the session log writes again";
inline constexpr std::string_view saved_again_notice =
    "The session is saved again: what it held meanwhile is written.";

// Message: one record appended to an agent's log by a save, in the order of appending.
struct ConversationChanged {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::ConversationChanged";
  ecs::Entity agent;
  gantry_core::conversation::LoggedEdit change;  // push, splice, halt, aside or reset
};

// A shared handle on the session's log writer: copies reach the same writer, and every operation
// holds the writer's one lock for its own duration only. The writer takes lines while it is
// logged (a store is present and saving is switched on), and accepts writes while it is logged
// and has no failure: while a failure stands, what is saved is held as lines and written by the
// first write after the retry.
class SessionLog {
 public:
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SessionLog";

  // No store: not logged, no failure, no log tracked.
  SessionLog();
  // On the session's store, not yet logged (the restore switches saving on).
  explicit SessionLog(std::shared_ptr<gantry_memory::LogStore> store);

  const std::shared_ptr<gantry_memory::SessionLog>& writer() const { return writer_; }

  bool has_store() const;
  bool accepts_writes() const;
  // Logged: saves are kept, written or held.
  bool takes_lines() const;
  // Switches saving on (the restore does at start-up when a store is present).
  void switch_on() const;
  // Puts every log's waiting lines (a new agent's first values among them) on the store at the
  // next write: a session kept before its first turn is then one the store holds, so that what
  // a later opening sets in it is kept like any saved session's change.
  void write_waiting_lines() const;
  std::optional<std::string> failure() const;
  // While a failure that was told stands: when it was told (milliseconds since the epoch).
  std::optional<std::uint64_t> unsaved_since() const;

  // The save-changes operation: empties the conversation's outbox and appends what it held (or one
  // reset record when the conversation is out of step with the log) to the log named by `id`;
  // gives one message per record appended, in order. A failure stops the writer; while it stands
  // the records are held, unannounced.
  std::vector<ConversationChanged> save_changes(
      ecs::Entity agent, const agent::AgentId& id,
      gantry_core::conversation::Conversation& conversation) const;

  // The save-state operation: a state record for `key` in the log `log` unless it repeats what
  // the log last recorded there (a null value counts as none: removes the key). A true `existing`,
  // or a log the store holds already, makes the log due for the next write.
  void save_state(std::string_view log, std::string_view key, std::optional<json::Value> value,
                  bool existing) const;

  // The open-child operation: opens the log `child` below the log `parent` so that its header
  // names where it came from. A log already tracked keeps its parent; nothing while the writer
  // takes no writes.
  void open_child(std::string_view child, std::string_view parent) const;

  // The retire operation: appends a retired record to the log `id` (opened without a parent when
  // not tracked) and makes it due for the next write. Nothing while the writer takes no writes.
  void retire(std::string_view id) const;

  // The write operation: writes the logs due for writing (and the "session" log with them) to the
  // store. Without a store: success. The failure's text otherwise.
  std::optional<std::string> call_local_store() const;

  // The write operation and what to tell of it: the failure's notice ("The session is no longer
  // saved: " and its text, level Error, with an error event) the first time a write fails, the
  // saved-again notice (level Info, with an info event) for the first write that works after a
  // failure was told; none otherwise.
  std::optional<agent::Notice> write_and_tell() const;

  // The try-again operation: a failed writer takes writes again, and its next write puts what
  // the logs held on the store (a half-written line set aside first). Nothing without a failure.
  void try_again() const;

 private:
  std::shared_ptr<gantry_memory::SessionLog> writer_;
};

// The session's store, shared.
struct SessionStore {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SessionStore";
  std::shared_ptr<gantry_memory::LogStore> store;
};

// What was read from the session's logs when the store was installed; the restore takes it out
// of the world and builds the resumed session from it.
struct Opened {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::Opened";
  std::vector<gantry_memory::OpenedLog> logs;
  std::vector<gantry_memory::LogRepair> repairs;
  std::map<std::string, gantry_memory::Replayed, std::less<>> replayed;  // by log name
  // What an earlier run could not save before it ended, each told at the restore.
  std::vector<std::string> unsaved;
  // The marks `unsaved` was read from: removed by the restore, or, with `LossShownByFront`,
  // kept as `UnsavedMarks` until the front has shown what the restore told.
  std::vector<std::filesystem::path> unsaved_marks;
};

// Present when the front removes the marks of what an earlier run could not save only once it
// has shown the restore's word on them (one whose opening may be refused, or whose editor shows
// nothing before its next prompt): told once means shown once.
struct LossShownByFront {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::LossShownByFront";
};

// The marks the restore told of while the front has not shown it yet (with `LossShownByFront`).
struct UnsavedMarks {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::UnsavedMarks";
  std::vector<std::filesystem::path> paths;
};

// Removes the marks (files); a mark already gone is no failure.
void remove_unsaved_marks(const std::vector<std::filesystem::path>& paths);

// Present once the restore at start-up has run.
struct SessionRestored {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SessionRestored";
  std::vector<gantry_memory::LogRepair> problems;  // what went wrong reading the logs
};

// The last agent whose conversation changes `save_conversations` saved since it was last cleared.
struct SavedOne {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::SavedOne";
  std::optional<ecs::Entity> agent;
};

// The query `save_at_once` asks whether any agent's conversation changed since the saver ran,
// kept from one save point to the next: the agent pass has many save points a frame.
struct ChangedConversations {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::ChangedConversations";
  explicit ChangedConversations(ecs::World& world) : changed(world) {}
  ecs::QueryState<ecs::Entity, ecs::With<agent::AgentId>, ecs::Changed<agent::Conversation>>
      changed;
};

// Entity event: the agent's work is over for good. Its pending conversation changes are saved
// and announced, its log is retired and its entity despawned (with the agents it spawned, whose
// logs stay as they are). No part of the agent world fires it; plugins that end agents do.
struct Retire {
  static constexpr std::string_view type_path = "gantry_ecs::session_log::Retire";
  ecs::Entity entity;
};

// Observer of a new `SpawnedBy`: opens the spawned agent's log as a child of its spawner's log,
// before anything is saved in it.
void open_child_log(ecs::On<ecs::Add, agent::SpawnedBy> added,
                    ecs::Query<const agent::AgentId&, const agent::SpawnedBy&> spawned,
                    ecs::Query<const agent::AgentId&> ids, ecs::Res<SessionLog> log);

// Observer of `Retire`.
void retire(ecs::On<Retire> event,
            ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents,
            ecs::Res<SessionLog> log, ecs::MessageWriter<ConversationChanged> changes,
            ecs::Commands commands);

// Inserts `SessionStore`, a `SessionLog` on the store (replacing one without a store) and
// `Opened` together.
void install_session_store(ecs::World& world, std::shared_ptr<gantry_memory::LogStore> store,
                           Opened opened);

// The save pass as a system parameter: the agents whose conversation changed since the owning
// system last ran, the log, and the writer of `ConversationChanged`.
class Drain {
 public:
  using Changed = ecs::Query<ecs::Entity, const agent::AgentId&, ecs::Mut<agent::Conversation>,
                             ecs::Changed<agent::Conversation>>;
  using Params =
      ecs::ParamList<Changed, ecs::Res<SessionLog>, ecs::MessageWriter<ConversationChanged>>;

  Drain(Changed changed, ecs::Res<SessionLog> log,
        ecs::MessageWriter<ConversationChanged> committed)
      : changed_(std::move(changed)), log_(std::move(log)), committed_(std::move(committed)) {}

  // Saves every changed conversation and announces its records; the last agent saved, or none.
  std::optional<ecs::Entity> save();

  const SessionLog& log() const { return *log_; }

 private:
  Changed changed_;
  ecs::Res<SessionLog> log_;
  ecs::MessageWriter<ConversationChanged> committed_;
};

// The saver of `SaveConversations`: the save pass, naming the last agent saved in `SavedOne`.
void save_conversations(Drain drain, ecs::ResMut<SavedOne> saved);
// Its name in the schedule: while it is the schedule's only system, `save_at_once` knows what a
// run would find without running it.
inline constexpr std::string_view saver_name = "gantry_ecs::session_log::save_conversations";

// Runs the save schedule at once: clears `SavedOne`, runs `SaveConversations` once in place and
// gives the agent it named, leaving `SavedOne` cleared. None without `SavedOne` or the schedule,
// and none without running it when it holds only the saver and no conversation changed since
// the saver last ran.
std::optional<ecs::Entity> save_at_once(ecs::World& world);

// Exclusive system of the last schedule (set `SaveSystems`): `save_at_once`.
void save_now(ecs::World& world);

// System of the last schedule (set `WriteLogs`): writes what is due and writes the notice
// `write_and_tell` gives.
void write_logs(ecs::Res<SessionLog> log, ecs::MessageWriter<agent::Notice> notices);

// Writes what is due at once (after the save schedule), and the notice `write_and_tell` gives:
// for a front that answers a turn before the frame's end, so that the turn's answer comes after
// what happened to its log.
void write_at_once(ecs::World& world);

// Observer of a new message to an agent (its `inbox::Incoming`): the next turn has a failed log
// try again.
void try_again_on_message(ecs::On<ecs::Add, inbox::Incoming> added, ecs::Res<SessionLog> log);

// System of the last schedule in the exit frame (after `StopTurnsOnExit`, before `SaveSystems`):
// a failed log tries again, and every agent's conversation counts as changed, so that the exit's
// save and write put on the store what the log held and what was dropped while it failed.
void try_again_on_exit(ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents,
                       ecs::Res<SessionLog> log);

// Reads a saved value back into a value of the type its key names, or the refusal's text.
std::expected<ecs::AnyValue, std::string> read_saved_value(std::string_view key,
                                                           const json::Value& value,
                                                           const ecs::TypeRegistry& registry);

}  // namespace gantry_ecs::session_log

// A system taking `Drain` names the field whose resource or message store is missing.
template <>
struct ecs::ParamTraits<gantry_ecs::session_log::Drain>
    : ecs::detail::BundleTraits<gantry_ecs::session_log::Drain,
                                gantry_ecs::session_log::Drain::Params> {
  static std::optional<std::string> validate(World& world, State& state, const SystemMeta& meta);
};
