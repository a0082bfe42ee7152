// The restore of a resumed session: agents and saved values back from the opened session, and the
// work a crash left open stopped or answered in the first pass (reconcile.cpp spawns that work
// again).
#include "gantry/ecs/restore/restore.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/ecs/turn/texts.h"
#include "json/utf8.h"

namespace gantry_ecs::restore {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using session_log::Opened;
using session_log::SessionLog;
using session_log::SessionStore;

namespace {

// Decisions the kernel takes on its own behalf carry its package's name.
constexpr std::string_view decided_by = "gantry-ecs";

agent::Notice session_notice(std::string text, agent::NoticeLevel level) {
  return agent::Notice{std::move(text), std::nullopt, level};
}

// A saved value read back with the registration it is inserted through, or the reason it is not.
struct ReadBack {
  // Looked up by path once the value has decoded, so it is not null in a ReadBack that read_back
  // returns.
  const ecs::TypeRegistration* registration = nullptr;
  // The JSON as it was saved, which is what the component insert takes; the resource insert takes
  // the decoded form instead.
  json::Value value;
  ecs::AnyValue decoded;
};

// Turns a saved key into a type path, the reverse of saved_key: a key listed in type_of_key gives
// the path it maps to, and an unlisted key is itself the path. The error is the reason text that
// the skipped notice shows.
std::expected<ReadBack, std::string> read_back(const ecs::TypeRegistry& registry,
                                               const SavedKeys& keys, const std::string& key,
                                               const json::Value& value) {
  auto mapped = keys.type_of_key.find(key);
  const std::string_view path = mapped == keys.type_of_key.end() ? key : mapped->second;
  auto decoded = session_log::read_saved_value(path, value, registry);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return ReadBack{registry.get_by_path(path), value, std::move(*decoded)};
}

// Opens the session from its store when no opened session waits; none when there is nothing to
// restore (or the store failed, which is told).
std::optional<Opened> take_opened(ecs::World& world) {
  // Removing the resource hands over ownership, so a second restore does not find the same opened
  // session again.
  if (auto opened = world.remove_resource<Opened>()) return opened;
  std::optional<SessionStore> store = world.remove_resource<SessionStore>();
  if (!store || !store->store) return std::nullopt;
  // Despite its name, `failed` holds the result, and the branch runs when that result carries an
  // error. open_session_log puts its resources into the world only on success, and the store was
  // taken out above, so after a failure the world has no SessionStore.
  if (auto failed = session_log::open_session_log(world, std::move(store->store)); !failed) {
    world.write_message(
        session_notice(fmt::format(fmt::runtime(cannot_resume_notice), failed.error().text()),
                       agent::NoticeLevel::Error));
    return std::nullopt;
  }
  // A successful opening leaves its Opened in the world as a resource, and it is collected from
  // there.
  return world.remove_resource<Opened>();
}

// Counts the SpawnedBy links above an entity: 0 for an agent nobody spawned, 2 for a grandchild.
// The limit ends the walk when links loop: with two agents that name each other and a limit of 2,
// the result is 2.
std::size_t depth_of(const ecs::World& world, ecs::Entity entity, std::size_t limit) {
  std::size_t depth = 0;
  while (depth < limit) {
    if (!world.contains(entity)) break;
    const agent::SpawnedBy* by = world.get<agent::SpawnedBy>(entity);
    if (!by) break;
    entity = by->parent;
    ++depth;
  }
  return depth;
}

// The request's words for the notice: its text parts on one line, at most 80 code points.
std::string request_words(const msg::Message::User& request) {
  std::string joined;
  for (const auto& part : request.content) {
    const auto* text = std::get_if<msg::Text>(&part);
    if (!text) continue;
    if (!joined.empty()) joined += ' ';
    joined += text->text;
  }
  constexpr std::size_t most = 80;
  std::string out;
  std::size_t at = 0;
  std::size_t count = 0;
  // Set while white space has been passed but not yet written. A run of it becomes one space,
  // written only when another character follows, so "  fix\n the  bug " gives "fix the bug".
  bool blank = false;
  while (at < joined.size()) {
    const std::size_t start = at;
    // Moves `at` past the code point, so the bytes from `start` to `at` are copied whole and no
    // character is split.
    const char32_t c = json::utf8::next_code_point(joined, at);
    if (json::utf8::is_white_space(c)) {
      blank = !out.empty();
      continue;
    }
    // Tested only on a character that is not white space, so a text of exactly 80 code points, or
    // one followed by blanks alone, gets no ellipsis.
    if (count == most) {
      out += "\u2026";
      break;
    }
    if (blank) {
      out += ' ';
      ++count;
      blank = false;
      if (count == most) continue;
    }
    out.append(joined, start, at - start);
    ++count;
  }
  return out;
}

}  // namespace

// Walks back from the newest message to the request left without an answer, halts the conversation
// as kept and returns the text that tells of the loss. With request A, a good reply, request B and
// a failed reply, the failed reply is passed over and B is named. A good reply met first, or an
// empty conversation, gives none.
std::optional<std::string> keep_unsaved_request(conv::Conversation& conversation) {
  if (conversation.halted) return std::nullopt;
  for (auto it = conversation.messages.rbegin(); it != conversation.messages.rend(); ++it) {
    if (const auto* reply = std::get_if<msg::AssistantMessage>(&(*it)->value)) {
      // A reply that ended in an error or was aborted does not count as an answer, so the search
      // goes on to the message before it.
      const bool failed = reply->stop && (reply->stop->kind == msg::StopReason::Kind::error ||
                                          reply->stop->kind == msg::StopReason::Kind::aborted);
      if (failed) continue;
      return std::nullopt;
    }
    const auto* request = std::get_if<msg::Message::User>(&(*it)->value);
    if (!request) return std::nullopt;
    // The words are copied out before the halt, which works on the conversation that owns the
    // request.
    std::string words = request_words(*request);
    conv::halt_if_unanswered(conversation, conv::Halt::kept);
    return fmt::format(fmt::runtime(lost_answer_text), words);
  }
  return std::nullopt;
}

void restore_session(ecs::World& world) {
  std::optional<Opened> opened = take_opened(world);
  if (!opened) return;
  if (!world.contains_resource<SessionLog>()) return;

  // One loss, one notice: the turns the run before could not save, unless the main agent's
  // conversation names them more nearly (the request whose answer was lost), told below. A line
  // cut short is then the part its failed write left (a disk that filled during the line): that
  // loss's, logged with where it was set aside, not told again.
  std::vector<agent::Notice> notices;
  for (const gantry_memory::LogRepair& problem : opened->repairs) {
    const std::string text = fmt::format(fmt::runtime(problem_notice), problem.text());
    if (!opened->unsaved.empty() &&
        std::holds_alternative<gantry_memory::LogRepair::CutShort>(problem.what)) {
      ecs::log(ecs::LogLevel::Warn, log_target, text);
      continue;
    }
    notices.push_back(session_notice(text, agent::NoticeLevel::Warn));
  }
  std::optional<std::string> lost_answer;
  // A value that cannot be read costs only itself: its notice is queued and the loop goes on with
  // the next key.
  auto skipped = [&](std::string_view kind, std::string_view key, std::string_view reason) {
    notices.push_back(session_notice(fmt::format(fmt::runtime(skipped_notice), kind, key, reason),
                                     agent::NoticeLevel::Error));
  };

  // Without the app's registry no saved type is known, so every value is skipped.
  std::optional<ecs::AppTypeRegistry> own_registry;
  // Declared before the reference and the read guard below, so a registry made here outlives both.
  if (!world.contains_resource<ecs::AppTypeRegistry>()) own_registry.emplace();
  const ecs::AppTypeRegistry& app_registry =
      own_registry ? *own_registry : world.resource<ecs::AppTypeRegistry>();
  auto registry = app_registry.read();
  const SavedKeys keys =
      world.contains_resource<SavedKeys>() ? world.resource<SavedKeys>() : SavedKeys{};

  // The "session" log's values are the app's resources.
  if (auto session = opened->replayed.find(session_log::session_log_name);
      session != opened->replayed.end()) {
    for (const auto& [key, value] : session->second.meta.kept) {
      auto read = read_back(*registry, keys, key, value);
      if (!read) {
        skipped("resource", key, read.error());
        continue;
      }
      const auto* saved = read->registration->data<session_log::SavedComponent>();
      if (saved && saved->insert_resource) saved->insert_resource(world, std::move(read->decoded));
    }
  }

  std::map<std::string, ecs::Entity, std::less<>> by_id;
  std::vector<std::pair<ecs::Entity, std::optional<std::string>>> links;
  for (const gantry_memory::OpenedLog& log : opened->logs) {
    if (log.name == session_log::session_log_name) continue;
    auto found = opened->replayed.find(log.name);
    if (found == opened->replayed.end()) continue;
    gantry_memory::Replayed& saved = found->second;

    // Read before the spawn, so the entity is created with its list of usable values already
    // settled.
    std::vector<ReadBack> values;
    for (const auto& [key, value] : saved.meta.kept) {
      auto read = read_back(*registry, keys, key, value);
      if (!read) {
        skipped("component", key, read.error());
        continue;
      }
      values.push_back(std::move(*read));
    }
    // Only the conversation is moved out of the replay; its meta stays in place, because the
    // parent in the header is still read below.
    const ecs::Entity entity =
        world
            .spawn(ecs::Name("agent"), agent::Agent{}, agent::AgentId{log.name},
                   agent::Conversation(std::move(saved.conversation)))
            .id();
    for (const ReadBack& value : values) {
      const auto* component = value.registration->data<ecs::ReflectComponent>();
      if (component && component->insert) (void)component->insert(world, entity, value.value);
    }
    // The run before lost what came after the log's last line: a request it ends with was
    // answered (the user saw it), not cut off.
    if (!opened->unsaved.empty()) {
      auto conversation = world.get_mut<agent::Conversation>(entity);
      std::optional<std::string> lost = keep_unsaved_request(*conversation);
      // Every agent's conversation is checked and halted where needed, but only a log without a
      // parent may supply the notice, and the first one to do so wins.
      if (lost && !saved.meta.header.parent && !lost_answer) lost_answer = std::move(lost);
    }
    by_id.insert_or_assign(log.name, entity);
    links.emplace_back(entity, saved.meta.header.parent);
  }

  // The named request replaces the general list of unsaved turns, so the same loss is not told
  // twice.
  if (lost_answer) {
    notices.push_back(session_notice(fmt::format(fmt::runtime(problem_notice), *lost_answer),
                                     agent::NoticeLevel::Warn));
  } else {
    for (const std::string& lost : opened->unsaved) {
      notices.push_back(session_notice(fmt::format(fmt::runtime(problem_notice), lost),
                                       agent::NoticeLevel::Warn));
    }
  }
  if (!opened->unsaved_marks.empty()) {
    // When a front shows the loss itself, the marks are passed on to it as a resource; otherwise
    // their files are removed here.
    if (world.contains_resource<session_log::LossShownByFront>()) {
      world.insert_resource(session_log::UnsavedMarks{std::move(opened->unsaved_marks)});
    } else {
      session_log::remove_unsaved_marks(opened->unsaved_marks);
    }
  }

  // Parents are linked in a second pass, since a child's log may come before its parent's and
  // by_id is complete only now. An agent whose parent was not restored gets no SpawnedBy and
  // counts as depth 0.
  for (const auto& [entity, parent] : links) {
    if (!parent) continue;
    auto spawner = by_id.find(*parent);
    if (spawner == by_id.end() || !world.contains(entity)) continue;
    world.entity(entity).insert(agent::SpawnedBy{spawner->second});
  }
  RestoredAgents restored;
  for (const auto& [entity, parent] : links) {
    // Depths are taken after every link is in place. No chain without a loop is longer than the
    // number of agents, so that number serves as the limit.
    restored.agents.emplace_back(depth_of(world, entity, links.size()), entity);
  }
  // Flushed while saving is still off, so that work queued by the inserts above is not logged as
  // new.
  world.flush();

  // A SessionLog starts with logging off, and until it is switched on open_child and save_state
  // return at once. Switching on before the SpawnedBy inserts would let their observer write to
  // the children's logs during the restore.
  world.resource<SessionLog>().switch_on();
  world.insert_resource(std::move(restored));
  // The repairs are moved away here, after the loop that made notices from them.
  world.insert_resource(session_log::SessionRestored{std::move(opened->repairs)});
  for (agent::Notice& notice : notices)
    world.write_message(std::move(notice));
}

// ---- the first pass ----

void stop_restored(
    ecs::Query<ecs::Entity, const agent::TurnOf&, const agent::Calls&, ecs::Has<CarryOn>,
               ecs::With<Restored>, ecs::Without<agent::TurnOutcome>>
        turns,
    ecs::Query<ecs::Entity, ecs::With<Restored>, ecs::Added<stage::Admitted>> admitted,
    turn::Stopper stopper, ecs::Commands commands) {
  std::vector<ecs::Entity> to_stop;
  for (const auto& [turn, of, calls, carry_on] : turns) {
    // A turn is acted on only once one of its calls has just been admitted; a turn with no such
    // call is left for a later run.
    const bool reached = std::ranges::any_of(
        calls.entities, [&](ecs::Entity call) { return admitted.contains(call); });
    if (!reached) continue;
    if (carry_on) {
      // A turn marked to carry on is not stopped. Losing Restored also takes it out of this query,
      // so it is not looked at again.
      commands.entity(turn).try_remove<Restored, CarryOn>();
      continue;
    }
    to_stop.push_back(of.agent);
  }
  bool any = false;
  for (const ecs::Entity agent : to_stop) {
    // The stop stands on the left of the `||` so that it runs for every agent; the other way
    // round, the first success would skip the rest.
    any = stopper.stop(agent, std::string(turn::restart_reason_text)) || any;
  }
  if (any) (void)stopper.flush_store();
}

// Answers admitted calls that the restart interrupted before they run again. The filters leave out
// calls that have started, settled, are held or already have an outcome.
void answer_interrupted(ecs::Query<const Interrupted&, ecs::Opt<const tools::Footprint&>,
                                   ecs::Mut<stage::Decision>, ecs::With<stage::Admitted>,
                                   ecs::Without<stage::Outcome>, ecs::Without<stage::Started>,
                                   ecs::Without<stage::Settled>, ecs::Without<stage::Holds>>
                            calls) {
  for (auto [interrupted, footprint, decision] : calls) {
    // A decision already taken for the call stands and is not replaced.
    if (decision.read().is_decided()) continue;
    stage::Outcome answer;
    // A result that was saved before the interruption is served as it is, so the model gets the
    // real answer and not a cancellation.
    if (interrupted.result) {
      answer =
          stage::Outcome{gantry_core::serve::ReadyOutcome::answer(gantry_core::serve::ServedAnswer{
              gantry_core::serve::ServedAnswer::ToolCall{*interrupted.result}})};
    } else {
      // Without a footprint the call is assumed to have possibly changed something; only a
      // footprint that says it reads makes this false.
      const bool may_change = !(footprint && footprint->is_reads());
      answer =
          turn::tool_text_answer(turn::not_finished(turn::restart_reason_text, true, may_change),
                                 msg::ToolErrorKind::cancelled);
    }
    decision->decide(std::move(answer), std::string(decided_by));
  }
}

}  // namespace gantry_ecs::restore
