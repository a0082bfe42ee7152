/*
 * Reports the tool calls of the session's agent to the editor, from the request to the last
 * update. call_asked picks an id, stores it in the session's tool_call_ids under the call's entity
 * and sends the call as pending. Later either settled or call_gone takes the id out of that map
 * and sends the final update; whichever comes first removes the entry, so the other finds nothing
 * and stays silent. The free functions above them derive ids, titles, kinds, file locations and
 * result text from the call and its conversation.
 */
#include "gantry/acp/session/tool_calls.h"

#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "gantry/core/completion/tool_error.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/ecs/turn/texts.h"

namespace gantry_acp::session {

namespace msg = gantry_core::completion::message;

// Builds "agent/m<message>/<position>", where the position counts only the tool calls in the
// message. For agent "a" and message id 7 holding a text, call x and call y, the id of y is
// "a/m7/1". Gives nullopt when no assistant message holds the call, or when every matching
// position is already held. An empty `held` function means that no id is taken.
std::optional<std::string> tool_call_id(std::string_view agent_id,
                                        const gantry_core::conversation::Conversation& conversation,
                                        const msg::CallId& call,
                                        const std::function<bool(std::string_view)>& held) {
  const auto& messages = conversation.messages;
  // Counts down with an unsigned index: the test comes before the decrement takes effect in the
  // body, so three messages are visited as 2, 1, 0 and an empty list is not entered.
  for (std::size_t i = messages.size(); i-- > 0;) {
    const auto* reply =
        messages[i] ? std::get_if<msg::AssistantMessage>(&messages[i]->value) : nullptr;
    if (!reply) continue;
    bool holds_call = false;
    for (const auto& part : reply->content) {
      const auto* tool = std::get_if<msg::ToolCall>(&part);
      if (tool && tool->id == call) {
        holds_call = true;
        break;
      }
    }
    if (!holds_call) continue;

    // The newest message holding the call decides; an older one is never tried.
    const std::uint64_t number = i < conversation.meta.size() ? conversation.meta[i].id : i;
    std::size_t position = 0;
    for (const auto& part : reply->content) {
      const auto* tool = std::get_if<msg::ToolCall>(&part);
      if (!tool) continue;
      if (tool->id == call) {
        std::string id = fmt::format("{}/m{}/{}", agent_id, number, position);
        // When the id is held the scan goes on, which serves a reply that repeats a call id: with
        // two parts both named "c1", the first request gets position 0 and the second, while the
        // first is still held, position 1.
        if (!held || !held(id)) return id;
      }
      ++position;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The pointer refers into `object`, so it is valid only while that value lives unchanged. Null
// covers arguments that are no object, a missing key and a value that is not a string.
const std::string* string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the text names something other than a local file: a scheme before a colon (a web
// address), or a path under the user's home folder, which this process does not expand.
bool names_no_local_file(std::string_view text) {
  if (text.starts_with('~')) return true;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view before = text.substr(0, colon);
  // A slash or backslash before the colon means the colon is part of a path, so "src/a:b" counts
  // as local, while "data:x" does not.
  if (before.find_first_of("/\\") != std::string_view::npos) return false;
  if (before.size() == 1 && is_ascii_letter(before.front())) return false;  // a drive
  return true;
}

}  // namespace

// A shell call is titled by its command alone. Other calls, and a shell call without a command
// string, add the path when there is one: "read" with path "a.txt" gives "read a.txt". With
// neither, the bare name is the title.
std::string tool_title(std::string_view name, const json::Value& arguments) {
  if (name == "shell") {
    if (const std::string* command = string_member(arguments, "command")) return *command;
  }
  if (const std::string* path = string_member(arguments, "path")) {
    return fmt::format("{} {}", name, *path);
  }
  return std::string(name);
}

std::string_view tool_kind(std::string_view name) {
  if (name == "read" || name == "list") return "read";
  if (name == "edit" || name == "write") return "edit";
  if (name == "delete") return "delete";
  if (name == "move") return "move";
  if (name == "search") return "search";
  if (name == "shell") return "execute";
  return "other";
}

// Collects the paths in the fixed order path, from, to. With base "/w/p", a move from "a" to
// "../b" gives "/w/p/a" and "/w/b". Nothing checks that the files exist.
std::vector<std::filesystem::path> tool_locations(const json::Value& arguments,
                                                  const std::filesystem::path& base) {
  std::vector<std::filesystem::path> out;
  for (const char* key : {"path", "from", "to"}) {
    const std::string* text = string_member(arguments, key);
    if (!text || names_no_local_file(*text)) continue;
    // An absolute path in the arguments replaces the base under operator/, and an empty base
    // leaves the text as it is, to be resolved against the process's current directory.
    const std::filesystem::path joined = base / std::filesystem::path(*text);
    std::error_code failed;
    // The error_code overload reports failure without throwing; the joined path then stands in.
    // lexically_normal works on the text alone, so symbolic links are not followed.
    std::filesystem::path full = std::filesystem::absolute(joined, failed);
    out.push_back(failed ? joined : full.lexically_normal());
  }
  return out;
}

// A single text is returned as it stands and a single JSON value is written without a wrapper.
// Anything else, an empty list or two texts included, is written as JSON for the whole list.
std::string result_text(std::span<const msg::ToolResultContent> items) {
  if (items.size() == 1) {
    if (const auto* text = std::get_if<msg::Text>(&items.front())) return text->text;
  }
  try {
    if (items.size() == 1) {
      if (const auto* value = std::get_if<msg::Json>(&items.front())) {
        return json::write(value->value);
      }
    }
    return json::write(msg::write_tool_result_contents(items));
  } catch (...) {
    return "<structured tool output>";
  }
}

namespace {

// Reads the words that tool_kind returns. A word added there and not here would silently become
// `other`.
protocol::ToolKind protocol_kind(std::string_view kind) {
  if (kind == "read") return protocol::ToolKind::read;
  if (kind == "edit") return protocol::ToolKind::edit;
  if (kind == "delete") return protocol::ToolKind::delete_;
  if (kind == "move") return protocol::ToolKind::move;
  if (kind == "search") return protocol::ToolKind::search;
  if (kind == "execute") return protocol::ToolKind::execute;
  return protocol::ToolKind::other;
}

// The arguments as the model sent them: the object, or the text it sent when that was none.
json::Value raw_arguments(const msg::ToolFunction& function) {
  if (function.invalid_arguments) return json::Value(*function.invalid_arguments);
  return function.arguments;
}

}  // namespace

protocol::ToolCall build_tool_call(const msg::ToolCall& call, std::string id,
                                   const std::filesystem::path& base) {
  const msg::ToolFunction& function = call.function;
  protocol::ToolCall out;
  out.tool_call_id = std::move(id);
  out.title = tool_title(function.name, function.arguments);
  out.kind = protocol_kind(tool_kind(function.name));
  out.status = protocol::ToolCallStatus::pending;
  // Content and locations are present but empty lists from the start, which differs from leaving
  // them unset; a call that names no file still carries an empty location list.
  out.content.emplace();
  out.locations.emplace();
  for (const auto& path : tool_locations(function.arguments, base)) {
    out.locations->push_back(protocol::ToolCallLocation{path.string(), std::nullopt, std::nullopt});
  }
  out.raw_input = raw_arguments(function);
  return out;
}

protocol::ToolCallUpdate build_tool_call_update(std::string id, protocol::ToolCallStatus status,
                                                std::string text) {
  protocol::ToolCallUpdate out;
  out.tool_call_id = std::move(id);
  out.status = status;
  protocol::TextContent block;
  block.text = std::move(text);
  out.content.emplace();
  out.content->push_back(protocol::Content{protocol::ContentBlock{std::move(block)}, std::nullopt});
  return out;
}

}  // namespace gantry_acp::session

namespace gantry_acp::session::output {

namespace {

// The last update of a call answered with `answer`: completed with its output on success,
// else failed with the text the model is given.
protocol::ToolCallUpdate disposition_update(std::string id, const msg::ToolDisposition& answer) {
  // Starts as failed, and only the Success branch changes it, so a skipped call is reported as
  // failed with its own output.
  protocol::ToolCallStatus status = protocol::ToolCallStatus::failed;
  std::string text;
  std::visit(
      [&](const auto& result) {
        using R = std::decay_t<decltype(result)>;
        // The last branch takes every alternative other than Success and Skipped, so a new one
        // must have error.model_output or the visit will not compile.
        if constexpr (std::is_same_v<R, msg::ToolDisposition::Success>) {
          status = protocol::ToolCallStatus::completed;
          text = result_text(result.output);
        } else if constexpr (std::is_same_v<R, msg::ToolDisposition::Skipped>) {
          text = result_text(result.output);
        } else {
          text = result_text(result.error.model_output);
        }
      },
      answer.value);
  return build_tool_call_update(std::move(id), status, std::move(text));
}

}  // namespace

void call_asked(ecs::On<ecs::Add, gantry_ecs::tools::ToolRequest> asked, ToolCalls calls,
                AgentConversations agents, WorkDirs work_dirs,
                ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>> project, Out out) {
  const ecs::Entity call_entity = asked.entity();
  auto call = calls.get(call_entity);
  if (!call) return;
  const auto& [request, for_agent, effect, restored] = *call;
  // Effects spawned outside the stage pipeline's numbering are none of the agent's calls.
  if (effect.id == 0) return;
  const ecs::Entity agent = for_agent.agent;
  auto owner = agents.get(agent);
  if (!owner) return;
  // Calls of any other agent get no id, so the later observers ignore them too.
  if (out.agent() != agent) return;
  const auto& [agent_id, conversation] = *owner;

  const auto& ids = out.session->tool_call_ids;
  const auto held = [&ids](std::string_view text) {
    for (const auto& [entity, id] : ids) {
      if (id == text) return true;
    }
    return false;
  };
  std::optional<std::string> id = tool_call_id(agent_id.value, conversation, request.call.id, held);
  if (!id) return;
  // Stored before the check for a restored call: such a call is not announced again, but its final
  // update still needs the id.
  out.session->tool_call_ids[call_entity] = *id;
  if (restored) return;

  // The agent's own work directory comes before the project root; with neither the base stays
  // empty.
  std::filesystem::path base;
  if (auto work_dir = work_dirs.get(agent)) {
    base = (*work_dir).path;
  } else if (project) {
    base = project->path;
  }
  out.send(build_tool_call(request.call, std::move(*id), base));
}

void settled(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::tools::ToolRequest>>
        outcomes,
    Out out) {
  const ecs::Entity entity = settled.entity();
  auto& tasks = out.session->question_tasks;
  // Runs before the checks below, so a question task ends even when the entity has no tool outcome
  // or no stored id. The handle is taken out of the map before it is called, so the abort does not
  // run on an entry still in use.
  if (auto task = tasks.find(entity); task != tasks.end()) {
    AbortHandle abort = std::move(task->second);
    tasks.erase(task);
    if (abort) abort();
  }

  // The query asks for ToolRequest, so settled effects that are not tool calls end here.
  auto outcome = outcomes.get(entity);
  if (!outcome) return;
  auto& ids = out.session->tool_call_ids;
  auto found = ids.find(entity);
  if (found == ids.end()) return;
  std::string id = std::move(found->second);
  ids.erase(found);

  out.send(disposition_update(std::move(id), gantry_ecs::turn::tool_disposition(*outcome)));
}

void call_gone(ecs::On<ecs::Remove, gantry_ecs::tools::ToolRequest> removed,
               ecs::Query<ecs::Opt<const gantry_ecs::stage::Outcome&>,
                          ecs::Opt<const gantry_ecs::stage::IfStopped&>,
                          ecs::Opt<const gantry_ecs::stage::Started&>>
                   answers,
               Out out) {
  const ecs::Entity entity = removed.entity();
  auto& ids = out.session->tool_call_ids;
  auto found = ids.find(entity);
  // No entry means that the call was already reported by settled, or never given an id.
  if (found == ids.end()) return;
  std::string id = std::move(found->second);
  ids.erase(found);

  // A stopped turn answers its calls before it lets them go; the same text stands here for one
  // that had no answer yet.
  const gantry_ecs::stage::Outcome* outcome = nullptr;
  const gantry_ecs::stage::IfStopped* if_stopped = nullptr;
  const gantry_ecs::stage::Started* started = nullptr;
  if (auto row = answers.get(entity)) std::tie(outcome, if_stopped, started) = *row;
  // Declared outside the branch because `outcome` may point into it until the send below. The
  // order of choice is the real outcome, then the one kept for a stop, then this built text, which
  // depends on whether the call had started.
  std::optional<gantry_ecs::stage::Outcome> stand_in;
  if (!outcome && if_stopped) outcome = &if_stopped->outcome;
  if (!outcome) {
    stand_in = gantry_ecs::turn::tool_text_answer(
        gantry_ecs::turn::not_finished(gantry_ecs::agent::user_stopped_text, started != nullptr,
                                       true),
        msg::ToolErrorKind::cancelled);
    outcome = &*stand_in;
  }
  out.send(disposition_update(std::move(id), gantry_ecs::turn::tool_disposition(*outcome)));
}

}  // namespace gantry_acp::session::output
