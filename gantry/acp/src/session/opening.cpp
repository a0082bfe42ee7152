// Opening the session: the answer to the opening request, what follows it, and the outcome of
// each settled turn.
#include "gantry/acp/session/opening.h"

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "gantry/acp/session/tool_calls.h"

namespace gantry_acp::session {

namespace agent = gantry_ecs::agent;
namespace message = gantry_core::completion::message;
using gantry_basics::telemetry::usage::SessionUsage;

namespace {

// Tests for overflow before adding, since most - a cannot itself wrap. With a = most - 1 and b =
// 3, most - a is 1, 3 is greater, and the result stays at most instead of wrapping round to 1.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return b > most - a ? most : a + b;
}

// Commands that would end, replace or leave the editor's session.
constexpr std::string_view hidden_commands[] = {"/new",    "/quit",   "/fork",   "/resume",
                                                "/reload", "/agents", "/plugins"};

// An agent the query has no row for counts as idle, so open() then switches the model at once
// rather than queueing it for a turn's end.
bool agent_busy(const options::Options& options, ecs::Entity agent) {
  auto row = options.agents.get(agent);
  if (!row) return false;
  const auto& [choice, setting, busy, after] = *row;
  return busy;
}

}  // namespace

// Builds the update and, as a side effect, stores its cost in session.reported_cost, so call it
// just for an update that is really sent. Each pointer may be null, and what it would have given
// then stays zero.
protocol::UsageUpdate usage_update_of(Session& session, const SessionUsage* usage,
                                      const agent::LastUsage* last,
                                      const gantry_ecs::model::Connection* connection) {
  const double amount = usage ? usage->usage.total.cost : 0.0;
  session.reported_cost = amount;

  // The same figure the usage report shows as the context.
  std::uint64_t used = 0;
  // A reported total wins. Without one, input and output are added, with a missing output taken as
  // 0: input 900 and no output gives 900. An output count alone is not used, and used stays 0.
  if (last && last->value) {
    const auto& reported = last->value->usage;
    if (reported.total_tokens) {
      used = *reported.total_tokens;
    } else if (reported.input_tokens) {
      used = saturating_add(*reported.input_tokens, reported.output_tokens.value_or(0));
    }
  }
  std::uint64_t size = 0;
  if (connection && connection->entry) {
    const auto& context = connection->entry->context_window;
    const auto& input = connection->entry->max_input_tokens;
    // When both limits are known the smaller one counts: a context window of 200000 with an input
    // limit of 180000 gives 180000. With just one known, that one is taken; with neither, size
    // stays 0.
    if (context && input) {
      size = std::min<std::uint64_t>(*context, *input);
    } else if (context) {
      size = *context;
    } else if (input) {
      size = *input;
    }
  }
  return protocol::UsageUpdate{used, size, protocol::Cost{amount, "USD", std::nullopt},
                               std::nullopt};
}

// Lists the commands as the editor names them, without the leading slash: "/compact" becomes
// "compact". The hidden names are compared while the slash is still there, so entries in
// hidden_commands must be written with it. A name that is empty or has no slash in front is left
// out.
std::vector<protocol::AvailableCommand> available_commands(const Opened::Commands& commands) {
  std::vector<protocol::AvailableCommand> listed;
  for (const auto& [name, command, internal] : commands) {
    const std::string_view text = name.as_str();
    if (text.empty() || text.front() != '/') continue;
    if (std::find(std::begin(hidden_commands), std::end(hidden_commands), text) !=
        std::end(hidden_commands)) {
      continue;
    }
    listed.push_back(protocol::AvailableCommand{std::string(text.substr(1)), command.help,
                                                std::nullopt, std::nullopt});
  }
  // Sorting by name makes the list independent of the order in which the commands are stored;
  // entries with equal names keep their relative order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return listed;
}

// Runs again and again until the session is open. Each early return leaves its progress in the
// session (replay, servers_deadline, servers_wake, model_offered), and the next run picks up from
// there. The order is: build the replay, wait for servers, settle the model, then send the replay,
// the answer and the updates held back until then. An unopened session must still hold its request
// in session.opening, which is dereferenced below without a check.
void open(Opened opened, output::Out out, options::Options options) {
  if (!opened.restored) return;
  Session& session = *out.session;
  if (session.is_open()) return;

  const std::optional<ecs::Entity> main = out.agent();
  if (!main) return;
  auto row = opened.agents.get(*main);
  if (!row) return;
  const auto& [id, conversation, choice, work_dir, last, connection] = *row;

  // The replay is built once and kept in the session, so the runs that wait for servers or for a
  // model switch do not read the log again. For a new or resumed session it is an empty list,
  // which still marks this step as done.
  if (!session.replay) {
    if (std::holds_alternative<request::LoadSession>(*session.opening)) {
      gantry_memory::LogAsides asides;
      if (opened.store && opened.store->store) {
        // If there is no store or the read fails, asides stays empty and the replay is made from
        // the conversation alone; the opening itself does not fail.
        if (auto read = gantry_memory::read_log_asides(*opened.store->store, id.value)) {
          asides = std::move(*read);
        }
      }
      // The agent's own working directory goes before the project's path. With neither, base stays
      // an empty path.
      std::filesystem::path base;
      if (work_dir) {
        base = work_dir->path;
      } else if (opened.project) {
        base = opened.project->path;
      }
      session.replay = replay_updates(id.value, replay_entries(conversation, asides), base);
    } else {
      session.replay.emplace();
    }
  }

  // The deadline is set on the first run that finds servers starting and is not moved afterwards,
  // so a server that keeps starting, or another that joins it, cannot hold the opening up beyond
  // servers_wait.
  if (!opened.starting.is_empty()) {
    const auto now = std::chrono::system_clock::now();
    if (!session.servers_deadline) {
      session.servers_deadline = now + servers_wait;
      session.servers_wake =
          opened.queue.spawn(gantry_harness::clock::WakeAt{*session.servers_deadline}).id();
    }
    // Nothing has been sent to the editor yet at this point, so returning here simply leaves the
    // request unanswered until a later run.
    if (now < *session.servers_deadline) return;
    // servers_wake doubles as the mark that the notices are still to be told. It is reset just
    // below, so when the model switch makes this function run once more, the same servers are not
    // named twice.
    if (session.servers_wake) {
      // Told once, when the waiting ends.
      for (const auto& [entity, server] : opened.starting) {
        session.fence_text(fmt::format(fmt::runtime(still_starting_notice),
                                       server ? server->name : std::string("?")),
                           agent::NoticeLevel::Info);
      }
    }
  }
  // Also reached when the servers were ready before the deadline: the wake is then removed with no
  // notice given.
  if (session.servers_wake) {
    opened.queue.entity(*session.servers_wake).try_despawn();
    session.servers_wake.reset();
  }

  // Set before the switch is tried, so the model is put in place at most once per session. If the
  // switch is refused, the next run goes on to answer instead of trying for ever.
  if (!session.model_offered) {
    session.model_offered = true;
    // The agent runs on the model the opening shows: the first offered when it has none, or
    // when the session was saved on one the list no longer holds, which a notice then names.
    // A restored turn that still runs would refuse the switch, so it waits for that turn's end
    // (which the next prompt's turn waits for too).
    const std::optional<gantry_ecs::model::ModelChoice> shown = options.choice_of(*main);
    if (opened.models) {
      // A value comes back when the agent has no model or one that cannot be looked up, provided
      // some model can be offered. The notice needs a former model to name, so an agent without
      // one is switched silently.
      if (auto in_place = options::model_in_place(*opened.models, shown ? &*shown : nullptr)) {
        if (shown) {
          session.fence_text(
              fmt::format(fmt::runtime(unlisted_model_notice), shown->reference, *in_place),
              agent::NoticeLevel::Warn);
        }
        if (agent_busy(options, *main)) {
          opened.queue.entity(*main).try_insert(
              gantry_ecs::model::ModelAfterTurn{std::move(*in_place)});
        } else {
          opened.queue.trigger(gantry_ecs::model::SetModel{*main, std::move(*in_place)});
        }
        // The switch has merely been requested, and options built now could still show the former
        // model. The wake brings another run, which passes over this block and answers with the
        // model then in place. A model queued as ModelAfterTurn shows too, because choice_of
        // prefers it.
        session.wake.wake();
        return;
      }
    }
  }

  // From here on there is no early return: the request is taken out of the session and answered in
  // this run. The replay is certain to be set, since the first step fills it for each kind of
  // request.
  std::vector<protocol::SessionUpdate> replay = std::move(*session.replay);
  session.replay.reset();
  std::vector<protocol::SessionConfigOption> config = options.build(*main);
  std::vector<protocol::AvailableCommand> commands = available_commands(opened.commands);

  auto opening = std::move(*session.opening);
  session.opening.reset();

  // The history goes out ahead of the answer to a load request: in the protocol, that answer tells
  // the editor that the whole conversation has been replayed.
  for (auto& update : replay)
    session.send_now(std::move(update));
  const bool loaded = std::holds_alternative<request::LoadSession>(opening);
  replay = {};
  // Recorded before config is moved into the answer. Later option updates are compared with this
  // list, so an editor that already has it is not told again.
  session.sent_options = config;
  std::visit(
      [&](auto& request) {
        using Request = std::decay_t<decltype(request)>;
        // The new session's answer is the one that carries the session id; for loading and
        // resuming, the editor named the session itself.
        if constexpr (std::is_same_v<Request, request::NewSession>) {
          protocol::NewSessionResponse answer;
          answer.session_id = session.session_id;
          answer.config_options = std::move(config);
          request.responder.respond(protocol::encode(answer));
        } else if constexpr (std::is_same_v<Request, request::LoadSession>) {
          protocol::LoadSessionResponse answer;
          answer.config_options = std::move(config);
          request.responder.respond(protocol::encode(answer));
        } else {
          protocol::ResumeSessionResponse answer;
          answer.config_options = std::move(config);
          request.responder.respond(protocol::encode(answer));
        }
      },
      opening);
  if (loaded && session.connection) {
    // Loading read the whole log (the conversation, then its asides) and made the replay, whose
    // lines wait to be written: what they and the reading free lies between what the session
    // keeps, resident, until given back once the last of those lines is written.
    session.connection->when_written([] { ::malloc_trim(0); });
  }

  // These follow the answer because the editor learns a new session's id from it and could not
  // place an earlier update. The list is moved to a local first, so nothing that sending does to
  // held_updates can disturb the loop.
  std::vector<protocol::SessionUpdate> held = std::move(session.held_updates);
  session.held_updates.clear();
  for (auto& update : held)
    session.send_update(std::move(update));
  session.send_update(protocol::AvailableCommandsUpdate{std::move(commands), std::nullopt});
  const SessionUsage* usage = opened.usage ? &*opened.usage : nullptr;
  session.send_update(usage_update_of(session, usage, last, connection));
  // Requests that came with the opening request are taken once the session is open; make sure
  // a frame follows to take them.
  if (!session.held_requests.empty()) session.wake.wake();
}

// Stores how a turn ended in the running prompt, for its answer to be made from. Turns of agents
// other than the main one are passed over, and so is a main agent's turn that settles while no
// prompt is running.
void ended(ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
           ecs::Query<const agent::TurnOutcome&, const gantry_ecs::stage::ForAgent&> turns,
           AgentRows agents, ecs::ResMut<Session> session) {
  auto turn = turns.get(settled.entity());
  if (!turn) return;
  const auto& [outcome, for_agent] = *turn;
  const std::optional<ecs::Entity> main = pick_main_agent(agents);
  if (!main || for_agent.agent != *main) return;
  if (!session->running_prompt) return;
  // The prompt's answer needs only how a reply stopped, not its content: a long reply is not
  // copied into the session.
  if (const auto* replied = std::get_if<agent::TurnOutcome::Replied>(&outcome.value)) {
    message::AssistantMessage stop_only;
    // If the reply is not an assistant message, stop_only keeps its default stop value, and the
    // outcome still counts as replied.
    if (const auto* reply = std::get_if<message::AssistantMessage>(&replied->message->value)) {
      stop_only.stop = reply->stop;
    }
    session->running_prompt->outcome =
        agent::TurnOutcome::replied(message::Message::assistant(std::move(stop_only)));
    return;
  }
  session->running_prompt->outcome = outcome;
}

// ---- the replay ----

namespace {

// A message with no recorded author passes as the user's. One with an author of another kind is
// left out of the replay.
bool passes_author_test(const std::optional<message::Author>& author) {
  return !author || author->kind.kind == message::AuthorKind::Kind::user;
}

// Collects the replay's entries in order, putting back the messages that the log keeps aside under
// a number. It holds a reference to the asides, which must outlive it.
class EntryList {
 public:
  explicit EntryList(const gantry_memory::LogAsides& asides) : asides_(asides) {}

  // Adds what is kept under a number, depth first. With 9 holding entries 3 and 4, and 4 holding
  // entry 1, expand(9) adds 3 and then 1; 4 itself is left out because its own asides stand in for
  // it. A number with nothing kept adds nothing.
  void expand(std::uint64_t number) {
    auto kept = asides_.find(number);
    // The set makes each number expand once. It stops a number that leads back to itself from
    // recursing without end, and keeps shared asides from appearing twice.
    if (kept == asides_.end() || !expanded_.insert(number).second) return;
    for (const gantry_memory::AsideEntry& entry : kept->second) {
      if (entry.number) {
        expand(*entry.number);
        if (asides_.contains(*entry.number)) continue;
      }
      if (passes_author_test(entry.meta.author)) {
        entries_.push_back(ReplayEntry{entry.message, entry.number});
      }
    }
  }
  void add(ReplayEntry entry) { entries_.push_back(std::move(entry)); }
  bool is_kept(std::uint64_t number) const { return asides_.contains(number); }
  std::vector<ReplayEntry> take() { return std::move(entries_); }

 private:
  const gantry_memory::LogAsides& asides_;
  std::set<std::uint64_t> expanded_;
  std::vector<ReplayEntry> entries_;
};

}  // namespace

// Walks the conversation and replaces each message that has asides with those asides, at the same
// place. Messages and their meta are paired by index, so if one list is longer, its surplus is not
// replayed.
std::vector<ReplayEntry> replay_entries(const gantry_core::conversation::Conversation& conversation,
                                        const gantry_memory::LogAsides& asides) {
  EntryList list(asides);
  const std::size_t count = std::min(conversation.messages.size(), conversation.meta.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& meta = conversation.meta[i];
    list.expand(meta.id);
    if (list.is_kept(meta.id)) continue;
    if (passes_author_test(meta.author)) list.add(ReplayEntry{conversation.messages[i], meta.id});
  }
  return list.take();
}

namespace {

// The prefix keeps the two kinds of id apart in one map: a provider id "7" becomes "p:7", while a
// local id whose text is "7" becomes "l:7".
std::string call_key(const message::CallId& id) {
  return std::visit(
      [](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, message::CallId::Provider>) {
          return "p:" + value.id;
        } else {
          return "l:" + value.id.text();
        }
      },
      id.value);
}

// A value outside the listed types gives no MIME type, and the replay then skips that image.
std::optional<std::string_view> mime_of(message::ImageMediaType type) {
  switch (type) {
    case message::ImageMediaType::jpeg:
      return "image/jpeg";
    case message::ImageMediaType::png:
      return "image/png";
    case message::ImageMediaType::gif:
      return "image/gif";
    case message::ImageMediaType::webp:
      return "image/webp";
    case message::ImageMediaType::heic:
      return "image/heic";
    case message::ImageMediaType::heif:
      return "image/heif";
    case message::ImageMediaType::svg:
      return "image/svg+xml";
  }
  return std::nullopt;
}

// One text for a tool result's parts, a line each.
std::string result_lines(const std::vector<message::ToolResultContent>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\n';
    std::visit(
        [&](const auto& part) {
          using Part = std::decay_t<decltype(part)>;
          if constexpr (std::is_same_v<Part, message::Text>) {
            text += part.text;
          } else if constexpr (std::is_same_v<Part, message::Image>) {
            text += "[image]";
          } else {
            text += json::write(part.value);
          }
        },
        parts[i]);
  }
  return text;
}

// The pieces cut from one message share its id: number 12 gives "m12" on each of them, so the
// editor can join them again. An entry without a number gets no id.
template <class Chunk>
protocol::SessionUpdate chunk_of(protocol::ContentBlock block,
                                 std::optional<std::uint64_t> number) {
  Chunk chunk;
  chunk.content = std::move(block);
  if (number) chunk.message_id = fmt::format("m{}", *number);
  return chunk;
}

protocol::ContentBlock text_block(std::string text) {
  return protocol::TextContent{std::nullopt, std::move(text), std::nullopt};
}

}  // namespace

// Goes over the entries twice. A tool result stands in a later user message than its call, but its
// update has to follow the call directly, so the first pass names the calls and pairs the results,
// and the second writes the updates.
std::vector<protocol::SessionUpdate> replay_updates(std::string_view agent_id,
                                                    const std::vector<ReplayEntry>& entries,
                                                    const std::filesystem::path& base) {
  // The ids of the calls, and the result kept under each id.
  std::map<std::string, std::deque<std::string>> waiting;  // model call id -> ACP ids, oldest first
  std::map<std::string, const message::ToolResult*> results;
  std::vector<std::vector<std::string>> call_ids(entries.size());
  std::uint64_t unnumbered = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const ReplayEntry& entry = entries[e];
    if (const auto* reply = std::get_if<message::AssistantMessage>(&entry.message->value)) {
      std::uint64_t position = 0;
      for (const auto& part : reply->content) {
        const auto* call = std::get_if<message::ToolCall>(&part);
        if (!call) continue;
        // For agent "s1", the second call in message 12 gets "s1/m12/1": position starts at 0 and
        // counts calls, not other parts. Calls in entries without a number share one counter over
        // the whole replay, giving "s1/-/1", "s1/-/2" and so on, so they stay distinct.
        std::string id = entry.number ? fmt::format("{}/m{}/{}", agent_id, *entry.number, position)
                                      : fmt::format("{}/-/{}", agent_id, ++unnumbered);
        ++position;
        waiting[call_key(call->id)].push_back(id);
        call_ids[e].push_back(std::move(id));
      }
      continue;
    }
    if (const auto* user = std::get_if<message::Message::User>(&entry.message->value)) {
      for (const auto& part : user->content) {
        const auto* result = std::get_if<message::ToolResult>(&part);
        if (!result) continue;
        auto queue = waiting.find(call_key(result->call));
        // A result with no call still waiting for it is dropped, since there is no tool call in
        // the editor to attach it to.
        if (queue == waiting.end() || queue->second.empty()) continue;
        // The map holds pointers into the entries' messages, so the entries must stay unchanged
        // until the second pass is over.
        results[queue->second.front()] = result;
        queue->second.pop_front();
      }
    }
  }

  std::vector<protocol::SessionUpdate> updates;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const ReplayEntry& entry = entries[e];
    if (const auto* user = std::get_if<message::Message::User>(&entry.message->value)) {
      for (const auto& part : user->content) {
        if (const auto* text = std::get_if<message::Text>(&part)) {
          for (std::string& piece : chunk_pieces(text->text))
            updates.push_back(
                chunk_of<protocol::UserMessageChunk>(text_block(std::move(piece)), entry.number));
          continue;
        }
        const auto* image = std::get_if<message::Image>(&part);
        if (!image || !image->media_type) continue;
        const auto* data = std::get_if<message::DocumentSourceKind::Base64>(&image->data.value);
        const auto mime = mime_of(*image->media_type);
        // An image is replayed when its data is held inline as base64 and its type has a MIME
        // name; one given in another way is skipped without a word.
        if (!data || !mime) continue;
        protocol::ImageContent block;
        block.data = data->value;
        block.mime_type = std::string(*mime);
        updates.push_back(chunk_of<protocol::UserMessageChunk>(std::move(block), entry.number));
      }
      continue;
    }
    const auto* reply = std::get_if<message::AssistantMessage>(&entry.message->value);
    if (!reply) continue;
    std::size_t call_index = 0;
    for (const auto& part : reply->content) {
      if (const auto* text = std::get_if<message::Text>(&part)) {
        if (text->text.empty()) continue;
        // A reply past the line cap goes in pieces, as it streamed.
        for (std::string& piece : chunk_pieces(text->text))
          updates.push_back(
              chunk_of<protocol::AgentMessageChunk>(text_block(std::move(piece)), entry.number));
        continue;
      }
      if (const auto* reasoning = std::get_if<message::Reasoning>(&part)) {
        if (reasoning->text.empty()) continue;
        for (std::string& piece : chunk_pieces(reasoning->text))
          updates.push_back(
              chunk_of<protocol::AgentThoughtChunk>(text_block(std::move(piece)), entry.number));
        continue;
      }
      const auto* call = std::get_if<message::ToolCall>(&part);
      if (!call) continue;
      // call_index walks the ids in the order the first pass stored them. Both passes must pick
      // out the same parts as calls, or ids would go to the wrong ones.
      const std::string& id = call_ids[e][call_index++];
      updates.push_back(build_tool_call(*call, id, base));
      auto result = results.find(id);
      // A call that got no result, such as one cut off before it finished, is shown by its opening
      // update alone.
      if (result == results.end()) continue;
      updates.push_back(build_tool_call_update(id,
                                               result->second->is_error
                                                   ? protocol::ToolCallStatus::failed
                                                   : protocol::ToolCallStatus::completed,
                                               result_lines(result->second->content)));
    }
  }
  return updates;
}

}  // namespace gantry_acp::session
